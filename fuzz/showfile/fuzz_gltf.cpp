// A .gltf file with its buffer: the JSON up to the first NUL byte, the rest
// is the file "buffer.bin" beside it (embedded data: URIs reach the reader
// within the JSON).
#include <cstdint>
#include <cstring>
#include <string>

#include "gltf_read.h"
#include "scene_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const void* nul = std::memchr(data, 0, size);
    const size_t jsonSize = nul ? static_cast<const std::uint8_t*>(nul) - data : size;
    const std::vector<unsigned char> json(data, data + jsonSize);
    std::vector<GltfFile> files;
    if (nul)
        files.push_back(
            {"buffer.bin", std::vector<unsigned char>(data + jsonSize + 1, data + size)});
    SourceScene scene;
    std::string error;
    if (readGltfBytes(json, 0, "fuzz.gltf", files, &scene, &error))
        checkSourceScene(scene);
    else if (error.empty())
        std::abort();
    else
        showRefusal(error);
    return 0;
}
