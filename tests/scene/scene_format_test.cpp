// The scene file format on its own: this executable links scene_format and
// nothing of the texture layer or the display, so the format reads and writes
// without them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scene/scene_format.h"
#include "scene_fixture.h"
#include "storage/trace.h"

namespace {

struct Asked {
    std::vector<std::string> names;
    std::vector<const void*> users;
};

// Hands out a distinct fake handle per name it is asked for; nothing reads it.
IDirectDrawSurface7* fakeHandle(const char* fileName, void* user) {
    Asked* asked = static_cast<Asked*>(user);
    asked->names.push_back(fileName);
    asked->users.push_back(user);
    return reinterpret_cast<IDirectDrawSurface7*>(asked->names.size());
}

SceneModel texturedScene() {
    SceneModel d;
    d.frameCount = 2;
    ModelObject mesh;
    mesh.id = 1;
    mesh.vertices = {vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0)};
    mesh.faceGroups = {{10, {{{0, 1, 2}}}}};
    d.objects = {mesh};
    d.cameras = {camera(2, -1)};
    d.materials = {material(10, -1, 100, 101, 102)};
    d.textures = {texture(100, "Base.JPG"), texture(101, "grain.jpg"), texture(102, "sky.jpg")};
    d.controllers = {{1, {{{0, 0, 0}, {0, 0, 0, 1}}, {{1, 0, 0}, {0, 0, 0, 1}}}}};
    return d;
}

