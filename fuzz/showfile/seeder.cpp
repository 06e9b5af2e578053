// Writes the seed corpus of one show builder fuzzer (chosen at build time)
// into the folder given as the only argument: show files, glTF scenes and
// pictures made by the tests' own writers, the exporter's files for a show
// archive made in code, and OBJ and 3DS files written here.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../seed_folder.h"
#include "bitmap.h"
#include "build/tool_fixture.h"
#include "show_export.h"
#include "support/show_fixture.h"
#include "support/test_jpeg.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What the exporter writes for the small show archive: the show file and
// every scene's .glb.
struct Exported {
    // Stays empty when the export fails; showFiles checks for that and leaves the text out.
    std::string showFile;
    // In the order the directory iterator yields them, which the library leaves unspecified, so a
    // seed's number need not match a scene's.
    std::vector<Bytes> glbs;
};
// On failure it prints the reason and returns an empty Exported, so the callers still produce
// their other seeds.
[[maybe_unused]] Exported exportedShow(const fs::path& work) {
    Exported out;
    const fs::path archive = work / "show.dat", folder = work / "export";
    showfixture::Options options;
    options.frameCounts = {20, 10, 10, 10, 10, 10};
    std::vector<std::string> warnings;
    std::string error;
    if (!showfixture::writeShowArchive(archive.string(), options) ||
        !exportShow(archive.string(), folder.string(), 1, &warnings, &error)) {
        std::fprintf(stderr, "seeder: no exported show (%s)\n", error.c_str());
        return out;
    }
    const Bytes show = toolfixture::readBytes(folder / "show.toml");
    out.showFile.assign(show.begin(), show.end());
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".glb") out.glbs.push_back(toolfixture::readBytes(e.path()));
    return out;
}

// Cube 0 keeps the fixture's defaults and the other five each vary one aspect. The animated ones
// must match in length: three STEP keys need 3 * 3 = 9 values, while two CUBICSPLINE keys need 2 *
// 3 * 3 = 18, as each key holds an in-tangent, a value and an out-tangent.
[[maybe_unused]] std::vector<Bytes> cubeGlbs(const fs::path& work) {
    std::vector<toolfixture::CubeGlb> cubes(6);
    cubes[1].basePicture = testsupport::gradientJpeg(128, 3);
    cubes[2].extraVertices = 7;
    cubes[3].overlongIndices = 3;
    cubes[4].interpolation = "STEP";
    cubes[4].times = {0, 1, 2};
    cubes[4].values = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    cubes[5].interpolation = "CUBICSPLINE";
    cubes[5].times = {0, 1};
    cubes[5].values = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
    std::vector<Bytes> out;
    for (size_t i = 0; i < cubes.size(); ++i) {
        const fs::path path = work / ("cube" + std::to_string(i) + ".glb");
        toolfixture::writeCubeGlb(path, cubes[i]);
        out.push_back(toolfixture::readBytes(path));
    }
    return out;
}

[[maybe_unused]] std::vector<Bytes> allGlbs(const fs::path& work) {
    std::vector<Bytes> out = cubeGlbs(work);
    // The loop's hidden reference to the glbs member keeps the whole temporary Exported alive, so
    // its elements can be moved out.
    for (Bytes& b : exportedShow(work).glbs) out.push_back(std::move(b));
    return out;
}

