// The sky: a cube of six pictures around the eye, drawn first without depth.
#include <bit>
#include <new>

#include "platform/device/d3dx.h"
#include "render/render.h"
#include "scene/scene.h"
#include "scene/show_timing.h"
#include "texture/texture.h"

namespace {

// Texel centres of the first and last texel of a 256-texel picture, so that
// bilinear filtering never reaches across a face's edge.
const float lowCoord = std::bit_cast<float>(0x3B000000u);   // 1/512
const float highCoord = std::bit_cast<float>(0x3F7F8000u);  // 511/512

constexpr D3DCOLOR opaqueWhite = 0xFFFFFFFFu;

}  // namespace

Skybox* loadSkybox(Scene* scene, int flag, const char* const names[skyboxFaceCount]) {
    Skybox* sky = new (std::nothrow) Skybox{};
    if (!sky) return nullptr;
    for (int k = 0; k < skyboxFaceCount; ++k)
        sky->faces[k] = (names && names[k]) ? loadTexture(names[k], flag) : nullptr;
    if (scene) scene->skybox = sky;
    return sky;
}

int writeSkyVertices(D3DLVERTEX* vertices, float a) {
    if (!vertices) return 0;
    // The reserved and specular words are left as they are: nothing reads them.
    for (int i = 0; i < skyVertexCount; ++i) {
        const SkyCorner& c = skyCubeCorners[i / 4][i % 4];
        vertices[i].x = c.x * a;
        vertices[i].y = c.y * a;
        vertices[i].z = c.z * a;
        vertices[i].color = opaqueWhite;
        vertices[i].tu = c.u ? highCoord : lowCoord;
        vertices[i].tv = c.v ? highCoord : lowCoord;
    }
    return 1;
}

namespace {

// behind: on the far plane, depth-tested, writing no depth.
int drawSky(const RenderTarget& target, Scene* scene, bool behind) {
    IDirect3DDevice7* device = target.device;
    IDirect3DVertexBuffer7* skyVertexBuffer = target.skyVertexBuffer;
    if (!scene || !scene->skybox || !device || !skyVertexBuffer) return 0;
    const SceneCamera* camera = currentSceneCamera(scene);
    if (!camera) return 0;

    void* locked = nullptr;
    if (FAILED(skyVertexBuffer->Lock(DDLOCK_DISCARDCONTENTS, &locked, nullptr)) || !locked)
        return 0;
    // The cube follows the clipping distances, so it is rewritten every frame.
    writeSkyVertices(static_cast<D3DLVERTEX*>(locked),
                     (camera->farDistance + camera->nearDistance) * 0.5f);
    skyVertexBuffer->Unlock();

    setupCamera(target, scene, 1);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    // Clipping and rasterising stay as they are; only the depth becomes the
    // far plane's, so the sky passes exactly where the depth buffer is clear.
    D3DVIEWPORT7 viewport{0, 0, DWORD(screenWidth), DWORD(screenHeight), 1.0f, 1.0f};
    if (behind) {
        device->SetViewport(&viewport);
        device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
    } else {
        device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
    }
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    for (int k = 0; k < skyboxFaceCount; ++k) {
        device->SetTexture(0, scene->skybox->faces[k]);
        device->DrawPrimitiveVB(D3DPT_TRIANGLESTRIP, skyVertexBuffer, DWORD(4 * k), 4, 0);
        device->SetTexture(0, nullptr);
    }
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    if (behind) {
        device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
        viewport.dvMinZ = 0.0f;
        device->SetViewport(&viewport);
    }
    return 1;
}

}  // namespace

void drawSkybox(const RenderTarget& target, Scene* scene) { drawSky(target, scene, false); }

int drawSkyboxBehind(const RenderTarget& target, Scene* scene) {
    return drawSky(target, scene, true);
}
