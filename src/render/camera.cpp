// View, projection, node placement and the culling planes.
#include <bit>

#include "platform/device/d3dx.h"
#include "render/render.h"
#include "render/cull.h"
#include "scene/scene.h"

namespace {

// The single-precision constants the view volume is built from.
constexpr float oneOver360 = 0.0027777778f;
constexpr float twoPi = 6.2831855f;
constexpr float degreesToRadians = 0.017453292f;
constexpr float halfPi = 1.5707964f;
// Widens the culling half-angle sideways to match the projection's 5/6 horizontal factor (1 /
// (5/6) = 1.2).
constexpr float sideWidening = 1.2f;
// The horizontal factor of the projection: a rounded 5/6, not 480/640.
const float projectionXFactor = std::bit_cast<float>(0x3F555555u);

// In-place inverse that keeps the matrix as it was when it is singular.
void invertInPlace(D3DXMATRIX* m) {
    D3DXMATRIX source = *m;
    D3DXMatrixInverse(m, nullptr, &source);
}

}  // namespace

// Points into the scene's own array, so it lasts only as long as that. Null covers a missing
// scene, no cameras and an index out of range; the callers here then do nothing.
const SceneCamera* currentSceneCamera(const Scene* scene) {
    if (!scene || !scene->cameras) return nullptr;
    if (scene->currentCamera < 0 || scene->currentCamera >= scene->cameraCount) return nullptr;
    return &scene->cameras[scene->currentCamera];
}

// The matrices work on row vectors, so a column of the view matrix holds one view axis in world
// terms.
void getMatrixColumn(int i, const D3DMATRIX* matrix, float* out) {
    for (int r = 0; r < 4; ++r) out[r] = matrix->m[r][i];
}

void setMatrixColumn(int i, D3DMATRIX* matrix, const float* in) {
    for (int r = 0; r < 4; ++r) matrix->m[r][i] = in[r];
}

// Rotation comes first and translation second: with row vectors the node turns about its own
// origin and is then moved. In the other order its position would swing round the world origin.
D3DMATRIX* nodeWorldMatrix(D3DMATRIX* out, const Transform* transform) {
    const D3DXQUATERNION q = {transform->rotation[0], transform->rotation[1],
                              transform->rotation[2], transform->rotation[3]};
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &q);
    D3DXMATRIX translation;
    D3DXMatrixTranslation(&translation, transform->position[0], transform->position[1],
                          transform->position[2]);
    D3DXMatrixMultiply(out, &rotation, &translation);
    return out;
}

// Sets the device's view and projection; without a camera or device both stay as they were. With
// dropTranslation the eye sits at the origin and only the camera's rotation counts.
void setupCamera(const RenderTarget& target, Scene* scene, int dropTranslation) {
    const SceneCamera* camera = currentSceneCamera(scene);
    IDirect3DDevice7* device = target.device;
    if (!camera || !device) return;

    float p[3] = {0.0f, 0.0f, 0.0f};
    if (!dropTranslation)
        for (int k = 0; k < 3; ++k) p[k] = camera->transform.position[k];

    const D3DXQUATERNION q = {camera->transform.rotation[0], camera->transform.rotation[1],
                              camera->transform.rotation[2], camera->transform.rotation[3]};
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &q);
    D3DXMATRIX view;
    // For a pure rotation the transpose is the inverse, which takes world directions into the
    // camera's axes. This holds only for a unit quaternion.
    D3DXMatrixTranspose(&view, &rotation);

    // The scenes are z-up; the view wants y up, so y and z trade places.
    float columnY[4];
    float columnZ[4];
    // Both columns are read before either is written, or the second copy would pick up the first
    // one's result.
    getMatrixColumn(1, &view, columnY);
    getMatrixColumn(2, &view, columnZ);
    setMatrixColumn(1, &view, columnZ);
    setMatrixColumn(2, &view, columnY);
    // Uses the swapped columns, so it must follow the swap. It sends the camera's position to the
    // view origin: an unrotated camera at (0, 0, 5) gets the row (0, -5, 0), as world z is now
    // view y.
    for (int j = 0; j < 3; ++j)
        view.m[3][j] = -(p[0] * view.m[0][j] + p[1] * view.m[1][j] + p[2] * view.m[2][j]);
    device->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);

    // The far distance goes in negated: depth then never reaches 1, so
    // nothing is clipped at the far end (the far culling plane limits it).
    const float fov = camera->fieldOfView * oneOver360 * twoPi;
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFov(&projection, fov, projectionXFactor, camera->nearDistance,
                             -camera->farDistance);
    device->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
}

