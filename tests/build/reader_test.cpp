// The show builder's readers on broken files (the fuzzers' finds, kept under
// fuzz/regressions): each is refused with a reason, or read with what
// breaks the scene's rules left out; never a crash or a huge allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "bitmap.h"
#include "gltf_read.h"
#include "other_read.h"
#include "pictures.h"
#include "show_plan.h"
#include "source_scene.h"
#include "tool_fixture.h"

namespace {

using namespace toolfixture;

// Loads one stored input by its path below REGRESSIONS_DIR. An empty result fails the running test
// with the file's name, but through EXPECT, so the caller still goes on with the empty bytes.
std::vector<unsigned char> regression(const std::string& name) {
    const std::vector<unsigned char> b = readBytes(fs::path(REGRESSIONS_DIR) / name);
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

// The fuzzer's split: the JSON up to the first NUL, then "buffer.bin".
int readSplitGltf(const std::vector<unsigned char>& input, SourceScene* scene, std::string* error) {
    // Without a NUL the whole input is taken as JSON and the table of files stays empty, so a
    // buffer the JSON names has nothing to match. The NUL itself belongs to neither part: in "{}",
    // NUL, "ab" the JSON is "{}" and buffer.bin holds "ab".
    const auto nul = std::find(input.begin(), input.end(), 0);
    std::vector<GltfFile> files;
    if (nul != input.end()) files.push_back({"buffer.bin", {nul + 1, input.end()}});
    // The 0 says the bytes are glTF's JSON text; the tests below pass 1 for binary .glb bytes.
    return readGltfBytes({input.begin(), nul}, 0, "broken.gltf", files, scene, error);
}

bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

TEST(Readers, GltfOffsetsCountsAndIndicesOutsideTheFileAreRefused) {
    // Each reason is a piece of the expected message. Checking it as well as the 0 result keeps a
    // file that is refused for some unrelated cause from passing.
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"fuzz_gltf/accessor-buffer-out-of-range", "lies outside its buffer"},
        {"fuzz_gltf/accessor-view-past-buffer", "lies outside its buffer"},
        {"fuzz_gltf/zeros-accessor-too-long", "too many elements"},
        {"fuzz_gltf/count-past-any-buffer", "too many elements"},
        {"fuzz_gltf/indices-out-of-range", "out of"},
        {"fuzz_gltf/zeros-indices-too-long", "bufferView"},
    };
    for (const auto& c : cases) {
        // Scene and error are new for each case, so a message left by the one before cannot
        // satisfy the search below.
        SourceScene scene;
        std::string error;
        EXPECT_EQ(readSplitGltf(regression(c.file), &scene, &error), 0) << c.file;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
    }
    // These inputs are whole .glb files, so they go to the reader unsplit, with the flag at 1 and
    // no files beside them.
    const struct {
        const char* file;
        const char* reason;
    } glbs[] = {
        {"fuzz_glb/accessor-outside-buffer", "lies outside its buffer"},
        {"fuzz_glb/image-view-outside-buffer", "image 0 lies outside its buffer"},
    };
    for (const auto& c : glbs) {
        SourceScene scene;
        std::string error;
        EXPECT_EQ(readGltfBytes(regression(c.file), 1, "broken.glb", {}, &scene, &error), 0)
            << c.file;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
    }
}

TEST(Readers, GltfAttributesNotOnePerVertexAreLeftOut) {
    SourceScene scene;
    std::string error;
    // Unlike the cases above, this file must be read: the mismatch costs the mesh its normals, not
    // the scene its import.
    ASSERT_EQ(
        readGltfBytes(regression("fuzz_glb/normals-count-differs"), 1, "n.glb", {}, &scene, &error),
        1)
        << error;
    EXPECT_TRUE(anyContains(scene.warnings, "normals not one per vertex are left out"));
    // Both arrays are flat lists of floats, three to a vertex, so equal sizes mean one normal for
    // each vertex. Empty normals are the left-out case.
    for (const SourceMesh& m : scene.meshes)
        for (const SourceVertexSet& v : m.vertexSets)
            EXPECT_TRUE(v.normals.empty() || v.normals.size() == v.positions.size());
}

