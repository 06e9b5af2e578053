// vortimance-build on small scenes written in code: bad inputs, usage,
// the sampler kinds, the axes, pictures, the module and the demo copy.
#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "axes.h"
#include "pictures.h"
#include "s3m_writer.h"
#include "scene/scene_format.h"
#include "show_build.h"
#include "source_scene.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/ramfile.h"
#include "support/test_jpeg.h"
#include "tool_fixture.h"

namespace {

using namespace toolfixture;

// Each test works in a folder named after itself, made in SetUp and removed in TearDown, so files
// of one test cannot turn up in another's directory counts or checks that a file is absent.
class BuildTool : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = freshFolder(std::string("build-tool-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // The error_code form of remove_all reports a failure through e instead of throwing, so a
        // folder that cannot be removed does not fail a test that has already passed.
        std::error_code e;
        fs::remove_all(dir, e);
    }
    // Runs the real program as a process of its own with the test's folder as working directory.
    // The plain file names in args and in show.toml therefore mean files in dir, and the caller
    // judges the exit code, out and err that come back.
    Result build(const std::vector<std::string>& args) {
        std::vector<std::string> full = {BUILD_EXE};
        full.insert(full.end(), args.begin(), args.end());
        return run(full, dir);
    }
};

// Writes the picture to scratch and also returns the file's bytes. Some tests embed the bytes in a
// .glb, others ignore them and use the file. The pixel values step by 7 and wrap at 256 (index 37
// gives 259, stored as 3), so the picture is not one flat colour.
std::vector<unsigned char> pngBytes(int width, int height, const fs::path& scratch) {
    Rgb p{width, height, std::vector<unsigned char>(size_t(width) * height * 3)};
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = static_cast<unsigned char>(i * 7);
    writePng(scratch, p);
    return readBytes(scratch);
}

// The members of an archive file, by name.
std::map<std::string, std::vector<unsigned char>> members(const fs::path& archive) {
    // An archive that cannot be opened gives an empty map, and a member whose block cannot be read
    // is left out. So count(name) in the tests asks both that the member is there and that it
    // unpacks. If a name came twice, the later bytes would stay.
    std::map<std::string, std::vector<unsigned char>> out;
    Archive a{};
    int size = 0;
    unsigned char* directory = open_archive(archive.c_str(), 0, &a, &size);
    if (!directory) return out;
    const int count = directory_entry_count(directory, size);
    for (int i = 0; i < count; ++i) {
        DirectoryRecord r;
        directory_entry(directory, size, i, &r);
        unsigned char* data = read_block(a.path, a.start, r.dataOffset, r.packedSize,
                                         r.unpackedSize, r.methodCode, r.checksum);
        // The bytes are copied into the map before the block is freed. For an unreadable block
        // data is null, which std::free accepts, so both cases share the line below.
        if (data) out[r.name].assign(data, data + r.unpackedSize);
        std::free(data);
    }
    // The directory and the path inside a belong to the caller once open_archive succeeds. The
    // path is needed by read_block for each member, so it is freed after the loop.
    std::free(directory);
    std::free(a.path);
    return out;
}

// Reads a scene back with the same readSceneFile a program would use, from memory. The RamFile
// points at the caller's bytes without copying them, and the scene returned has to be given back
// with freeSceneRecords.
Scene* sceneOf(std::vector<unsigned char>& bytes) {
    RamFile file{bytes.data(), 0, static_cast<std::int32_t>(bytes.size()), 0};
    return readSceneFile(&file, nullptr, nullptr);
}

// A .gltf whose one triangle's material names an external picture.
std::string gltfNamingPicture(const std::string& uri) {
    // The one buffer holds three corners of three 4-byte floats, 36 bytes, which is what
    // byteLength says in both places. The uri is pasted into the JSON as it stands, so a quote or
    // backslash in it would break the text, and a space has to come percent-encoded.
    return R"({"asset": {"version": "2.0"},
  "buffers": [{"byteLength": 36, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}],
  "bufferViews": [{"buffer": 0, "byteLength": 36}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                 "min": [0, 0, 0], "max": [1, 1, 0]}],
  "images": [{"uri": ")" +
           uri + R"("}],
  "textures": [{"source": 0}],
  "materials": [{"name": "Ground", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "meshes": [{"name": "Tri", "primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "znear": 0.1}}],
  "nodes": [{"name": "Tri", "mesh": 0}, {"name": "Eye", "camera": 0, "translation": [0, 0, 5]}],
  "scenes": [{"nodes": [0, 1]}], "scene": 0})";
}

// Runs the builder once per broken input and checks four things: exit code 1, the expected pieces
// of the message, the tool's own prefix on the lines of stderr, and no output left behind. The
// files are prepared first, and cube.glb is the sound one for cases where the fault lies in
// show.toml.
TEST_F(BuildTool, BadInputsGiveTheirMessageAndWriteNothing) {
    writeCubeGlb(dir / "cube.glb", CubeGlb{});
    CubeGlb big;
    // The cube has 24 vertices of its own, four for each of six sides. With the limit at 50000
    // this adds 49977, and 49977 + 24 = 50001 is one vertex too many, the number the message must
    // give.
    big.extraVertices = maxObjectVertices + 1 - 24;
    writeCubeGlb(dir / "big.glb", big);
    CubeGlb fake;
    fake.basePicture = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    writeCubeGlb(dir / "fake.glb", fake);
    CubeGlb longName;
    // One character over the limit of 32, so a check that is off by one would let it through.
    longName.nodeName = std::string(33, 'N');
    writeCubeGlb(dir / "long.glb", longName);
    // The index view is followed by the animation's, so the accessor ends
    // outside its view but still inside the buffer.
    CubeGlb overlong;
    overlong.overlongIndices = 3;
    overlong.interpolation = "LINEAR";
    overlong.times = {0, 1, 2};
    overlong.values = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    writeCubeGlb(dir / "overlong.glb", overlong);
    writeText(dir / "notes.txt", "plain words");
    pngBytes(256, 256, dir / "sky.png");
    CubeGlb wide;
    // Just 16 pixels over the limit of 16384 in width. The height stays at 128 to keep the raw
    // picture near 6 MB and to make the width the one side at fault.
    wide.basePicture = pngBytes(16400, 128, dir / "scratch.png");
    writeCubeGlb(dir / "wide.glb", wide);
    CubeGlb cmyk;
    // Four components per pixel make this a CMYK file. Its 128x128 size is an allowed one, so the
    // colour format is the one reason to refuse it.
    cmyk.basePicture = testsupport::encodeJpeg(
        128, 128, 4, [](int, int, unsigned char* p) { p[0] = p[1] = p[2] = p[3] = 100; }, 75);
    writeCubeGlb(dir / "cmyk.glb", cmyk);
    CubeGlb utf8;
    utf8.nodeName = "";
    // 17 characters but 34 bytes. Counted in characters the name would fit the limit of 32, so
    // this shows that bytes are what counts.
    for (int k = 0; k < 17; ++k) utf8.nodeName += "\xc3\xa9";  // e acute, two bytes each
    writeCubeGlb(dir / "utf8.glb", utf8);
    fs::create_directories(dir / "sub");
    // ground.png is never written, so the scene file itself is found and the picture it names is
    // not. The message has to name the folder searched, sub/, and not the one the build runs in.
    writeText(dir / "sub" / "scene.gltf", gltfNamingPicture("ground.png"));
    // The texts in expected must all occur in stderr, and what labels a failure. The two cases
    // with broken TOML are written out by hand, because the number after show.toml: is the line of
    // the fault: 1 for the unclosed bracket, 2 for the string opened on the second line. Sky faces
    // are counted from 1, so notes.txt in fourth place is face 4.
    const struct {
        const char* what;
        std::string toml;
        std::vector<std::string> expected;
    } cases[] = {
        {"missing file", showToml("nowhere.glb"), {"scene 1", "nowhere.glb"}},
        {"mesh over the vertex limit",
         showToml("big.glb"),
         {"mesh \"Box\"", "50001 vertices", "at most 50000"}},
        {"picture that is not a picture",
         showToml("fake.glb"),
         {"material \"Skin\"", "skin.png", "not a JPEG or PNG"}},
        {"index accessor longer than its view",
         showToml("overlong.glb"),
         {"scene 1", "index accessor lies outside its buffer"}},
        {"seventh scene", showToml("cube.glb", "", "", 7), {"names 7 scenes", "exactly 6"}},
        {"camera that does not exist",
         showToml("cube.glb", "camera = \"Nope\""),
         {"no camera named \"Nope\"", "Eye"}},
        {"target that does not exist",
         showToml("cube.glb", "target = \"Ghost\""),
         {"target \"Ghost\""}},
        {"material the source lacks",
         showToml("cube.glb", "[scene.materials.Skni]\nblend = \"additive\""),
         {"\"Skni\"", "names no material"}},
        {"name over 32 characters", showToml("long.glb"), {std::string(33, 'N'), "at most 32"}},
        {"unknown key",
         showToml("cube.glb", "feild_of_view = 40"),
         {"scene 1", "unknown key \"feild_of_view\""}},
        {"module that is not one",
         showToml("cube.glb", "", "module = \"notes.txt\""),
         {"notes.txt", "libopenmpt cannot load it"}},
        {"broken TOML", "[[scene]\nsource =", {"show.toml:1"}},
        {"string left open",
         "[[scene]]\nsource = \"cube.glb\nframes = 5\n",
         {"show.toml:2", "a string is not closed on its line"}},
        {"picture over 16384 on a side",
         showToml("wide.glb"),
         {"material \"Skin\"", "skin.png", "16400x128", "at most 16384"}},
        {"CMYK JPEG", showToml("cmyk.glb"), {"skin.png", "CMYK JPEG"}},
        {"bad sky face",
         showToml("cube.glb", "",
                  "sky = [\"sky.png\", \"sky.png\", \"sky.png\", \"notes.txt\", \"sky.png\", "
                  "\"sky.png\"]"),
         {"sky face 4 of 6 (-Y)", "notes.txt", "not a JPEG or PNG"}},
        {"name in UTF-8 over 32 bytes",
         showToml("utf8.glb"),
         {"takes 34 bytes (17 characters in UTF-8)", "at most 32 bytes"}},
        {"vertex limit with its hint",
         showToml("big.glb"),
         {"smooth the shading, or split the object"}},
        {"missing picture of a .gltf",
         showToml("sub/scene.gltf"),
         {"ground.png, named by scene.gltf (image 0), not found in sub/"}},
    };
    for (const auto& c : cases) {
        // The same show.toml is overwritten for each case, while the pictures and scenes made
        // above stay as they are.
        writeText(dir / "show.toml", c.toml);
        const Result r = build({"show.toml", "-o", "out.dat"});
        // Code 1 means the input was refused; a wrong command line gives 2, as
        // UsageErrorsExitWithTwo checks. These are EXPECT and not ASSERT, so one failing case does
        // not hide the ones after it.
        EXPECT_EQ(r.code, 1) << c.what << "\n" << r.err;
        for (const std::string& e : c.expected)
            EXPECT_NE(r.err.find(e), std::string::npos) << c.what << ": " << r.err;
        // Every line is the tool's own: no library's log before its message.
        std::size_t at = 0;
        while (at < r.err.size()) {
            // 17 is the length of "vortimance-build:". compare stops at the end of the string, so
            // a shorter last line simply counts as different.
            EXPECT_EQ(r.err.compare(at, 17, "vortimance-build:"), 0) << c.what << ": " << r.err;
            at = r.err.find('\n', at);
            // Steps past the newline to the next line's start. After a final newline at equals the
            // size and the loop ends, as it does when the last line has no newline.
            at = at == std::string::npos ? r.err.size() : at + 1;
        }
        EXPECT_FALSE(fs::exists(dir / "out.dat")) << c.what;
        // Nothing left behind either: no temporary file beside the output.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().rfind("out.dat", 0), std::string::npos)
                << c.what;
    }
}

TEST_F(BuildTool, WrongFilesOnTheCommandLineAreNamed) {
    writeCubeGlb(dir / "cube.glb", CubeGlb{});
    writeText(dir / "show.toml", showToml("cube.glb"));
    fs::create_directories(dir / "folder.toml");
    pngBytes(128, 128, dir / "logo.png");
    // The first two cases use --check, since the show file is already wrong. The other two have a
    // sound show, so the fault must be found in the program to append to. BUILD_EXE is a real
    // executable and gets past the ELF check to the later question of whether it is the demo.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"nosuch.toml", "--check"}, "nosuch.toml: the show file cannot be read: No such file"},
        {{"folder.toml", "--check"}, "folder.toml: is a folder, not a show file"},
        {{"show.toml", "-o", "out.dat", "--append-to", "logo.png"},
         "--append-to logo.png: is not an ELF executable"},
        {{"show.toml", "-o", "out.dat", "--append-to", BUILD_EXE},
         "is not the demo: it cannot find a show appended to it"},
    };
    for (const auto& c : cases) {
        const Result r = build(c.args);
        EXPECT_EQ(r.code, 1) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.dat")) << c.message;
        // With --append-to the copy of the demo takes the output's name without .dat, here "out".
        // It must be absent as well as the archive.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.message;
    }
}

// A .gltf's pictures are found beside it, wherever the build runs.
TEST_F(BuildTool, GltfPicturesAreFoundBesideTheGltf) {
    fs::create_directories(dir / "shows");
    // The space is written as %20 in the uri and as a real space in the file name below, so the
    // build passes only if the uri is decoded before the file is looked up.
    writeText(dir / "shows" / "scene.gltf", gltfNamingPicture("my%20ground.png"));
    pngBytes(128, 128, dir / "shows" / "my ground.png");
    writeText(dir / "shows" / "show.toml", showToml("scene.gltf"));
    // The show is named by its path under dir, and the build runs once above it and once beside
    // it. scene.gltf and its picture must be found both times, so neither lookup may depend on the
    // working folder.
    for (const fs::path& from : {dir, dir / "shows"}) {
        const Result r = run({BUILD_EXE, (dir / "shows" / "show.toml").string(), "--check"}, from);
        EXPECT_EQ(r.code, 0) << from << ": " << r.err;
    }
}

TEST_F(BuildTool, UsageErrorsExitWithTwo) {
    writeCubeGlb(dir / "cube.glb", CubeGlb{});
    writeText(dir / "show.toml", showToml("cube.glb"));
    // In order: no arguments; neither -o nor --check; -o without a name; an unknown option; and
    // --append-to with an output that does not end in .dat. The last must give 2 although no file
    // "demo" exists, so the arguments are judged before that file is looked for.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"show.toml"},
             {"show.toml", "-o"},
             {"show.toml", "--fast", "-o", "a.dat"},
             {"show.toml", "-o", "a.bin", "--append-to", "demo"}}) {
        const Result r = build(args);
        EXPECT_EQ(r.code, 2) << (args.empty() ? "(none)" : args.back()) << r.err;
        EXPECT_NE(r.err.find("usage: vortimance-build"), std::string::npos);
    }
    const Result help = build({"--help"});
    EXPECT_EQ(help.code, 0);
    // Help that was asked for goes to stdout with code 0, while the same usage text after a
    // mistake goes to stderr with code 2.
    EXPECT_NE(help.out.find("--append-to"), std::string::npos);
}

