/*
 * Builds a binary glTF file in memory. Vertex and index data go through view(), which copies them
 * to the end of the one binary chunk, while accessors and views are appended to arrays of the JSON
 * document and refer to each other by position there. finish() joins the header, the JSON and the
 * binary chunk, so it comes last: what is added later is not in the bytes it returned.
 */
#include "gltf_write.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int componentFloat = 5126;
constexpr int componentUnsignedInt = 5125;
constexpr int targetElementArrayBuffer = 34963;

// Lowest byte first whatever the host's byte order, as GLB demands: 2 becomes 02 00 00 00.
void putWord(std::vector<unsigned char>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<unsigned char>(v >> (8 * k)));
}

const char* typeName(int components) {
    switch (components) {
        case 1: return "SCALAR";
        case 2: return "VEC2";
        case 3: return "VEC3";
        default: return "VEC4";
    }
}

}  // namespace

GlbWriter::GlbWriter() { doc["asset"] = {{"version", "2.0"}, {"generator", "vortimance-export"}}; }

int GlbWriter::add(const char* key, nlohmann::json value) {
    // The array is made on first use, so a kind with no entries leaves no key; glTF does not allow
    // these arrays to be empty.
    if (!doc.contains(key)) doc[key] = nlohmann::json::array();
    doc[key].push_back(std::move(value));
    return static_cast<int>(doc[key].size()) - 1;
}

int GlbWriter::view(const void* data, size_t bytes, int target) {
    while (bin.size() % 4) bin.push_back(0);
    // Taken after the padding: with 5 bytes already in bin the view starts at 8. The padding
    // belongs to no view's byteLength.
    const size_t offset = bin.size();
    const auto* p = static_cast<const unsigned char*>(data);
    bin.insert(bin.end(), p, p + bytes);
    nlohmann::json v = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}};
    if (target) v["target"] = target;
    return add("bufferViews", v);
}

int GlbWriter::floatAccessor(const std::vector<float>& values, int components, bool bounds,
                             int target) {
    // Counts elements, not floats: 12 floats of 3 components are 4. components must not be 0.
    const size_t count = values.size() / components;
    nlohmann::json a = {{"bufferView", view(values.data(), values.size() * 4, target ? target : 0)},
                        {"componentType", componentFloat},
                        {"count", count},
                        {"type", typeName(components)}};
    // The bounds are kept per component and start from the first element, which is why an empty
    // list has to skip this.
    if (bounds && count > 0) {
        std::vector<float> lo(values.begin(), values.begin() + components), hi = lo;
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < components; ++c) {
                lo[c] = std::min(lo[c], values[i * components + c]);
                hi[c] = std::max(hi[c], values[i * components + c]);
            }
        a["min"] = lo;
        a["max"] = hi;
    }
    return add("accessors", a);
}

int GlbWriter::indexAccessor(const std::vector<std::uint32_t>& indices) {
    return add("accessors",
               {{"bufferView", view(indices.data(), indices.size() * 4, targetElementArrayBuffer)},
                {"componentType", componentUnsignedInt},
                {"count", indices.size()},
                {"type", "SCALAR"}});
}

std::vector<unsigned char> GlbWriter::finish() {
    while (bin.size() % 4) bin.push_back(0);
    // A buffer without a uri means the file's own binary chunk. Its length must be set before
    // dump() and after the last padding.
    if (!bin.empty()) doc["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
    std::string json = doc.dump();
    while (json.size() % 4) json += ' ';
    std::vector<unsigned char> out;
    // 12 bytes of file header and 8 of header per chunk: 100 bytes of JSON and 24 of binary data
    // give 12 + 8 + 100 + 8 + 24 = 152.
    const size_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
    out.insert(out.end(), {'g', 'l', 'T', 'F'});
    putWord(out, 2);
    putWord(out, static_cast<std::uint32_t>(total));
    putWord(out, static_cast<std::uint32_t>(json.size()));
    out.insert(out.end(), {'J', 'S', 'O', 'N'});
    out.insert(out.end(), json.begin(), json.end());
    if (!bin.empty()) {
        putWord(out, static_cast<std::uint32_t>(bin.size()));
        out.insert(out.end(), {'B', 'I', 'N', 0});
        out.insert(out.end(), bin.begin(), bin.end());
    }
    return out;
}