TEST(Readers, GltfInMemoryReadsAsTheFileDoesAndFindsOnlyTheFilesItIsGiven) {
    const fs::path dir = freshFolder("readers-gltf");
    writeCubeGlb(dir / "cube.glb", CubeGlb{});
    SourceScene fromFile, fromMemory;
    std::string error;
    ASSERT_EQ(readGltfScene((dir / "cube.glb").string(), &fromFile, &error), 1) << error;
    ASSERT_EQ(readGltfBytes(readBytes(dir / "cube.glb"), 1, "cube.glb", {}, &fromMemory, &error), 1)
        << error;
    // The number of meshes is asserted before any is indexed; a mismatch ends the test here
    // instead of reading past the end of a vector.
    ASSERT_EQ(fromMemory.meshes.size(), fromFile.meshes.size());
    ASSERT_EQ(fromMemory.meshes[0].vertexSets.size(), 1u);
    EXPECT_EQ(fromMemory.meshes[0].vertexSets[0].positions,
              fromFile.meshes[0].vertexSets[0].positions);
    EXPECT_EQ(fromMemory.nodes.size(), fromFile.nodes.size());

    // A .gltf naming a buffer beside it: found in the table, or refused.
    const std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":36,"uri":"tri.bin"}],)"
        R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3"}],)"
        R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],"nodes":[{"mesh":0}]})";
    // Three vertices of three 4-byte floats make 36 bytes, the byteLength the JSON declares for
    // both the buffer and its view. Changing the triangle means changing those numbers and the
    // accessor's count too.
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The floats are handed over as the host stores them, which is glTF's own layout on a
    // little-endian machine.
    const auto* raw = reinterpret_cast<const unsigned char*>(triangle);
    const std::vector<unsigned char> text(json.begin(), json.end());
    SourceScene withBuffer, without;
    ASSERT_EQ(
        readGltfBytes(text, 0, "tri.gltf", {{"tri.bin", {raw, raw + 36}}}, &withBuffer, &error), 1)
        << error;
    ASSERT_EQ(withBuffer.meshes.size(), 1u);
    EXPECT_EQ(withBuffer.meshes[0].vertexSets[0].positions,
              std::vector<float>(triangle, triangle + 9));
    // The same 36 bytes under another name: only the failed lookup of "tri.bin" can cause this
    // refusal.
    EXPECT_EQ(
        readGltfBytes(text, 0, "tri.gltf", {{"other.bin", {raw, raw + 36}}}, &without, &error), 0);
    EXPECT_FALSE(error.empty());
    std::error_code e;
    fs::remove_all(dir, e);
}

TEST(Readers, ShowFileNumbersBeyondTheirTypesAreRefused) {
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"fuzz_show_plan/frames-float-past-int64", "frames must be a whole number"},
        {"fuzz_show_plan/light-scale-past-float", "light_scale must be a number"},
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> b = regression(c.file);
        ShowPlan show;
        std::string error;
        EXPECT_EQ(parseShowPlan(std::string(b.begin(), b.end()), "show.toml", &show, &error), 0);
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.file << ": " << error;
    }
    // A float with a whole value still counts as frames.
    std::string text = showToml("s.glb");
    // The 11 is the length of "frames = 50", so just that text is swapped and the rest of the plan
    // stays. If showToml stops writing it, find gives npos and replace throws.
    text.replace(text.find("frames = 50"), 11, "frames = 50.0");
    ShowPlan show;
    std::string error;
    ASSERT_EQ(parseShowPlan(text, "show.toml", &show, &error), 1) << error;
    EXPECT_EQ(show.scenes[0].frames, 50);
}

