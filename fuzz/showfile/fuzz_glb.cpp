// A .glb file through the glTF reader.
#include <cstdint>
#include <string>

#include "gltf_read.h"
#include "scene_check.h"

// A successful read must give a scene that passes checkSourceScene, and a refusal must carry a
// reason: an empty error aborts, so the fuzzer reports it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<unsigned char> glb(data, data + size);
    SourceScene scene;
    std::string error;
    if (readGltfBytes(glb, 1, "fuzz.glb", {}, &scene, &error))
        checkSourceScene(scene);
    else if (error.empty())
        std::abort();
    else
        showRefusal(error);
    return 0;
}