// Reads a little-endian 32-bit value: 01 02 00 00 gives 1 + 2 * 256 = 513. The caller must make
// sure that at + 4 lies within b. The top byte is widened to unsigned first, since a byte of 0x80
// or more shifted by 24 does not fit an int.
std::uint32_t word(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// A .glb's JSON and binary chunk as a .gltf with the buffer beside it
// ("buffer.bin": the fuzzer's input after a NUL) or in a data: URI.
[[maybe_unused]] std::vector<Bytes> asGltf(const Bytes& glb) {
    // A .glb starts with a 12-byte file header, then the JSON chunk's length and type words, so
    // the JSON text begins at byte 20.
    if (glb.size() < 20) return {};
    const size_t jsonSize = word(glb, 12);
    if (20 + jsonSize > glb.size()) return {};
    // The chunk may be padded with spaces at its end, which the parser skips as white space.
    nlohmann::json doc = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + jsonSize);
    Bytes bin;
    const size_t binAt = 20 + jsonSize;
    // The binary chunk is optional. The 8 bytes are its length and type words; when the chunk is
    // absent or its length runs past the file, bin stays empty and the seeds are still made.
    if (binAt + 8 <= glb.size()) {
        const size_t binSize = word(glb, binAt);
        if (binAt + 8 + binSize <= glb.size())
            bin.assign(glb.begin() + binAt + 8, glb.begin() + binAt + 8 + binSize);
    }
    if (!doc.contains("buffers") || doc["buffers"].empty()) return {bytes(doc.dump())};
    std::vector<Bytes> out;
    // In a .glb the first buffer means the binary chunk and needs no uri. Here it must name the
    // file exactly as fuzz_gltf.cpp does, or the reader would not find the bytes.
    doc["buffers"][0]["uri"] = "buffer.bin";
    Bytes split = bytes(doc.dump());
    // The fuzzer splits at the first NUL. dump() escapes control characters, so the JSON cannot
    // hold an earlier one, and NULs within bin do no harm.
    split.push_back(0);
    split.insert(split.end(), bin.begin(), bin.end());
    out.push_back(split);
    static const char* const digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    // Three bytes become four 6-bit digits, with missing bytes read as 0 and their digits written
    // as '='. A lone last byte 0xFF gives v = 0xFF0000, digits 63 and 48, so "/w==".
    for (size_t i = 0; i < bin.size(); i += 3) {
        const std::uint32_t v = bin[i] << 16 | (i + 1 < bin.size() ? bin[i + 1] << 8 : 0) |
                                (i + 2 < bin.size() ? bin[i + 2] : 0);
        base64 += digits[v >> 18 & 63];
        base64 += digits[v >> 12 & 63];
        base64 += i + 1 < bin.size() ? digits[v >> 6 & 63] : '=';
        base64 += i + 2 < bin.size() ? digits[v & 63] : '=';
    }
    // Replaces the file name set for the split seed. This text holds no NUL, so the fuzzer passes
    // it whole as JSON with no file beside it.
    doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64;
    out.push_back(bytes(doc.dump()));
    return out;
}

[[maybe_unused]] std::vector<Bytes> showFiles(const fs::path& work) {
    using toolfixture::showToml;
    const std::string header =
        "logo = \"logo.png\"\nmodule = \"music.s3m\"\n"
        "sky = [\"a.jpg\", \"b.jpg\", \"c.jpg\", \"d.jpg\", \"e.jpg\", \"f.png\"]\n";
    const std::string camera =
        "camera = \"Eye\"\ntarget = \"Box\"\nfov = 60.0\nnear = 0.5\nfar = 900\n"
        "ambient = [0.1, 0.2, 0.3]\nlight_scale = 2.5\n";
    // In TOML, plain keys after a table header belong to that table, so the camera keys have to be
    // joined in front of these tables and not behind them.
    const std::string materials =
        "[scene.materials.Skin]\nblend = \"see-through\"\nopacity = 0.5\ntwo_sided = true\n"
        "self_illumination = 0.25\ndiffuse = [1, 0.5, 0]\nambient = [0, 0, 0]\n"
        "specular = [1.0, 1.0, 1.0]\nbase = \"plates.jpg\"\ndetail = \"grain.png\"\n"
        "detail_amount = 0.5\nreflection = \"chrome.jpg\"\nreflection_amount = 0.75\n"
        "[scene.materials.\"Glow Two\"]\nblend = \"additive\"\nbase = \"\"\n";
    const std::string lights =
        "[scene.lights.Lamp]\ntarget = \"Box\"\nmultiplier = 1.5\nattenuate = false\n"
        "range = 40\n";
    std::vector<std::string> texts = {
        showToml("scene.glb"),
        showToml("scene.glb", camera, header),
        showToml("model.obj", camera + materials + lights),
        showToml("/abs/model.3ds", "[scene.lights.Lamp]\nattenuate = true\n"),
        showToml("scene.glb", "", "", 5),
        showToml("scene.glb", "unknown = 1\n"),
    };
    std::string seconds;
    // Gives the six scenes the lengths 1.5 to 6.5 seconds, with the sources in single-quoted
    // literal strings.
    for (int i = 0; i < 6; ++i)
        seconds += "[[scene]]\nsource = 'scene" + std::to_string(i) +
                   ".gltf'\nseconds = " + std::to_string(1.5 + i) + "\n";
    texts.push_back(seconds);
    // The same structure in inline form, with an exponent float and a hexadecimal integer. The
    // line breaks fall between the array's elements because TOML 1.0 allows none inside an inline
    // table.
    texts.push_back(
        "# inline tables and arrays of them\n"
        "scene = [{source = \"a.glb\", frames = 1}, {source = \"b.glb\", frames = 90000},\n"
        "  {source = \"c.glb\", materials = {M = {opacity = 1e0}}}, {source = \"d.glb\"},\n"
        "  {source = \"e.glb\", lights = {L = {range = 0x10}}}, {source = \"f.glb\"}]\n");
    const std::string exported = exportedShow(work).showFile;
    // An empty text would become an empty seed, which makes main fail.
    if (!exported.empty()) texts.push_back(exported);
    std::vector<Bytes> out;
    for (const std::string& t : texts) out.push_back(bytes(t));
    return out;
}