// Fills the shared cullPlanes for one object. The view is read back from the device, so
// setupCamera must have run first for the same scene. Working in the object's local space lets its
// octree boxes be tested without transforming them.
void buildCullPlanes(const RenderTarget& target, const Transform* objectTransform, Scene* scene) {
    const SceneCamera* camera = currentSceneCamera(scene);
    IDirect3DDevice7* device = target.device;
    if (!camera || !device || !objectTransform) return;

    D3DXMATRIX viewInverse;
    device->GetTransform(D3DTRANSFORMSTATE_VIEW, &viewInverse);
    invertInPlace(&viewInverse);
    D3DXMATRIX worldInverse;
    nodeWorldMatrix(&worldInverse, objectTransform);
    invertInPlace(&worldInverse);

    // Half the field of view, in radians. For 60 degrees h is 30 degrees and k, used for the left
    // and right planes, is 36.
    const float h = camera->fieldOfView * degreesToRadians * 0.5f;
    const float k = sideWidening * h;
    const D3DXPLANE facing = {0.0f, 0.0f, 1.0f, 0.0f};

    D3DXPLANE planes[cullPlaneCount];
    D3DXMATRIX rotation;
    // View space looks down -z and a negative plane value is inside. With h at 30 degrees the
    // lower plane's normal becomes (0, -0.866, 0.5), so the point (0, 0, -1) straight ahead gives
    // -0.5 and is inside.
    D3DXMatrixRotationX(&rotation, halfPi - h);
    D3DXPlaneTransform(&planes[lowerPlane], &facing, &rotation);
    D3DXMatrixRotationX(&rotation, h - halfPi);
    D3DXPlaneTransform(&planes[upperPlane], &facing, &rotation);
    D3DXMatrixRotationY(&rotation, halfPi - k);
    D3DXPlaneTransform(&planes[rightPlane], &facing, &rotation);
    D3DXMatrixRotationY(&rotation, k - halfPi);
    D3DXPlaneTransform(&planes[leftPlane], &facing, &rotation);
    // The near normal points back at the viewer and the far normal away from it, so the space
    // between is negative for both. With distances 1 and 100, z = -5 gives -4 and -95.
    const D3DXVECTOR3 nearPoint = {0.0f, 0.0f, -camera->nearDistance};
    const D3DXVECTOR3 nearNormal = {0.0f, 0.0f, 1.0f};
    D3DXPlaneFromPointNormal(&planes[nearPlane], &nearPoint, &nearNormal);
    const D3DXVECTOR3 farPoint = {0.0f, 0.0f, -camera->farDistance};
    const D3DXVECTOR3 farNormal = {0.0f, 0.0f, -1.0f};
    D3DXPlaneFromPointNormal(&planes[farPlane], &farPoint, &farNormal);

    for (int i = 0; i < cullPlaneCount; ++i) {
        D3DXPLANE world;
        // Two steps: the inverse view takes the plane from view to world space, the inverse world
        // matrix from there to the object's space.
        D3DXPlaneTransform(&world, &planes[i], &viewInverse);
        D3DXPLANE local;
        D3DXPlaneTransform(&local, &world, &worldInverse);
        cullPlanes[i] = {local.a, local.b, local.c, local.d};
    }
}
