// Lights and keys: what a scene's lights become (their scale, the show
// file's own lights, the limit, the slots an earlier scene left lit) and
// the samplers' edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "axes.h"
#include "scene/scene_model.h"
#include "show_build.h"
#include "show_plan.h"
#include "source_scene.h"
#include "storage/archive.h"
#include "tool_fixture.h"

namespace {

using namespace toolfixture;

// The tests check what the show builder makes of a scene's lights and animation keys by reading
// built scenes back as SceneModel records. Some run the builder executable in the fixture's folder
// and unpack or check what it gives; others parse and build in-process from TOML text. The Bake
// and DarkLights tests go a level lower and call assembleScene and padWithDarkLights on scenes
// made in memory, with no files. The fixture gives each of its tests a folder named after the
// test, made before the body runs and removed after it.
class Lights : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = freshFolder(std::string("build-lights-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        // With an error_code remove_all reports a failure instead of throwing, so a leftover
        // folder does not fail the test.
        std::error_code e;
        fs::remove_all(dir, e);
    }
};

// The scene files of a built show, in play order.
std::vector<SceneModel> builtScenes(const fs::path& archive) {
    std::vector<SceneModel> out;
    Archive a{};
    int size = 0;
    unsigned char* directory = open_archive(archive.c_str(), 0, &a, &size);
    if (!directory) return out;
    // Going through the names outside and the directory inside gives play order whatever order the
    // directory has. A scene that is missing adds nothing, so callers must check the size before
    // they index.
    for (const char* name : kShowSceneNames) {
        const int count = directory_entry_count(directory, size);
        for (int i = 0; i < count; ++i) {
            DirectoryRecord r;
            directory_entry(directory, size, i, &r);
            if (std::strcmp(r.name, name) != 0) continue;
            unsigned char* data = read_block(a.path, a.start, r.dataOffset, r.packedSize,
                                             r.unpackedSize, r.methodCode, r.checksum);
            SceneModel m;
            // A block that cannot be unpacked leaves m as constructed, but it is still pushed, so
            // the scenes after it keep their index.
            if (data) readSceneModel(data, static_cast<size_t>(r.unpackedSize), &m);
            out.push_back(m);
            std::free(data);
        }
    }
    // The directory and the path that open_archive left in a are both malloc'ed memory that this
    // function has to free.
    std::free(directory);
    std::free(a.path);
    return out;
}

// TOML ties each [[scene.light]] to the latest [[scene]], so this text must follow all of that
// scene's own keys; a key written after it would land in the last light. The numbered names keep
// the lights of one scene distinct, and a count of 0 gives an empty string.
std::string addedLights(int count) {
    std::string text;
    for (int k = 0; k < count; ++k)
        text += "[[scene.light]]\nname = \"Extra" + std::to_string(k) + "\"\nposition = [" +
                std::to_string(k) + ", 0, 0]\n";
    return text;
}

// One square face and no lights: every light in a scene built from it comes from the show file or
// from padding.
const char* const boxObj = "o Crate\nv -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nf 1 2 3 4\n";

// The most slots lit so far is 3 after scene 1, and later scenes are padded up to it. Scene 2 gets
// 3 dark lights, scene 3 opts out and has none, and scenes 4 to 6 have one light of their own and
// 2 dark ones.
TEST_F(Lights, ASceneIsNeverLitByAnEarlierScenesLights) {
    writeCubeGlb(dir / "cube.glb", CubeGlb{});
    writeText(dir / "hut.obj", boxObj);
    // Scene 1: the cube's lamp and two more; scene 2: an OBJ without any;
    // scene 3 the same, keeping what scene 1 left; then one light of its own.
    std::string toml;
    toml += "[[scene]]\nsource = \"cube.glb\"\nframes = 5\n" + addedLights(2);
    toml += "[[scene]]\nsource = \"hut.obj\"\nframes = 5\n";
    toml += "[[scene]]\nsource = \"hut.obj\"\nframes = 5\nkeep_earlier_lights = true\n";
    toml +=
        "[[scene]]\nsource = \"hut.obj\"\nframes = 5\n"
        "[[scene.light]]\ntype = \"directional\"\ncolour = [1, 0.5, 0.25]\n"
        "direction = [0, 0, -1]\nposition = [1, 2, 3]\nmultiplier = 0.5\n";
    toml +=
        "[[scene]]\nsource = \"hut.obj\"\nframes = 5\n"
        "[[scene.light]]\ntype = \"spot\"\nrange = 40\ncone = 60\ndirection = [1, 0, 0]\n";
    toml += "[[scene]]\nsource = \"cube.glb\"\nframes = 5\n";
    writeText(dir / "show.toml", toml);
    const Result r = run({BUILD_EXE, "show.toml", "-o", "out.dat"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<SceneModel> scenes = builtScenes(dir / "out.dat");
    ASSERT_EQ(scenes.size(), 6u);
    const size_t expectedCount[6] = {3, 3, 0, 3, 3, 3};
    const int darkFrom[6] = {3, 0, 0, 1, 1, 1};  // the first dark slot
    for (int s = 0; s < 6; ++s) {
        ASSERT_EQ(scenes[s].lights.size(), expectedCount[s]) << "scene " << s + 1;
        for (size_t k = static_cast<size_t>(darkFrom[s]); k < scenes[s].lights.size(); ++k) {
            const ModelLight& l = scenes[s].lights[k];
            // rfind with start 0 can match only at the beginning, so a result of 0 means that the
            // name starts with the prefix.
            EXPECT_EQ(l.name.rfind(darkLightPrefix, 0), 0u) << "scene " << s + 1 << " slot " << k;
            EXPECT_EQ(l.multiplier * std::fmax(l.colour[0], l.colour[1]), 0);
        }
    }
    // The show file's light: Blender's (1, 2, 3) is the scene's (1, -2, 3)
    // (glTF's (x, z, -y) with y and z exchanged), shining down.
    const ModelLight& sun = scenes[3].lights[0];
    EXPECT_EQ(sun.type, sceneLightDirectional);
    // Multiplier and colour are stored apart: green stays 0.5 beside the multiplier 0.5, where
    // folding one into the other would give 0.25.
    EXPECT_FLOAT_EQ(sun.multiplier, 0.5f);
    EXPECT_FLOAT_EQ(sun.colour[1], 0.5f);
    EXPECT_NEAR(sun.transform.position[0], 1, 1e-6);
    EXPECT_NEAR(sun.transform.position[1], -2, 1e-6);
    EXPECT_NEAR(sun.transform.position[2], 3, 1e-6);
    // The device turns (0, -1, 0) by the light's rotation: straight down here.
    const float* q = sun.transform.rotation;
    // This is the y column of the rotation matrix of q = (x, y, z, w), negated, since only y of
    // (0, -1, 0) is non-zero. For a quarter turn about x, q = (0.707, 0, 0, 0.707), it gives y =
    // -(1 - 2 * 0.5) = 0 and z = -2 * 0.5 = -1.
    const double down[3] = {2 * (q[0] * q[1] - q[3] * q[2]) * -1,
                            (1 - 2 * (q[0] * q[0] + q[2] * q[2])) * -1,
                            2 * (q[1] * q[2] + q[3] * q[0]) * -1};
    EXPECT_NEAR(down[0], 0, 1e-6);
    EXPECT_NEAR(down[1], 0, 1e-6);
    EXPECT_NEAR(down[2], -1, 1e-6);
    const ModelLight& spot = scenes[4].lights[0];
    EXPECT_EQ(spot.type, sceneLightSpot);
    // Giving a range is what must switch attenuation on; the cone comes back as the full angle in
    // degrees, neither halved nor in radians.
    EXPECT_EQ(spot.attenuate, 1);
    EXPECT_FLOAT_EQ(spot.range, 40);
    EXPECT_NEAR(spot.falloff, 60, 1e-4);
}

// The cube brings one lamp of its own, so 7 added lights reach the limit of 8 exactly and 8 added
// ones pass it. The other rows are show files that must be refused with a message naming the
// mistake.
TEST_F(Lights, TheLimitIsEightLightsAndTheShowFileIsChecked) {
    writeCubeGlb(dir / "cube.glb", CubeGlb{});
    const struct {
        const char* what;
        std::string extra;
        int code;
        std::string message;
    } cases[] = {
        {"eight lights", addedLights(7), 0, ""},
        {"nine lights", addedLights(8), 1, "9 lights; the device lights at most 8"},
        {"a light named like a node", "[[scene.light]]\nname = \"Box\"\n", 1,
         "light \"Box\" of the show file: the source already has a node of that name"},
        {"an unknown type", "[[scene.light]]\ntype = \"area\"\n", 1,
         "type must be \"point\", \"spot\" or \"directional\""},
        {"no direction", "[[scene.light]]\ndirection = [0, 0, 0]\n", 1,
         "direction must not be [0, 0, 0]"},
        {"light as a table", "[scene.light]\ntype = \"spot\"\n", 1,
         "light must be [[scene.light]] tables"},
    };
    for (const auto& c : cases) {
        writeText(dir / "show.toml", showToml("cube.glb", c.extra));
        const Result r = run({BUILD_EXE, "show.toml", "--check"}, dir);
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(r.code, c.code) << c.what << "\n" << r.err;
        if (!c.message.empty()) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        }
    }
}

// Baked values that a wrong sampler or a lost setting would change.
TEST(Bake, SamplersAndLightScaleGiveTheirExactValues) {
    struct Case {
        const char* what;
        SourceChannel channel;
        float lightScale;
        // Checked at frame 10 (t = 0.4 s).
        std::function<void(const SceneModel&)> check;
    };
    // Values are flat: three floats for each linear key, but nine for each cubic key, in the order
    // in-tangent, value, out-tangent. Two cubic keys therefore take 18 floats.
    auto translation = [](SourceInterpolation i, std::vector<float> times, std::vector<float> v) {
        SourceChannel c;
        c.path = pathTranslation;
        c.interpolation = i;
        c.times = times;
        c.values = v;
        return c;
    };
    // 0 and 40 degrees about glTF's y, the second key stored as -q (the same rotation).
    const float s20 = static_cast<float>(std::sin(0.349065850398866)),
                c20 = static_cast<float>(std::cos(0.349065850398866));
    SourceChannel turn;
    turn.path = pathRotation;
    turn.interpolation = interpolationLinear;
    turn.times = {0, 1};
    // Quaternions are x, y, z, w and hold half the angle, hence the 20 degrees for a 40 degree
    // turn. The two keys have a negative dot product, -cos 20. A sampler that did not flip one of
    // them would cross 160 degrees between them instead of 20, giving w = cos 64 = 0.44 at 0.4 s
    // instead of cos 8 = 0.99.
    turn.values = {0, 0, 0, 1, 0, -s20, 0, -c20};
    const Case cases[] = {
        {"cubic tangents are scaled by the key interval (2 s)",
         // Out-tangent 5 units/s at 0 s, keys 0 and 0: x = h10(u) * dt * 5.
         translation(interpolationCubic, {0, 2},
                     {0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         1,
         [](const SceneModel& m) {
             // u is 0.4 s of the 2 s interval. h10 = 0.008 - 0.08 + 0.2 = 0.128, so x = 0.128 * 2
             // * 5 = 1.28; with the interval left out it would be 0.64.
             const double u = 0.2, h10 = u * u * u - 2 * u * u + u;
             EXPECT_NEAR(m.controllers[0].keys[10].position[0], h10 * 2 * 5, 1e-5);
         }},
        {"linear rotation keys stored as q and -q take the short way", turn, 1,
         [](const SceneModel& m) {
             // 40 degrees x 0.4 = 16: |z| = sin 8 degrees, w = cos 8 degrees (up to sign).
             const float* q = m.controllers[0].keys[10].rotation;
             // The turn about glTF's y is one about the scene's z, so it shows in q[2]. The
             // absolute values accept either sign of the quaternion.
             EXPECT_NEAR(std::fabs(q[2]), std::sin(8 / degreesPerRadian), 1e-5);
             EXPECT_NEAR(std::fabs(q[3]), std::cos(8 / degreesPerRadian), 1e-5);
         }},
        {"light_scale scales the intensity",
         translation(interpolationLinear, {0, 1}, {0, 0, 0, 10, 0, 0}), 0.25f,
         [](const SceneModel& m) {
             ASSERT_EQ(m.lights.size(), 1u);
             // The 2 is the intensity that the loop below gives the lamp.
             EXPECT_FLOAT_EQ(m.lights[0].multiplier, 2 * 0.25f);
         }},
    };
    for (const Case& c : cases) {
        // Each case gets a new scene with a moving node, a camera and a light. The numbers in
        // eye.camera and lamp.light are indexes into src.cameras and src.lights.
        SourceScene src;
        SourceNode mover;
        mover.name = "Mover";
        SourceNode eye;
        eye.name = "Eye";
        eye.camera = 0;
        SourceNode lamp;
        lamp.name = "Lamp";
        lamp.light = 0;
        src.nodes = {mover, eye, lamp};
        src.cameras.push_back(SourceCamera{});
        SourceLight light;
        light.intensity = 2;
        src.lights.push_back(light);
        src.channels.push_back(c.channel);
        ScenePlan plan;
        // At 25 frames a second 30 frames last 1.2 s, so frame 10 falls at 0.4 s, inside the key
        // range of every case.
        plan.frames = 30;
        plan.lightScale = c.lightScale;
        std::vector<unsigned char> file;
        std::vector<std::string> warnings;
        std::string error;
        PictureAdder none = [](const std::string&, const std::vector<unsigned char>&,
                               std::string*) { return std::string("unused.jpg"); };
        ASSERT_TRUE(assembleScene(plan, 1, src, none, &file, &warnings, &error)) << error;
        SceneModel m;
        ASSERT_TRUE(readSceneModel(file.data(), file.size(), &m)) << c.what;
        ASSERT_EQ(m.controllers.size(), 1u) << c.what;
        // Baking gives one key per frame. The size is asserted first because the checks index
        // keys[10] without looking.
        ASSERT_EQ(m.controllers[0].keys.size(), 30u) << c.what;
        // The check functions do not know which case they belong to; the trace adds its name to
        // their failures.
        SCOPED_TRACE(c.what);
        c.check(m);
    }
}

// The ids in use are 1, 9, 5 and 3. New ids must start past the largest, 9: counting on from the
// number of nodes, 4, would soon collide with the camera's 5.
TEST(DarkLights, PaddingAddsDarkLightsWithFreshIdsAndKeepsTheRest) {
    SceneModel m;
    m.frameCount = 3;
    m.objects.resize(2);
    m.objects[0].id = 1;
    m.objects[1].id = 9;  // ids need not be in order
    m.cameras.resize(1);
    m.cameras[0].id = 5;
    m.lights.resize(1);
    m.lights[0].id = 3;
    m.lights[0].name = "Lamp";
    // One controller aimed at id 3, the lamp, with a single key at (1, 2, 3) and no rotation.
    m.controllers = {{3, {ControllerKey{{1, 2, 3}, {0, 0, 0, 1}}}}};
    const std::vector<unsigned char> before = writeSceneModel(m);
    // The argument is the total number of slots wanted, not the number to add. With one light
    // present, 0 and 1 must change nothing, which comparing the written bytes shows for the whole
    // model.
    for (int slots : {0, 1}) {
        SceneModel same = m;
        padWithDarkLights(&same, slots);
        EXPECT_EQ(writeSceneModel(same), before) << slots;
    }
    padWithDarkLights(&m, 4);
    ASSERT_EQ(m.lights.size(), 4u);
    EXPECT_EQ(m.lights[0].name, "Lamp");
    EXPECT_EQ(m.lights[0].id, 3);
    for (size_t k = 1; k < 4; ++k) {
        const ModelLight& l = m.lights[k];
        // Names count slots from 1, so index 1 is slot 2; the ids run 10, 11, 12.
        EXPECT_EQ(l.name, darkLightPrefix + std::to_string(k + 1));
        EXPECT_EQ(l.id, static_cast<std::int32_t>(9 + k));  // past every node id
        EXPECT_EQ(l.type, sceneLightPoint);
        EXPECT_EQ(l.multiplier, 0);
        EXPECT_EQ(l.colour[0] + l.colour[1] + l.colour[2], 0);
    }
    // The controller still drives the scene's own light once loaded.
    Scene* s = sceneFromModel(m, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    // Loading turns the controller's target id into a pointer, so this fails if padding moved the
    // lamp from slot 0 or reused its id.
    EXPECT_EQ(s->controllers[0].target, &s->lights[0].transform);
    freeSceneRecords(s);
}

TEST_F(Lights, TheShowsLengthAndLightSlotsComeFromEachScenesOwnCounts) {
    writeText(dir / "hut.obj", boxObj);
    // Frames and lights differ from scene to scene, so a count taken from
    // the wrong place shows.
    const int frames[6] = {5, 7, 11, 13, 17, 19};
    const int ownLights[6] = {3, 0, 1, 2, 5, 0};
    std::string toml;
    for (int s = 0; s < 6; ++s) {
        toml += "[[scene]]\nsource = \"hut.obj\"\nframes = " + std::to_string(frames[s]) + "\n";
        // This key must come before the added lights, or TOML would read it as part of the last
        // light table.
        if (s == 2) toml += "keep_earlier_lights = true\n";
        toml += addedLights(ownLights[s]);
    }
    ShowPlan show;
    std::string error;
    // The text is parsed from memory and show.toml is never written; its path places the show in
    // dir, where hut.obj lies.
    ASSERT_TRUE(parseShowPlan(toml, (dir / "show.toml").string(), &show, &error)) << error;
    std::vector<ArchiveMember> members;
    BuildReport report;
    ASSERT_TRUE(buildShowMembers(show, &members, &report, &error)) << error;
    // The frames add up to 72, which at 25 a second is 2.88 s.
    EXPECT_DOUBLE_EQ(report.showSeconds, (5 + 7 + 11 + 13 + 17 + 19) / 25.0);
    // Slots lit so far: 3, 3, 3 (kept), 3, 5, 5.
    const size_t lightCount[6] = {3, 3, 1, 3, 5, 5};
    // At least six, since members other than scenes may follow; the scenes come first, in play
    // order.
    ASSERT_GE(members.size(), 6u);
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(members[s].name, kShowSceneNames[s]);
        SceneModel m;
        ASSERT_TRUE(readSceneModel(members[s].data.data(), members[s].data.size(), &m)) << s;
        EXPECT_EQ(m.frameCount, frames[s]) << "scene " << s + 1;
        ASSERT_EQ(m.lights.size(), lightCount[s]) << "scene " << s + 1;
        // Comparing two truth values checks both directions: a slot past the scene's own lights
        // must be dark, and one of its own must not be.
        for (size_t k = 0; k < m.lights.size(); ++k)
            EXPECT_EQ(m.lights[k].name.rfind(darkLightPrefix, 0) == 0,
                      k >= static_cast<size_t>(ownLights[s]))
                << "scene " << s + 1 << " slot " << k;
    }
}

// The built scenes of a show file, read back (in-process: parse and build).
std::vector<SceneModel> builtFromToml(const std::string& toml, const fs::path& dir) {
    std::vector<SceneModel> out;
    ShowPlan show;
    std::string error;
    EXPECT_TRUE(parseShowPlan(toml, (dir / "show.toml").string(), &show, &error)) << error;
    std::vector<ArchiveMember> members;
    BuildReport report;
    EXPECT_TRUE(buildShowMembers(show, &members, &report, &error)) << error;
    for (int s = 0; s < 6 && s < static_cast<int>(members.size()); ++s) {
        SceneModel m;
        EXPECT_TRUE(readSceneModel(members[s].data.data(), members[s].data.size(), &m)) << s;
        out.push_back(m);
    }
    return out;
}

// Where a light shines as the device works it out: (0, -1, 0) turned by the
// light's rotation.
void shineOf(const ModelLight& l, double out[3]) {
    // q must be a unit quaternion. c1 is q x v and c2 is q x c1, using the vector part of q. For q
    // = (0.707, 0, 0, 0.707), c1 = (0, 0, -0.707) and c2 = (0, 0.5, 0), which gives (0, 0, -1);
    // the identity leaves (0, -1, 0).
    const float* q = l.transform.rotation;
    const double v[3] = {0, -1, 0};
    // v + 2w (q x v) + 2 q x (q x v)
    const double c1[3] = {q[1] * v[2] - q[2] * v[1], q[2] * v[0] - q[0] * v[2],
                          q[0] * v[1] - q[1] * v[0]};
    const double c2[3] = {q[1] * c1[2] - q[2] * c1[1], q[2] * c1[0] - q[0] * c1[2],
                          q[0] * c1[1] - q[1] * c1[0]};
    for (int k = 0; k < 3; ++k) out[k] = v[k] + 2 * q[3] * c1[k] + 2 * c2[k];
}

// A show-file light aimed from its position at the origin shines at the
// origin in the built scene, whichever way it points: its direction goes
// through the same change of axes as its position (Blender's y is the
// scene's -y), the straight-back case included.
TEST_F(Lights, AShowFileLightShinesWhereItsDirectionPoints) {
    writeText(dir / "hut.obj", boxObj);
    // The second is the straight-back case: it lands at (0, -3, 0) in the scene and must shine
    // along (0, 1, 0), exactly opposite to the unturned (0, -1, 0), where a cross product gives no
    // axis to turn about. The last two have three non-zero parts, so a swapped axis or a lost sign
    // shows.
    const float positions[6][3] = {{3, 0, 0},  {0, 3, 0},  {0, 0, 3},
                                   {0, 0, -3}, {2, -3, 1}, {-1, 2, -2}};
    std::string toml;
    for (const auto& p : positions) {
        char light[200];
        std::snprintf(light, sizeof light,
                      "[[scene.light]]\ntype = \"directional\"\nposition = [%g, %g, %g]\n"
                      "direction = [%g, %g, %g]\n",
                      p[0], p[1], p[2], -p[0], -p[1], -p[2]);
        toml += std::string("[[scene]]\nsource = \"hut.obj\"\nframes = 5\n") + light;
    }
    const std::vector<SceneModel> scenes = builtFromToml(toml, dir);
    ASSERT_EQ(scenes.size(), 6u);
    for (int s = 0; s < 6; ++s) {
        ASSERT_FALSE(scenes[s].lights.empty()) << "scene " << s + 1;
        const ModelLight& l = scenes[s].lights[0];
        const float* at = l.transform.position;
        // No position is the origin, so the length can be divided by; the change of axes must also
        // leave it as it was.
        const double length = std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]);
        EXPECT_NEAR(
            length,
            std::sqrt(positions[s][0] * positions[s][0] + positions[s][1] * positions[s][1] +
                      positions[s][2] * positions[s][2]),
            1e-5)
            << "scene " << s + 1;
        double shine[3];
        // The expected direction is taken from the built position, not from the show file, so this
        // fails if position and direction went through different changes of axes.
        shineOf(l, shine);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(shine[k], -at[k] / length, 1e-5) << "scene " << s + 1 << " axis " << k;
    }
}

// A light's target (the show file's [scene.lights.NAME]) is the object or
// the camera it names, by that node's id in the built scene.
TEST_F(Lights, ALightsTargetIsTheNodeItNames) {
    writeCubeGlb(dir / "cube.glb", CubeGlb{});
    std::string toml;
    // [scene.lights.Lamp] sets options of a light that the source already has, unlike
    // [[scene.light]], which adds one.
    toml += "[[scene]]\nsource = \"cube.glb\"\nframes = 5\n[scene.lights.Lamp]\ntarget = \"Box\"\n";
    toml += "[[scene]]\nsource = \"cube.glb\"\nframes = 5\n[scene.lights.Lamp]\ntarget = \"Eye\"\n";
    toml += "[[scene]]\nsource = \"cube.glb\"\nframes = 5\n";
    // These only fill the show up to its six scenes.
    for (int s = 3; s < 6; ++s) toml += "[[scene]]\nsource = \"cube.glb\"\nframes = 5\n";
    const std::vector<SceneModel> scenes = builtFromToml(toml, dir);
    ASSERT_EQ(scenes.size(), 6u);
    auto lamp = [](const SceneModel& m) -> const ModelLight* {
        for (const ModelLight& l : m.lights)
            if (l.name == "Lamp") return &l;
        return nullptr;
    };
    // A missing object gives -2, not -1, because -1 is the id of a light without a target and
    // could otherwise match by accident.
    auto objectId = [](const SceneModel& m, const char* name) {
        for (const ModelObject& o : m.objects)
            if (o.name == name) return o.id;
        return -2;
    };
    // The lookups below dereference the result, so a missing lamp has to stop the test here.
    for (int s = 0; s < 3; ++s) ASSERT_NE(lamp(scenes[s]), nullptr) << "scene " << s + 1;
    ASSERT_EQ(scenes[1].cameras.size(), 1u);
    EXPECT_EQ(lamp(scenes[0])->targetId, objectId(scenes[0], "Box"));
    EXPECT_EQ(lamp(scenes[1])->targetId, scenes[1].cameras[0].id);
    // Were the two ids equal, the check above could not tell the camera from the box.
    EXPECT_NE(scenes[1].cameras[0].id, objectId(scenes[1], "Box"));
    EXPECT_EQ(lamp(scenes[2])->targetId, -1);
}

}  // namespace
