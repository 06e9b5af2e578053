/*
 * Turns a loader's Scene into scene-file bytes and can store them on disk. writeSceneFile calls
 * writeScene, which has countsOk go through the counts and array pointers, reserves the length
 * sceneFileSize works out, then appends the header and the sections through Out. An empty vector
 * is the sign of refusal, which is unambiguous because the header alone takes 40 bytes. The order
 * of the appends is the file format itself, so it must stay in step with the reader and with
 * writeSceneModel.
 */
#include "scene/scene_writer.h"

#include <cstdio>
#include <cstring>

namespace {

struct Out {
    std::vector<unsigned char>& bytes;

    void i32(std::int32_t value) {
        // Unsigned shifts give the same low-byte-first order on any host: 300 becomes 2C 01 00 00.
        std::uint32_t u = static_cast<std::uint32_t>(value);
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(u >> (8 * k)));
    }
    void f32(float value) {
        // The float's bits are kept as they are; a cast would write 1.0f as the integer 1.
        std::int32_t bits;
        std::memcpy(&bits, &value, 4);
        i32(bits);
    }
    void floats(const float* values, int count) {
        for (int k = 0; k < count; ++k) f32(values[k]);
    }
    // A 32-byte field: the text, then NUL bytes; a 32-character name fills it.
    void name(const char* text) {
        // A null name counts as empty and gives 32 zero bytes. The bound of 32 also means the text
        // needs no terminator when it fills the field.
        std::size_t length = text ? strnlen(text, 32) : 0;
        for (std::size_t k = 0; k < 32; ++k)
            bytes.push_back(k < length ? static_cast<unsigned char>(text[k]) : 0);
    }
    void transform(const Transform& t) {
        // The scene's nodes give no scale to write, but the file has three floats for it between
        // position and rotation, so ones fill the place.
        static const float unitScale[3] = {1.0f, 1.0f, 1.0f};
        floats(t.position, 3);
        floats(unitScale, 3);
        floats(t.rotation, 4);
    }
};

// A null array is accepted when its count is 0, since the loops then never touch it.
bool arrayOk(const void* array, std::int32_t count) { return count >= 0 && (count == 0 || array); }

// Works from the outside in: an array's pointer and count are tested before the loops here look
// inside its records, so the order of the tests matters.
bool countsOk(const Scene& s) {
    if (!arrayOk(s.objects, s.objectCount) || !arrayOk(s.cameras, s.cameraCount) ||
        !arrayOk(s.lights, s.lightCount) || !arrayOk(s.materials, s.materialCount) ||
        !arrayOk(s.textures, s.textureCount) || !arrayOk(s.controllers, s.controllerCount) ||
        s.frameCount < 0)
        return false;
    for (std::int32_t i = 0; i < s.objectCount; ++i) {
        const SceneObject& o = s.objects[i];
        if (!arrayOk(o.vertices, o.vertexCount) || !arrayOk(o.faceGroups, o.faceGroupCount))
            return false;
        for (std::int32_t g = 0; g < o.faceGroupCount; ++g)
            if (!arrayOk(o.faceGroups[g].faces, o.faceGroups[g].faceCount)) return false;
    }
    for (std::int32_t i = 0; i < s.controllerCount; ++i)
        if (!arrayOk(s.controllers[i].keys, s.controllers[i].keyCount)) return false;
    return true;
}

}  // namespace

// Follows the arrays of objects, face groups and controllers without testing them, which is why
// writeScene runs countsOk first. A camera or light adds its own record plus a transform, and a
// face group adds its header even when it has no faces.
std::int64_t sceneFileSize(const Scene& s) {
    std::int64_t size = sceneHeaderSize;
    for (std::int32_t i = 0; i < s.objectCount; ++i) {
        const SceneObject& o = s.objects[i];
        size += sceneObjectRecordSize + sceneTransformRecordSize +
                std::int64_t(sceneVertexRecordSize) * o.vertexCount;
        for (std::int32_t g = 0; g < o.faceGroupCount; ++g)
            size += sceneFaceGroupHeaderSize +
                    std::int64_t(sceneFaceRecordSize) * o.faceGroups[g].faceCount;
    }
    size += std::int64_t(s.cameraCount) * (sceneCameraRecordSize + sceneTransformRecordSize);
    size += std::int64_t(s.lightCount) * (sceneLightRecordSize + sceneTransformRecordSize);
    size += std::int64_t(s.materialCount) * sceneMaterialRecordSize;
    size += std::int64_t(s.textureCount) * sceneTextureRecordSize;
    for (std::int32_t i = 0; i < s.controllerCount; ++i)
        size += sceneControllerHeaderSize +
                std::int64_t(sceneKeyRecordSize) * s.controllers[i].keyCount;
    return size;
}

