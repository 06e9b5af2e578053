// Reading the scene file format into a Scene; no device, no pictures.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "scene/scene_format.h"
#include "storage/ramfile.h"
#include "storage/trace.h"

// The helpers below copy bytes without swapping them, and faces and keys are read directly into
// their structs.
static_assert(std::endian::native == std::endian::little,
              "records are copied straight from the little-endian file");

namespace {

const char* const loadTag = "DEMO loadScene DEBUG";

std::int32_t getI32(const unsigned char* p) {
    std::int32_t value;
    // Copying the bytes avoids any alignment demand on p, which points at an arbitrary offset in a
    // byte buffer.
    std::memcpy(&value, p, 4);
    return value;
}

float getF32(const unsigned char* p) {
    float value;
    std::memcpy(&value, p, 4);
    return value;
}

void getFloats(float* destination, const unsigned char* p, int count) {
    std::memcpy(destination, p, 4 * static_cast<std::size_t>(count));
}

// Name fields may use all 32 bytes without a terminator.
void getName(char* destination, const unsigned char* p) {
    // The destination must have sceneNameCapacity (33) bytes: the terminator goes just past the 32
    // copied ones.
    std::memcpy(destination, p, 32);
    destination[32] = 0;
}

int readRecord(RamFile* file, unsigned char* record, int size) {
    // With an element size of 1 the result counts bytes, so a record cut short by the end of the
    // stream is a failure.
    return ramfread(record, 1, size, file) == size;
}

// Null means either a count of 0 or a failed allocation, so callers test the count as well. The
// memory is zeroed, and cleanup depends on it: pointers in records not yet read are null and can
// be freed.
template <typename T>
T* allocate(std::int64_t count) {
    if (count <= 0) return nullptr;
    return static_cast<T*>(std::calloc(static_cast<std::size_t>(count), sizeof(T)));
}

// Walks the counts over the bytes still in the stream without reading them:
// 1 when no count is negative, no object has more vertices than the mesh
// buffers hold, and the records end exactly where the data ends. The reading
// pass that follows can then allocate what the counts say without trusting
// a damaged file.
int layoutMatches(const unsigned char* data, std::int64_t size) {
    std::int64_t at = 0;
    // Every step forward is checked here first, so at never passes size. Comparing with the
    // remaining bytes also avoids adding an unchecked length to at.
    auto need = [&](std::int64_t bytes) { return bytes >= 0 && size - at >= bytes; };
    if (!need(sceneHeaderSize)) return 0;
    std::int32_t counts[7];
    for (int k = 0; k < 7; ++k) {
        counts[k] = getI32(data + 4 * k);
        // All seven counts are checked for sign, including the frame count, which has no records
        // of its own to measure.
        if (counts[k] < 0) return 0;
    }
    const std::int32_t objectCount = counts[0], materialCount = counts[1], textureCount = counts[2],
                       cameraCount = counts[3], lightCount = counts[4], frameCount = counts[5],
                       controllerCount = counts[6];
    (void)frameCount;
    at = sceneHeaderSize;
    for (std::int32_t i = 0; i < objectCount; ++i) {
        // The record must be known to be present before its two counts are read from it.
        if (!need(sceneObjectRecordSize + sceneTransformRecordSize)) return 0;
        std::int32_t groupCount = getI32(data + at + 4);
        std::int32_t vertexCount = getI32(data + at + 8);
        if (groupCount < 0 || vertexCount < 0 || vertexCount > maxObjectVertices) return 0;
        at += sceneObjectRecordSize + sceneTransformRecordSize;
        // The product is taken in 64 bits. For the faces below, a count of 200,000,000 times 12
        // bytes is 2,400,000,000, which would overflow a 32-bit int and could slip past the check.
        if (!need(std::int64_t(sceneVertexRecordSize) * vertexCount)) return 0;
        at += std::int64_t(sceneVertexRecordSize) * vertexCount;
        for (std::int32_t g = 0; g < groupCount; ++g) {
            if (!need(sceneFaceGroupHeaderSize)) return 0;
            std::int32_t faceCount = getI32(data + at);
            if (faceCount < 0) return 0;
            at += sceneFaceGroupHeaderSize;
            if (!need(std::int64_t(sceneFaceRecordSize) * faceCount)) return 0;
            at += std::int64_t(sceneFaceRecordSize) * faceCount;
        }
    }
    // These records hold no counts of their own, so their total length follows from the header
    // alone and one check covers them all. Cameras and lights are each followed by a transform
    // record.
    std::int64_t fixed =
        std::int64_t(cameraCount) * (sceneCameraRecordSize + sceneTransformRecordSize) +
        std::int64_t(lightCount) * (sceneLightRecordSize + sceneTransformRecordSize) +
        std::int64_t(materialCount) * sceneMaterialRecordSize +
        std::int64_t(textureCount) * sceneTextureRecordSize;
    if (!need(fixed)) return 0;
    at += fixed;
    for (std::int32_t i = 0; i < controllerCount; ++i) {
        if (!need(sceneControllerHeaderSize)) return 0;
        // Controllers vary in length with their keys, so they are walked one by one like the
        // objects.
        std::int32_t keyCount = getI32(data + at + 4);
        if (keyCount < 0) return 0;
        at += sceneControllerHeaderSize;
        if (!need(std::int64_t(sceneKeyRecordSize) * keyCount)) return 0;
        at += std::int64_t(sceneKeyRecordSize) * keyCount;
    }
    // Leftover bytes are refused as well as missing ones: with every count 0, the data must be
    // exactly the 40 header bytes.
    return at == size;
}

// Returns 0 at the first failure and frees nothing itself. What it has allocated already hangs on
// the object, where readSceneFile's cleanup finds it.
int readObject(RamFile* file, SceneObject* o) {
    unsigned char record[sceneObjectRecordSize];
    if (!readRecord(file, record, sceneObjectRecordSize)) return 0;
    o->id = getI32(record);
    o->visible = 1;
    o->faceGroupCount = getI32(record + 4);
    o->vertexCount = getI32(record + 8);
    getName(o->name, record + 12);
    o->vertices = allocate<Vertex>(o->vertexCount);
    o->faceGroups = allocate<FaceGroup>(o->faceGroupCount);
    // A null array is an error only when its count is positive; an object with no vertices or no
    // groups is valid.
    if ((o->vertexCount > 0 && !o->vertices) || (o->faceGroupCount > 0 && !o->faceGroups)) return 0;
    // The transform comes between the object record and the vertices in the stream, so it has to
    // be read at this point.
    if (!readTransform(file, &o->transform)) return 0;

    // Vertices are converted one at a time, not read as a block, because the sign of v changes on
    // the way in.
    for (std::int32_t k = 0; k < o->vertexCount; ++k) {
        unsigned char v[sceneVertexRecordSize];
        if (!readRecord(file, v, sceneVertexRecordSize)) return 0;
        Vertex& vertex = o->vertices[k];
        getFloats(vertex.position, v, 3);
        vertex.u = getF32(v + 12);
        vertex.v = -getF32(v + 16);  // the file stores v with the opposite sign
        getFloats(vertex.normal, v + 20, 3);
    }
    for (std::int32_t g = 0; g < o->faceGroupCount; ++g) {
        FaceGroup& group = o->faceGroups[g];
        unsigned char header[sceneFaceGroupHeaderSize];
        if (!readRecord(file, header, sceneFaceGroupHeaderSize)) return 0;
        group.faceCount = getI32(header);
        group.materialId = getI32(header + 4);
        group.indices = nullptr;
        group.faces = allocate<Face>(group.faceCount);
        if (group.faceCount > 0 && !group.faces) return 0;
        // A Face has the same 12-byte layout as its file record, so the whole list is read in one
        // call. The result counts whole records, and fewer than asked for is a failure.
        if (group.faceCount > 0 &&
            ramfread(group.faces, sceneFaceRecordSize, group.faceCount, file) != group.faceCount)
            return 0;
        // Assumed true until the loop below finds a lower index: a group starting with index 4
        // that later uses 3 ends with 0. Groups of objects without vertices skip the loop and keep
        // 1.
        group.firstIndexIsLowest = 1;
        // Culling writes the vertex behind every index, so each must exist.
        // Objects without vertices are never culled or drawn: their faces
        // are kept as read.
        if (o->vertexCount == 0) continue;
        for (std::int32_t f = 0; f < group.faceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                std::int32_t index = group.faces[f].index[k];
                // With 3 vertices, only indices 0 to 2 pass; a single bad index rejects the whole
                // scene.
                if (index < 0 || index >= o->vertexCount) return 0;
                if (index < group.faces[0].index[0]) group.firstIndexIsLowest = 0;
            }
    }
    return 1;
}

int readCamera(Scene* scene, RamFile* file, SceneCamera* c) {
    unsigned char record[sceneCameraRecordSize];
    if (!readRecord(file, record, sceneCameraRecordSize)) return 0;
    getName(c->name, record + 20);
    // The id must be stored before the lookup. This camera is already counted, and its zeroed id
    // would otherwise match a targetId of 0.
    c->id = getI32(record);
    c->targetId = getI32(record + 4);
    // Only the nodes read so far can be found (this camera included).
    c->target = findNodeTransform(scene, c->targetId);
    c->fieldOfView = getF32(record + 8);
    c->nearDistance = getF32(record + 12);
    c->farDistance = getF32(record + 16);
    // The camera's own transform is filled last, but a target pointer to it is already good: the
    // arrays never move after allocation.
    return readTransform(file, &c->transform);
}

int readLight(Scene* scene, RamFile* file, SceneLight* l) {
    unsigned char record[sceneLightRecordSize];
    if (!readRecord(file, record, sceneLightRecordSize)) return 0;
    l->id = getI32(record);
    l->type = getI32(record + 8);
    getFloats(l->colour, record + 12, 3);
    l->multiplier = getF32(record + 24);
    l->targetId = getI32(record + 4);
    // A light can find any object or camera, but among lights only itself and those before it. As
    // with cameras, its id has to be set first.
    l->target = findNodeTransform(scene, l->targetId);
    l->attenuate = getI32(record + 28);
    l->range = getF32(record + 32);
    l->hotspot = getF32(record + 36);
    l->falloff = getF32(record + 40);
    getName(l->name, record + 44);
    return readTransform(file, &l->transform);
}

int readMaterial(RamFile* file, Material* m) {
    unsigned char record[sceneMaterialRecordSize];
    if (!readRecord(file, record, sceneMaterialRecordSize)) return 0;
    m->id = getI32(record);
    // Only the ids are kept here. Texture records come later in the file, so readSceneFile turns
    // these into pointers once both lists are read.
    for (int k = 0; k < 4; ++k) m->textureIds[k] = getI32(record + 4 + 4 * k);
    getFloats(m->ambient, record + 20, 3);
    getFloats(m->diffuse, record + 32, 3);
    getFloats(m->specular, record + 44, 3);
    m->selfIllumination = getF32(record + 56);
    m->twoSided = getI32(record + 60);
    m->reflectionAmount = getF32(record + 64);
    // The fields are not contiguous: bytes 68 to 71 and 76 to 83 of the record are not kept.
    m->detailAmount = getF32(record + 72);
    m->opacity = getF32(record + 84);
    m->blendMode = getI32(record + 88);
    return 1;
}

int readController(RamFile* file, Controller* c) {
    unsigned char header[sceneControllerHeaderSize];
    if (!readRecord(file, header, sceneControllerHeaderSize)) return 0;
    c->targetId = getI32(header);
    c->keyCount = getI32(header + 4);
    c->keys = allocate<ControllerKey>(c->keyCount);
    if (c->keyCount > 0 && !c->keys) return 0;
    // A controller without keys succeeds without touching the stream and keeps a null keys
    // pointer. Otherwise all keys arrive in one read, as ControllerKey matches the 28-byte file
    // record.
    return c->keyCount == 0 ||
           ramfread(c->keys, sceneKeyRecordSize, c->keyCount, file) == c->keyCount;
}

}  // namespace

