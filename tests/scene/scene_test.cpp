// The scene file reader and writer: layout, field mapping, id resolution and
// the rejection of damaged files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <unistd.h>
#include <string>

#include "scene/octree.h"
#include "scene_fixture.h"
#include "platform/device/d3dx.h"
#include "platform/window/win32.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/trace.h"

#include "support/test_jpeg.h"
#include "support/display_host.h"

namespace {

// Builds small scenes in memory, writes them to the file format as bytes, loads those bytes back
// and checks the result. Tests start from richScene or an empty model, change the few fields they
// are about, and pass the written bytes to the loader, or put them in a temporary archive that
// loadScene reads by member name. Loaded scenes are held by a unique_ptr whose deleter calls
// freeScene, so a test that stops at a failed assertion still frees its scene. Expected offsets,
// ids and pointers are worked out by hand from the model, so a change to richScene shifts numbers
// in several tests.
struct SceneDeleter {
    void operator()(Scene* s) const { freeScene(s); }
};
using ScenePtr = std::unique_ptr<Scene, SceneDeleter>;

// Two objects (a mesh and a placement node), a camera aimed at the node, two
// lights, two materials, three textures and two controllers.
SceneModel richScene() {
    // Ids connect the records: light 31 aims at light 30, which aims at mesh 7, and camera 20 aims
    // at node 8. Two ids match nothing on purpose, texture 102 in the first material and node 999
    // in the second controller, so later tests can see how a failed lookup is handled.
    SceneModel d;
    d.frameCount = 3;
    ModelObject mesh;
    mesh.id = 7;
    mesh.name = "Torus06";
    // The rotation is stored x, y, z, w: sine and cosine of 45 degrees in the last two places make
    // a quarter turn about z. Unequal position values let a swapped axis show.
    mesh.transform = {{1, 2, 3}, {0, 0, 0.70710677f, 0.70710677f}};
    mesh.vertices = {vertexAt(0, 0, 0, 0.5f, -0.25f), vertexAt(1, 0, 0, 1, 0),
                     vertexAt(0, 1, 0, 0, 1), vertexAt(1, 1, 0, 1, 1)};
    // The groups use materials 10 and 11 and have two faces and one face. The different sizes
    // matter to the layout test, which must step over the first group correctly to find what
    // follows.
    mesh.faceGroups = {{10, {{{0, 1, 2}}, {{1, 3, 2}}}}, {11, {{{1, 2, 3}}}}};
    ModelObject target;
    target.id = 8;
    target.name = "Camera01.Target";
    target.transform = {{5, 6, 7}, {0, 0, 0, 1}};
    d.objects = {mesh, target};
    d.cameras = {camera(20, 8)};
    d.lights = {light(30, 7, "Omni01"), light(31, 30, "Spot01")};
    d.lights[1].type = 1;
    d.lights[1].hotspot = 20;
    d.lights[1].falloff = 40;
    d.lights[1].attenuate = 1;
    d.materials = {material(10, 100, 101, 102, 103), material(11)};
    d.materials[0].opacity = 0.6f;
    d.materials[0].blendMode = 1;
    d.materials[0].twoSided = 1;
    d.materials[0].reflectionAmount = 0.5f;
    d.materials[0].detailAmount = 0.25f;
    d.materials[0].selfIllumination = 0.3f;
    d.textures = {texture(100, "Ruskii.jpg"), texture(101, "base.JPG"), texture(103, "chrome.jpg")};
    ControllerKey a = {{1, 1, 1}, {0, 0, 0, 1}}, b = {{2, 2, 2}, {0, 0, 0, 1}},
                  c = {{3, 3, 3}, {0, 0, 0, 1}};
    // The second controller holds the same keys in reverse, so mixing up the two changes the
    // bytes. Each has three keys, the same number as frameCount.
    d.controllers = {{20, {a, b, c}}, {999, {c, b, a}}};
    return d;
}

// With no records the file is only its header: seven 4-byte counts and three ambient floats, 28 +
// 12 = 40 bytes. This size is also the smallest a valid file can have.
TEST(SceneFile, EmptySceneIsFortyBytesAndLoadsEmpty) {
    SceneModel d;
    d.ambient[0] = 0.04314f;
    Bytes bytes = writeSceneModel(d);
    ASSERT_EQ(bytes.size(), 40u);
    ScenePtr s(loadBytes(bytes));
    ASSERT_TRUE(s);
    // One sum can stand for seven checks because the loader is expected to refuse negative counts,
    // so no two counts can cancel out.
    EXPECT_EQ(s->objectCount + s->cameraCount + s->lightCount + s->materialCount + s->textureCount +
                  s->controllerCount + s->frameCount,
              0);
    // The index is 0 even though there is no camera, so it does not prove that a camera exists;
    // cameraCount has to be checked first.
    EXPECT_EQ(s->currentCamera, 0);
    EXPECT_EQ(s->skybox, nullptr);
    EXPECT_FLOAT_EQ(s->ambient[0], 0.04314f);
}

// Walks the written bytes with offsets built up block by block, independently of the loader, so an
// error made the same way in writer and loader still fails here. Each block starts where the
// previous one ends, and the last check requires the controllers to finish exactly at the end of
// the file. For richScene the blocks after the header start at 40, 304, 388, 480, 712, 896 and
// 1004, and the file is 1188 bytes.
TEST(SceneFile, WriterProducesTheFileLayout) {
    SceneModel d = richScene();
    Bytes b = writeSceneModel(d);
    ASSERT_EQ(static_cast<std::int64_t>(b.size()), sceneModelFileSize(d));
    // Header: counts in their own order (objects, materials, textures,
    // cameras, lights, frames, controllers), then the ambient colour.
    const std::int32_t header[7] = {2, 2, 3, 1, 2, 3, 2};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(wordAt(b, 4 * k), header[k]) << k;
    // Mesh block: record, transform with unit scale, vertices with the file's v.
    EXPECT_EQ(wordAt(b, 40), 7);
    EXPECT_EQ(wordAt(b, 44), 2);  // faceGroupCount
    EXPECT_EQ(wordAt(b, 48), 4);  // vertexCount
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 52), "Torus06");
    // The transform starts at 84, after a 12-byte group of id and counts and a 32-byte name. It
    // holds position, scale and rotation in 12 + 12 + 16 = 40 bytes, so the vertices start at 124.
    // The model sets no scale; the writer supplies 1.
    EXPECT_FLOAT_EQ(floatAt(b, 84 + 12), 1.0f);         // scale x
    EXPECT_FLOAT_EQ(floatAt(b, 84 + 36), 0.70710677f);  // rotation w
    EXPECT_FLOAT_EQ(floatAt(b, 124 + 12), 0.5f);        // u
    EXPECT_FLOAT_EQ(floatAt(b, 124 + 16), 0.25f);       // v, file sign
    // Four vertices of 32 bytes follow 124, so the groups start at 252. A group is a face count
    // and a material id, 8 bytes, then 12 bytes for each face.
    const std::size_t groups = 124 + 4 * 32;
    EXPECT_EQ(wordAt(b, groups), 2);
    EXPECT_EQ(wordAt(b, groups + 4), 10);
    EXPECT_EQ(wordAt(b, groups + 8 + 12 + 4), 3);  // second face, second index
    // The placement node takes exactly 84 bytes.
    const std::size_t placement = groups + 8 + 24 + 8 + 12;
    EXPECT_EQ(wordAt(b, placement), 8);
    const std::size_t cameraAt = placement + 84;
    EXPECT_EQ(wordAt(b, cameraAt), 20);
    EXPECT_EQ(wordAt(b, cameraAt + 4), 8);
    EXPECT_FLOAT_EQ(floatAt(b, cameraAt + 8), 45.0f);
    // A camera record takes 92 bytes and a light record 116, so adding 116 reaches the second
    // light, the one whose kind was set to 1.
    const std::size_t lightAt = cameraAt + 92;
    EXPECT_EQ(wordAt(b, lightAt + 116), 31);
    EXPECT_EQ(wordAt(b, lightAt + 116 + 8), 1);  // kind
    const std::size_t materialAt = lightAt + 2 * 116;
    // The material's own id comes first and four texture ids follow, so offset 16 is the fourth
    // slot, holding 103. Slot order is part of the format.
    EXPECT_EQ(wordAt(b, materialAt + 16), 103);
    EXPECT_FLOAT_EQ(floatAt(b, materialAt + 84), 0.6f);
    EXPECT_EQ(wordAt(b, materialAt + 88), 1);
    const std::size_t textureAt = materialAt + 2 * 92;
    EXPECT_EQ(wordAt(b, textureAt), 100);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + textureAt + 4), "Ruskii.jpg");
    const std::size_t controllerAt = textureAt + 3 * 36;
    EXPECT_EQ(wordAt(b, controllerAt), 20);
    EXPECT_EQ(wordAt(b, controllerAt + 4), 3);
    // A controller has an 8-byte head, node id and key count, then 28 bytes a key: position and
    // rotation. Skipping one key lands on the x of the second, which is 2.
    EXPECT_FLOAT_EQ(floatAt(b, controllerAt + 8 + 28), 2.0f);
    EXPECT_EQ(controllerAt + 2 * (8 + 3 * 28), b.size());
}

