// Per-frame cost of drawing a scene of the largest shipped size: the demo's
// own CPU work (posing, camera, lights, culling and vertex emission) and the
// whole frame on an offscreen GL context. Prints microseconds per frame.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/device/d3dx.h"
#include "platform/device/call_log.h"
#include "platform/device/controls.h"
#include "render/render.h"
#include "render/cull.h"
#include "scene/scene.h"
#include "scene/scene_model.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "support/display_host.h"

namespace {

constexpr int objectCount = 24;
constexpr int frameCount = 250;
constexpr float pi = 3.14159265f;

// A torus of rings x segments vertices and twice as many faces.
void torus(std::vector<Vertex>& vertices, std::vector<Face>& faces, int rings, int segments,
           float major, float minor) {
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const float a = 2 * pi * r / rings, b = 2 * pi * s / segments;
            Vertex v{};
            v.normal[0] = std::cos(a) * std::cos(b);
            v.normal[1] = std::sin(a) * std::cos(b);
            v.normal[2] = std::sin(b);
            v.position[0] = (major + minor * std::cos(b)) * std::cos(a);
            v.position[1] = (major + minor * std::cos(b)) * std::sin(a);
            v.position[2] = minor * std::sin(b);
            v.u = float(r) / rings;
            v.v = float(s) / segments;
            vertices.push_back(v);
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const int i0 = r * segments + s, i1 = r * segments + (s + 1) % segments;
            const int j0 = ((r + 1) % rings) * segments + s,
                      j1 = ((r + 1) % rings) * segments + (s + 1) % segments;
            faces.push_back({{i0, j0, i1}});
            faces.push_back({{i1, j0, j1}});
        }
}

ControllerKey key(float x, float y, float z, float angle) {
    return ControllerKey{{x, y, z}, {0, 0, std::sin(angle / 2), std::cos(angle / 2)}};
}

// Writes the scene file, packs it into an archive, mounts it and loads it
// the way start-up does (octrees included).
Scene* makeScene(const char* archivePath) {
    SceneModel scene;
    scene.frameCount = frameCount;
    scene.ambient[0] = scene.ambient[1] = scene.ambient[2] = 0.04314f;
    for (int m = 0; m < 2; ++m) {
        ModelMaterial material;
        material.id = m + 1;
        for (int k = 0; k < 3; ++k) {
            material.ambient[k] = 0.6f;
            material.diffuse[k] = 0.7f;
            material.specular[k] = 0.2f;
        }
        material.opacity = m == 0 ? 1.0f : 0.6f;
        material.blendMode = 1;
        scene.materials.push_back(material);
    }
    for (int i = 0; i < objectCount; ++i) {
        ModelObject o;
        o.id = 10 + i;
        o.name = "obj" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        const float a = 2 * pi * i / objectCount;
        o.transform = Transform{{30 * std::cos(a), 30 * std::sin(a), 0}, {0, 0, 0, 1}};
        ModelFaceGroup g;
        g.materialId = i % 4 == 3 ? 2 : 1;
        // Object 0 is the largest shipped group: 1152 vertices, 2304 faces.
        if (i == 0)
            torus(o.vertices, g.faces, 48, 24, 6.0f, 2.0f);
        else
            torus(o.vertices, g.faces, 24, 12, 2.0f, 0.7f);
        o.faceGroups.push_back(std::move(g));
        ModelController& c = addModelController(scene, o.id);
        for (int f = 0; f < frameCount; ++f)
            c.keys.push_back(
                key(o.transform.position[0], o.transform.position[1], 0, 0.05f * f + i));
        scene.objects.push_back(std::move(o));
    }
    // The camera stands at the centre and turns once around the ring.
    ModelCamera camera;
    camera.id = 1;
    camera.name = "camera";
    camera.transform = Transform{{0, 0, 4}, {0, 0, 0, 1}};
    camera.fieldOfView = 54.43222f;
    camera.nearDistance = 0.05f;
    camera.farDistance = 1000.0f;
    scene.cameras.push_back(camera);
    ModelController& turn = addModelController(scene, camera.id);
    for (int f = 0; f < frameCount; ++f) turn.keys.push_back(key(0, 0, 4, 2 * pi * f / frameCount));
    for (int l = 0; l < 7; ++l) {
        ModelLight light;
        light.id = 100 + l;
        light.name = "light" + std::to_string(l);
        light.transform = Transform{{10.0f * l - 30, 5, 20}, {0, 0, 0, 1}};
        for (int k = 0; k < 3; ++k) light.colour[k] = 0.3f;
        light.range = 0;
        light.hotspot = light.falloff = 0;
        scene.lights.push_back(light);
    }
    const std::vector<unsigned char> file = writeSceneModel(scene);
    if (file.empty()) return nullptr;
    ArchiveMember member;
    member.name = "bench.sol";
    member.data = file;
    if (!write_archive(archivePath, {member})) return nullptr;
    if (!mount_archive(archivePath, 0)) return nullptr;
    return loadScene("bench.sol", 50);
}

