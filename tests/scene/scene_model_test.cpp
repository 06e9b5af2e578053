// The editable scene model: its writer and reader agree byte for byte, ids
// stay as they stand, and damaged files are refused without a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "scene_fixture.h"

namespace {

// Every kind of record, with ids that do not all lead anywhere.
SceneModel fullModel() {
    // The byte offsets in the tests below are worked out from this model: three vertices in the
    // first object, one material, one texture, and two controllers with three keys between them. A
    // change here means changing those sums too.
    SceneModel m;
    m.frameCount = 2;
    m.ambient[0] = 0.25f;
    ModelObject mesh;
    mesh.id = 4;
    mesh.name = "Torus06";
    mesh.transform = {{1, 2, 3}, {0, 0, 0.70710677f, 0.70710677f}};
    mesh.vertices = {vertexAt(0, 0, 0, 0.5f, -0.25f), vertexAt(1, 0, 0, 80, 3),
                     vertexAt(0, 1, 0, 0, 1)};
    mesh.faceGroups = {{10, {{{0, 1, 2}}}}, {77, {}}};  // 77: no such material
    ModelObject node;
    node.id = 5;
    node.name = "Camera01.Target";
    m.objects = {mesh, node};
    // Targets cross the kinds of node: the camera looks at object 5, the light at camera 6, and
    // the first controller moves that camera.
    m.cameras = {camera(6, 5)};
    m.lights = {light(7, 6, "Spot01")};
    m.lights[0].type = sceneLightSpot;
    m.materials = {material(10, -1, 100, 555, -1)};  // 555: no such texture
    m.textures = {texture(100, "Ruskii.jpg")};
    ControllerKey a = {{1, 1, 1}, {0, 0, 0, 1}}, b = {{2, 2, 2}, {0, 0, 0, 1}};
    m.controllers = {{6, {a, b}}, {999, {b}}};  // 999: no such node
    return m;
}

// Compares written bytes, not models, because a NaN is unequal to itself and a long name is
// shortened by the first writing. The size computed in advance must agree with what the writer
// produced.
void expectRoundTrip(const SceneModel& model, const char* what) {
    const Bytes first = writeSceneModel(model);
    ASSERT_FALSE(first.empty()) << what;
    EXPECT_EQ(static_cast<std::int64_t>(first.size()), sceneModelFileSize(model)) << what;
    SceneModel read;
    ASSERT_EQ(readSceneModel(first.data(), first.size(), &read), 1) << what;
    EXPECT_EQ(writeSceneModel(read), first) << what;
}

}  // namespace

TEST(SceneModel, WrittenAndReadBackGivesTheSameBytes) {
    struct Case {
        const char* what;
        SceneModel model;
    };
    std::vector<Case> cases;
    cases.push_back({"empty scene", SceneModel{}});
    cases.push_back({"every kind of record", fullModel()});
    {
        SceneModel m = fullModel();
        // 32 characters fill the name field to its end, leaving no room for a terminator.
        m.objects[0].name = std::string(32, 'N');
        m.textures[0].fileName = std::string(32, 't');
        cases.push_back({"names of exactly 32 characters", m});
    }
    {
        SceneModel m = fullModel();
        // The first writing already cuts these names, so the second one starts from the short
        // names and must give equal bytes.
        m.cameras[0].name = std::string(40, 'C');
        m.lights[0].name = std::string(33, 'L');
        cases.push_back({"names longer than 32 characters", m});
    }
    {
        SceneModel m;
        ModelObject o;
        // Indices of 9 with no vertices, like the unknown ids below, must pass through unchanged:
        // the model's reader does not check that they lead anywhere.
        o.faceGroups = {{-1, {{{9, 9, 9}}}}};  // faces of a node without vertices
        m.objects = {o};
        m.cameras = {camera(1, -7)};
        m.controllers = {{-1, {}}};
        cases.push_back({"references to nothing and an empty controller", m});
    }
    {
        SceneModel m = fullModel();
        m.objects[0].vertices[0].v = -0.0f;
        m.objects[0].vertices[1].v = std::numeric_limits<float>::quiet_NaN();
        m.objects[0].scale[1] = 2.5f;
        m.materials[0].unused68 = 7;
        m.materials[0].unused76[2] = 0xAB;
        cases.push_back({"signed zero, NaN and the skipped fields", m});
    }
    for (const Case& c : cases) expectRoundTrip(c.model, c.what);
}

