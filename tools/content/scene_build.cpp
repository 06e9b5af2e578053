/*
 * Turns meshes, poses and pose functions into nodes, materials and keyframes of the scene model.
 * Motion is stored as samples: animate has bakeKeys call the pose function once per frame and
 * copies the results into a controller, so the model's frameCount must be set before the first
 * animate. catmullRom stands apart as a curve helper that touches no scene.
 */
#include "scene_build.h"

Transform toTransform(const Pose& p) {
    return Transform{{p.position.x, p.position.y, p.position.z},
                     {p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w}};
}

void set3(float* out, Vec3 v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

ModelObject& BuildScene::addObject(const std::string& name, const Mesh& mesh, Pose pose) {
    Mesh ordered = mesh;
    enforceFirstIndexRule(ordered);
    ModelObject& o = addModelObject(model, name);
    o.transform = toTransform(pose);
    for (const MeshVertex3& v : ordered.vertices) {
        Vertex out;
        set3(out.position, v.position);
        out.u = v.u;
        out.v = v.v;
        set3(out.normal, v.normal);
        o.vertices.push_back(out);
    }
    for (const MeshGroup& g : ordered.groups) {
        ModelFaceGroup group;
        group.materialId = g.materialId;
        // Three indices make a face; one or two left over at the end of a group are dropped.
        for (size_t k = 0; k + 2 < g.indices.size(); k += 3)
            group.faces.push_back(Face{{g.indices[k], g.indices[k + 1], g.indices[k + 2]}});
        o.faceGroups.push_back(std::move(group));
    }
    return o;
}

ModelCamera& BuildScene::addCamera(const std::string& name) { return addModelCamera(model, name); }

ModelLight& BuildScene::addLight(const std::string& name, int type) {
    ModelLight& l = addModelLight(model, name, type);
    if (type == sceneLightSpot) l.hotspot = 30, l.falloff = 45;
    return l;
}

int BuildScene::addTexture(const std::string& pictureName) {
    return addModelTexture(model, pictureName).id;
}

ModelMaterial& BuildScene::addMaterial() {
    ModelMaterial& m = addModelMaterial(model);
    set3(m.ambient, {0.6f, 0.6f, 0.6f});
    set3(m.diffuse, {0.8f, 0.8f, 0.8f});
    return m;
}

void BuildScene::animate(int nodeId, const std::function<Pose(int)>& pose) {
    const std::vector<Pose> keys = bakeKeys(model.frameCount, pose);
    ModelController& c = addModelController(model, nodeId);
    for (const Pose& p : keys) {
        const Transform t = toTransform(p);
        c.keys.push_back(
            ControllerKey{{t.position[0], t.position[1], t.position[2]},
                          {t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3]}});
    }
    // Needs at least one frame, since keys.front() of an empty vector is undefined.
    if (Transform* t = findModelNode(model, nodeId)) *t = toTransform(keys.front());
}

std::vector<Pose> bakeKeys(int frameCount, const std::function<Pose(int)>& pose) {
    std::vector<Pose> keys(static_cast<size_t>(frameCount));
    for (int f = 0; f < frameCount; ++f) {
        Pose p = pose(f);
        p.rotation = quatNormalize(p.rotation);
        // q and -q are the same rotation, but blending across the sign goes the long way round.
        // Comparing with the stored key, already flipped if need be, keeps the whole run on one
        // side: (0, 0, 0, -1) after (0, 0, 0, 1) is stored as (0, 0, 0, 1).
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
    // At t = 1 the index would run past the last segment, so it steps back and u becomes 1. Five
    // open points have 4 segments; t = 0.5 gives i = 2, u = 0.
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