// What the drawing calls draw into, and the objects behind it.
RenderTarget target{};
IDirect3D7* direct3D = nullptr;
IDirectDraw7* directDraw = nullptr;

bool openContext(ContextMode mode) {
    changeDisplayHost([&](DisplayHost& host) { host.mode = mode; });
    if (D3DXInitialize() < 0) return false;
    HRESULT hr = mode == CONTEXT_OFFSCREEN
                     ? createOffscreenContext(screenWidth, screenHeight, &target.context)
                     : D3DXCreateContext(D3DX_HWLEVEL_RASTER, D3DX_CONTEXT_FULLSCREEN, nullptr,
                                         screenWidth, screenHeight, &target.context);
    if (hr < 0 || !target.context) return false;
    target.device = target.context->GetD3DDevice();
    direct3D = target.context->GetD3D();
    directDraw = target.context->GetDD();
    setCallLogging(target.device, 0);
    // The states this bench has always measured with, so its figures stay
    // comparable from change to change (not all of the show's standing states).
    target.device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    target.device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
    target.device->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    return createVertexBuffers(direct3D, &target.meshVertexBuffer, &target.skyVertexBuffer);
}

void closeContext() {
    target.meshVertexBuffer->Release();
    target.skyVertexBuffer->Release();
    direct3D->Release();
    directDraw->Release();
    target.device->Release();
    target.context->Release();
    target = RenderTarget{};
    D3DXUninitialize();
}

// A long pulse at its peak now, begun before the scene: the two-draw overlay
// runs in every frame.
OverlayPulse pulse{};
void overlay(const RenderTarget& drawn, void*) { drawOverlay(drawn, nullptr, pulse); }

