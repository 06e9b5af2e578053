#pragma once
// Scene fixtures built in code: a description held in vectors, turned into a
// Scene record for the writer, and streams over the bytes for the loader.

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "scene/scene_writer.h"
#include "storage/ramfile.h"

using Bytes = std::vector<unsigned char>;

struct GroupDesc {
    std::int32_t materialId = 0;
    std::vector<Face> faces;
};

struct ObjectDesc {
    std::int32_t id = 0;
    std::string name = "Object";
    Transform transform = {{0, 0, 0}, {0, 0, 0, 1}};
    std::vector<Vertex> vertices;
    std::vector<GroupDesc> groups;
};

struct ControllerDesc {
    std::int32_t targetId = 0;
    std::vector<ControllerKey> keys;
};

struct SceneDesc {
    std::int32_t frameCount = 0;
    float ambient[3] = {0.04314f, 0.04314f, 0.04314f};
    std::vector<ObjectDesc> objects;
    std::vector<SceneCamera> cameras;
    std::vector<SceneLight> lights;
    std::vector<Material> materials;
    std::vector<SceneTexture> textures;
    std::vector<ControllerDesc> controllers;

    // Storage for the Scene that record() hands out.
    std::vector<SceneObject> objectRecords;
    std::deque<std::vector<FaceGroup>> groupRecords;
    std::vector<Controller> controllerRecords;
    Scene scene = {};

    const Scene& record() {
        objectRecords.clear();
        groupRecords.clear();
        controllerRecords.clear();
        for (ObjectDesc& o : objects) {
            SceneObject r = {};
            r.id = o.id;
            r.transform = o.transform;
            r.vertexCount = static_cast<std::int32_t>(o.vertices.size());
            r.faceGroupCount = static_cast<std::int32_t>(o.groups.size());
            std::strncpy(r.name, o.name.c_str(), 32);
            r.vertices = o.vertices.data();
            groupRecords.emplace_back();
            for (GroupDesc& g : o.groups) {
                FaceGroup fg = {};
                fg.faceCount = static_cast<std::int32_t>(g.faces.size());
                fg.faces = g.faces.data();
                fg.materialId = g.materialId;
                groupRecords.back().push_back(fg);
            }
            r.faceGroups = groupRecords.back().data();
            objectRecords.push_back(r);
        }
        for (ControllerDesc& c : controllers) {
            Controller r = {};
            r.targetId = c.targetId;
            r.keyCount = static_cast<std::int32_t>(c.keys.size());
            r.keys = c.keys.data();
            controllerRecords.push_back(r);
        }
        scene = {};
        scene.objectCount = static_cast<std::int32_t>(objects.size());
        scene.materialCount = static_cast<std::int32_t>(materials.size());
        scene.textureCount = static_cast<std::int32_t>(textures.size());
        scene.cameraCount = static_cast<std::int32_t>(cameras.size());
        scene.lightCount = static_cast<std::int32_t>(lights.size());
        scene.controllerCount = static_cast<std::int32_t>(controllers.size());
        scene.frameCount = frameCount;
        std::memcpy(scene.ambient, ambient, sizeof ambient);
        scene.objects = objectRecords.data();
        scene.cameras = cameras.data();
        scene.lights = lights.data();
        scene.materials = materials.data();
        scene.textures = textures.data();
        scene.controllers = controllerRecords.data();
        return scene;
    }

    Bytes bytes() { return writeScene(record()); }
};

inline Vertex vertexAt(float x, float y, float z, float u = 0, float v = 0) {
    Vertex r = {};
    r.position[0] = x;
    r.position[1] = y;
    r.position[2] = z;
    r.u = u;
    r.v = v;
    r.normal[2] = 1;
    return r;
}

inline SceneCamera camera(std::int32_t id, std::int32_t targetId, const char* name = "Camera01") {
    SceneCamera c = {};
    c.id = id;
    c.targetId = targetId;
    c.transform = {{0, -10, 0}, {0, 0, 0, 1}};
    std::strncpy(c.name, name, 32);
    c.fieldOfView = 45;
    c.nearDistance = 0.05f;
    c.farDistance = 1000;
    return c;
}

inline SceneLight light(std::int32_t id, std::int32_t targetId, const char* name = "Omni01") {
    SceneLight l = {};
    l.id = id;
    l.targetId = targetId;
    l.transform = {{1, 2, 3}, {0, 0, 0, 1}};
    std::strncpy(l.name, name, 32);
    l.colour[0] = l.colour[1] = l.colour[2] = 1;
    l.multiplier = 1;
    l.range = 200;
    l.hotspot = l.falloff = -1;
    return l;
}

inline Material material(std::int32_t id, std::int32_t t0 = -1, std::int32_t t1 = -1,
                         std::int32_t t2 = -1, std::int32_t t3 = -1) {
    Material m = {};
    m.id = id;
    m.textureIds[0] = t0;
    m.textureIds[1] = t1;
    m.textureIds[2] = t2;
    m.textureIds[3] = t3;
    m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 0.8f;
    m.opacity = 1;
    m.blendMode = 2;
    return m;
}

inline SceneTexture texture(std::int32_t id, const char* fileName) {
    SceneTexture t = {};
    t.id = id;
    std::strncpy(t.fileName, fileName, 32);
    return t;
}

// A stream over a copy of bytes, as ramfopen would give for a member.
struct MemoryStream {
    Bytes copy;
    RamFile file = {};
    MemoryStream(const MemoryStream&) = delete;
    explicit MemoryStream(const Bytes& bytes) : copy(bytes) {
        if (copy.empty()) copy.reserve(1);
        file.data = copy.data();
        file.size = static_cast<std::int32_t>(bytes.size());
    }
};

// Loads bytes without textures; null when the loader rejects them.
inline Scene* loadBytes(const Bytes& bytes, std::int32_t leafFaceLimit = 50) {
    MemoryStream stream(bytes);
    return loadSceneFromStream(&stream.file, "fixture.sol", leafFaceLimit, 0);
}

inline std::int32_t wordAt(const Bytes& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline float floatAt(const Bytes& b, std::size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

inline void setWordAt(Bytes& b, std::size_t at, std::int32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
