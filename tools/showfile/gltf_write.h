#pragma once
// A .glb file being written: the glTF JSON and its one binary chunk.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

// bufferView target of vertex attributes.
constexpr int gltfArrayBuffer = 34962;

struct GlbWriter {
    nlohmann::json doc;
    std::vector<unsigned char> bin;

    GlbWriter();
    // A buffer view over a copy of the bytes (4-byte aligned); its index.
    int view(const void* data, size_t bytes, int target = 0);
    // An accessor over a new view of count elements of `components` floats
    // (type "SCALAR", "VEC2", "VEC3", "VEC4"); min and max for positions.
    int floatAccessor(const std::vector<float>& values, int components, bool bounds = false,
                      int target = 0);
    int indexAccessor(const std::vector<std::uint32_t>& indices);
    // Appends value to doc[key] (an array) and gives its index.
    int add(const char* key, nlohmann::json value);
    std::vector<unsigned char> finish();
};