// Checks the loaded structures field by field, then writes them out again and compares whole
// files, which also covers fields that have no check of their own. Values that richScene does not
// set, such as the field of view and the light range, come from the fixture's helpers.
TEST(SceneFile, LoaderCopiesEveryField) {
    SceneModel d = richScene();
    ScenePtr s(loadBytes(writeSceneModel(d)));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->frameCount, 3);
    const SceneObject& o = s->objects[0];
    EXPECT_EQ(o.id, 7);
    EXPECT_EQ(o.visible, 1);
    EXPECT_STREQ(o.name, "Torus06");
    EXPECT_FLOAT_EQ(o.transform.position[2], 3.0f);
    EXPECT_FLOAT_EQ(o.transform.rotation[3], 0.70710677f);
    // v is negated once by the writer and back by the loader: the file held
    // 0.25, the vertex -0.25; u is unchanged.
    EXPECT_FLOAT_EQ(o.vertices[0].u, 0.5f);
    EXPECT_FLOAT_EQ(o.vertices[0].v, -0.25f);
    EXPECT_FLOAT_EQ(o.vertices[3].normal[2], 1.0f);
    // This must stop the test when it fails, since the lines below index both groups.
    ASSERT_EQ(o.faceGroupCount, 2);
    EXPECT_EQ(o.faceGroups[0].faceCount, 2);
    EXPECT_EQ(o.faceGroups[0].faces[1].index[1], 3);
    EXPECT_EQ(o.faceGroups[0].indices, nullptr);
    // Groups hold pointers into the scene's own material array, found by id: 10 is entry 0 and 11
    // is entry 1. The pointers are valid only while that array stays where it is.
    EXPECT_EQ(o.faceGroups[0].material, &s->materials[0]);
    EXPECT_EQ(o.faceGroups[1].material, &s->materials[1]);
    ASSERT_NE(o.faceGroups[0].octree, nullptr);
    EXPECT_EQ(o.faceGroups[0].octree->faceCount, 2);

    const SceneCamera& c = s->cameras[0];
    EXPECT_STREQ(c.name, "Camera01");
    EXPECT_FLOAT_EQ(c.fieldOfView, 45.0f);
    EXPECT_FLOAT_EQ(c.nearDistance, 0.05f);
    EXPECT_FLOAT_EQ(c.farDistance, 1000.0f);
    const SceneLight& spot = s->lights[1];
    EXPECT_STREQ(spot.name, "Spot01");
    EXPECT_EQ(spot.type, 1);
    EXPECT_EQ(spot.attenuate, 1);
    EXPECT_FLOAT_EQ(spot.range, 200.0f);
    EXPECT_FLOAT_EQ(spot.hotspot, 20.0f);
    EXPECT_FLOAT_EQ(spot.falloff, 40.0f);
    EXPECT_FLOAT_EQ(spot.transform.position[1], 2.0f);

    const Material& m = s->materials[0];
    EXPECT_FLOAT_EQ(m.opacity, 0.6f);
    EXPECT_EQ(m.blendMode, 1);
    EXPECT_EQ(m.twoSided, 1);
    EXPECT_FLOAT_EQ(m.reflectionAmount, 0.5f);
    EXPECT_FLOAT_EQ(m.detailAmount, 0.25f);
    EXPECT_FLOAT_EQ(m.selfIllumination, 0.3f);
    EXPECT_FLOAT_EQ(m.diffuse[1], 0.8f);
    EXPECT_STREQ(s->textures[0].fileName, "Ruskii.jpg");
    // Reading the bytes fills in the file name but no picture; the archive test below sees handles
    // filled in by loadScene.
    EXPECT_EQ(s->textures[0].handle, nullptr);
    EXPECT_EQ(s->controllers[0].keyCount, 3);
    EXPECT_FLOAT_EQ(s->controllers[0].keys[2].position[0], 3.0f);

    // Written back, the loaded scene gives the same bytes.
    EXPECT_EQ(writeSceneModel(sceneModelOf(*s)), writeSceneModel(d));
}

