/*
 * Opens a render context, reads back what the device was told, and turns plain descriptions of
 * scenes into the linked structures that drawing takes. A test calls openRenderContext first,
 * draws through testTarget, and calls closeRenderContext last; the state and call-log helpers work
 * on what happened in between. Scenes go another way: a test fills the vectors of a FixtureScene,
 * with makeCamera, makeMaterial and addBox for the common parts, and wire() joins them by
 * pointers. Those pointers reach into the fixture's own storage, so it has to stay in place while
 * its Scene is in use.
 */
#pragma once
// Test support: a recording render context with the standing states and
// both vertex buffers, as drawing receives it, and small scenes built in
// memory (with their octrees) for the drawing code.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/device/d3dx.h"
#include "platform/device/call_log.h"
#include "platform/device/controls.h"
#include "render/cull.h"
#include "render/render.h"
#include "scene/octree.h"
#include "scene/scene.h"
#include "support/display_host.h"

// What the drawing calls of a test draw into, and the objects behind it.
inline RenderTarget testTarget{};
inline IDirect3D7* testDirect3D = nullptr;
inline IDirectDraw7* testDirectDraw = nullptr;

// Makes a full-screen 640 x 480 context of the given mode with the standing
// states and both vertex buffers, the way start-up does; 1 or 0.
inline int openRenderContext(ContextMode mode) {
    // The display host has to know the mode before the context is created below.
    // closeRenderContext puts the host back.
    changeDisplayHost([&](DisplayHost& host) { host.mode = mode; });
    if (D3DXInitialize() < 0) return 0;
    if (D3DXCreateContextEx(D3DX_HWLEVEL_RASTER, D3DX_CONTEXT_FULLSCREEN, nullptr, nullptr, 24, 0,
                            32, 0, 2, screenWidth, screenHeight, D3DX_DEFAULT,
                            &testTarget.context) < 0)
        return 0;
    // The device, Direct3D and DirectDraw pointers fetched here each hold a reference, which
    // closeRenderContext releases.
    testTarget.device = testTarget.context->GetD3DDevice();
    testDirect3D = testTarget.context->GetD3D();
    testDirectDraw = testTarget.context->GetDD();
    setStandingStates(testTarget.device);
    if (!createVertexBuffers(testDirect3D, &testTarget.meshVertexBuffer,
                             &testTarget.skyVertexBuffer))
        return 0;
    // Set-up calls are dropped from the log, so a test finds only its own calls there. A context
    // whose device keeps no log is left alone.
    if (callLog(testTarget.device)) clearCallLog(testTarget.device);
    return 1;
}

// Also fit for use after openRenderContext has failed halfway: each pointer is tested, since the
// later ones may still be null. Buffers go before the device, the device before the context, and
// D3DX is shut down last.
inline void closeRenderContext() {
    if (testTarget.meshVertexBuffer) testTarget.meshVertexBuffer->Release();
    if (testTarget.skyVertexBuffer) testTarget.skyVertexBuffer->Release();
    if (testDirect3D) testDirect3D->Release();
    if (testDirectDraw) testDirectDraw->Release();
    if (testTarget.device) testTarget.device->Release();
    if (testTarget.context) testTarget.context->Release();
    // Clearing the pointers keeps a later test, or a second close, from touching released objects.
    testTarget = RenderTarget{};
    testDirect3D = nullptr;
    testDirectDraw = nullptr;
    D3DXUninitialize();
    resetDisplayHost();
}

inline DWORD renderState(D3DRENDERSTATETYPE state) {
    // A marker value: if the query writes nothing, the test compares against this rather than a
    // plausible zero.
    DWORD value = 0xDEADBEEF;
    testTarget.device->GetRenderState(state, &value);
    return value;
}
inline DWORD stageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    DWORD value = 0xDEADBEEF;
    testTarget.device->GetTextureStageState(stage, type, &value);
    return value;
}
inline IDirectDrawSurface7* boundTexture(DWORD stage) {
    // Starts as a non-null marker, because null is a meaningful answer here: no texture bound to
    // the stage.
    IDirectDrawSurface7* texture = reinterpret_cast<IDirectDrawSurface7*>(1);
    testTarget.device->GetTexture(stage, &texture);
    return texture;
}