// Every call overwrites the same scratch file and reads it back at once. An empty result means the
// picture could not be written, and main then exits with 1.
[[maybe_unused]] Bytes png(const fs::path& work, int width, int height) {
    toolfixture::Rgb rgb;
    rgb.width = width;
    rgb.height = height;
    rgb.pixels.resize(size_t(width) * height * 3);
    // A ramp from left to right, offset by 40 per channel. At width 256, column 10 in green gives
    // 10 * 255 / 256 = 9, plus 40 = 49. Sums above 255 wrap: column 255 in blue gives 254 + 80 =
    // 334, stored as 78.
    for (size_t i = 0; i < rgb.pixels.size(); ++i)
        rgb.pixels[i] = static_cast<unsigned char>((i / 3) % width * 255 / width + i % 3 * 40);
    const fs::path path = work / "seed.png";
    if (!toolfixture::writePng(path, rgb)) return {};
    return toolfixture::readBytes(path);
}

// Pictures near the builder's limits: sides around 128 and 4096 (the
// allowed range), odd sizes that get resized, and long thin ones at the
// decoders' side limit.
[[maybe_unused]] std::vector<Bytes> pictures(const fs::path& work) {
    std::vector<Bytes> out;
    const int pngSizes[][2] = {{1, 1},     {127, 129}, {128, 128}, {256, 256},
                               {300, 200}, {4096, 2},  {2, 4096},  {4097, 3},
                               {8192, 1},  {16384, 1}, {1, 16385}, {64, 512}};
    for (const auto& s : pngSizes) out.push_back(png(work, s[0], s[1]));
    // Writes three components, so it suits only three-channel targets. The casts keep the low 8
    // bits, which makes the pattern repeat every 256 pixels.
    const auto pixel = [](int x, int y, unsigned char* p) {
        p[0] = static_cast<unsigned char>(x);
        p[1] = static_cast<unsigned char>(y);
        p[2] = static_cast<unsigned char>(x ^ y);
    };
    const auto grey = [](int x, int y, unsigned char* p) {
        p[0] = static_cast<unsigned char>(x + y);
    };
    out.push_back(testsupport::encodeJpeg(128, 128, 3, pixel));
    out.push_back(testsupport::encodeJpeg(256, 256, 1, grey));
    out.push_back(testsupport::encodeJpeg(100, 300, 3, pixel, 50));
    out.push_back(testsupport::encodeJpeg(4096, 8, 3, pixel));
    out.push_back(testsupport::encodeJpeg(8, 4097, 1, grey));
    out.push_back(testsupport::encodeJpeg(16, 16, 3, pixel));
    Bitmap b = makeBitmap(512, 128);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) pixel(x, y, b.at(x, y));
    out.push_back(encodeJpeg(b, 92));
    // The same pictures asking for the sky's size and 128.
    const size_t plain = out.size();
    for (size_t i = 0; i < plain; i += 3) {
        for (unsigned char pick : {2, 3}) {
            // A copy, not a reference, because push_back may move the elements of out.
            Bytes v = out[i];
            v.push_back(pick);
            out.push_back(v);
        }
    }
    return out;
}

