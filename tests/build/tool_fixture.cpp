/*
 * Gives tests their files and their measure of a picture: a PNG goes through an Rgb both ways, two
 * Rgb values are compared as a share of matching pixels, and a small glTF scene is assembled in
 * memory and saved as a .glb. The scene builder collects vertex arrays first, then hands them to a
 * GlbWriter whose returned indices link each part to the next. No state is kept between calls, but
 * the folders and files stay on disk.
 */
#include "tool_fixture.h"

#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gltf_write.h"

namespace toolfixture {

// The process id keeps test programs running at once apart. Within one process the same name gives
// the same path, so a second call empties the first one's folder.
fs::path freshFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    std::error_code e;
    fs::remove_all(dir, e);
    fs::create_directories(dir);
    return dir;
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file gives an empty vector, just as an empty file does.
std::vector<unsigned char> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}

// Returns 0 on failure. If the header can't be read, out is untouched; if decoding fails later,
// its size and pixels have already been replaced.
int readPng(const fs::path& path, Rgb* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return 0;
    // Must come after the header read, which sets the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. libpng then converts any PNG to three bytes per pixel.
    image.format = PNG_FORMAT_RGB;
    out->width = static_cast<int>(image.width);
    out->height = static_cast<int>(image.height);
    out->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) ? 1 : 0;
}

int writePng(const fs::path& path, const Rgb& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr) ? 1
                                                                                               : 0;
}

// Pictures of different size, or empty ones, score 0. One bad pixel in four gives 0.75. Both pixel
// arrays must match their stated sizes, as only a's length bounds the loop.
double shareWithin(const Rgb& a, const Rgb& b, int levels) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
    size_t close = 0;
    for (size_t p = 0; p + 2 < a.pixels.size(); p += 3) {
        bool ok = true;
        for (int c = 0; c < 3; ++c)
            ok = ok && std::abs(a.pixels[p + c] - b.pixels[p + c]) <= levels;
        close += ok;
    }
    return double(close) / double(a.pixels.size() / 3);
}

