#pragma once
// A small show archive built in code: six scenes of one turning quad each
// (scene 0 long enough for the opening logo and both of its pulses), a logo,
// six sky faces and a looped sine tone as the module.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_jpeg.h"

#include "s3m_writer.h"
#include "scene/scene.h"
#include "scene/scene_writer.h"
#include "storage/archive_writer.h"

namespace showfixture {

// Scene lengths in frames; scene 0's pulses come 100 and 25 frames before its end.
constexpr int kFrameCounts[6] = {250, 30, 30, 30, 30, 30};
inline const char* const kSceneNames[6] = {"kubto.sol", "circles.sol", "supppa.sol",
                                           "ladik.sol", "jagby2.sol",  "credu.sol"};

inline int showMs() {
    int ms = 0;
    for (int n : kFrameCounts) ms += n * 40;
    return ms;
}

inline std::vector<unsigned char> sceneBytes(int frameCount, float hue) {
    std::vector<Vertex> vertices;
    const float corners[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    for (auto& c : corners) {
        Vertex v = {};
        v.position[0] = c[0];
        v.position[2] = c[1];
        v.u = (c[0] + 2) / 4;
        v.v = (c[1] + 2) / 4;
        v.normal[1] = 1;
        vertices.push_back(v);
    }
    // Both windings, so the quad shows whichever way it turns.
    std::vector<Face> faces = {{{0, 1, 2}}, {{0, 2, 3}}, {{0, 2, 1}}, {{0, 3, 2}}};
    FaceGroup group = {};
    group.faceCount = static_cast<std::int32_t>(faces.size());
    group.faces = faces.data();
    group.materialId = 1;

    SceneObject object = {};
    object.id = 10;
    object.transform = {{0, 0, 0}, {0, 0, 0, 1}};
    object.vertexCount = 4;
    object.faceGroupCount = 1;
    std::strcpy(object.name, "Quad");
    object.vertices = vertices.data();
    object.faceGroups = &group;

    SceneCamera camera = {};
    camera.id = 20;
    camera.transform = {{0, 10, 0}, {0, 0, 0, 1}};  // looks along -y at the quad
    camera.targetId = 10;
    std::strcpy(camera.name, "Camera01");
    camera.fieldOfView = 45;
    camera.nearDistance = 0.5f;
    camera.farDistance = 1000;

    SceneLight light = {};
    light.id = 30;
    light.transform = {{3, 8, 4}, {0, 0, 0, 1}};
    std::strcpy(light.name, "Omni01");
    light.targetId = -1;
    light.type = 0;
    light.colour[0] = light.colour[1] = light.colour[2] = 1;
    light.multiplier = 1;
    light.range = 1000;

    Material material = {};
    material.id = 1;
    for (int& t : material.textureIds) t = -1;
    material.ambient[0] = material.ambient[1] = material.ambient[2] = 0.2f;
    material.diffuse[0] = hue;
    material.diffuse[1] = 1 - hue;
    material.diffuse[2] = 0.5f;
    material.opacity = 1;
    material.twoSided = 1;

    // The quad turns about the view axis, one degree a frame.
    std::vector<ControllerKey> keys;
    for (int f = 0; f < frameCount; ++f) {
        const float half = 0.5f * static_cast<float>(f) * 3.14159265f / 180.0f;
        keys.push_back({{0, 0, 0}, {0, std::sin(half), 0, std::cos(half)}});
    }
    Controller controller = {};
    controller.targetId = 10;
    controller.keyCount = frameCount;
    controller.keys = keys.data();

    Scene scene = {};
    scene.objectCount = 1;
    scene.materialCount = 1;
    scene.cameraCount = 1;
    scene.lightCount = 1;
    scene.controllerCount = 1;
    scene.frameCount = frameCount;
    scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 0.05f;
    scene.objects = &object;
    scene.cameras = &camera;
    scene.lights = &light;
    scene.materials = &material;
    scene.controllers = &controller;
    return writeScene(scene);
}

// A baseline JPEG of a gradient, encoded with libjpeg into memory.
inline std::vector<unsigned char> picture(int size, int seed) {
    return testsupport::encodeJpeg(
        size, size, 3,
        [&](int x, int y, unsigned char* px) {
            px[0] = static_cast<unsigned char>((x * 255) / size);
            px[1] = static_cast<unsigned char>((y * 255) / size);
            px[2] = static_cast<unsigned char>(seed * 40);
        },
        90);
}

// A looped sine on channel 0, keyed at the top of the one pattern, which the
// song repeats forever: a steady tone under the whole show.
inline std::vector<unsigned char> module() {
    S3mModule m;
    m.title = "capture test";
    m.channelCount = 2;
    m.panning = {3, 12};
    S3mSample tone;
    tone.name = "tone";
    tone.fileName = "TONE.RAW";
    for (int i = 0; i < 2000; ++i)
        tone.data.push_back(static_cast<std::int16_t>(12000 * std::sin(i * 2 * 3.14159265 / 100)));
    tone.loopStart = 0;
    tone.loopEnd = 2000;
    m.samples.push_back(tone);
    S3mPattern pattern;
    pattern.cells[0][0].note = s3mNote(4, 0);
    pattern.cells[0][0].instrument = 1;
    m.patterns.push_back(pattern);
    m.orders = {0};
    return writeS3m(m);
}

// Writes the archive; 1 or 0.
inline int writeShow(const std::string& path) {
    std::vector<ArchiveMember> members;
    for (int i = 0; i < 6; ++i)
        members.push_back({kSceneNames[i], sceneBytes(kFrameCounts[i], i / 5.0f), 2});
    members.push_back({"logo.jpg", picture(256, 1), 2});
    for (int i = 0; i < 6; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "skybox%04d.jpg", i);
        // Pictures under 128 on a side do not load as textures.
        members.push_back({name, picture(128, i + 2), 2});
    }
    members.push_back({"music.s3m", module(), 2});
    return write_archive(path.c_str(), members);
}

}  // namespace showfixture