TEST(SceneModel, NamesAreCutTo32CharactersAndIdsStayAsTheyStand) {
    SceneModel m = fullModel();
    m.cameras[0].name = std::string(40, 'C');
    m.objects[0].vertices[0].v = 0.25f;
    const Bytes bytes = writeSceneModel(m);
    SceneModel read;
    ASSERT_EQ(readSceneModel(bytes.data(), bytes.size(), &read), 1);
    EXPECT_EQ(read.cameras[0].name, std::string(32, 'C'));
    EXPECT_EQ(read.objects[0].name, "Torus06");
    EXPECT_EQ(read.objects[1].name, "Camera01.Target");
    // v keeps the drawing sign in the model; the file holds it negated.
    EXPECT_FLOAT_EQ(read.objects[0].vertices[0].v, 0.25f);
    // The first vertex follows the 40-byte header and the 84-byte object record. Its v comes after
    // three position floats and u, 16 bytes in, so the offset is 140.
    EXPECT_FLOAT_EQ(floatAt(bytes, 40 + 84 + 16), -0.25f);
    EXPECT_EQ(read.objects[0].faceGroups[1].materialId, 77);
    EXPECT_TRUE(read.objects[0].faceGroups[1].faces.empty());
    EXPECT_EQ(read.materials[0].textureIds[2], 555);
    EXPECT_EQ(read.controllers[1].targetId, 999);
    EXPECT_EQ(read.cameras[0].targetId, 5);
    EXPECT_EQ(read.lights[0].type, sceneLightSpot);
    EXPECT_EQ(read.frameCount, 2);
    EXPECT_FLOAT_EQ(read.ambient[0], 0.25f);
}

TEST(SceneModel, AFileWithOddSkippedFieldsReadsAndWritesBackExactly) {
    Bytes bytes = writeSceneModel(fullModel());
    // The mesh's scale, and the material's three unused words.
    const float scale = 3.0f;
    // The scale starts 56 bytes into the object record, behind the position, which makes it byte
    // 96 of the file.
    std::memcpy(bytes.data() + 40 + 44 + 12, &scale, 4);
    // Counted back from the end: two controller headers of 8 bytes, three keys of 28, one texture
    // of 36, then the material's own 92. That is 228 bytes before the end.
    const std::size_t materialAt = bytes.size() - 2 * 8 - 3 * 28 - 36 - 92;
    for (std::size_t at : {materialAt + 68, materialAt + 76, materialAt + 80})
        setWordAt(bytes, at, 0x12345678);
    SceneModel read;
    ASSERT_EQ(readSceneModel(bytes.data(), bytes.size(), &read), 1);
    EXPECT_FLOAT_EQ(read.objects[0].scale[0], 3.0f);
    EXPECT_EQ(writeSceneModel(read), bytes);
}

