#include "scene_build.h"

#include <cstring>

#include "scene/scene_format.h"
#include "scene/scene_writer.h"

BuildObject& BuildScene::addObject(const std::string& name, Mesh mesh, Pose pose) {
    BuildObject o;
    o.id = nextId++;
    o.name = name;
    o.pose = pose;
    o.mesh = std::move(mesh);
    enforceFirstIndexRule(o.mesh);
    objects.push_back(std::move(o));
    return objects.back();
}

BuildCamera& BuildScene::addCamera(const std::string& name) {
    BuildCamera c;
    c.id = nextId++;
    c.name = name;
    cameras.push_back(c);
    return cameras.back();
}

BuildLight& BuildScene::addLight(const std::string& name, int type) {
    BuildLight l;
    l.id = nextId++;
    l.name = name;
    l.type = type;
    if (type == 1) l.hotspot = 30, l.falloff = 45;
    lights.push_back(l);
    return lights.back();
}

int BuildScene::addTexture(const std::string& pictureName) {
    BuildTexture t;
    t.id = 100 + static_cast<int>(textures.size());
    t.fileName = pictureName;
    textures.push_back(t);
    return t.id;
}

BuildMaterial& BuildScene::addMaterial() {
    BuildMaterial m;
    m.id = 10 + static_cast<int>(materials.size());
    materials.push_back(m);
    return materials.back();
}

Pose* BuildScene::nodePose(int id) {
    for (BuildObject& o : objects)
        if (o.id == id) return &o.pose;
    for (BuildCamera& c : cameras)
        if (c.id == id) return &c.pose;
    for (BuildLight& l : lights)
        if (l.id == id) return &l.pose;
    return nullptr;
}

void BuildScene::animate(int nodeId, const std::function<Pose(int)>& pose) {
    BuildController c;
    c.targetId = nodeId;
    c.keys = bakeKeys(frameCount, pose);
    if (Pose* p = nodePose(nodeId)) *p = c.keys.front();
    controllers.push_back(std::move(c));
}

std::vector<Pose> bakeKeys(int frameCount, const std::function<Pose(int)>& pose) {
    std::vector<Pose> keys(static_cast<size_t>(frameCount));
    for (int f = 0; f < frameCount; ++f) {
        Pose p = pose(f);
        p.rotation = quatNormalize(p.rotation);
        if (f > 0 && quatDot(p.rotation, keys[f - 1].rotation) < 0)
            p.rotation = {-p.rotation.x, -p.rotation.y, -p.rotation.z, -p.rotation.w};
        keys[f] = p;
    }
    return keys;
}

Vec3 catmullRom(const std::vector<Vec3>& pts, float t, bool closed) {
    int n = static_cast<int>(pts.size());
    int segs = closed ? n : n - 1;
    float s = clampf(t, 0, 1) * segs;
    int i = static_cast<int>(s);
    if (i >= segs) i = segs - 1;
    float u = s - i;
    auto P = [&](int k) {
        if (closed) return pts[static_cast<size_t>(((k % n) + n) % n)];
        return pts[static_cast<size_t>(k < 0 ? 0 : (k >= n ? n - 1 : k))];
    };
    Vec3 p0 = P(i - 1), p1 = P(i), p2 = P(i + 1), p3 = P(i + 2);
    float u2 = u * u, u3 = u2 * u;
    return (p1 * 2.0f + (p2 - p0) * u + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * u2 +
            (p1 * 3.0f - p0 - p2 * 3.0f + p3) * u3) *
           0.5f;
}