TEST(Readers, BrokenAndOversizedPicturesAreRefusedAndTheSideLimitHolds) {
    Bitmap out;
    std::string reason;
    for (const char* file : {"fuzz_show_picture/jpeg-error-handler-returned",
                             "fuzz_show_picture/jpeg-65000-square-declared",
                             "fuzz_show_picture/jpeg-cut-off-claims-35m-pixels"}) {
        EXPECT_EQ(decodePictureFile(regression(file), &out, &reason), 0) << file;
        EXPECT_EQ(reason, "its JPEG data cannot be decoded") << file;
    }
    // 16384 on a side is still allowed, but 16384 x 16384 is 268,435,456 pixels, so it is the
    // limit on the total that refuses this one.
    EXPECT_EQ(
        decodePictureFile(regression("fuzz_show_picture/png-16384-square-declared"), &out, &reason),
        0);
    EXPECT_EQ(reason,
              "it is 16384x16384; a picture may have at most 16384 pixels on a side and 64 "
              "million in all");

    // 16384 on a side is taken, one more is not.
    const fs::path dir = freshFolder("readers-pictures");
    // One row keeps the total at about 16 thousand pixels, far below the 64 million, so the side
    // limit alone decides the result.
    for (int width : {16384, 16385}) {
        Rgb line;
        line.width = width;
        line.height = 1;
        line.pixels.assign(size_t(width) * 3, 200);
        ASSERT_TRUE(writePng(dir / "line.png", line));
        const std::vector<unsigned char> png = readBytes(dir / "line.png");
        EXPECT_EQ(decodePictureFile(png, &out, &reason), width == 16384 ? 1 : 0) << width;
        // The JPEG decoder is called directly here, since it has to hold the same side limit
        // without decodePictureFile in front of it.
        Bitmap b = makeBitmap(width, 8);
        EXPECT_EQ(decodeJpeg(encodeJpeg(b, 80), out), width == 16384 ? 1 : 0) << width;
    }
    // What the builder makes of the longest line: a picture of the largest
    // allowed size.
    Rgb line;
    line.width = 16384;
    line.height = 1;
    line.pixels.assign(16384 * 3, 90);
    ASSERT_TRUE(writePng(dir / "line.png", line));
    std::vector<unsigned char> jpeg;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_EQ(preparePicture(readBytes(dir / "line.png"), "line", 0, &jpeg, &warnings, &error), 1)
        << error;
    ASSERT_EQ(decodeJpeg(jpeg, out), 1);
    // The width comes down by four, from 16384 to 4096. The same scale would leave less than one
    // row of the single line, yet the result is 128 high.
    EXPECT_EQ(out.width, 4096);
    EXPECT_EQ(out.height, 128);
    std::error_code e;
    fs::remove_all(dir, e);
}

// assimp reads memory here that it never wrote: under ASan's malloc fill it
// writes through it and dies (the import is tried in a child process, so
// that is a refusal), elsewhere it finds the bad face itself.
TEST(Readers, AnObjTheImporterCrashesOnIsRefused) {
    const fs::path dir = freshFolder("readers-obj");
    const std::vector<unsigned char> crashing = regression("fuzz_other_scene/importer-crashes");
    // The fuzzer's last byte picked the format; the file is the rest.
    std::vector<unsigned char> obj(crashing.begin(), crashing.end() - 1);
    {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the importer opens it. Binary mode keeps the fuzzer's bytes
        // unchanged.
        std::ofstream(dir / "broken.obj", std::ios::binary)
            .write(reinterpret_cast<const char*>(obj.data()), std::streamsize(obj.size()));
    }
    SourceScene scene;
    std::string error;
    EXPECT_EQ(readOtherScene((dir / "broken.obj").string(), &scene, &error), 0);
    EXPECT_FALSE(error.empty());

    // A sound triangle, read after the refusal, shows that the reader still works in this process
    // and does not simply turn down every OBJ.
    writeText(dir / "tri.obj", "o Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    SourceScene tri;
    ASSERT_EQ(readOtherScene((dir / "tri.obj").string(), &tri, &error), 1) << error;
    ASSERT_FALSE(tri.meshes.empty());
    EXPECT_EQ(tri.meshes[0].primitives[0].indices.size(), 3u);
    // With an error_code, remove_all reports a failed cleanup there instead of throwing, so
    // leftovers on disk do not fail the test.
    std::error_code e;
    fs::remove_all(dir, e);
}

}  // namespace
