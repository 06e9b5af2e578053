// A scene file into a resolved Scene: the bytes are read by readSceneModel
// (the one reader of the format), then copied into the loader's records with
// their ids turned into pointers. No device, no pictures.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scene/scene_format.h"
#include "scene/scene_model.h"
#include "storage/ramfile.h"
#include "storage/trace.h"

namespace {

const char* const loadTag = "DEMO loadScene DEBUG";

template <typename T>
T* allocate(std::int64_t count) {
    // An empty count gives null just as a failed calloc does, so callers test the count beside the
    // pointer to tell them apart. The zero fill matters too: a record not yet filled holds null
    // pointers, which freeSceneRecords can pass over when a load stops halfway.
    if (count <= 0) return nullptr;
    return static_cast<T*>(std::calloc(static_cast<std::size_t>(count), sizeof(T)));
}

template <typename T>
bool fits(const std::vector<T>& records) {
    return records.size() <= std::size_t(INT32_MAX);
}

// The checks made before anything is traced or asked for: every count fits
// the Scene's int32 fields and no object has more vertices than the mesh
// buffers hold. A model read from a file always has counts that fit; one
// made in code may not.
bool resolvable(const SceneModel& m) {
    if (m.frameCount < 0 || !fits(m.objects) || !fits(m.cameras) || !fits(m.lights) ||
        !fits(m.materials) || !fits(m.textures) || !fits(m.controllers))
        return false;
    for (const ModelObject& o : m.objects) {
        if (o.vertices.size() > std::size_t(maxObjectVertices) || !fits(o.faceGroups)) return false;
        for (const ModelFaceGroup& g : o.faceGroups)
            if (!fits(g.faces)) return false;
    }
    for (const ModelController& c : m.controllers)
        if (!fits(c.keys)) return false;
    return true;
}

// The narrowing loses nothing because resolvable has already bounded every size passed in, so it
// must run first.
std::int32_t count(std::size_t size) { return static_cast<std::int32_t>(size); }

// A name as the file holds it: at most 32 characters, NUL-filled after.
void copyName(char* destination, const std::string& name) {
    std::memset(destination, 0, sceneNameCapacity);
    // The copy stops one short of the capacity, or at an earlier NUL, so the zero fill leaves a
    // terminator. Each destination needs room for sceneNameCapacity bytes, since all of them are
    // written.
    std::memcpy(destination, name.c_str(), strnlen(name.c_str(), sceneNameCapacity - 1));
}

template <typename T>
T* copyOf(const std::vector<T>& records) {
    T* out = allocate<T>(std::int64_t(records.size()));
    if (out) std::memcpy(out, records.data(), records.size() * sizeof(T));
    return out;
}

// Returns 0 when an allocation fails or a face names a vertex that does not exist. What was built
// until then stays attached to o; the caller has already counted this object, so freeSceneRecords
// releases it.
int resolveObject(const ModelObject& from, SceneObject* o) {
    o->id = from.id;
    o->visible = 1;
    o->faceGroupCount = count(from.faceGroups.size());
    o->vertexCount = count(from.vertices.size());
    copyName(o->name, from.name);
    o->transform = from.transform;
    o->vertices = copyOf(from.vertices);
    o->faceGroups = allocate<FaceGroup>(o->faceGroupCount);
    if ((o->vertexCount > 0 && !o->vertices) || (o->faceGroupCount > 0 && !o->faceGroups)) return 0;
    for (std::int32_t g = 0; g < o->faceGroupCount; ++g) {
        const ModelFaceGroup& source = from.faceGroups[std::size_t(g)];
        FaceGroup& group = o->faceGroups[g];
        group.faceCount = count(source.faces.size());
        group.materialId = source.materialId;
        group.indices = nullptr;
        group.faces = copyOf(source.faces);
        if (group.faceCount > 0 && !group.faces) return 0;
        // Stays 1 while no index in the group is below the first index of its first face. Faces
        // (4,5,6) and (2,4,5) clear it, since 2 is below 4 and counting from 4 would put it at -2;
        // a repeat of 4 leaves it set.
        group.firstIndexIsLowest = 1;
        // Culling writes the vertex behind every index, so each must exist.
        // Objects without vertices are never culled or drawn: their faces
        // are kept as read.
        if (o->vertexCount == 0) continue;
        for (std::int32_t f = 0; f < group.faceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                std::int32_t index = group.faces[f].index[k];
                if (index < 0 || index >= o->vertexCount) return 0;
                if (index < group.faces[0].index[0]) group.firstIndexIsLowest = 0;
            }
    }
    return 1;
}

void resolveCamera(Scene* scene, const ModelCamera& from, SceneCamera* c) {
    copyName(c->name, from.name);
    // The id must be stored before the lookup below: this camera is already counted, so the search
    // reads this very record. A camera that targets its own id gets its own transform, unless an
    // earlier node shares the id.
    c->id = from.id;
    c->targetId = from.targetId;
    // Only the nodes resolved so far can be found (this camera included).
    c->target = findNodeTransform(scene, c->targetId);
    c->fieldOfView = from.fieldOfView;
    c->nearDistance = from.nearDistance;
    c->farDistance = from.farDistance;
    c->transform = from.transform;
}

void resolveLight(Scene* scene, const ModelLight& from, SceneLight* l) {
    l->id = from.id;
    l->type = from.type;
    std::memcpy(l->colour, from.colour, sizeof l->colour);
    l->multiplier = from.multiplier;
    l->targetId = from.targetId;
    // By now every object and camera is counted, but only the lights up to this one, so an id that
    // only a later light carries gives null. A missing target is no error.
    l->target = findNodeTransform(scene, l->targetId);
    l->attenuate = from.attenuate;
    l->range = from.range;
    l->hotspot = from.hotspot;
    l->falloff = from.falloff;
    copyName(l->name, from.name);
    l->transform = from.transform;
}

void resolveMaterial(const ModelMaterial& from, Material* m) {
    m->id = from.id;
    // Only the ids are kept here, because no texture record is filled yet; sceneFromModel turns
    // them into pointers after the textures step.
    std::memcpy(m->textureIds, from.textureIds, sizeof m->textureIds);
    std::memcpy(m->ambient, from.ambient, sizeof m->ambient);
    std::memcpy(m->diffuse, from.diffuse, sizeof m->diffuse);
    std::memcpy(m->specular, from.specular, sizeof m->specular);
    m->selfIllumination = from.selfIllumination;
    m->twoSided = from.twoSided;
    m->reflectionAmount = from.reflectionAmount;
    m->detailAmount = from.detailAmount;
    m->opacity = from.opacity;
    m->blendMode = from.blendMode;
}

}  // namespace

