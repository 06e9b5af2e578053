#pragma once
// One frame of one scene: posing, sky, camera and culling planes, lights,
// meshes in an opaque and a see-through pass, and the logo overlay.

#include <cstdint>

#include "platform/gfx/d3d7.h"
#include "render/globals.h"

struct Scene;
struct Transform;
struct Material;
struct SceneLight;
struct SceneCamera;

// --- Frame composition ---------------------------------------------------------
// Clears depth, poses every controller's target at frame, then sky, camera,
// lights, pass 0 and pass 1 of every object, and overlayHook with alpha
// blending switched on around it. Presents nothing.
void composeFrame(Scene* scene, std::int32_t frame);

// --- Camera and transforms -------------------------------------------------------
// The current camera of the scene, or null when it has none (such a scene
// shows no sky and no objects; see camera.cpp).
const SceneCamera* currentSceneCamera(const Scene* scene);

// Sets the view and then the projection of the scene's current camera.
// dropTranslation non-zero: the view ignores the camera's position (the sky).
void setupCamera(Scene* scene, int dropTranslation);

// Column i of a matrix (elements i, i+4, i+8, i+12) to or from four floats.
void getMatrixColumn(int i, const D3DMATRIX* matrix, float* out);
void setMatrixColumn(int i, D3DMATRIX* matrix, const float* in);

// Rotation of the transform's quaternion, then the move to its position.
D3DMATRIX* nodeWorldMatrix(D3DMATRIX* out, const Transform* transform);

// Fills cullPlanes (render/cull.h) with the current camera's view volume in the
// local space of the object placed by objectTransform. Reads the view back
// from d3dDevice, so it runs after setupCamera(scene, 0).
void buildCullPlanes(const Transform* objectTransform, Scene* scene);

// --- Meshes, materials and lights --------------------------------------------------
// Loads lights 0..lightCount-1 into device slots 0..lightCount-1, enables
// them, and sets the ambient colour. Higher slots are left as they were.
void setupLights(Scene* scene);

// The device light for one scene light (direction from its target or its
// rotation) and the device material for one scene material.
void fillDeviceLight(const SceneLight& light, D3DLIGHT7* out);
void fillDeviceMaterial(const Material& material, D3DMATERIAL7* out);

// 0..5 from which of the material's texture slots 1 (base), 2 (detail) and
// 3 (reflection) are set; the detail map wins over the reflection map.
std::int32_t textureLayout(const Material* material);

// Draws the face groups of objects[objectIndex] that belong to pass 0
// (opacity >= 1) or pass 1 (opacity < 1), one indexed draw per visible group.
void drawObject(Scene* scene, std::int32_t objectIndex, std::int32_t pass);

// --- Skybox ------------------------------------------------------------------------
struct Skybox {
    IDirectDrawSurface7* faces[6];  // null where the picture failed to load
};

// Makes the sky from six pictures (loadTexture with flag) and sets
// scene->skybox (scene may be null). Returns the new sky.
Skybox* loadSkybox(Scene* scene, int flag, const char* const names[6]);

// Fills the first 24 vertices of skyVertexBuffer for the given half-extent.
// Returns 1, or 0 when vertices is null.
int writeSkyVertices(D3DLVERTEX* vertices, float halfExtent);

// Draws the cube around the current camera without depth test.
void drawSkybox(Scene* scene);

// --- Screen overlay ------------------------------------------------------------------
// The pulse level 0..255 at tick now, or -1 when no pulse is running.
std::int32_t overlayLevel(std::uint32_t now, const Timeline& state);

// Lays logoTexture over the screen at the current pulse level. Call between
// BeginScene and EndScene with alpha blending on.
void drawOverlay(void);