// A logged call's arguments as numbers (SetTransform: its transform type).
inline std::vector<double> callArguments(const DeviceCall& call) {
    return std::vector<double>(call.args, call.args + call.argCount);
}

// Calls named name in the log, as indices into it.
inline std::vector<size_t> callsNamed(const std::vector<DeviceCall>& log, const char* name) {
    // The indices come out in ascending order, so two of them can serve as the from and to of
    // renderStatesSet.
    std::vector<size_t> out;
    for (size_t i = 0; i < log.size(); ++i)
        if (std::strcmp(deviceOpName(log[i].op), name) == 0) out.push_back(i);
    return out;
}

// The render states set between log entries from and to, as (state, value).
inline std::vector<std::pair<int, unsigned>> renderStatesSet(const std::vector<DeviceCall>& log,
                                                             size_t from, size_t to) {
    std::vector<std::pair<int, unsigned>> out;
    // The range includes from and excludes to, and is cut off at the end of the log. A to of
    // log.size() or more therefore means all the rest.
    for (size_t i = from; i < to && i < log.size(); ++i) {
        if (log[i].op != DeviceOp::SetRenderState) continue;
        const std::vector<double> a = callArguments(log[i]);
        if (a.size() >= 2) out.push_back({int(a[0]), unsigned(a[1])});
    }
    return out;
}

// A scene built in memory: fill the vectors, then wire() to get a Scene whose
// pointers reach into them (and the octrees of every face group).
struct GroupDesc {
    int material;  // index into materials, -1 for none
    std::vector<Face> faces;
};
struct ObjectDesc {
    Transform transform;
    int visible = 1;
    std::vector<Vertex> vertices;
    std::vector<GroupDesc> groups;
};
struct ControllerDesc {
    Transform* target;  // filled by the test after wire(), or null
    std::vector<ControllerKey> keys;
};

// Owns everything its Scene points to, including the octrees and index arrays of the face groups.
// Don't copy a wired one: both copies would free the same octrees and indices.
struct FixtureScene {
    Scene scene{};
    std::vector<SceneCamera> cameras;
    std::vector<SceneLight> lights;
    std::vector<Material> materials;
    std::vector<SceneTexture> textures;
    std::vector<ObjectDesc> objectDescs;
    std::vector<SceneObject> objects;
    // Deques, because adding an element at the end leaves the earlier ones where they are, and
    // face groups already wired hold pointers into them.
    std::deque<std::vector<FaceGroup>> groups;
    std::deque<std::vector<Face>> faces;
    std::vector<ControllerDesc> controllerDescs;
    std::vector<Controller> controllers;
    float ambient[3] = {0.04314f, 0.04314f, 0.04314f};
    int frameCount = 100;

    // Call it once the vectors are filled: growing vertices, materials or cameras afterwards may
    // move their storage and leave the Scene with stale pointers. The returned pointer is to the
    // scene member itself.
    Scene* wire() {
        objects.clear();
        objects.reserve(objectDescs.size());
        for (ObjectDesc& desc : objectDescs) {
            SceneObject o{};
            o.id = int(objects.size()) + 1;
            o.transform = desc.transform;
            o.visible = desc.visible;
            o.vertexCount = int(desc.vertices.size());
            o.vertices = desc.vertices.data();
            groups.emplace_back();
            std::vector<FaceGroup>& list = groups.back();
            for (GroupDesc& g : desc.groups) {
                faces.emplace_back(g.faces);
                FaceGroup fg{};
                fg.faceCount = int(g.faces.size());
                fg.faces = faces.back().data();
                fg.materialId = g.material;
                fg.material = g.material >= 0 ? &materials[size_t(g.material)] : nullptr;
                // Holds when no index is below the first index of the first face. Faces {2,3,4},
                // {2,4,5} keep 1; {5,6,7}, {0,1,2} give 0, as 0 < 5. An empty group keeps 1, and
                // faces[0] is not read.
                fg.firstIndexIsLowest = 1;
                for (const Face& f : g.faces)
                    for (int k = 0; k < 3; ++k)
                        if (f.index[k] < g.faces[0].index[0]) fg.firstIndexIsLowest = 0;
                // An empty group keeps a null octree, which the destructor checks for.
                if (fg.faceCount > 0) buildOctree(&fg, o.vertices, 50);
                list.push_back(fg);
            }
            o.faceGroupCount = int(list.size());
            o.faceGroups = list.data();
            objects.push_back(o);
        }
        controllers.clear();
        for (ControllerDesc& c : controllerDescs)
            controllers.push_back({0, int(c.keys.size()), c.target, c.keys.data()});
        scene.objectCount = int(objects.size());
        scene.objects = objects.data();
        scene.cameraCount = int(cameras.size());
        scene.cameras = cameras.data();
        scene.lightCount = int(lights.size());
        scene.lights = lights.data();
        scene.materialCount = int(materials.size());
        scene.materials = materials.data();
        scene.textureCount = int(textures.size());
        scene.textures = textures.data();
        scene.controllerCount = int(controllers.size());
        scene.controllers = controllers.data();
        scene.frameCount = frameCount;
        scene.currentCamera = 0;
        for (int k = 0; k < 3; ++k) scene.ambient[k] = ambient[k];
        return &scene;
    }
    // Re-reads the controller descriptions (targets set after wire()).
    void rewireControllers() {
        // Targets usually lie in objects, which exist only after wire(). Controllers and
        // descriptions match by index, so keep the descriptions in the order wire() saw.
        for (size_t i = 0; i < controllers.size(); ++i)
            controllers[i].target = controllerDescs[i].target;
    }