// A name may use all 32 bytes of its field, leaving no room for a terminating zero in the file.
// The loaded copy must therefore have a zero added after the 32 characters, or reading it as a C
// string would run into the fields behind it.
TEST(SceneFile, NameOfThirtyTwoCharactersWithoutTerminator) {
    SceneModel d;
    ModelObject o;
    o.name = std::string(32, 'N');
    d.objects = {o};
    Bytes b = writeSceneModel(d);
    // An object without vertices or groups is a 44-byte record and a 40-byte transform, 84 bytes
    // after the 40-byte header.
    ASSERT_EQ(b.size(), 40u + 84u);
    EXPECT_NE(b[52 + 31], 0);  // the field is full
    ScenePtr s(loadBytes(b));
    ASSERT_TRUE(s);
    EXPECT_EQ(std::string(s->objects[0].name), std::string(32, 'N'));
}

// Targets are resolved while nodes are read, objects first, then cameras, then lights. A node can
// find itself or anything read earlier, but a target read later stays null, even if it is in the
// file. Reordering the reading or resolving in a later pass would change these results.
TEST(SceneIds, TargetsResolveOnlyAmongNodesReadBefore) {
    SceneModel d = richScene();
    d.cameras = {camera(20, 8), camera(21, 31), camera(22, 22), camera(23, 20)};
    // Light 30 aims at a camera, 31 at itself, 32 at an earlier light, 33 at
    // a later light, 34 at an object; 35 has no target.
    d.lights = {light(30, 21), light(31, 31), light(32, 30), light(33, 36),
                light(34, 7),  light(35, -1), light(36, -1)};
    ScenePtr s(loadBytes(writeSceneModel(d)));
    ASSERT_TRUE(s);
    struct Case {
        Transform* got;
        Transform* want;
        const char* what;
    } cases[] = {
        {s->cameras[0].target, &s->objects[1].transform, "camera -> object"},
        {s->cameras[1].target, nullptr, "camera -> light (lights come later)"},
        {s->cameras[2].target, &s->cameras[2].transform, "camera -> itself"},
        {s->cameras[3].target, &s->cameras[0].transform, "camera -> earlier camera"},
        {s->lights[0].target, &s->cameras[1].transform, "light -> camera"},
        {s->lights[1].target, &s->lights[1].transform, "light -> itself"},
        {s->lights[2].target, &s->lights[0].transform, "light -> earlier light"},
        {s->lights[3].target, nullptr, "light -> later light"},
        {s->lights[4].target, &s->objects[0].transform, "light -> object"},
        {s->lights[5].target, nullptr, "light without target"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    // An unresolved target keeps its id, so a null pointer with a targetId other than -1 means the
    // id was not found at that point.
    EXPECT_EQ(s->lights[3].targetId, 36);
}

// Controllers come last in the file, so every node is already known and a light is found as easily
// as an object. A controller whose id matches nothing is kept with its keys and a null target, so
// code that applies controllers has to check for null.
TEST(SceneIds, ControllersFindAnyNodeAndKeepUnknownTargets) {
    SceneModel d = richScene();
    d.controllers.push_back({31, d.controllers[0].keys});  // a light, read after cameras
    d.controllers.push_back({7, d.controllers[0].keys});
    ScenePtr s(loadBytes(writeSceneModel(d)));
    ASSERT_TRUE(s);
    ASSERT_EQ(s->controllerCount, 4);
    EXPECT_EQ(s->controllers[0].target, &s->cameras[0].transform);
    EXPECT_EQ(s->controllers[1].target, nullptr);  // id 999 is no node
    EXPECT_EQ(s->controllers[1].keyCount, 3);
    EXPECT_EQ(s->controllers[2].target, &s->lights[1].transform);
    EXPECT_EQ(s->controllers[3].target, &s->objects[0].transform);
}

TEST(SceneIds, FirstRecordWinsAndNodeKindsAreSearchedInOrder) {
    SceneModel d = richScene();
    // Id 20 now belongs to an object, a camera and a light. Lookup tries them in that order, so
    // even the camera that asks for its own id gets the object.
    d.objects[1].id = 20;  // shared with the camera: the object wins
    d.cameras[0].targetId = 20;
    d.lights[0].id = 20;
    d.materials.push_back(material(10));  // duplicate material id
    d.textures.push_back(texture(100, "second.jpg"));
    ScenePtr s(loadBytes(writeSceneModel(d)));
    ASSERT_TRUE(s);
    EXPECT_EQ(findNodeTransform(s.get(), 20), &s->objects[1].transform);
    EXPECT_EQ(s->cameras[0].target, &s->objects[1].transform);
    EXPECT_EQ(s->controllers[0].target, &s->objects[1].transform);
    EXPECT_EQ(findMaterial(s.get(), 10), &s->materials[0]);
    EXPECT_EQ(findTexture(s.get(), 100), &s->textures[0]);
    EXPECT_EQ(s->objects[0].faceGroups[0].material, &s->materials[0]);
    // The id -1 stands for none, so searching for it finds nothing.
    EXPECT_EQ(findNodeTransform(s.get(), -1), nullptr);
    EXPECT_EQ(findMaterial(s.get(), -1), nullptr);
    EXPECT_EQ(findTexture(s.get(), 12345), nullptr);
}

TEST(SceneIds, MaterialSlotsAndGroupMaterials) {
    SceneModel d = richScene();
    // An unknown material leaves the pointer null but does not reject the file, and the group
    // still gets its octree, because that depends on the faces and vertices alone.
    d.objects[0].faceGroups[1].materialId = 77;  // no such material
    // Groups on an object without vertices get neither material nor octree
    // (and their faces, never drawn, are not checked against the vertices).
    d.objects[1].faceGroups = {{10, {{{0, 1, 2}}}}, {10, {}}};
    ScenePtr s(loadBytes(writeSceneModel(d)));
    ASSERT_TRUE(s);
    const Material& m = s->materials[0];
    EXPECT_EQ(m.textures[0], &s->textures[0]);
    EXPECT_EQ(m.textures[1], &s->textures[1]);
    EXPECT_EQ(m.textures[2], nullptr);  // 102 names no texture
    EXPECT_EQ(m.textures[3], &s->textures[2]);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(s->materials[1].textures[slot], nullptr);
    EXPECT_EQ(s->objects[0].faceGroups[1].material, nullptr);
    EXPECT_NE(s->objects[0].faceGroups[1].octree, nullptr);
    EXPECT_EQ(s->objects[1].faceGroups[0].material, nullptr);
    EXPECT_EQ(s->objects[1].faceGroups[0].octree, nullptr);
}

// Each case damages a fresh copy of one good file in a single way, by overwriting a 32-bit word or
// changing the length. Loading must return null for each of them, and the file must be used up
// exactly: one extra byte is as wrong as one missing.
TEST(SceneLoad, DamagedFilesAreRejected) {
    SceneModel good = richScene();
    const Bytes base = writeSceneModel(good);
    // The undamaged bytes must load first; otherwise the rejections below could have some other
    // cause.
    ASSERT_TRUE(ScenePtr(loadBytes(base)));
    const std::size_t groups = 124 + 4 * 32;
    const std::size_t faces = groups + 8;
    // The two controllers are the last 184 bytes of the file, so their start is counted back from
    // the end.
    const std::size_t controllerAt = base.size() - 2 * (8 + 3 * 28);

    // Offsets 0 to 24 are the header counts. With four vertices the valid face indices are 0 to 3,
    // so 4 is the smallest one too high. A face count of 0x10000000 needs 3221225472 bytes at 12 a
    // face, more than a signed 32-bit number holds, so the size check must not be done in 32 bits.
    struct Case {
        const char* what;
        std::size_t at;  // word to overwrite, or npos
        std::int32_t value;
        long resize;  // bytes to add (negative: remove) at the end
    } cases[] = {
        {"negative object count", 0, -1, 0},
        {"negative material count", 4, -1, 0},
        {"negative texture count", 8, -2, 0},
        {"negative camera count", 12, -1, 0},
        {"negative light count", 16, -1, 0},
        {"negative frame count", 20, -1, 0},
        {"negative controller count", 24, -1, 0},
        {"huge object count", 0, 0x7FFFFFFF, 0},
        {"negative face group count", 44, -1, 0},
        {"negative vertex count", 48, -1, 0},
        {"face count past the end", groups, 0x10000000, 0},
        {"negative face count", groups, -3, 0},
        {"face index equal to vertexCount", faces + 4, 4, 0},
        {"negative face index", faces, -1, 0},
        {"negative key count", controllerAt + 4, -1, 0},
        {"one byte short", std::string::npos, 0, -1},
        {"last controller cut", std::string::npos, 0, -28},
        {"one byte too long", std::string::npos, 0, 1},
        {"header only half there", std::string::npos, 0, -static_cast<long>(base.size()) + 20},
        {"empty member", std::string::npos, 0, -static_cast<long>(base.size())},
    };
    for (const Case& c : cases) {
        Bytes b = base;
        if (c.at != std::string::npos) setWordAt(b, c.at, c.value);
        // The sum is made in signed long because resize may be negative: 1188 - 1 gives 1187, and
        // the empty case comes to 0.
        b.resize(static_cast<std::size_t>(static_cast<long>(b.size()) + c.resize));
        EXPECT_EQ(loadBytes(b), nullptr) << c.what;
    }
}

// Tests both sides of the limit: 50000 vertices load and 50001 do not.
TEST(SceneLoad, VertexLimitIsFiftyThousand) {
    for (int count : {50000, 50001}) {
        SceneModel d;
        ModelObject o;
        o.vertices.assign(count, vertexAt(0, 0, 0));
        // The face uses the highest valid index, count - 1, so its indices are in range in both
        // rounds and only the vertex count can cause the rejection. Material 0 does not exist,
        // which is no reason to reject.
        o.faceGroups = {{0, {{{0, count - 1, 1}}}}};
        d.objects = {o};
        ScenePtr s(loadBytes(writeSceneModel(d)));
        EXPECT_EQ(s != nullptr, count == 50000) << count;
    }
}

// The flag says whether a group's very first index is also its lowest. Group 0 starts at 1 but
// later uses 0, so its flag is 0 and its remap base is 0. Group 1 has the single face 1, 2, 3, so
// its flag is 1 and its base is -1, the first index negated.
TEST(SceneLoad, FirstIndexRuleIsRecordedPerGroup) {
    SceneModel d = richScene();
    d.objects[0].faceGroups[0].faces = {{{1, 2, 3}}, {{0, 2, 3}}};  // 0 after a first index of 1
    ScenePtr s(loadBytes(writeSceneModel(d)));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->objects[0].faceGroups[0].firstIndexIsLowest, 0);
    EXPECT_EQ(s->objects[0].faceGroups[1].firstIndexIsLowest, 1);
    EXPECT_EQ(faceGroupRemapBase(s->objects[0].faceGroups[0]), 0);
    EXPECT_EQ(faceGroupRemapBase(s->objects[0].faceGroups[1]), -1);
}

// Past the last key the last one is held, so frame 500 of a two-key controller gives key 1. A
// negative frame or a controller without keys gives null, which callers must check. Comparing
// addresses shows that the result points into the caller's array.
TEST(SceneControllers, ShortControllersHoldTheirLastKey) {
    ControllerKey keys[2] = {{{1, 0, 0}, {0, 0, 0, 1}}, {{2, 0, 0}, {0, 0, 0, 1}}};
    Controller c = {0, 2, nullptr, keys};
    EXPECT_EQ(controllerKey(c, 0), &keys[0]);
    EXPECT_EQ(controllerKey(c, 1), &keys[1]);
    EXPECT_EQ(controllerKey(c, 500), &keys[1]);
    EXPECT_EQ(controllerKey(c, -1), nullptr);
    Controller empty = {0, 0, nullptr, nullptr};
    EXPECT_EQ(controllerKey(empty, 0), nullptr);
}

// A 128 x 128 grey JPEG.
Bytes greyJpeg() {
    return testsupport::encodeJpeg(
        128, 128, 3, [](int, int, unsigned char* s) { s[0] = s[1] = s[2] = 0x80; }, 75);
}

// Kept outside the tests because recordTrace gets no context argument to write through. Entries
// pile up until a test clears them.
std::vector<std::string> traced;
void recordTrace(const char* message, const char* tag) {
    traced.push_back(std::string(tag) + ": " + message);
}

// The process id in the file name keeps test processes running at the same time from overwriting
// each other's archive. The registry is reset on both sides of a test, so neither test depends on
// which one ran before.
class SceneArchive : public ::testing::Test {
  protected:
    std::string path;
    void SetUp() override {
        reset_registry();
        path = (std::filesystem::temp_directory_path() /
                ("scene_test_" + std::to_string(::getpid()) + ".dat"))
                   .string();
    }
    void TearDown() override {
        reset_registry();
        std::remove(path.c_str());
    }
};

TEST_F(SceneArchive, LoadsMembersByNameInAnyCaseAndRejectsMissingOnes) {
    SceneModel d = richScene();
    d.textures.clear();  // pictures are the texture tests' business
    for (ModelMaterial& m : d.materials)
        for (std::int32_t& id : m.textureIds) id = -1;
    ASSERT_EQ(write_archive(path.c_str(), {{"KUBTO.SOL", writeSceneModel(d), default_block_method},
                                           {"CUT.SOL", {1, 2, 3}, ARCHIVE_STORED}}),
              1);
    ASSERT_EQ(mount_archive(path.c_str(), 0), 1);
    ScenePtr s(loadScene("kubto.sol", 50));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->objectCount, 2);
    EXPECT_EQ(s->controllers[0].target, &s->cameras[0].transform);
    EXPECT_EQ(loadScene("circles.sol", 50), nullptr);
    // This member exists but holds three bytes, less than a header, so it is the reader that
    // refuses it; the line before covers a name that is not found.
    EXPECT_EQ(loadScene("cut.sol", 50), nullptr);
}