Scene* readSceneFile(RamFile* file, SceneTextureLoader loadTexture, void* user) {
    // The position is checked against the size first, so the remaining length passed to
    // layoutMatches cannot be negative.
    if (!file || !file->data || file->position < 0 || file->position > file->size) return nullptr;
    // The full layout is checked before anything is allocated, so a file with absurd counts is
    // turned away early. The check does not move the stream, and reading then starts at the
    // header.
    if (!layoutMatches(file->data + file->position, std::int64_t(file->size) - file->position))
        return nullptr;

    unsigned char header[sceneHeaderSize];
    if (!readRecord(file, header, sceneHeaderSize)) return nullptr;
    Scene* scene = allocate<Scene>(1);
    if (!scene) return nullptr;
    scene->skybox = nullptr;
    scene->currentCamera = 0;
    // The file's order of counts differs from the struct's (lights come before frames here), so
    // each is assigned by its offset rather than copied as a block.
    scene->objectCount = getI32(header);
    scene->materialCount = getI32(header + 4);
    scene->textureCount = getI32(header + 8);
    scene->cameraCount = getI32(header + 12);
    scene->lightCount = getI32(header + 16);
    scene->frameCount = getI32(header + 20);
    scene->controllerCount = getI32(header + 24);
    getFloats(scene->ambient, header + 28, 3);

    scene->objects = allocate<SceneObject>(scene->objectCount);
    scene->cameras = allocate<SceneCamera>(scene->cameraCount);
    scene->lights = allocate<SceneLight>(scene->lightCount);
    scene->materials = allocate<Material>(scene->materialCount);
    scene->textures = allocate<SceneTexture>(scene->textureCount);
    scene->controllers = allocate<Controller>(scene->controllerCount);
    if ((scene->objectCount && !scene->objects) || (scene->cameraCount && !scene->cameras) ||
        (scene->lightCount && !scene->lights) || (scene->materialCount && !scene->materials) ||
        (scene->textureCount && !scene->textures) ||
        (scene->controllerCount && !scene->controllers)) {
        // The counts are at their full values here although no record has been read. This works
        // because the arrays are either null, and skipped, or zeroed, with only null pointers
        // inside.
        freeSceneRecords(scene);
        return nullptr;
    }

    // Counts are raised as records are read, so the lookups made on the way
    // (camera and light targets) see only the nodes read before them.
    const std::int32_t objectCount = scene->objectCount, cameraCount = scene->cameraCount,
                       lightCount = scene->lightCount;
    scene->objectCount = scene->cameraCount = scene->lightCount = 0;
    int ok = 1;

    trace("objects", loadTag);
    for (std::int32_t i = 0; ok && i < objectCount; ++i) {
        // Raised before the read rather than after, so that an object failing halfway is within
        // the count and its arrays are released.
        scene->objectCount = i + 1;
        ok = readObject(file, &scene->objects[i]);
    }
    trace("cameras", loadTag);
    for (std::int32_t i = 0; ok && i < cameraCount; ++i) {
        scene->cameraCount = i + 1;
        ok = readCamera(scene, file, &scene->cameras[i]);
    }
    trace("lights", loadTag);
    for (std::int32_t i = 0; ok && i < lightCount; ++i) {
        scene->lightCount = i + 1;
        ok = readLight(scene, file, &scene->lights[i]);
    }
    trace("materials", loadTag);
    // Material and texture counts can stay at full value throughout, because nothing searches
    // those lists until every record is read.
    for (std::int32_t i = 0; ok && i < scene->materialCount; ++i)
        ok = readMaterial(file, &scene->materials[i]);
    trace("textures", loadTag);
    for (std::int32_t i = 0; ok && i < scene->textureCount; ++i) {
        SceneTexture& t = scene->textures[i];
        unsigned char record[sceneTextureRecordSize];
        ok = readRecord(file, record, sceneTextureRecordSize);
        if (!ok) break;
        t.id = getI32(record);
        getName(t.fileName, record + 4);
        // The loader is called while the stream is partway through the file, between two texture
        // records.
        t.handle = loadTexture ? loadTexture(t.fileName, user) : nullptr;
    }
    trace("controllers", loadTag);
    for (std::int32_t i = 0; ok && i < scene->controllerCount; ++i) {
        Controller& c = scene->controllers[i];
        ok = readController(file, &c);
        // Controllers come last in the file, so unlike camera and light targets theirs can be any
        // node of the scene.
        if (ok) c.target = findNodeTransform(scene, c.targetId);
    }
    // Every failed read in the loops above ends here: ok stops the remaining loops, and one call
    // releases whatever was built.
    if (!ok) {
        freeSceneRecords(scene);
        return nullptr;
    }

    trace("materials..", loadTag);
    // All four slots are looked up, slot 0 included. An id that no texture has leaves a null
    // pointer, which does not fail the load.
    for (std::int32_t i = 0; i < scene->materialCount; ++i)
        for (int slot = 0; slot < 4; ++slot)
            scene->materials[i].textures[slot] =
                findTexture(scene, scene->materials[i].textureIds[slot]);

    trace("objects..", loadTag);
    for (std::int32_t i = 0; i < scene->objectCount; ++i) {
        SceneObject& o = scene->objects[i];
        if (o.vertexCount <= 0) continue;  // placement nodes are never drawn
        // Materials follow the objects in the file, so this link has to wait for the end. Groups
        // of skipped objects keep the null material from allocation.
        for (std::int32_t g = 0; g < o.faceGroupCount; ++g)
            o.faceGroups[g].material = findMaterial(scene, o.faceGroups[g].materialId);
    }
    return scene;
}