[[maybe_unused]] std::vector<Bytes> objFiles() {
    // The faces use each index form: v/vt/vn, v alone, v//vn and negative numbers, which count
    // back from the latest vertex, so -1 -2 -3 are vertices 8, 7 and 6.
    const std::string cube =
        "# cube\nmtllib cube.mtl\no Box\n"
        "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\nvn 0 0 -1\n"
        "usemtl Skin\nf 1/1/1 2/2/1 3/3/1 4/4/1\nf 8/1/2 7/2/2 6/3/2 5/4/2\n"
        "g side\nusemtl Other\nf 1 5 6\nf -1 -2 -3\ns 1\nf 2//1 6//1 7//1 3//1\n";
    std::vector<Bytes> out = {bytes(cube), bytes("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
                              bytes("o Line\nv 0 0 0\nv 1 1 1\nl 1 2\np 1\n")};
    // The fuzzer strips the last byte and takes an even one as .obj.
    for (Bytes& b : out) b.push_back(0);
    return out;
}

// 3DS chunks: a 16-bit id and a 32-bit length that counts the header.
struct Chunk {
    Bytes b;
    // The length is a placeholder of 0 until done() fills it in.
    explicit Chunk(std::uint16_t id) { put16(id), put32(0); }
    void put16(std::uint16_t v) { b.push_back(v & 255), b.push_back(v >> 8); }
    void put32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    void putFloat(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        put32(v);
    }
    void putText(const std::string& s) { b.insert(b.end(), s.begin(), s.end()), b.push_back(0); }
    // Copies the child's bytes as they are now, so the child must be finished with done() first;
    // later changes to it do not arrive here.
    void add(const Chunk& c) { b.insert(b.end(), c.b.begin(), c.b.end()); }
    // Writes the current size over bytes 2 to 5, after the id. Call it once the last content is
    // in: the rgb chunk below has a 6-byte header and 3 colour bytes, so its length is 9.
    Chunk& done() {
        const std::uint32_t n = static_cast<std::uint32_t>(b.size());
        for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<unsigned char>(n >> (8 * i));
        return *this;
    }
};

// Builds one file from the innermost chunks outwards, because each parent's length includes its
// finished children.
[[maybe_unused]] std::vector<Bytes> threeDsFiles() {
    Chunk material(0xAFFF), name(0xA000), diffuse(0xA020), rgb(0x0011);
    name.putText("Skin");
    rgb.b.insert(rgb.b.end(), {200, 100, 50});
    diffuse.add(rgb.done());
    material.add(name.done());
    material.add(diffuse.done());
    Chunk object(0x4000), mesh(0x4100), vertices(0x4110), uvs(0x4140), faces(0x4120), group(0x4130);
    object.putText("Box");
    const float v[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    vertices.put16(4);
    uvs.put16(4);
    for (const auto& p : v) {
        for (float c : p) vertices.putFloat(c);
        uvs.putFloat(p[0]), uvs.putFloat(p[1]);
    }
    faces.put16(2);
    // Each face is three corner indices and a flags word, so these eight values make the two
    // triangles 0 1 2 and 0 2 3.
    for (std::uint16_t i : {0, 1, 2, 7, 0, 2, 3, 7}) faces.put16(i);
    group.putText("Skin");
    group.put16(2), group.put16(0), group.put16(1);
    // The material group is nested in the faces chunk, behind the face list, and counts towards
    // its length: 6 + 2 + 16 + 17 = 41.
    faces.add(group.done());
    mesh.add(vertices.done());
    mesh.add(uvs.done());
    mesh.add(faces.done());
    object.add(mesh.done());
    Chunk cameraObject(0x4000), camera(0x4700), lightObject(0x4000), light(0x4600);
    cameraObject.putText("Eye");
    for (float f : {0.0f, -5.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 45.0f}) camera.putFloat(f);
    cameraObject.add(camera.done());
    lightObject.putText("Lamp");
    for (float f : {2.0f, 2.0f, 2.0f}) light.putFloat(f);
    lightObject.add(light.done());
    Chunk editor(0x3D3D), version(0x0002), main(0x4D4D);
    editor.add(material.done());
    editor.add(object.done());
    editor.add(cameraObject.done());
    editor.add(lightObject.done());
    version.put32(3);
    main.add(version.done());
    main.add(editor.done());
    Bytes file = main.done().b;
    // An odd last byte makes the fuzzer read the rest as .3ds.
    file.push_back(1);
    return {file};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    SeedFolder seeds(argv[1]);
    const fs::path work = toolfixture::freshFolder("showfile-seeds");
    std::vector<Bytes> out;
#if defined(SEED_SHOW_PLAN)
    out = showFiles(work);
#elif defined(SEED_GLTF)
    for (const Bytes& glb : allGlbs(work))
        for (Bytes& b : asGltf(glb)) out.push_back(std::move(b));
#elif defined(SEED_GLB)
    out = allGlbs(work);
#elif defined(SEED_SHOW_PICTURE)
    out = pictures(work);
#elif defined(SEED_OTHER_SCENE)
    out = objFiles();
    for (Bytes& b : threeDsFiles()) out.push_back(std::move(b));
#endif
    // With an error code, a failed clean-up does not throw. The folder can go before the saving
    // starts, as all seeds are already in memory.
    std::error_code e;
    fs::remove_all(work, e);
    // An empty seed means that its maker failed. The run stops there with 1, and the seeds saved
    // before it stay in the folder.
    for (const Bytes& b : out)
        if (b.empty() || !seeds.save(b)) return 1;
    std::printf("%d seeds\n", seeds.count());
    return 0;
}