TEST(SceneFormat, AsksForEachPictureInFileOrderAndBuildsNoOctrees) {
    SceneModel d = texturedScene();
    MemoryStream stream(writeSceneModel(d));
    Asked asked;
    Scene* s = readSceneFile(&stream.file, fakeHandle, &asked);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(asked.names, (std::vector<std::string>{"Base.JPG", "grain.jpg", "sky.jpg"}));
    for (const void* user : asked.users) EXPECT_EQ(user, &asked);
    ASSERT_EQ(s->textureCount, 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(s->textures[k].handle, reinterpret_cast<IDirectDrawSurface7*>(k + 1)) << k;
    // Ids are resolved as the loader's callers expect; octrees are the loader's.
    const FaceGroup& g = s->objects[0].faceGroups[0];
    EXPECT_EQ(g.material, &s->materials[0]);
    EXPECT_EQ(g.octree, nullptr);
    EXPECT_EQ(s->materials[0].textures[baseMapSlot], &s->textures[0]);
    EXPECT_EQ(s->materials[0].textures[reflectionMapSlot], &s->textures[2]);
    EXPECT_EQ(s->controllers[0].target, &s->objects[0].transform);
    freeSceneRecords(s);
}

TEST(SceneFormat, WithoutALoaderHandlesStayNullAndDamageAsksForNothing) {
    SceneModel d = texturedScene();
    const Bytes bytes = writeSceneModel(d);
    MemoryStream stream(bytes);
    Scene* s = readSceneFile(&stream.file, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    for (int k = 0; k < s->textureCount; ++k) EXPECT_EQ(s->textures[k].handle, nullptr) << k;
    freeSceneRecords(s);

    // A damaged file asks for no picture at all.
    Bytes cut = bytes;
    cut.pop_back();
    MemoryStream damaged(cut);
    Asked asked;
    EXPECT_EQ(readSceneFile(&damaged.file, fakeHandle, &asked), nullptr);
    EXPECT_TRUE(asked.names.empty());
}

// Trace calls and picture requests in the order they were made.
std::vector<std::string> events;

void recordTrace(const char* message, const char* tag) {
    events.push_back(std::string(tag) + ": " + message);
}

IDirectDrawSurface7* recordAsk(const char* fileName, void*) {
    events.push_back(std::string("ask: ") + fileName);
    return nullptr;
}

// Every section present: a mesh with two face groups, a placement node whose
// face points past its (absent) vertices, a camera, a light, two materials,
// two textures and two controllers. 940 bytes; the offsets used below:
//   40 object 0 (group count 44, vertex count 48), vertices 124..220,
//   group 0 at 220 (face 228), group 1 at 240 (faces 248, 260),
//   272 object 1 (group count 276, group at 356, face 364), 376 camera,
//   468 light, 584 materials, 768 textures, 840 controller 0 (key count
//   844), 904 controller 1 (key count 908).
SceneModel everySection() {
    SceneModel d;
    d.frameCount = 2;
    ModelObject mesh;
    mesh.id = 1;
    mesh.vertices = {vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0)};
    mesh.faceGroups = {{10, {{{0, 1, 2}}}}, {11, {{{2, 1, 0}}, {{0, 2, 1}}}}};
    ModelObject node;
    node.id = 2;
    node.faceGroups = {{10, {{{5, 6, 7}}}}};
    d.objects = {mesh, node};
    d.cameras = {camera(3, 2)};
    d.lights = {light(4, 1)};
    d.materials = {material(10, -1, 100), material(11, -1, 101)};
    d.textures = {texture(100, "Base.JPG"), texture(101, "grain.jpg")};
    const ControllerKey key = {{0, 0, 0}, {0, 0, 0, 1}};
    d.controllers = {{1, {key, key}}, {3, {key}}};
    return d;
}

TEST(SceneFormat, LoaderAndModelReaderAgreeOnDamagedFiles) {
    const Bytes good = writeSceneModel(everySection());
    ASSERT_EQ(good.size(), 940u);
    const std::string tag = "DEMO loadScene DEBUG: ";
    const std::vector<std::string> sections = {tag + "objects",  tag + "cameras",
                                               tag + "lights",   tag + "materials",
                                               tag + "textures", tag + "controllers"};
    std::vector<std::string> whole = sections;
    whole.insert(whole.begin() + 5, {"ask: Base.JPG", "ask: grain.jpg"});
    whole.insert(whole.end(), {tag + "materials..", tag + "objects.."});
    const std::vector<std::string> nothing;

    using Change = std::function<void(Bytes&)>;
    auto word = [](std::size_t at, std::int32_t value) {
        return Change([=](Bytes& b) { setWordAt(b, at, value); });
    };
    auto add = [](std::size_t at, std::int32_t by) {
        return Change([=](Bytes& b) { setWordAt(b, at, wordAt(b, at) + by); });
    };
    struct Case {
        std::string what;
        Change change;
        int modelReads;    // readSceneModel's result
        bool loaderLoads;  // readSceneFile gives a scene
        const std::vector<std::string>* traced;
    };
    std::vector<Case> cases = {
        {"the whole file", [](Bytes&) {}, 1, true, &whole},
        {"one byte too many", [](Bytes& b) { b.push_back(0); }, 0, false, &nothing},
        // A count one more or less than the records there are: the file
        // ends early or has bytes left over.
        {"object count + 1", add(0, 1), 0, false, &nothing},
        {"material count - 1", add(4, -1), 0, false, &nothing},
        {"texture count + 1", add(8, 1), 0, false, &nothing},
        {"camera count - 1", add(12, -1), 0, false, &nothing},
        {"light count + 1", add(16, 1), 0, false, &nothing},
        {"controller count + 1", add(24, 1), 0, false, &nothing},
        {"group count + 1", add(44, 1), 0, false, &nothing},
        {"vertex count - 1", add(48, -1), 0, false, &nothing},
        {"face count + 1", add(240, 1), 0, false, &nothing},
        {"placement node's group count - 1", add(276, -1), 0, false, &nothing},
        {"key count + 1", add(844, 1), 0, false, &nothing},
        {"last key count - 1", add(908, -1), 0, false, &nothing},
        // Counts no file could hold, and negative ones.
        {"negative frame count", word(20, -1), 0, false, &nothing},
        {"negative light count", word(16, -1), 0, false, &nothing},
        {"huge object count", word(0, 0x7FFFFFFF), 0, false, &nothing},
        {"huge controller count", word(24, 0x10000000), 0, false, &nothing},
        {"vertex count past the limit", word(48, maxObjectVertices + 1), 0, false, &nothing},
        {"huge vertex count", word(48, 0x7FFFFFFF), 0, false, &nothing},
        {"negative face count", word(220, -1), 0, false, &nothing},
        {"huge face count", word(220, 0x10000000), 0, false, &nothing},
        {"negative key count", word(844, -1), 0, false, &nothing},
        // The loader's own check: a drawable object's faces index its
        // vertices. Every section is still traced; no picture is asked for.
        {"face index equal to the vertex count", word(264, 3), 1, false, &sections},
        {"negative face index", word(228, -1), 1, false, &sections},
        // Ids and materials may lead nowhere, and a placement node's faces
        // are never drawn: all load.
        {"placement node's face far out", word(364, 1 << 30), 1, true, &whole},
        {"unknown material and target ids",
         [](Bytes& b) { setWordAt(b, 224, 77), setWordAt(b, 380, 99); }, 1, true, &whole},
    };
    // Cut short anywhere: inside the header and inside every section.
    for (std::size_t length = 0; length < good.size(); ++length)
        cases.push_back({"cut to " + std::to_string(length) + " bytes",
                         [length](Bytes& b) { b.resize(length); }, 0, false, &nothing});

    for (const Case& c : cases) {
        Bytes b = good;
        c.change(b);
        SceneModel model;
        EXPECT_EQ(readSceneModel(b.data(), b.size(), &model), c.modelReads) << c.what;
        MemoryStream stream(b);
        events.clear();
        setTraceHook(recordTrace);
        Scene* s = readSceneFile(&stream.file, recordAsk, nullptr);
        setTraceHook(nullptr);
        EXPECT_EQ(s != nullptr, c.loaderLoads) << c.what;
        EXPECT_EQ(events, *c.traced) << c.what;
        if (s) {
            EXPECT_EQ(stream.file.position, stream.file.size) << c.what;
            // The loaded scene holds exactly the model's records.
            EXPECT_EQ(writeSceneModel(sceneModelOf(*s)), writeSceneModel(model)) << c.what;
        }
        freeSceneRecords(s);
    }
}

TEST(SceneFormat, ModelsMadeInCodeAreCheckedLikeFiles) {
    // The vertex limit holds for a model however it was made, before any step.
    SceneModel big = everySection();
    big.objects[0].vertices.resize(std::size_t(maxObjectVertices) + 1, vertexAt(0, 0, 0));
    SceneModel negative = everySection();
    negative.frameCount = -1;
    for (const SceneModel* m : {&big, &negative}) {
        events.clear();
        setTraceHook(recordTrace);
        EXPECT_EQ(sceneFromModel(*m, recordAsk, nullptr), nullptr);
        setTraceHook(nullptr);
        EXPECT_TRUE(events.empty());
    }
    // At the limit it loads, with ids resolved among the records before them.
    big.objects[0].vertices.resize(std::size_t(maxObjectVertices));
    Scene* s = sceneFromModel(big, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->objects[0].vertexCount, maxObjectVertices);
    EXPECT_EQ(s->cameras[0].target, &s->objects[1].transform);
    EXPECT_EQ(s->lights[0].target, &s->objects[0].transform);
    EXPECT_EQ(s->controllers[1].target, &s->cameras[0].transform);
    EXPECT_EQ(s->objects[1].faceGroups[0].material, nullptr);  // placement nodes get none
    EXPECT_EQ(s->objects[0].faceGroups[1].material, &s->materials[1]);
    EXPECT_EQ(s->materials[1].textures[baseMapSlot], &s->textures[1]);
    freeSceneRecords(s);
}

}  // namespace