int readTransform(RamFile* file, Transform* destination) {
    unsigned char record[sceneTransformRecordSize];
    // The record is read into a local buffer first, so a failed read leaves the destination
    // unchanged.
    if (!readRecord(file, record, sceneTransformRecordSize)) return 0;
    getFloats(destination->position, record, 3);
    getFloats(destination->rotation, record + 24, 4);  // the scale at 12 is not kept
    return 1;
}

// The pointer leads into the scene's own arrays and is valid until the scene is freed. If an
// object and a camera share an id, the object is found.
Transform* findNodeTransform(Scene* scene, std::int32_t id) {
    for (std::int32_t i = 0; i < scene->objectCount; ++i)
        if (scene->objects[i].id == id) return &scene->objects[i].transform;
    for (std::int32_t i = 0; i < scene->cameraCount; ++i)
        if (scene->cameras[i].id == id) return &scene->cameras[i].transform;
    for (std::int32_t i = 0; i < scene->lightCount; ++i)
        if (scene->lights[i].id == id) return &scene->lights[i].transform;
    return nullptr;
}

SceneTexture* findTexture(Scene* scene, std::int32_t id) {
    for (std::int32_t i = 0; i < scene->textureCount; ++i)
        if (scene->textures[i].id == id) return &scene->textures[i];
    return nullptr;
}