TEST_F(SceneArchive, LoadsTexturesInStepOrderAndKeepsNullForMissingPictures) {
    // The missing picture's message box goes to stderr.
    changeDisplayHost([](DisplayHost& host) { host.consoleDialogs = 1; });
    SceneModel d = richScene();
    Bytes good = writeSceneModel(d);
    Bytes damaged = good;
    damaged.pop_back();
    ASSERT_EQ(write_archive(path.c_str(), {{"SCENE.SOL", good, default_block_method},
                                           {"DAMAGED.SOL", damaged, default_block_method},
                                           {"RUSKII.JPG", greyJpeg(), default_block_method},
                                           {"CHROME.JPG", greyJpeg(), ARCHIVE_STORED}}),
              1);
    ASSERT_EQ(mount_archive(path.c_str(), 0), 1);
    traced.clear();
    setTraceHook(recordTrace);
    ::testing::internal::CaptureStderr();
    ScenePtr s(loadScene("scene.sol", 50));
    std::string messages = ::testing::internal::GetCapturedStderr();
    // The hook comes off before the assertion below, which may leave the test early, so it cannot
    // stay installed for later tests.
    setTraceHook(nullptr);
    ASSERT_TRUE(s);
    EXPECT_NE(s->textures[0].handle, nullptr);  // Ruskii.jpg, stored as RUSKII.JPG
    EXPECT_EQ(s->textures[1].handle, nullptr);  // base.JPG is not in the archive
    EXPECT_NE(s->textures[2].handle, nullptr);
    // Both members hold the same picture, yet each texture gets a handle of its own.
    EXPECT_NE(s->textures[0].handle, s->textures[2].handle);
    // A 128 x 128 picture halves through 64, 32, 16, 8, 4 and 2 down to 1, which makes 8 levels.
    EXPECT_EQ(textureLevelCount(s->textures[0].handle), 8);
    EXPECT_NE(messages.find("Picture not found:"), std::string::npos) << messages;
    EXPECT_NE(messages.find("base.JPG"), std::string::npos) << messages;

    const std::string tag = "DEMO loadScene DEBUG: ", load = "DEMO loadScene load texture DEBUG: ";
    const std::vector<std::string> want = {
        tag + "scene.sol",   tag + "objects",     tag + "cameras",     tag + "lights",
        tag + "materials",   tag + "textures",    load + "Ruskii.jpg", load + "base.JPG",
        load + "chrome.jpg", tag + "controllers", tag + "materials..", tag + "objects.."};
    // Only entries that begin with DEMO are compared, so traces from other code during the load do
    // not disturb the expected order.
    std::vector<std::string> ours;
    for (const std::string& t : traced)
        if (t.rfind("DEMO", 0) == 0) ours.push_back(t);
    EXPECT_EQ(ours, want);

    // A damaged file is turned away before any picture is loaded.
    traced.clear();
    setTraceHook(recordTrace);
    EXPECT_EQ(loadScene("damaged.sol", 50), nullptr);
    setTraceHook(nullptr);
    // The bytes are one short at the very end, so the whole file has to be checked before the
    // first picture is loaded. No texture is then left behind by a failed load.
    for (const std::string& t : traced) EXPECT_EQ(t.find("load texture"), std::string::npos) << t;
    // The handles are released here while the scene's texture array still exists, since s is freed
    // only when the test returns. The missing picture left a null that must be skipped.
    for (int k = 0; k < s->textureCount; ++k)
        if (s->textures[k].handle) s->textures[k].handle->Release();
}

}  // namespace
