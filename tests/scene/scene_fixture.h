/*
 * Builders fill vertices and scene records with fixed values, so that a test spells out just the
 * ids and fields it cares about. A SceneModel made of them is turned into bytes by the writer, and
 * MemoryStream or loadBytes hands those bytes to a reader. The helpers at the end read or
 * overwrite four bytes at an offset, to check a written file or damage it.
 */
#pragma once
// Scene fixtures built in code: scene models with records of the usual
// shape, and streams over their bytes for the loader.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "scene/scene_model.h"
#include "storage/ramfile.h"

using Bytes = std::vector<unsigned char>;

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

inline ModelCamera camera(std::int32_t id, std::int32_t targetId, const char* name = "Camera01") {
    ModelCamera c;
    c.id = id;
    c.targetId = targetId;
    c.transform = {{0, -10, 0}, {0, 0, 0, 1}};
    c.name = name;
    c.fieldOfView = 45;
    c.nearDistance = 0.05f;
    c.farDistance = 1000;
    return c;
}

inline ModelLight light(std::int32_t id, std::int32_t targetId, const char* name = "Omni01") {
    ModelLight l;
    l.id = id;
    l.targetId = targetId;
    l.transform = {{1, 2, 3}, {0, 0, 0, 1}};
    l.name = name;
    return l;
}

// The ids fill the slots in argument order. With (10, -1, 100, 101, 102), scene_format_test finds
// texture 100 in the base map slot and 102 in the reflection map slot.
inline ModelMaterial material(std::int32_t id, std::int32_t t0 = -1, std::int32_t t1 = -1,
                              std::int32_t t2 = -1, std::int32_t t3 = -1) {
    ModelMaterial m;
    m.id = id;
    m.textureIds[0] = t0;
    m.textureIds[1] = t1;
    m.textureIds[2] = t2;
    m.textureIds[3] = t3;
    m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 0.8f;
    m.blendMode = 2;
    return m;
}

inline ModelTexture texture(std::int32_t id, const char* fileName) { return {id, fileName}; }

// A stream over a copy of bytes, as ramfopen would give for a member.
struct MemoryStream {
    Bytes copy;
    RamFile file = {};
    // file.data points into this object's own buffer, so a copied stream would still point into
    // the first one's.
    MemoryStream(const MemoryStream&) = delete;
    explicit MemoryStream(const Bytes& bytes) : copy(bytes) {
        // An empty vector may have a null data(); reserving a byte gives it storage while the size
        // stays 0.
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

// memcpy works at any offset, aligned or not. The caller must keep at + 4 within the bytes.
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
