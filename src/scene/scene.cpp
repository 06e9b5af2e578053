// The scene loader: the file read through scene_format, its pictures loaded
// through the texture layer, and the octrees built.
#include "scene/scene.h"

#include "scene/octree.h"
#include "storage/ramfile.h"
#include "storage/trace.h"
#include "texture/texture.h"

namespace {

const char* const loadTag = "DEMO loadScene DEBUG";

// Scene pictures are asked for in the 24-bit format.
constexpr int scenePictureFlag = 1;

IDirectDrawSurface7* loadScenePicture(const char* fileName, void*) {
    trace(fileName, "DEMO loadScene load texture DEBUG");
    return loadTexture(fileName, scenePictureFlag);
}

Scene* loadFrom(RamFile* file, std::int32_t leafFaceLimit, int loadTextures) {
    Scene* scene = readSceneFile(file, loadTextures ? loadScenePicture : nullptr, nullptr);
    if (!scene) return nullptr;
    for (std::int32_t i = 0; i < scene->objectCount; ++i) {
        SceneObject& o = scene->objects[i];
        if (o.vertexCount <= 0) continue;  // placement nodes are never drawn
        for (std::int32_t g = 0; g < o.faceGroupCount; ++g)
            buildOctree(&o.faceGroups[g], o.vertices, leafFaceLimit);
    }
    return scene;
}

}  // namespace

Scene* loadSceneFromStream(RamFile* file, const char*, std::int32_t leafFaceLimit,
                           int loadTextures) {
    return loadFrom(file, leafFaceLimit, loadTextures);
}

Scene* loadScene(const char* name, std::int32_t leafFaceLimit) {
    trace(name, loadTag);
    RamFile* file = ramfopen(name);
    if (!file) return nullptr;
    Scene* scene = loadFrom(file, leafFaceLimit, 1);
    // The whole member is in the scene now; the stream is not needed again.
    ramfclose(file);
    return scene;
}

void freeScene(Scene* scene) {
    if (!scene) return;
    for (std::int32_t i = 0; scene->objects && i < scene->objectCount; ++i) {
        SceneObject& o = scene->objects[i];
        for (std::int32_t g = 0; o.faceGroups && g < o.faceGroupCount; ++g) {
            freeOctree(o.faceGroups[g].octree);
            o.faceGroups[g].octree = nullptr;
        }
    }
    freeSceneRecords(scene);
}