// Builds in two stages: records are copied in file order, then materials are tied to textures and
// face groups to materials, once both ends exist. The caller owns the result; a failure on the way
// frees the partial scene and returns null.
Scene* sceneFromModel(const SceneModel& model, SceneTextureLoader loadTexture, void* user) {
    if (!resolvable(model)) return nullptr;
    Scene* scene = allocate<Scene>(1);
    if (!scene) return nullptr;
    scene->skybox = nullptr;
    scene->currentCamera = 0;
    scene->objectCount = count(model.objects.size());
    scene->materialCount = count(model.materials.size());
    scene->textureCount = count(model.textures.size());
    scene->cameraCount = count(model.cameras.size());
    scene->lightCount = count(model.lights.size());
    scene->frameCount = model.frameCount;
    scene->controllerCount = count(model.controllers.size());
    std::memcpy(scene->ambient, model.ambient, sizeof scene->ambient);

    scene->objects = allocate<SceneObject>(scene->objectCount);
    scene->cameras = allocate<SceneCamera>(scene->cameraCount);
    scene->lights = allocate<SceneLight>(scene->lightCount);
    scene->materials = allocate<Material>(scene->materialCount);
    scene->textures = allocate<SceneTexture>(scene->textureCount);
    scene->controllers = allocate<Controller>(scene->controllerCount);
    // Null is a failure only where the count is not zero. The counts are at full size here, but
    // the arrays that exist are still all zero, so freeSceneRecords meets only null pointers
    // inside them.
    if ((scene->objectCount && !scene->objects) || (scene->cameraCount && !scene->cameras) ||
        (scene->lightCount && !scene->lights) || (scene->materialCount && !scene->materials) ||
        (scene->textureCount && !scene->textures) ||
        (scene->controllerCount && !scene->controllers)) {
        freeSceneRecords(scene);
        return nullptr;
    }

    // Counts are raised as records are resolved, so the lookups made on the
    // way (camera and light targets) see only the nodes that come before
    // them in the file.
    const std::int32_t objectCount = scene->objectCount, cameraCount = scene->cameraCount,
                       lightCount = scene->lightCount;
    // With cameras 0 and 1, camera 1 can find camera 0 but not the reverse, and no camera can find
    // a light because lightCount is still 0 then. The arrays are already at full size and never
    // move, so pointers taken into them hold.
    scene->objectCount = scene->cameraCount = scene->lightCount = 0;
    int ok = 1;

    // The steps are traced in file order even when an object fails, as the
    // one-pass reader did; nothing is asked for after a failure.
    trace("objects", loadTag);
    for (std::int32_t i = 0; ok && i < objectCount; ++i) {
        // Counted before it is resolved, so that a failure inside resolveObject still gets its
        // half-built arrays freed.
        scene->objectCount = i + 1;
        ok = resolveObject(model.objects[std::size_t(i)], &scene->objects[i]);
    }
    trace("cameras", loadTag);
    for (std::int32_t i = 0; ok && i < cameraCount; ++i) {
        scene->cameraCount = i + 1;
        resolveCamera(scene, model.cameras[std::size_t(i)], &scene->cameras[i]);
    }
    trace("lights", loadTag);
    for (std::int32_t i = 0; ok && i < lightCount; ++i) {
        scene->lightCount = i + 1;
        resolveLight(scene, model.lights[std::size_t(i)], &scene->lights[i]);
    }
    trace("materials", loadTag);
    for (std::int32_t i = 0; ok && i < scene->materialCount; ++i)
        resolveMaterial(model.materials[std::size_t(i)], &scene->materials[i]);
    trace("textures", loadTag);
    for (std::int32_t i = 0; ok && i < scene->textureCount; ++i) {
        SceneTexture& t = scene->textures[i];
        t.id = model.textures[std::size_t(i)].id;
        copyName(t.fileName, model.textures[std::size_t(i)].fileName);
        // The loader receives the shortened name held in the record. A null handle does not fail
        // the scene.
        t.handle = loadTexture ? loadTexture(t.fileName, user) : nullptr;
    }
    trace("controllers", loadTag);
    for (std::int32_t i = 0; ok && i < scene->controllerCount; ++i) {
        const ModelController& from = model.controllers[std::size_t(i)];
        Controller& c = scene->controllers[i];
        c.targetId = from.targetId;
        c.keyCount = count(from.keys.size());
        c.keys = copyOf(from.keys);
        if (c.keyCount > 0 && !c.keys) {
            ok = 0;
            break;
        }
        // All nodes are counted by this step, so a controller can find any object, camera or
        // light; an id that matches none leaves target null.
        c.target = findNodeTransform(scene, c.targetId);
    }
    if (!ok) {
        freeSceneRecords(scene);
        return nullptr;
    }

    trace("materials..", loadTag);
    for (std::int32_t i = 0; i < scene->materialCount; ++i)
        for (int slot = 0; slot < 4; ++slot)
            scene->materials[i].textures[slot] =
                findTexture(scene, scene->materials[i].textureIds[slot]);

    trace("objects..", loadTag);
    for (std::int32_t i = 0; i < scene->objectCount; ++i) {
        SceneObject& o = scene->objects[i];
        if (o.vertexCount <= 0) continue;  // placement nodes are never drawn
        for (std::int32_t g = 0; g < o.faceGroupCount; ++g)
            o.faceGroups[g].material = findMaterial(scene, o.faceGroups[g].materialId);
    }
    return scene;
}