double nowMicros() {
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// The demo's CPU work of one frame without any draw: posing, camera, lights,
// and for every face group the planes, the remap reset and the culling with
// vertex emission into a plain buffer.
int demoWork(Scene* s, int frame, MeshVertex* buffer) {
    for (int i = 0; i < s->controllerCount; ++i) {
        const ControllerKey* k = controllerKey(s->controllers[i], frame);
        if (k && s->controllers[i].target)
            std::memcpy(s->controllers[i].target, k, sizeof(Transform));
    }
    setupCamera(target, s, 1);
    setupCamera(target, s, 0);
    setupLights(target, s);
    D3DMATRIX view;
    target.device->GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    int emitted = 0;
    for (int i = 0; i < s->objectCount; ++i) {
        SceneObject& o = s->objects[i];
        D3DMATRIX world, worldView;
        nodeWorldMatrix(&world, &o.transform);
        D3DXMatrixMultiply(&worldView, &world, &view);
        for (int g = 0; g < o.faceGroupCount; ++g) {
            FaceGroup& group = o.faceGroups[g];
            group.remapBase = faceGroupRemapBase(group);
            buildCullPlanes(target, &o.transform, s);
            emittedVertexCount = 0;
            std::memset(vertexRemap, 0xFF, sizeof(vertexRemap[0]) * size_t(o.vertexCount));
            cullFaceGroup(&group, o.vertices, textureLayout(group.material), buffer,
                          &worldView.m[0][0]);
            emitted += emittedVertexCount;
        }
    }
    return emitted;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    char archive[] = "/tmp/bench_render_XXXXXX";
    const int fd = mkstemp(archive);
    if (fd < 0) return 1;
    close(fd);

    if (!openContext(CONTEXT_RECORDING)) {
        std::fprintf(stderr, "no recording context\n");
        return 1;
    }
    Scene* scene = makeScene(archive);
    std::remove(archive);
    if (!scene) {
        std::fprintf(stderr, "could not build the bench scene\n");
        return 1;
    }
    int maxVertices = 0, maxFaces = 0;
    for (int i = 0; i < scene->objectCount; ++i) {
        maxVertices = std::max(maxVertices, scene->objects[i].vertexCount);
        maxFaces = std::max(maxFaces, scene->objects[i].faceGroups[0].faceCount);
    }
    std::printf("scene: %d objects, largest %d vertices / %d faces, %d lights, %d frames\n",
                scene->objectCount, maxVertices, maxFaces, scene->lightCount, frames);
    Skybox sky{};  // untextured: the same geometry and states as the shipped sky
    scene->skybox = &sky;
    pulse.fadeFrames = 100000;
    pulse.sceneStartTick = GetTickCount();
    pulse.fadeStartTick = pulse.sceneStartTick - 4000000u;

    std::vector<MeshVertex> buffer(meshVertexBufferSize);
    long emitted = 0;
    double t0 = nowMicros();
    for (int f = 0; f < frames; ++f)
        emitted += demoWork(scene, 1 + f % (frameCount - 1), buffer.data());
    double t1 = nowMicros();
    std::printf(
        "demo CPU work per frame (posing, camera, lights, culling, emission): %.1f us, %ld "
        "vertices emitted per frame\n",
        (t1 - t0) / frames, emitted / frames);

    t0 = nowMicros();
    for (int f = 0; f < frames; ++f) composeFrame(target, scene, 1 + f % (frameCount - 1), overlay);
    t1 = nowMicros();
    std::printf(
        "composeFrame on a recording device (adds the device's CPU transform and lighting, no GL): "
        "%.1f us\n",
        (t1 - t0) / frames);
    closeContext();

    if (!openContext(CONTEXT_OFFSCREEN)) {
        std::printf("offscreen context not available: whole-frame figure skipped\n");
        return 0;
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    D3DX_DEVICEDESC desc{};
    if (D3DXGetDeviceDescription(0, &desc) >= 0)
        std::printf("offscreen device: %s\n", desc.driverDesc);
    std::vector<unsigned char> rgb(size_t(screenWidth) * screenHeight * 3 * 16);
    // Warm-up: GL objects and shaders are made at first use.
    for (int f = 1; f < 5; ++f) {
        composeFrame(target, scene, f, overlay);
        target.context->UpdateFrame(0);
    }
    readFrameRGB(target.context, rgb.data(), int(rgb.size()));
    t0 = nowMicros();
    for (int f = 0; f < frames; ++f) {
        composeFrame(target, scene, 1 + f % (frameCount - 1), overlay);
        target.context->UpdateFrame(0);
        // Reading back waits for the frame to finish, so GPU time is counted.
        readFrameRGB(target.context, rgb.data(), int(rgb.size()));
    }
    t1 = nowMicros();
    const double perFrame = (t1 - t0) / frames;
    std::printf(
        "whole frame on the offscreen GL context (LP_NUM_THREADS=%s): %.1f us = %.1f frames/s "
        "(target 25)\n",
        threads ? threads : "unset", perFrame, 1e6 / perFrame);
    closeContext();
    return 0;
}
