#include "support/show_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../sound/test_module.h"
#include "runtime/demo.h"
#include "scene/scene.h"
#include "scene/scene_writer.h"
#include "storage/archive_writer.h"
#include "support/test_jpeg.h"

namespace showfixture {

namespace {

// One quad in front of a camera at the origin looking down -z... the camera
// sits at z = 5 looking at the quad through its default orientation.
std::vector<unsigned char> makeScene(int frameCount, int position, bool turning) {
    static Vertex vertices[4] = {
        {{-1, -1, 0}, 0, 0, {0, 0, 1}},
        {{1, -1, 0}, 1, 0, {0, 0, 1}},
        {{1, 1, 0}, 1, -1, {0, 0, 1}},
        {{-1, 1, 0}, 0, -1, {0, 0, 1}},
    };
    static Face faces[2] = {{{0, 1, 2}}, {{0, 2, 3}}};
    FaceGroup group{};
    group.faceCount = 2;
    group.faces = faces;
    group.materialId = 7;
    SceneObject object{};
    object.id = 1;
    object.transform = Transform{{0, 0, 0}, {0, 0, 0, 1}};
    object.visible = 1;
    object.vertexCount = 4;
    object.faceGroupCount = 1;
    std::snprintf(object.name, sizeof object.name, "quad%d", position);
    object.vertices = vertices;
    object.faceGroups = &group;

    SceneCamera camera{};
    camera.id = 2;
    camera.transform = Transform{{0, 0, 5}, {0, 0, 0, 1}};
    camera.targetId = 1;
    std::snprintf(camera.name, sizeof camera.name, "camera");
    camera.fieldOfView = 45;
    camera.nearDistance = 0.1f;
    camera.farDistance = 1000;

    SceneLight light{};
    light.id = 3;
    light.transform = Transform{{0, 0, 4}, {0, 0, 0, 1}};
    std::snprintf(light.name, sizeof light.name, "light");
    light.targetId = -1;
    light.type = 0;
    light.colour[0] = light.colour[1] = light.colour[2] = 1;
    light.multiplier = 1;
    light.range = 100;

    Material material{};
    material.id = 7;
    for (int& t : material.textureIds) t = -1;
    material.ambient[0] = material.ambient[1] = material.ambient[2] = 0.2f;
    material.diffuse[0] = 0.8f;
    material.diffuse[1] = 0.5f;
    material.diffuse[2] = 0.2f;
    material.opacity = 1;

    // One key per frame: still, or turning a degree a frame about the view axis.
    std::vector<ControllerKey> keys(frameCount > 0 ? frameCount : 0);
    for (int f = 0; f < frameCount; ++f) {
        const float half = turning ? 0.5f * static_cast<float>(f) * 3.14159265f / 180.0f : 0;
        keys[f] = ControllerKey{{0, 0, 0}, {0, 0, std::sin(half), std::cos(half)}};
    }
    Controller controller{};
    controller.targetId = 1;
    controller.keyCount = frameCount > 0 ? frameCount : 0;
    controller.keys = keys.data();

    Scene scene{};
    scene.objectCount = 1;
    scene.materialCount = 1;
    scene.cameraCount = 1;
    scene.frameCount = frameCount;
    scene.controllerCount = controller.keyCount > 0 ? 1 : 0;
    scene.lightCount = 1;
    scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 0.1f;
    scene.objects = &object;
    scene.cameras = &camera;
    scene.lights = &light;
    scene.materials = &material;
    scene.controllers = &controller;
    return writeScene(scene);
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    for (const std::string& s : list)
        if (s == name) return true;
    return false;
}

}  // namespace

int writeShowArchive(const std::string& path, const Options& options) {
    std::vector<ArchiveMember> members;
    for (int i = 0; i < sceneCount; ++i) {
        if (contains(options.omitScenes, sceneNames[i])) continue;
        ArchiveMember m;
        m.name = sceneNames[i];
        m.data = makeScene(options.frameCounts[i], i, options.turning);
        if (contains(options.damageScenes, sceneNames[i])) m.data.resize(m.data.size() / 2);
        m.methodCode = i % 2 ? ARCHIVE_LZSS : default_block_method;
        members.push_back(m);
    }
    members.push_back({"logo.jpg", testsupport::gradientJpeg(128, 1), default_block_method});
    for (int k = 0; k < 6; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "skybox%04d.jpg", k);
        members.push_back({name, testsupport::gradientJpeg(128, 2 + k), default_block_method});
    }
    if (options.withMusic)
        members.push_back({"music.s3m", options.music.empty() ? testmodule::build() : options.music,
                           default_block_method});
    return write_archive(path.c_str(), members);
}

int showMs(const Options& options) {
    int ms = 0;
    for (int n : options.frameCounts) ms += n * framePeriodMs;
    return ms;
}

}  // namespace showfixture