std::vector<unsigned char> writeScene(const Scene& s) {
    std::vector<unsigned char> bytes;
    if (!countsOk(s)) return bytes;
    bytes.reserve(static_cast<std::size_t>(sceneFileSize(s)));
    Out out{bytes};

    // The header's count order differs from the section order below.
    out.i32(s.objectCount);
    out.i32(s.materialCount);
    out.i32(s.textureCount);
    out.i32(s.cameraCount);
    out.i32(s.lightCount);
    out.i32(s.frameCount);
    out.i32(s.controllerCount);
    out.floats(s.ambient, 3);

    for (std::int32_t i = 0; i < s.objectCount; ++i) {
        const SceneObject& o = s.objects[i];
        out.i32(o.id);
        out.i32(o.faceGroupCount);
        // The vertex count comes after the group count, yet the vertices are written before the
        // groups.
        out.i32(o.vertexCount);
        out.name(o.name);
        out.transform(o.transform);
        for (std::int32_t k = 0; k < o.vertexCount; ++k) {
            const Vertex& v = o.vertices[k];
            out.floats(v.position, 3);
            out.f32(v.u);
            // Turns v from drawing sign to the file's sign: 0.25 is stored as -0.25.
            out.f32(-v.v);
            out.floats(v.normal, 3);
        }
        for (std::int32_t g = 0; g < o.faceGroupCount; ++g) {
            const FaceGroup& group = o.faceGroups[g];
            out.i32(group.faceCount);
            out.i32(group.materialId);
            // Only the three indices of each face are written, 12 bytes in all.
            for (std::int32_t f = 0; f < group.faceCount; ++f)
                for (int k = 0; k < 3; ++k) out.i32(group.faces[f].index[k]);
        }
    }
    for (std::int32_t i = 0; i < s.cameraCount; ++i) {
        const SceneCamera& c = s.cameras[i];
        out.i32(c.id);
        out.i32(c.targetId);
        out.f32(c.fieldOfView);
        out.f32(c.nearDistance);
        out.f32(c.farDistance);
        out.name(c.name);
        out.transform(c.transform);
    }
    for (std::int32_t i = 0; i < s.lightCount; ++i) {
        const SceneLight& l = s.lights[i];
        out.i32(l.id);
        out.i32(l.targetId);
        out.i32(l.type);
        out.floats(l.colour, 3);
        out.f32(l.multiplier);
        out.i32(l.attenuate);
        out.f32(l.range);
        out.f32(l.hotspot);
        out.f32(l.falloff);
        out.name(l.name);
        out.transform(l.transform);
    }
    for (std::int32_t i = 0; i < s.materialCount; ++i) {
        const Material& m = s.materials[i];
        out.i32(m.id);
        for (int k = 0; k < 4; ++k) out.i32(m.textureIds[k]);
        out.floats(m.ambient, 3);
        out.floats(m.diffuse, 3);
        out.floats(m.specular, 3);
        out.f32(m.selfIllumination);
        out.i32(m.twoSided);
        out.f32(m.reflectionAmount);
        out.f32(1.0f);  // unused
        out.f32(m.detailAmount);
        // Four zero bytes, matching the default of unused76 in ModelMaterial. Leaving out any of
        // the unused values would shift opacity and blendMode.
        out.i32(0);     // unused
        out.f32(0.5f);  // unused
        out.f32(m.opacity);
        out.i32(m.blendMode);
    }
    for (std::int32_t i = 0; i < s.textureCount; ++i) {
        out.i32(s.textures[i].id);
        out.name(s.textures[i].fileName);
    }
    for (std::int32_t i = 0; i < s.controllerCount; ++i) {
        const Controller& c = s.controllers[i];
        out.i32(c.targetId);
        out.i32(c.keyCount);
        for (std::int32_t k = 0; k < c.keyCount; ++k) {
            out.floats(c.keys[k].position, 3);
            out.floats(c.keys[k].rotation, 4);
        }
    }
    return bytes;
}

int writeSceneFile(const char* path, const Scene& scene) {
    // The bytes are built before the file is opened, so a refused scene or a null path leaves an
    // existing file as it was.
    std::vector<unsigned char> bytes = writeScene(scene);
    if (bytes.empty() || !path) return 0;
    // Opening with "wb" empties an existing file, and binary mode keeps 0x0A bytes from being
    // expanded on Windows.
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return 0;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered bytes may only reach the disk, and fail, at this
    // point.
    ok = (std::fclose(file) == 0) && ok;
    return ok ? 1 : 0;
}
