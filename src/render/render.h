#pragma once
// One frame of one scene: posing, sky, camera and culling planes, lights,
// meshes in an opaque and a see-through pass, and the logo overlay.

#include <cstdint>

#include "platform/device/d3d7.h"
#include "render/target.h"
#include "scene/show_timing.h"

struct Scene;
struct Transform;
struct Material;
struct SceneLight;
struct SceneCamera;
struct Controller;

// A colour with level (0..255) in all four channels: the overlay's pulse
// colour and the texture factor of a stage 1 amount.
constexpr std::uint32_t everyChannel = 0x01010101u;
constexpr D3DCOLOR greyColour(std::uint32_t level) { return level * everyChannel; }

// --- Frame composition ---------------------------------------------------------
// The frame's last drawing step (the logo overlay during playback), called
// with the target the frame is drawn into and the user pointer given with it.
typedef void (*OverlayHook)(const RenderTarget& target, void* user);

// Clears depth, poses every controller's target at frame, then sky, camera,
// lights, pass 0 and pass 1 of every object, and overlay (may be null; called
// with overlayUser) with alpha blending switched on around it. Presents nothing.
void composeFrame(const RenderTarget& target, Scene* scene, std::int32_t frame, OverlayHook overlay,
                  void* overlayUser = nullptr);

// composeFrame at a moment between two keys: every controller's target is
// posed fraction (0 <= fraction < 1) of the way from its key at frame to the
// one at frame + 1 (poseBetweenKeys), the rest as composeFrame does. At
// fraction 0 the poses are the keys themselves, so the picture is
// composeFrame's.
void composeFrameBetween(const RenderTarget& target, Scene* scene, std::int32_t frame,
                         float fraction, OverlayHook overlay, void* overlayUser = nullptr);

// The pose of a controller at frame + fraction of a scene of frameCount
// frames: the position moves linearly and the rotation along the shorter
// arc between the two keys. Held at the key of frame where there is no next
// key in the scene, at fraction 0, and where the step to the next key is a
// cut (controllerStepIsCut). 1, or 0 for a controller without keys (the
// target is then left as it is, as composeFrame leaves it).
int poseBetweenKeys(const Controller& controller, std::int32_t frameCount, std::int32_t frame,
                    float fraction, Transform* out);

// Whether the step from key frame to key frame + 1 is a cut rather than
// motion: its move or its turn is many times larger than both neighbouring
// steps' (only one neighbour at the ends; none: never a cut).
int controllerStepIsCut(const Controller& controller, std::int32_t frame);

// The order frames are drawn in. Literal: the sky first over the whole
// screen, then the meshes over it. Otherwise (the default) the sky comes
// after the opaque meshes, on the far plane behind them with the depth test,
// so what they cover is never shaded, overlay passes that change nothing
// are left out and the pulse carried over from the scene before is one draw
// instead of two: the same pixels for less work. The literalOrder debug
// switch (useRenderDebugSwitches) makes the literal order the default, for
// comparison.
void setLiteralDrawOrder(int on);
int literalDrawOrder(void);
// The debug switches this layer follows (literalOrder: the drawing order
// above). A program's main hands them over once; the default order until then.
struct DebugSwitches;
void useRenderDebugSwitches(const DebugSwitches& switches);
// Off: the carried-over pulse keeps its two draws in the default order too
// (for benchmarks comparing the two forms; on by default).
void setOverlayOneDraw(int on);

// Draws frame 1 of each scene (the first one the show composes in it), with
// the logo overlay at its peak as it is there (pulseForms 1: the pulse
// carried over from the scene before; 2: also the one begun within a
// scene, which blends otherwise), where nobody sees it: the
// device rehearses (beginDeviceRehearsal), so the driver compiles what those
// frames need now, at loading, and the real target and the device's state
// stay as they were. The scene state the frames set (the controllers'
// poses) is set again by every frame that is composed. Nothing in the
// literal order, and nothing where the device has nothing to prepare; 1 if
// it drew, else 0.
int rehearseFrames(const RenderTarget& target, Scene* const* scenes, int count,
                   IDirectDrawSurface7* logo, int pulseForms);

// The scenes' rehearsals spread over the show: which scenes' first frames are
// still to be rehearsed, and when the next one's turn comes. The show
// rehearses the scene it opens with before its first present and each other
// one in a later pass, one pass in every rehearsalPassSpacing, so that no
// pass pays for more than one scene's compiling; a scene still pending when
// a frame of it is about to be composed is rehearsed at once.
struct RehearsalSchedule {
    std::uint32_t pending;  // bit i: scene i (at most 32 scenes)
    std::int32_t wait;      // passes before the next turn
};
constexpr std::int32_t rehearsalPassSpacing = 8;