TEST_F(BuildTool, CheckWritesNothingAndABuildPassesTheArchiveCheck) {
    writeCubeGlb(dir / "cube.glb", CubeGlb{});
    writeText(dir / "show.toml", showToml("cube.glb"));
    Result r = build({"show.toml", "--check"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Four entries are expected: the two inputs written above and two more for the one run so far.
    // Another input file or another run before this line changes the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2 + 2 * 1);
    r = build({"show.toml", "-o", "out.dat"});
    ASSERT_EQ(r.code, 0) << r.err;
    // A second program checks the archive, so the builder's output is not judged by the builder
    // alone.
    const Result verify = run({CFL_EXE, "verify", "out.dat"}, dir);
    EXPECT_EQ(verify.code, 0) << verify.err;
    auto m = members(dir / "out.dat");
    for (const char* name :
         {"kubto.sol", "circles.sol", "supppa.sol", "ladik.sol", "jagby2.sol", "credu.sol",
          "logo.jpg", "skybox0000.jpg", "skybox0005.jpg", "music.s3m"})
        EXPECT_TRUE(m.count(name)) << name;
    // The default module is silent but long enough for the show and its fade.
    EXPECT_GE(moduleSeconds(m["music.s3m"]), 6 * 2.0 + 3.0);
    // Six scenes of 2 s and a fade of 3 s need 15 s. The warning about a module shorter than that
    // must not appear for the default one; ShortModuleWarnsAndAppendToReplacesTheDemosArchive
    // covers the case where it must.
    EXPECT_EQ(r.err.find("shorter"), std::string::npos) << r.err;
}

// Calls the reader and the scene builder directly instead of the program, then reads the scene
// back, so single keys can be compared with values worked out by hand.
TEST_F(BuildTool, SamplersBakeOneKeyPerFrame) {
    // Translation keys at 0 s and 1 s (frames 0 and 25): x from 0 to 10.
    const struct {
        const char* interpolation;
        // STEP and LINEAR take one x, y, z per key. CUBICSPLINE takes three per key: in-tangent,
        // value, out-tangent. So two keys need 18 numbers, and the 10 in thirteenth place is x of
        // the second key's value.
        std::vector<float> values;
        float expectedAt10;  // frame 10, t = 0.4
    } cases[] = {
        {"STEP", {0, 0, 0, 10, 0, 0}, 0.0f},
        {"LINEAR", {0, 0, 0, 10, 0, 0}, 4.0f},
        // Hermite with flat tangents: 3u^2 - 2u^3 of the way.
        {"CUBICSPLINE",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0},
         10 * (3 * 0.16f - 2 * 0.064f)},
    };
    // At t = 0.4 STEP still shows the first key, 0; LINEAR gives 0.4 of 10, which is 4; and
    // CUBICSPLINE gives 10 * (0.48 - 0.128) = 3.52. The three results differ clearly, so a mix-up
    // of the kinds shows at frame 10.
    for (const auto& c : cases) {
        CubeGlb cube;
        cube.interpolation = c.interpolation;
        cube.times = {0, 1};
        cube.values = c.values;
        writeCubeGlb(dir / "anim.glb", cube);
        SourceScene src;
        std::string error;
        ASSERT_TRUE(readGltfScene((dir / "anim.glb").string(), &src, &error)) << error;
        ScenePlan plan;
        plan.source = "anim.glb";
        // The last source key falls on frame 25, so 40 frames leave 26 to 39 beyond it, where the
        // value must stay at 10.
        plan.frames = 40;
        std::vector<unsigned char> file;
        std::vector<std::string> warnings;
        PictureAdder none = [](const std::string&, const std::vector<unsigned char>&,
                               std::string*) { return std::string("unused.jpg"); };
        ASSERT_TRUE(assembleScene(plan, 0, src, none, &file, &warnings, &error)) << error;
        Scene* s = sceneOf(file);
        ASSERT_NE(s, nullptr);
        // The count is asserted, not just expected, because controllers[0] is read next; keyCount
        // is asserted for the same reason before keys[39] is read.
        ASSERT_EQ(s->controllerCount, 1) << c.interpolation;
        const Controller& ctl = s->controllers[0];
        ASSERT_EQ(ctl.keyCount, 40);
        // A controller finds its object by id and not by its place in the list.
        EXPECT_EQ(ctl.targetId, s->objects[0].id);
        EXPECT_NEAR(ctl.keys[10].position[0], c.expectedAt10, 1e-4) << c.interpolation;
        EXPECT_FLOAT_EQ(ctl.keys[25].position[0], 10) << c.interpolation;
        EXPECT_FLOAT_EQ(ctl.keys[39].position[0], 10)
            << c.interpolation << ": held after the last key";
        EXPECT_FLOAT_EQ(ctl.keys[0].position[0], 0);
        freeSceneRecords(s);
    }
}

TEST_F(BuildTool, AxesCameraAndLightFollowTheSceneConventions) {
    SourceScene src;
    std::string error;
    CubeGlb cube;
    writeCubeGlb(dir / "cube.glb", cube);
    ASSERT_TRUE(readGltfScene((dir / "cube.glb").string(), &src, &error)) << error;
    // A turning node under a moved parent: the world pose is baked.
    src.nodes[0].rest.t[0] = 1, src.nodes[0].rest.t[1] = 2, src.nodes[0].rest.t[2] = 3;
    // A quaternion holds the sine and cosine of half the angle. For 90 degrees both are those of
    // 45 degrees, the square root of 0.5, about 0.7071.
    const double half = std::sqrt(0.5);
    src.nodes[0].rest.r[1] = half, src.nodes[0].rest.r[3] = half;  // 90 degrees about +y
    ScenePlan plan;
    plan.source = "cube.glb";
    plan.frames = 10;
    // The lamp is given a name and the target "Box"; its last three fields stay empty, so the
    // checks on the multiplier and attenuate further down see default values.
    plan.lights.push_back(LightPlan{"Lamp", std::string("Box"), {}, {}, {}});
    std::vector<unsigned char> file;
    std::vector<std::string> warnings;
    PictureAdder none = [](const std::string&, const std::vector<unsigned char>&, std::string*) {
        return std::string("unused.jpg");
    };
    ASSERT_TRUE(assembleScene(plan, 0, src, none, &file, &warnings, &error)) << error;
    Scene* s = sceneOf(file);
    ASSERT_NE(s, nullptr);
    const SceneObject& box = s->objects[0];
    // y and z exchanged; the rotation about glTF's +y is one about the
    // scene's +z turning the other way.
    EXPECT_FLOAT_EQ(box.transform.position[0], 1);
    // The source position (1, 2, 3) comes out as (1, 3, 2). Three different numbers are used so
    // that a missing or wrong exchange cannot go unnoticed.
    EXPECT_FLOAT_EQ(box.transform.position[1], 3);
    EXPECT_FLOAT_EQ(box.transform.position[2], 2);
    EXPECT_FLOAT_EQ(box.transform.rotation[2], -static_cast<float>(half));
    EXPECT_FLOAT_EQ(box.transform.rotation[3], static_cast<float>(half));
    // Faces keep facing outwards: counter-clockwise around their normal, as
    // in glTF (the exchange of axes mirrors them; the builder turns them back).
    const FaceGroup& g = box.faceGroups[0];
    // The corners of each face are looked up through its indices. The cross product of the two
    // edges from the first corner points to the side from which the corners run counter-clockwise,
    // and it must agree with the stored normal.
    for (int f = 0; f < g.faceCount; ++f) {
        const Vertex* v[3];
        for (int k = 0; k < 3; ++k) v[k] = &box.vertices[g.faces[f].index[k]];
        float e1[3], e2[3];
        for (int k = 0; k < 3; ++k)
            e1[k] = v[1]->position[k] - v[0]->position[k],
            e2[k] = v[2]->position[k] - v[0]->position[k];
        // For corners (0,0,0), (1,0,0), (0,1,0) this gives (0,0,1). With the last two exchanged it
        // gives (0,0,-1), and the product with the normal would turn negative. The length does not
        // matter, just the sign.
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        EXPECT_GT(n[0] * v[0]->normal[0] + n[1] * v[0]->normal[1] + n[2] * v[0]->normal[2], 0)
            << "face " << f;
        // The drawing code counts a group's vertices from its first index.
        for (int k = 0; k < 3; ++k) EXPECT_GE(g.faces[f].index[k], g.faces[0].index[0]);
    }
    ASSERT_EQ(s->cameraCount, 1);
    EXPECT_STREQ(s->cameras[0].name, "Eye");
    // glTF gives the angle in radians and the scene file holds degrees: 0.8 becomes about 45.84.
    EXPECT_NEAR(s->cameras[0].fieldOfView, 0.8 * 57.29577951308232, 1e-4);
    EXPECT_FLOAT_EQ(s->cameras[0].farDistance, 100);
    EXPECT_FLOAT_EQ(s->cameras[0].transform.position[1], 6);  // glTF +z is the scene's +y
    ASSERT_EQ(s->lightCount, 1);
    EXPECT_EQ(s->lights[0].type, 0);
    // The target was given by name. After reading it is a pointer to the transform inside the same
    // scene, so the address is compared, and it is valid until freeSceneRecords.
    EXPECT_EQ(s->lights[0].target, &s->objects[0].transform);
    EXPECT_FLOAT_EQ(s->lights[0].multiplier, 1);
    EXPECT_EQ(s->lights[0].attenuate, 0);
    freeSceneRecords(s);
}

TEST_F(BuildTool, PicturesAreResizedToAllowedSizesWithAWarning) {
    CubeGlb cube;
    // Neither side is an allowed one. 200 goes to 256 and 100 to 128, each side on its own.
    cube.basePicture = pngBytes(200, 100, dir / "scratch.png");
    writeCubeGlb(dir / "cube.glb", cube);
    writeText(dir / "sky.png", "");
    // sky.png exists already from the line above, and copy_file would refuse to replace it without
    // overwrite_existing.
    fs::copy_file(dir / "scratch.png", dir / "sky.png", fs::copy_options::overwrite_existing);
    writeText(dir / "show.toml", showToml("cube.glb", "",
                                          "sky = [\"sky.png\", \"sky.png\", \"sky.png\", "
                                          "\"sky.png\", \"sky.png\", \"sky.png\"]"));
    const Result r = build({"show.toml", "-o", "out.dat"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("warning: picture skin.png: 200x100 resized to 256x128"),
              std::string::npos)
        << r.err;
    // The same 200x100 picture becomes 256x256 here and not 256x128, because a sky face is made
    // square.
    EXPECT_NE(r.err.find("sky.png: 200x100 resized to 256x256"), std::string::npos) << r.err;
    auto m = members(dir / "out.dat");
    // The PNG is stored as a JPEG under a new ending. The member is asserted first because
    // m["skin.jpg"] would otherwise quietly add an empty entry.
    ASSERT_TRUE(m.count("skin.jpg"));
    Bitmap skin;
    ASSERT_TRUE(decodeJpeg(m["skin.jpg"], skin));
    EXPECT_EQ(skin.width, 256);
    EXPECT_EQ(skin.height, 128);
    // One picture shared by six scenes is stored once.
    int pictures = 0;
    for (auto& [name, bytes] : m) pictures += name.find("skin") != std::string::npos;
    EXPECT_EQ(pictures, 1);
    Bitmap sky;
    ASSERT_TRUE(decodeJpeg(m["skybox0003.jpg"], sky));
    EXPECT_EQ(sky.width, 256);
}

TEST(BuiltPictures, FittingBaselineJpegsPassUnchangedAndSizesRoundToPowersOfTwo) {
    std::vector<unsigned char> jpeg = encodeJpeg(makeBitmap(128, 256), 90), out;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(preparePicture(jpeg, "a.jpg", 0, &out, &warnings, &error));
    // Equal bytes mean the JPEG was passed through and not decoded and encoded again, which would
    // cost quality. Both sides are allowed, and they need not be equal.
    EXPECT_EQ(out, jpeg);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(nearestAllowedSide(100), 128);
    EXPECT_EQ(nearestAllowedSide(300), 256);
    // 380 is closer to 256 by difference (124 against 132) and still goes to 512. What fits is the
    // ratio: 380 is 1.48 times 256, while 512 is 1.35 times 380. For 300 the ratios are 1.17 and
    // 1.71, so it goes down to 256.
    EXPECT_EQ(nearestAllowedSide(380), 512);
    EXPECT_EQ(nearestAllowedSide(9000), 4096);
    // 64 is a power of two but too small, 4096 is the largest side that 9000 is brought down to,
    // and 384 lies in range without being a power of two.
    EXPECT_FALSE(pictureSideAllowed(64));
    EXPECT_TRUE(pictureSideAllowed(4096));
    EXPECT_FALSE(pictureSideAllowed(384));
}

TEST_F(BuildTool, ShortModuleWarnsAndAppendToReplacesTheDemosArchive) {
    writeCubeGlb(dir / "cube.glb", CubeGlb{});
    // One pattern at speed 6, tempo 125: 7.68 s.
    S3mModule tune;
    tune.channelCount = 1;
    tune.panning = {7};
    tune.patterns.resize(1);
    tune.orders = {0};
    const std::vector<unsigned char> module = writeS3m(tune);
    // A pattern has 64 rows of 6 ticks, and a tick at tempo 125 lasts 2.5 / 125 = 0.02 s: 64 * 6 *
    // 0.02 = 7.68. Checking it here keeps a fault in the test's own module apart from a fault in
    // the builder's warning.
    ASSERT_NEAR(moduleSeconds(module), 7.68, 0.01);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the build opens the file.
    std::ofstream(dir / "tune.s3m", std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()),
               static_cast<std::streamsize>(module.size()));
    writeText(dir / "show.toml", showToml("cube.glb", "", "module = \"tune.s3m\""));
    // The demo, carrying an archive already.
    const std::vector<unsigned char> demo = readBytes(DEMO_EXE);
    // Guards the comparison below: with an empty demo, std::equal over its bytes would be true
    // whatever the copy held.
    ASSERT_GT(demo.size(), 5000u);
    std::vector<ArchiveMember> old = {{"old.txt", {'o', 'l', 'd'}, default_block_method}};
    std::vector<unsigned char> oldArchive = build_archive(old);
    std::vector<unsigned char> carrying = demo;
    carrying.insert(carrying.end(), oldArchive.begin(), oldArchive.end());
    std::ofstream(dir / "demo", std::ios::binary)
        .write(reinterpret_cast<const char*>(carrying.data()),
               static_cast<std::streamsize>(carrying.size()));
    const Result r = build({"show.toml", "-o", "myshow.dat", "--append-to", "demo"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("module: "), std::string::npos);
    // Six scenes of 2 s make 12 s, and with the fade 15 s are needed; the module lasts 7.68 s.
    // That is a warning and not an error, so the exit code above is still 0.
    EXPECT_NE(r.err.find("shorter than the show and its fade (12.00 s + 3.00 s)"),
              std::string::npos)
        << r.err;
    const std::vector<unsigned char> archive = readBytes(dir / "myshow.dat");
    const std::vector<unsigned char> copy = readBytes(dir / "myshow");
    // Demo plus new archive and nothing else: the old archive was cut off, not left in between.
    // The sizes must agree before the two comparisons below, which read copy at demo's length.
    ASSERT_EQ(copy.size(), demo.size() + archive.size());
    EXPECT_TRUE(std::equal(demo.begin(), demo.end(), copy.begin()));
    EXPECT_TRUE(
        std::equal(archive.begin(), archive.end(), copy.begin() + static_cast<long>(demo.size())));
    // Adding owner_exec changes nothing only if that bit is already set, so this asks whether the
    // copy can be run.
    EXPECT_TRUE(fs::status(dir / "myshow").permissions() ==
                (fs::status(dir / "myshow").permissions() | fs::perms::owner_exec));
    // The same reader that opens a plain archive finds the one at the end of the program. It must
    // show the new show's members and not the old one's.
    auto m = members(dir / "myshow");
    EXPECT_TRUE(m.count("kubto.sol"));
    EXPECT_FALSE(m.count("old.txt"));
}

}  // namespace

namespace {

TEST_F(BuildTool, ObjSceneWithoutCameraIsShownWhole) {
    writeText(dir / "box.obj",
              "mtllib box.mtl\no Crate\n"
              "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
              "usemtl Wood\n"
              "f 1/1 4/4 3/3 2/2\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n"
              "f 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n");
    writeText(dir / "box.mtl", "newmtl Wood\nKd 0.8 0.6 0.3\nmap_Kd wood.png\n");
    pngBytes(128, 128, dir / "wood.png");
    // The table is tied to the material by the name in box.mtl, "Wood", and the value comes back
    // as twoSided further down.
    writeText(dir / "show.toml", showToml("box.obj", "[scene.materials.Wood]\ntwo_sided = true"));
    const Result r = build({"show.toml", "-o", "out.dat"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("no camera; one looks at the whole scene"), std::string::npos) << r.err;
    auto m = members(dir / "out.dat");
    ASSERT_TRUE(m.count("wood.jpg"));
    Scene* s = sceneOf(m["kubto.sol"]);
    ASSERT_NE(s, nullptr);
    const SceneObject* crate = nullptr;
    // Searched by name, because the builder adds objects of its own and the crate's place in the
    // list is not promised.
    for (int i = 0; i < s->objectCount; ++i)
        if (std::strcmp(s->objects[i].name, "Crate") == 0) crate = &s->objects[i];
    ASSERT_NE(crate, nullptr);
    ASSERT_EQ(crate->faceGroupCount, 1);
    // Six sides of four corners each are split into two triangles: 6 * 2 = 12.
    EXPECT_EQ(crate->faceGroups[0].faceCount, 12);
    const Material* wood = crate->faceGroups[0].material;
    ASSERT_NE(wood, nullptr);
    EXPECT_EQ(wood->twoSided, 1);
    EXPECT_FLOAT_EQ(wood->diffuse[0], 0.8f);
    // The picture from map_Kd lands in slot 1, and its name has changed from wood.png to wood.jpg
    // because it is stored as a JPEG.
    ASSERT_NE(wood->textures[1], nullptr);
    EXPECT_STREQ(wood->textures[1]->fileName, "wood.jpg");
    // Nothing here is see-through: the invisible speck for the logo rides with the camera.
    EXPECT_NE(r.err.find("nothing in the first scene is see-through"), std::string::npos);
    EXPECT_STREQ(s->objects[s->objectCount - 1].name, "AlphaPrimer");
    // The made-up camera stands in front of the box (glTF's +z is the scene's +y) and sees it.
    ASSERT_EQ(s->cameraCount, 1);
    // The crate reaches from -1 to 1 on each axis. A camera beyond 2 is clear of its front, and a
    // far distance greater than the camera's own y keeps the middle of the crate, at the origin,
    // in view.
    EXPECT_GT(s->cameras[0].transform.position[1], 2);
    EXPECT_GT(s->cameras[0].farDistance, s->cameras[0].transform.position[1]);
    freeSceneRecords(s);
}

}  // namespace

namespace {

// q and -q are the same rotation, but blending from one key to the next across a change of sign
// turns the long way round. The baked keys must therefore have signs that agree with their
// neighbours, whatever the source holds.
TEST(Bake, RotationKeysStayOnOneSideOfTheSphere) {
    // Keys that alternate between q and -q (the same rotations) as tools write them.
    SourceScene src;
    SourceNode spinner;
    spinner.name = "Spinner";
    SourceNode eye;
    eye.name = "Eye";
    eye.camera = 0;
    src.nodes = {spinner, eye};
    src.cameras.push_back(SourceCamera{});
    SourceChannel turn;
    turn.path = pathRotation;
    turn.interpolation = interpolationStep;
    for (int k = 0; k < 6; ++k) {
        const double a = 0.3 * k, sign = k % 2 ? -1 : 1;
        // Each source key sits exactly on a frame and the sampler is STEP, so frame k gets key k
        // unblended and the alternating signs reach the baking step.
        turn.times.push_back(frameSeconds(k));
        // In the order x, y, z, w, a turn by a about y is (0, sin(a/2), 0, cos(a/2)). The factor
        // sign flips all of it for odd k.
        turn.values.insert(turn.values.end(), {0.0f, float(sign * std::sin(a / 2)), 0.0f,
                                               float(sign * std::cos(a / 2))});
    }
    src.channels.push_back(turn);
    ScenePlan plan;
    plan.frames = 6;
    std::vector<unsigned char> file;
    std::vector<std::string> warnings;
    std::string error;
    PictureAdder none = [](const std::string&, const std::vector<unsigned char>&, std::string*) {
        return std::string("unused.jpg");
    };
    ASSERT_TRUE(assembleScene(plan, 1, src, none, &file, &warnings, &error)) << error;
    Scene* s = sceneOf(file);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->controllerCount, 1);
    const ControllerKey* keys = s->controllers[0].keys;
    for (int k = 1; k < 6; ++k) {
        float dot = 0;
        for (int c = 0; c < 4; ++c) dot += keys[k].rotation[c] * keys[k - 1].rotation[c];
        // Neighbouring keys are 0.3 rad apart, so their product is cos(0.15), about 0.989. With a
        // sign left flipped it would be -0.989.
        EXPECT_GT(dot, 0.9f) << "key " << k;
        // Still the same rotation: glTF's y axis is the scene's z, turning the other way.
        EXPECT_NEAR(std::fabs(keys[k].rotation[2]), std::sin(0.3 * k / 2), 1e-6);
    }
    freeSceneRecords(s);
}

}  // namespace

namespace {

TEST_F(BuildTool, ExportRefusesWhatIsNotAShow) {
    writeText(dir / "words.dat", "no archive here");
    // An archive without the scenes: the exporter names the first one missing.
    std::vector<ArchiveMember> partial = {
        {"logo.jpg", encodeJpeg(makeBitmap(128, 128), 90), default_block_method}};
    // Logo, six sky faces and module are put in, so the scenes are what is lacking and kubto.sol
    // is the first to be missed.
    for (int k = 0; k < 6; ++k)
        partial.push_back(
            {skyMember(k), encodeJpeg(makeBitmap(128, 128), 90), default_block_method});
    partial.push_back({"music.s3m", silentModule(10), default_block_method});
    write_archive((dir / "partial.dat").c_str(), partial);
    // Code 1 is for a file that is not a complete show, 2 for a wrong command line: the output
    // folder left out, or an unknown option.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string expected;
    } cases[] = {
        {{"missing.dat", "out"}, 1, "missing.dat: not a show archive"},
        {{"words.dat", "out"}, 1, "words.dat: not a show archive"},
        {{"partial.dat", "out"}, 1, "scene kubto.sol is missing or damaged"},
        {{"partial.dat"}, 2, "usage: vortimance-export"},
        {{"--glb", "partial.dat", "out"}, 2, "unknown option --glb"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {EXPORT_EXE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args, dir);
        EXPECT_EQ(r.code, c.code) << c.expected << "\n" << r.err;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out")) << "nothing is written for what is not a show";
    }
}

// The export's own file names never follow a link found in the folder, and
// an earlier export is replaced only with --force; the folder the user names
// may itself be a link.
TEST_F(BuildTool, ExportKeepsEarlierFilesAndNeverWritesThroughLinks) {
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "outside");
    writeText(dir / "outside" / "victim", "keep");
    fs::create_directory_symlink(dir / "real", dir / "named");
    // Puts the options first, then the archive and the folder. The folder is given as "named", the
    // link, while the checks look into "real" behind it.
    auto exportTo = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {EXPORT_EXE};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(SHOW_ARCHIVE);
        args.push_back("named");
        return run(args, dir);
    };
    auto text = [&](const fs::path& p) {
        const std::vector<unsigned char> b = readBytes(p);
        return std::string(b.begin(), b.end());
    };
    Result r = exportTo({});
    ASSERT_EQ(r.code, 0) << r.err;
    // Kept from the first export to compare with the result of --force later on.
    const std::string toml = text(dir / "real" / "show.toml");
    ASSERT_NE(toml, "");
    EXPECT_TRUE(fs::exists(dir / "real" / "pictures" / "logo.jpg"));

    // Without --force an earlier export stays whole: nothing at all is written.
    writeText(dir / "real" / "show.toml", "edited");
    // With one file gone, an export that wrote the missing file before stopping at the others
    // would be caught by the check that kubto.glb is still absent.
    fs::remove(dir / "real" / "kubto.glb");
    r = exportTo({});
    EXPECT_EQ(r.code, 1);
    // One name and 16 others make 17 files in the way; kubto.glb is not among them because it was
    // just removed. The numbers depend on what SHOW_ARCHIVE exports.
    EXPECT_NE(r.err.find("named/pictures/skybox0000.jpg and 16 other files"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("give --force"), std::string::npos) << r.err;
    EXPECT_EQ(text(dir / "real" / "show.toml"), "edited");
    EXPECT_FALSE(fs::exists(dir / "real" / "kubto.glb"));

    // With --force, links at the names are replaced and their targets kept.
    struct Planted {
        fs::path at;
        fs::path to;
    } planted[] = {
        {dir / "real" / "show.toml", dir / "outside" / "victim"},    // to a file
        {dir / "real" / "kubto.glb", dir / "outside" / "made.glb"},  // dangling
        {dir / "real" / "pictures" / "logo.jpg", dir / "outside"},   // to a folder
    };
    for (const Planted& p : planted) {
        // create_symlink fails if the name is taken, so the file goes first. For kubto.glb,
        // removed earlier, remove does nothing and reports no error.
        fs::remove(p.at);
        fs::create_symlink(p.to, p.at);
    }
    r = exportTo({"--force"});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const Planted& p : planted) {
        // Both checks are needed: is_regular_file follows links, so a link to a file would satisfy
        // it alone.
        EXPECT_FALSE(fs::is_symlink(p.at)) << p.at;
        EXPECT_TRUE(fs::is_regular_file(p.at)) << p.at;
    }
    EXPECT_EQ(text(dir / "real" / "show.toml"), toml);
    EXPECT_EQ(text(dir / "outside" / "victim"), "keep");
    // The victim is the one entry left: nothing was written through the dangling link as made.glb,
    // nor into the folder behind logo.jpg.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);

    // The export's own pictures/ folder as a link: refused by name.
    fs::remove_all(dir / "real" / "pictures");
    fs::create_directory_symlink(dir / "outside", dir / "real" / "pictures");
    // --force replaces links at file names, but not a link in place of the pictures folder,
    // because the files would then be written to wherever it leads.
    r = exportTo({"--force"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("named/pictures: is a symbolic link"), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
}

}  // namespace

namespace {

// What the builder added comes back out, and what the archive cannot keep
// is said on the way.
TEST_F(BuildTool, ExportLeavesOutWhatTheBuilderAddedAndSaysWhatItCannotKeep) {
    CubeGlb cube;
    cube.basePicture = pngBytes(128, 128, dir / "scratch.png");
    writeCubeGlb(dir / "cube.glb", cube);
    writeText(dir / "hut.obj", "o Hut\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // One scene from the cube, one from the hut and four more cubes make the required six. The hut
    // comes second and so becomes circles.sol and later circles.glb; it brings no light, which
    // makes the builder add a dark one.
    std::string toml = showToml("cube.glb", "", "", 1);
    toml += "[[scene]]\nsource = \"hut.obj\"\nframes = 5\n";
    for (int k = 0; k < 4; ++k) toml += "[[scene]]\nsource = \"cube.glb\"\nframes = 5\n";
    writeText(dir / "show.toml", toml);
    Result r = build({"show.toml", "-o", "first.dat"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({EXPORT_EXE, "first.dat", "out"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    // 12.57 W is 4 * pi times the lamp's multiplier of 1. At 683 lumens per watt that spreads to
    // 683 candela, the intensity looked for in the .glb below.
    for (const char* note :
         {"note: materials: the archive keeps no material names", "without parents",
          "12.57 W point or spot light", "1 dark lights the builder added are left out",
          "see-through speck the builder added is left out"})
        EXPECT_NE(r.out.find(note), std::string::npos) << note << "\n" << r.out;
    // The JSON part of a .glb is stored as plain text, so names and numbers can be searched for in
    // the raw bytes without a parser.
    const std::vector<unsigned char> glb = readBytes(dir / "out" / "kubto.glb");
    const std::string text(glb.begin(), glb.end());
    EXPECT_EQ(text.find("AlphaPrimer"), std::string::npos);
    EXPECT_NE(text.find("\"name\":\"skin\""), std::string::npos) << "named after its picture";
    const std::vector<unsigned char> hut = readBytes(dir / "out" / "circles.glb");
    // The prefix marks the lights the builder put in, so the hut, which came without one, must not
    // gain one on the way out.
    EXPECT_EQ(std::string(hut.begin(), hut.end()).find(darkLightPrefix), std::string::npos);
    // The cube's lamp (multiplier 1) in candela for Blender's Standard import.
    EXPECT_NE(text.find("\"intensity\":683.0"), std::string::npos) << "683 cd";
    // Built again, every scene is the same file.
    r = build({"out/show.toml", "-o", "second.dat"});
    ASSERT_EQ(r.code, 0) << r.err;
    auto a = members(dir / "first.dat"), b = members(dir / "second.dat");
    // Scenes are compared byte for byte after build, export and build. This holds only if the
    // export leaves out the added speck and light, since the second build adds its own again.
    for (const char* scene : kShowSceneNames) EXPECT_TRUE(a[scene] == b[scene]) << scene;
}

}  // namespace
