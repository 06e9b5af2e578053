// The input as one scene member: load it through the stream form (no
// textures, no device), then use what the show uses of a loaded scene —
// controller keys at and past the end, node lookups, and culling every
// drawable face group into a vertex buffer of the drawing's size.
#include "render/cull.h"
#include "scene/scene.h"
#include "storage/ramfile.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void cullEverything(Scene* scene) {
    static std::vector<MeshVertex> buffer(maxObjectVertices);
    // a*x + b*y + c*z + d < 0 holds everywhere: every face is inside.
    for (Plane& p : cullPlanes) p = {0, 0, 0, -1};
    const float worldView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (std::int32_t i = 0; i < scene->objectCount; ++i) {
        SceneObject& o = scene->objects[i];
        if (o.vertexCount <= 0 || !o.visible) continue;
        for (std::int32_t g = 0; g < o.faceGroupCount; ++g) {
            FaceGroup& group = o.faceGroups[g];
            group.remapBase = faceGroupRemapBase(group);
            emittedVertexCount = 0;
            std::memset(vertexRemap, 0xFF, sizeof(vertexRemap[0]) * std::size_t(o.vertexCount));
            cullFaceGroup(&group, o.vertices, (g % 6), buffer.data(), worldView);
            if (group.indexCount < 0 || group.indexCount > 3 * group.faceCount ||
                emittedVertexCount > o.vertexCount)
                std::abort();
            for (std::int32_t k = 0; k < group.indexCount; ++k)
                if (group.indices[k] >= emittedVertexCount)
                    std::abort();  // an index past the vertices written
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 24)) return 0;
    // An exact-size copy, so ASan sees any read past the member's end.
    RamFile file{};
    file.data = static_cast<unsigned char*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(file.data, data, size);
    file.size = static_cast<std::int32_t>(size);
    const std::int32_t leafLimit = size ? 1 + data[size - 1] % 64 : 50;
    Scene* scene = loadSceneFromStream(&file, "fuzz.sol", leafLimit, 0);
    if (scene) {
        for (std::int32_t c = 0; c < scene->controllerCount; ++c) {
            const Controller& controller = scene->controllers[c];
            for (std::int32_t frame : {-1, 0, 1, controller.keyCount - 1, controller.keyCount,
                                       scene->frameCount, 1 << 30}) {
                const ControllerKey* key = controllerKey(controller, frame);
                if (key) {
                    volatile float x = key->position[0] + key->rotation[3];
                    (void)x;
                }
            }
        }
        for (std::int32_t i = 0; i < scene->objectCount; ++i)
            findNodeTransform(scene, scene->objects[i].id);
        for (std::int32_t i = 0; i < scene->materialCount; ++i)
            findTexture(scene, scene->materials[i].textureIds[0]);
        cullEverything(scene);
        freeScene(scene);
    }
    std::free(file.data);
    return 0;
}