namespace {

void copyName(char* out, const std::string& name) {
    std::memset(out, 0, sceneNameCapacity);
    std::strncpy(out, name.c_str(), 32);
}

Transform toTransform(const Pose& p) {
    Transform t;
    t.position[0] = p.position.x, t.position[1] = p.position.y, t.position[2] = p.position.z;
    t.rotation[0] = p.rotation.x, t.rotation[1] = p.rotation.y, t.rotation[2] = p.rotation.z,
    t.rotation[3] = p.rotation.w;
    return t;
}

void copy3(float* out, Vec3 v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

}  // namespace

std::vector<unsigned char> sceneFileBytes(BuildScene& b) {
    // The writer reads plain arrays; these vectors own them for the call.
    std::vector<SceneObject> objects(b.objects.size());
    std::vector<std::vector<Vertex>> vertices(b.objects.size());
    std::vector<std::vector<FaceGroup>> groups(b.objects.size());
    std::vector<std::vector<std::vector<Face>>> faces(b.objects.size());
    for (size_t i = 0; i < b.objects.size(); ++i) {
        const BuildObject& o = b.objects[i];
        SceneObject& so = objects[i];
        std::memset(&so, 0, sizeof so);
        so.id = o.id;
        so.transform = toTransform(o.pose);
        so.visible = 1;
        copyName(so.name, o.name);
        for (const MeshVertex3& v : o.mesh.vertices) {
            Vertex sv;
            copy3(sv.position, v.position);
            sv.u = v.u;
            sv.v = v.v;
            copy3(sv.normal, v.normal);
            vertices[i].push_back(sv);
        }
        for (const MeshGroup& g : o.mesh.groups) {
            std::vector<Face> fs;
            for (size_t k = 0; k + 2 < g.indices.size(); k += 3)
                fs.push_back(Face{{g.indices[k], g.indices[k + 1], g.indices[k + 2]}});
            faces[i].push_back(std::move(fs));
        }
        for (size_t k = 0; k < o.mesh.groups.size(); ++k) {
            FaceGroup fg;
            std::memset(&fg, 0, sizeof fg);
            fg.faceCount = static_cast<std::int32_t>(faces[i][k].size());
            fg.faces = faces[i][k].data();
            fg.materialId = o.mesh.groups[k].materialId;
            groups[i].push_back(fg);
        }
        so.vertexCount = static_cast<std::int32_t>(vertices[i].size());
        so.vertices = vertices[i].data();
        so.faceGroupCount = static_cast<std::int32_t>(groups[i].size());
        so.faceGroups = groups[i].data();
    }
    std::vector<SceneCamera> cameras(b.cameras.size());
    for (size_t i = 0; i < b.cameras.size(); ++i) {
        const BuildCamera& c = b.cameras[i];
        SceneCamera& sc = cameras[i];
        std::memset(&sc, 0, sizeof sc);
        sc.id = c.id;
        sc.transform = toTransform(c.pose);
        sc.targetId = c.targetId;
        copyName(sc.name, c.name);
        sc.fieldOfView = c.fieldOfView;
        sc.nearDistance = c.nearDistance;
        sc.farDistance = c.farDistance;
    }
    std::vector<SceneLight> lights(b.lights.size());
    for (size_t i = 0; i < b.lights.size(); ++i) {
        const BuildLight& l = b.lights[i];
        SceneLight& sl = lights[i];
        std::memset(&sl, 0, sizeof sl);
        sl.id = l.id;
        sl.transform = toTransform(l.pose);
        copyName(sl.name, l.name);
        sl.targetId = l.targetId;
        sl.type = l.type;
        copy3(sl.colour, l.colour);
        sl.multiplier = l.multiplier;
        sl.attenuate = l.attenuate;
        sl.range = l.range;
        sl.hotspot = l.hotspot;
        sl.falloff = l.falloff;
    }
    std::vector<Material> materials(b.materials.size());
    for (size_t i = 0; i < b.materials.size(); ++i) {
        const BuildMaterial& m = b.materials[i];
        Material& sm = materials[i];
        std::memset(&sm, 0, sizeof sm);
        sm.id = m.id;
        for (int k = 0; k < 4; ++k) sm.textureIds[k] = m.textureIds[k];
        copy3(sm.ambient, m.ambient);
        copy3(sm.diffuse, m.diffuse);
        copy3(sm.specular, m.specular);
        sm.selfIllumination = m.selfIllumination;
        sm.twoSided = m.twoSided;
        sm.reflectionAmount = m.reflectionAmount;
        sm.detailAmount = m.detailAmount;
        sm.opacity = m.opacity;
        sm.blendMode = m.blendMode;
    }
    std::vector<SceneTexture> textures(b.textures.size());
    for (size_t i = 0; i < b.textures.size(); ++i) {
        std::memset(&textures[i], 0, sizeof textures[i]);
        textures[i].id = b.textures[i].id;
        copyName(textures[i].fileName, b.textures[i].fileName);
    }
    std::vector<Controller> controllers(b.controllers.size());
    std::vector<std::vector<ControllerKey>> keys(b.controllers.size());
    for (size_t i = 0; i < b.controllers.size(); ++i) {
        for (const Pose& p : b.controllers[i].keys) {
            Transform t = toTransform(p);
            ControllerKey k;
            std::memcpy(&k, &t, sizeof k);
            keys[i].push_back(k);
        }
        std::memset(&controllers[i], 0, sizeof controllers[i]);
        controllers[i].targetId = b.controllers[i].targetId;
        controllers[i].keyCount = static_cast<std::int32_t>(keys[i].size());
        controllers[i].keys = keys[i].data();
    }
    Scene s;
    std::memset(&s, 0, sizeof s);
    s.objectCount = static_cast<std::int32_t>(objects.size());
    s.materialCount = static_cast<std::int32_t>(materials.size());
    s.textureCount = static_cast<std::int32_t>(textures.size());
    s.cameraCount = static_cast<std::int32_t>(cameras.size());
    s.frameCount = b.frameCount;
    s.controllerCount = static_cast<std::int32_t>(controllers.size());
    s.lightCount = static_cast<std::int32_t>(lights.size());
    copy3(s.ambient, b.ambient);
    s.objects = objects.data();
    s.cameras = cameras.data();
    s.lights = lights.data();
    s.materials = materials.data();
    s.textures = textures.data();
    s.controllers = controllers.data();
    return writeScene(s);
}
