/*
 * Builds a complete small show in memory and writes it out as one archive. For each scene slot
 * makeScene fills a SceneModel and turns it into bytes, which writeShowArchive names, optionally
 * cuts short and collects with the generated pictures and the music. The slot number ties a
 * scene's file name to its frame count, so options.frameCounts needs an entry for each of the
 * sceneCount slots.
 */
#include "support/show_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../sound/test_module.h"
#include "runtime/demo.h"
#include "scene/scene.h"
#include "scene/scene_model.h"
#include "storage/archive_writer.h"
#include "support/test_jpeg.h"

namespace showfixture {

namespace {

// One quad at the origin, a camera at z = 5 looking at it through its
// default orientation, one light and one controller on the quad.
std::vector<unsigned char> makeScene(int frameCount, int position, bool turning) {
    SceneModel scene;
    scene.frameCount = frameCount;
    scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 0.1f;

    ModelMaterial& material = addModelMaterial(scene);
    material.id = 7;
    material.ambient[0] = material.ambient[1] = material.ambient[2] = 0.2f;
    material.diffuse[0] = 0.8f;
    material.diffuse[1] = 0.5f;
    material.diffuse[2] = 0.2f;

    ModelObject& object = addModelObject(scene, "quad" + std::to_string(position));
    object.vertices = {
        {{-1, -1, 0}, 0, 0, {0, 0, 1}},
        {{1, -1, 0}, 1, 0, {0, 0, 1}},
        {{1, 1, 0}, 1, -1, {0, 0, 1}},
        {{-1, 1, 0}, 0, -1, {0, 0, 1}},
    };
    // The leading 7 is the id given to the material above; the two triangles share the edge from
    // vertex 0 to vertex 2.
    object.faceGroups = {{7, {{{0, 1, 2}}, {{0, 2, 3}}}}};

    ModelCamera& camera = addModelCamera(scene, "camera");
    camera.transform = Transform{{0, 0, 5}, {0, 0, 0, 1}};
    camera.targetId = object.id;

    ModelLight& light = addModelLight(scene, "light", sceneLightPoint);
    light.transform = Transform{{0, 0, 4}, {0, 0, 0, 1}};
    light.range = 100;
    light.hotspot = light.falloff = 0;

    // One key per frame: still, or turning a degree a frame about the view axis.
    if (frameCount > 0) {
        ModelController& controller = addModelController(scene, object.id);
        for (int f = 0; f < frameCount; ++f) {
            // A quaternion holds the sine and cosine of half the angle, hence the 0.5. At frame 90
            // half is about 0.785 radians, giving z = w = 0.707, a quarter turn; when still, the
            // key is the identity (0, 0, 0, 1).
            const float half = turning ? 0.5f * static_cast<float>(f) * 3.14159265f / 180.0f : 0;
            controller.keys.push_back(
                ControllerKey{{0, 0, 0}, {0, 0, std::sin(half), std::cos(half)}});
        }
    }
    return writeSceneModel(scene);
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
        // Skipping by name keeps i in step, so the scenes after an omitted one keep their own
        // names, frame counts and packing methods.
        if (contains(options.omitScenes, sceneFileNames[i])) continue;
        ArchiveMember m;
        m.name = sceneFileNames[i];
        m.data = makeScene(options.frameCounts[i], i, options.turning);
        // The cut is made before packing, so the archive itself stays well formed and only the
        // scene data inside ends early.
        if (contains(options.damageScenes, sceneFileNames[i])) m.data.resize(m.data.size() / 2);
        // Odd slots are packed with LZSS and even ones with the default method, so one show
        // exercises both choices.
        m.methodCode = i % 2 ? ARCHIVE_LZSS : default_block_method;
        members.push_back(m);
    }
    members.push_back({"logo.jpg", testsupport::gradientJpeg(128, 1), default_block_method});
    for (int k = 0; k < 6; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "skybox%04d.jpg", k);
        // Seeds 2 to 7 here and 1 for the logo give each picture its own colours.
        members.push_back({name, testsupport::gradientJpeg(128, 2 + k), default_block_method});
    }
    if (options.withMusic)
        members.push_back({"music.s3m", options.music.empty() ? testmodule::build() : options.music,
                           default_block_method});
    return write_archive(path.c_str(), members);
}

int showMs(const Options& options) {
    // The default counts make 130 + 5 * 30 = 280 frames, or 11200 ms at 40 ms each. Omitted scenes
    // are counted as well.
    int ms = 0;
    for (int n : options.frameCounts) ms += n * framePeriodMs;
    return ms;
}

}  // namespace showfixture