// All of count scenes pending, the first turn rehearsalPassSpacing passes away.
RehearsalSchedule scheduleRehearsals(int count);
// Rehearses scene index if it is pending (then it no longer is, also where
// the device has nothing to prepare); 1 if it drew, else 0.
int rehearseScene(RehearsalSchedule* schedule, const RenderTarget& target, Scene* const* scenes,
                  int count, int index, IDirectDrawSurface7* logo);
// One pass gone by: when the turn has come, rehearses the first pending scene
// after current in play order (the next to be shown first). 1 if it drew.
int rehearseInTurn(RehearsalSchedule* schedule, const RenderTarget& target, Scene* const* scenes,
                   int count, int current, IDirectDrawSurface7* logo);

// --- Camera and transforms -------------------------------------------------------
// The current camera of the scene, or null when it has none (such a scene
// shows no sky and no objects; see camera.cpp).
const SceneCamera* currentSceneCamera(const Scene* scene);

// Sets the view and then the projection of the scene's current camera.
// dropTranslation non-zero: the view ignores the camera's position (the sky).
void setupCamera(const RenderTarget& target, Scene* scene, int dropTranslation);

// Column i of a matrix (elements i, i+4, i+8, i+12) to or from four floats.
void getMatrixColumn(int i, const D3DMATRIX* matrix, float* out);
void setMatrixColumn(int i, D3DMATRIX* matrix, const float* in);

// Rotation of the transform's quaternion, then the move to its position.
D3DMATRIX* nodeWorldMatrix(D3DMATRIX* out, const Transform* transform);

// Fills cullPlanes (render/cull.h) with the current camera's view volume in the
// local space of the object placed by objectTransform. Reads the view back
// from the device, so it runs after setupCamera(target, scene, 0).
void buildCullPlanes(const RenderTarget& target, const Transform* objectTransform, Scene* scene);

// --- Meshes, materials and lights --------------------------------------------------
// Loads lights 0..lightCount-1 into device slots 0..lightCount-1, enables
// them, and sets the ambient colour. Higher slots are left as they were.
void setupLights(const RenderTarget& target, Scene* scene);

// The device light for one scene light (direction from its target or its
// rotation) and the device material for one scene material.
void fillDeviceLight(const SceneLight& light, D3DLIGHT7* out);
void fillDeviceMaterial(const Material& material, D3DMATERIAL7* out);

// The TextureLayout (render/cull.h) from which of the material's base,
// detail and reflection slots are set; the detail map wins over the
// reflection map.
std::int32_t textureLayout(const Material* material);

// Draws the face groups of objects[objectIndex] that belong to pass 0
// (opacity >= 1) or pass 1 (opacity < 1), one indexed draw per visible group.
void drawObject(const RenderTarget& target, Scene* scene, std::int32_t objectIndex,
                std::int32_t pass);

// --- Skybox ------------------------------------------------------------------------
constexpr int skyboxFaceCount = skyFaceCount;        // -x, -y, +x, +y, -z, +z
constexpr int skyVertexCount = 4 * skyboxFaceCount;  // one strip per face

struct Skybox {
    IDirectDrawSurface7* faces[skyboxFaceCount];  // null where the picture failed to load
};

// Makes the sky from six pictures (loadTexture with flag) and sets
// scene->skybox (scene may be null). Returns the new sky.
Skybox* loadSkybox(Scene* scene, int flag, const char* const names[skyboxFaceCount]);

// Fills the first 24 vertices of the sky vertex buffer for the given
// half-extent. Returns 1, or 0 when vertices is null.
int writeSkyVertices(D3DLVERTEX* vertices, float halfExtent);

// Draws the cube around the current camera without depth test.
void drawSkybox(const RenderTarget& target, Scene* scene);
// Draws the cube on the far plane where nothing has been drawn yet (depth
// test on, no depth writes), leaving the states as drawSkybox does and the
// viewport's depth range whole again. 1 when it drew (the camera is then the
// sky's, without its position), 0 when it touched nothing.
int drawSkyboxBehind(const RenderTarget& target, Scene* scene);

// --- Screen overlay ------------------------------------------------------------------
// The timing of the logo pulse, as the playback timeline holds it.
struct OverlayPulse {
    std::int32_t fadeFrames;       // half-length of the pulse, frames
    std::uint32_t fadeStartTick;   // tick at which the pulse began
    std::uint32_t sceneStartTick;  // tick at which the current scene began
};

constexpr std::int32_t maxOverlayLevel = 255;

// The pulse level 0..maxOverlayLevel at tick now, or -1 when no pulse is
// running.
std::int32_t overlayLevel(std::uint32_t now, const OverlayPulse& pulse);

// Lays logo over the screen at the pulse's level now (the tick count). Call
// between BeginScene and EndScene with alpha blending on.
void drawOverlay(const RenderTarget& target, IDirectDrawSurface7* logo, const OverlayPulse& pulse);
// The same at the tick now.
void drawOverlayAt(const RenderTarget& target, IDirectDrawSurface7* logo, const OverlayPulse& pulse,
                   std::uint32_t now);