void writeCubeGlb(const fs::path& path, const CubeGlb& cube) {
    GlbWriter w;
    std::vector<float> positions, normals, uvs;
    std::vector<std::uint32_t> indices;
    // Six faces, four corners each, counter-clockwise seen from outside.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            // The cyclic choice keeps u, v and axis right-handed: axis 1 gives u = 2 and v = 0. On
            // negative faces u is mirrored below, which keeps the winding outward.
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            // Corners are not shared between faces, since each face has its own normal. The third
            // face starts at 8 and gets indices 8, 9, 10, 8, 10, 11.
            const std::uint32_t first = static_cast<std::uint32_t>(positions.size() / 3);
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
                p[axis] = float(sign);
                p[u] = c[0] * float(sign);
                p[v] = c[1];
                n[axis] = float(sign);
                positions.insert(positions.end(), p, p + 3);
                normals.insert(normals.end(), n, n + 3);
                // glTF puts v = 0 at the picture's top, so the second coordinate is flipped:
                // corner (-1, -1) becomes (0, 1).
                uvs.insert(uvs.end(), {(c[0] + 1) / 2, (1 - c[1]) / 2});
            }
            indices.insert(indices.end(),
                           {first, first + 1, first + 2, first, first + 2, first + 3});
        }
    // No index refers to these vertices, and at the origin they leave the cube's bounds alone. All
    // three arrays grow together to keep their counts equal.
    for (int k = 0; k < cube.extraVertices; ++k) {
        positions.insert(positions.end(), {0, 0, 0});
        normals.insert(normals.end(), {0, 0, 1});
        uvs.insert(uvs.end(), {0, 0});
    }
    nlohmann::json pbr = {{"baseColorFactor", {0.8, 0.6, 0.4, 1.0}}};
    if (!cube.basePicture.empty()) {
        const int view = w.view(cube.basePicture.data(), cube.basePicture.size());
        const int image = w.add(
            "images", {{"name", "skin.png"}, {"bufferView", view}, {"mimeType", "image/png"}});
        pbr["baseColorTexture"] = {{"index", w.add("textures", {{"source", image}})}};
    }
    w.add("materials", {{"name", "Skin"}, {"pbrMetallicRoughness", pbr}});
    const int pos = w.floatAccessor(positions, 3, true, gltfArrayBuffer);
    const int nor = w.floatAccessor(normals, 3, false, gltfArrayBuffer);
    const int uv = w.floatAccessor(uvs, 2, false, gltfArrayBuffer);
    nlohmann::json primitive;
    primitive["attributes"] = {{"POSITION", pos}, {"NORMAL", nor}, {"TEXCOORD_0", uv}};
    primitive["indices"] = w.indexAccessor(indices);
    // Only the claimed count changes, not the data: with overlongIndices = 3 the accessor says 39
    // while 36 indices are stored.
    w.doc["accessors"][primitive["indices"].get<int>()]["count"] =
        indices.size() + size_t(cube.overlongIndices);
    primitive["material"] = 0;
    nlohmann::json meshJson;
    meshJson["name"] = "Box";
    // An explicit array is needed because a brace list with one JSON value may be read as a copy
    // of that value.
    meshJson["primitives"] = nlohmann::json::array({primitive});
    const int mesh = w.add("meshes", meshJson);
    // Node order matters: the animation targets node 0 and the scene lists 0, 1 and 2 by number.
    w.add("nodes", {{"name", cube.nodeName}, {"mesh", mesh}});
    const int camera =
        w.add("cameras", {{"type", "perspective"},
                          {"perspective", {{"yfov", 0.8}, {"znear", 0.1}, {"zfar", 100.0}}}});
    w.add("nodes", {{"name", "Eye"}, {"camera", camera}, {"translation", {0.0, 0.0, 6.0}}});
    w.add("nodes", {{"name", "Lamp"},
                    {"translation", {2.0, 3.0, 4.0}},
                    {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}});
    w.doc["extensionsUsed"] = {"KHR_lights_punctual"};
    nlohmann::json lamp = {{"type", "point"}, {"intensity", 1.0}};
    w.doc["extensions"]["KHR_lights_punctual"]["lights"] = nlohmann::json::array({lamp});
    // Without an interpolation name, times and values are ignored. Two keys need 6 floats in
    // values, or 18 for cubic.
    if (!cube.interpolation.empty()) {
        const int input = w.floatAccessor(cube.times, 1, true);
        const int output = w.floatAccessor(cube.values, 3);
        nlohmann::json sampler = {
            {"input", input}, {"output", output}, {"interpolation", cube.interpolation}};
        nlohmann::json channel = {{"sampler", 0},
                                  {"target", {{"node", 0}, {"path", "translation"}}}};
        nlohmann::json animation;
        animation["samplers"] = nlohmann::json::array({sampler});
        animation["channels"] = nlohmann::json::array({channel});
        w.add("animations", animation);
    }
    nlohmann::json roots;
    roots["nodes"] = {0, 1, 2};
    w.doc["scenes"] = nlohmann::json::array({roots});
    w.doc["scene"] = 0;
    // Runs once everything above is in place and before the bytes are made, so it can alter any
    // part of the document.
    if (cube.edit) cube.edit(w);
    const std::vector<unsigned char> bytes = w.finish();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The header goes first because TOML keys after a [[scene]] line belong to that table. sceneSource
// is quoted without escaping, so it must hold no quotes or backslashes.
std::string showToml(const std::string& sceneSource, const std::string& sceneExtra,
                     const std::string& header, int count) {
    std::string text = header + "\n";
    for (int i = 0; i < count; ++i)
        text += "[[scene]]\nsource = \"" + sceneSource + "\"\nframes = 50\n" + sceneExtra + "\n";
    return text;
}

}  // namespace toolfixture