Material* findMaterial(Scene* scene, std::int32_t id) {
    for (std::int32_t i = 0; i < scene->materialCount; ++i)
        if (scene->materials[i].id == id) return &scene->materials[i];
    return nullptr;
}

const ControllerKey* controllerKey(const Controller& controller, std::int32_t frame) {
    if (controller.keyCount <= 0 || !controller.keys || frame < 0) return nullptr;
    // With 100 keys, frame 99 and frame 250 both give key 99.
    return &controller.keys[frame < controller.keyCount ? frame : controller.keyCount - 1];
}

// Also used on scenes that were only partly read, so each array is tested before it is walked.
// Per-record arrays go first, since their pointers live in the arrays freed at the end.
void freeSceneRecords(Scene* scene) {
    if (!scene) return;
    for (std::int32_t i = 0; scene->objects && i < scene->objectCount; ++i) {
        SceneObject& o = scene->objects[i];
        for (std::int32_t g = 0; o.faceGroups && g < o.faceGroupCount; ++g) {
            std::free(o.faceGroups[g].faces);
            std::free(o.faceGroups[g].indices);
        }
        std::free(o.faceGroups);
        std::free(o.vertices);
    }
    for (std::int32_t i = 0; scene->controllers && i < scene->controllerCount; ++i)
        std::free(scene->controllers[i].keys);
    std::free(scene->objects);
    std::free(scene->cameras);
    std::free(scene->lights);
    std::free(scene->materials);
    std::free(scene->textures);
    std::free(scene->controllers);
    std::free(scene);
}