TEST(SceneModel, TheLoadersSceneGivesBackTheSameFile) {
    const Bytes bytes = writeSceneModel(fullModel());
    MemoryStream stream(bytes);
    // No picture loader is passed, so the texture handles stay null; the model must be recoverable
    // from the records alone.
    Scene* s = readSceneFile(&stream.file, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(writeSceneModel(sceneModelOf(*s)), bytes);
    freeSceneRecords(s);
}

TEST(SceneModel, DamagedOrTruncatedFilesAreRefusedAndLeaveTheModelAlone) {
    const Bytes good = writeSceneModel(fullModel());
    // Behind the header, the first object's record and its three vertices of 32 bytes, at byte
    // 220, stands the first face group's face count.
    const std::size_t groupAt = 40 + 84 + 3 * 32;
    // The last controller has a single key of 28 bytes, and its key count is the word just before
    // it.
    const std::size_t lastKeyCountAt = good.size() - 28 - 4;
    struct Case {
        const char* what;
        std::size_t at;  // word to overwrite, or npos
        // The huge values also test the size arithmetic: 0x10000000 controllers of 8 bytes make
        // 2^31 bytes, one more than a signed 32-bit number can hold. A key count of 2 needs 56
        // bytes where 28 are left.
        std::int32_t value;
    } words[] = {
        {"negative object count", 0, -1},
        {"negative material count", 4, -1},
        {"negative frame count", 20, -1},
        {"huge object count", 0, 0x7FFFFFFF},
        {"huge controller count", 24, 0x10000000},
        {"negative vertex count", 48, -1},
        {"huge vertex count", 48, 0x7FFFFFFF},
        {"negative face group count", 44, -2},
        {"huge face count", groupAt, 0x10000000},
        {"negative key count", lastKeyCountAt, -1},
        {"key count one too many", lastKeyCountAt, 2},
    };
    // The changed name sets this model apart from the one in the damaged file, so a partial read
    // into it would show in its bytes.
    SceneModel kept = fullModel();
    kept.objects[0].name = "kept";
    const Bytes keptBytes = writeSceneModel(kept);
    for (const Case& c : words) {
        Bytes b = good;
        setWordAt(b, c.at, c.value);
        SceneModel m = kept;
        EXPECT_EQ(readSceneModel(b.data(), b.size(), &m), 0) << c.what;
        EXPECT_EQ(writeSceneModel(m), keptBytes) << c.what;
    }
    // Every length short of the whole file, and one byte too many.
    for (std::size_t length = 0; length < good.size(); ++length) {
        // A cut can fall inside a record or exactly between two; both must be refused, since the
        // counts in the header still promise the rest.
        SceneModel m;
        EXPECT_EQ(readSceneModel(good.data(), length, &m), 0) << length;
    }
    Bytes longer = good;
    longer.push_back(0);
    SceneModel m;
    // The file must be used up exactly, so a single byte left over is an error as well.
    EXPECT_EQ(readSceneModel(longer.data(), longer.size(), &m), 0);
    EXPECT_EQ(readSceneModel(nullptr, 0, &m), 0);
    EXPECT_EQ(readSceneModel(good.data(), good.size(), nullptr), 0);
}

TEST(SceneModel, WriterRefusesANegativeFrameCount) {
    SceneModel m;
    m.frameCount = -1;
    // An empty result is how the writer reports failure; a scene without records still gives
    // bytes, as the round trip of the empty scene shows.
    EXPECT_TRUE(writeSceneModel(m).empty());
}

TEST(SceneModel, HelpersHandOutTheNextFreeIdOfEachSpace) {
    SceneModel m;
    // Objects, cameras and lights draw on one sequence of node ids, hence 1, 2 and 3 across the
    // three kinds. Materials and textures count separately from their own first ids.
    EXPECT_EQ(addModelObject(m, "a").id, 1);
    EXPECT_EQ(addModelCamera(m, "c").id, 2);
    EXPECT_EQ(addModelLight(m, "l", sceneLightDirectional).id, 3);
    m.objects[0].id = 40;  // a node id set by hand moves the next one on
    EXPECT_EQ(addModelLight(m, "l2", sceneLightPoint).id, 41);
    EXPECT_EQ(addModelMaterial(m).id, firstMaterialId);
    EXPECT_EQ(addModelMaterial(m).id, firstMaterialId + 1);
    m.materials[0].id = -5;  // ids below the first are not counted
    m.materials[1].id = 3;
    EXPECT_EQ(nextMaterialId(m), firstMaterialId);
    EXPECT_EQ(addModelTexture(m, "a.jpg").id, firstTextureId);
    EXPECT_EQ(addModelTexture(m, "b.jpg").id, firstTextureId + 1);
    m.objects[0].id = INT32_MAX;  // the largest id leaves no next one to take
    // With INT32_MAX passed over, the largest node id is the second light's 41, so the next is 42;
    // adding one to INT32_MAX would overflow.
    EXPECT_EQ(nextNodeId(m), 42);
    // The lookup searches the kinds of node by id and returns the address of the transform inside
    // the model, or null for an unknown id.
    EXPECT_EQ(findModelNode(m, 41), &m.lights[1].transform);
    EXPECT_EQ(findModelNode(m, 2), &m.cameras[0].transform);
    EXPECT_EQ(findModelNode(m, 12345), nullptr);
}
