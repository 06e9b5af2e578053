// The scene file format on its own: this executable links scene_format and
// nothing of the texture layer or the display, so the format reads and writes
// without them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/scene_format.h"
#include "scene_fixture.h"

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

}  // namespace