    ~FixtureScene() {
        for (std::vector<FaceGroup>& list : groups)
            for (FaceGroup& g : list) {
                if (g.octree) freeOctree(g.octree);
                // Culling fills in the index array; for a group without one this frees null, which
                // does nothing.
                std::free(g.indices);
            }
    }
};

// The default quaternion (0, 0, 0, 1) is no rotation.
inline Transform placement(float x, float y, float z, float qx = 0, float qy = 0, float qz = 0,
                           float qw = 1) {
    return Transform{{x, y, z}, {qx, qy, qz, qw}};
}

inline SceneCamera makeCamera(Transform t, float fov = 45.0f, float nearD = 0.05f,
                              float farD = 1000.0f) {
    SceneCamera c{};
    c.id = 100;
    c.transform = t;
    c.fieldOfView = fov;
    c.nearDistance = nearD;
    c.farDistance = farD;
    return c;
}

inline Material makeMaterial(float opacity = 1.0f) {
    Material m{};
    for (int k = 0; k < 3; ++k) {
        m.ambient[k] = 0.5f;
        m.diffuse[k] = 0.8f;
        m.specular[k] = 0.1f;
    }
    m.opacity = opacity;
    m.reflectionAmount = 1.0f;
    m.detailAmount = 0.5f;
    return m;
}

// An axis-aligned box of half-size s around the origin: 24 vertices with
// face normals, 12 faces.
inline void addBox(ObjectDesc& o, float s, int material) {
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    GroupDesc g{material, {}};
    // Indices count from the object's first vertex, so a second box added to the same object
    // starts at 24.
    const int base = int(o.vertices.size());
    for (int f = 0; f < 6; ++f) {
        // Two axes spanning the face.
        int axis = f / 2;
        // For f = 3, axis is 1 (y), u is 2 (z) and v is 0 (x).
        int u = (axis + 1) % 3, v = (axis + 2) % 3;
        for (int c = 0; c < 4; ++c) {
            Vertex vx{};
            vx.position[axis] = n[f][axis] * s;
            // Bit 0 of c picks the side along u and bit 1 along v: c = 1 is (s, -s), c = 2 is (-s,
            // s).
            vx.position[u] = (c & 1) ? s : -s;
            vx.position[v] = (c & 2) ? s : -s;
            vx.u = (c & 1) ? 1.0f : 0.0f;
            vx.v = (c & 2) ? 1.0f : 0.0f;
            for (int k = 0; k < 3; ++k) vx.normal[k] = n[f][k];
            o.vertices.push_back(vx);
        }
        // The two triangles share the edge from b + 1 to b + 2. For f = 1 in a first box, b is 4
        // and the faces are {4,5,6} and {5,7,6}.
        const int b = base + 4 * f;
        g.faces.push_back({{b, b + 1, b + 2}});
        g.faces.push_back({{b + 1, b + 3, b + 2}});
    }
    o.groups.push_back(g);
}