// The stream may stand anywhere from its start to its end. It moves to the end once the model has
// been read, even if resolving then fails; when the bytes do not read as a model it stays where it
// was.
Scene* readSceneFile(RamFile* file, SceneTextureLoader loadTexture, void* user) {
    if (!file || !file->data || file->position < 0 || file->position > file->size) return nullptr;
    SceneModel model;
    if (!readSceneModel(file->data + file->position,
                        static_cast<std::size_t>(file->size - file->position), &model))
        return nullptr;
    // Every byte to the end belongs to the scene.
    ramfseek(file, 0, SEEK_END);
    return sceneFromModel(model, loadTexture, user);
}

int readTransform(RamFile* file, Transform* destination) {
    unsigned char record[sceneTransformRecordSize];
    // The element size is 1, so the result is a byte count and a short read shows as a mismatch,
    // with destination left untouched.
    if (ramfread(record, 1, sceneTransformRecordSize, file) != sceneTransformRecordSize) return 0;
    float scale[3];
    decodeTransformRecord(record, destination, scale);  // the scale is not kept
    return 1;
}

// Objects are searched first, then cameras, then lights, and the first match wins, so a camera
// sharing an object's id is not reached. The scene's current counts bound the search, which is how
// sceneFromModel hides later nodes. The pointer leads into the scene's own arrays and dies with
// them.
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
    // A frame past the end holds the last key: with 10 keys, frames 9 and 25 both give key 9. A
    // negative frame gives null, not the first key.
    return &controller.keys[frame < controller.keyCount ? frame : controller.keyCount - 1];
}

// Copes with a scene that stopped halfway: array pointers are tested before each walk, and free
// accepts null. Octrees and texture handles are not released here, so freeScene drops the trees
// first, while the face groups that hold them still exist.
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
