// Lights, materials and the two passes of mesh drawing.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/device/d3dx.h"
#include "render/render.h"
#include "render/cull.h"
#include "scene/scene.h"

namespace {

constexpr float degreesToRadians = 0.017453292f;

// An attenuated light fades as 1 / (0.4 distance).
constexpr float attenuatedLinearFactor = 0.4f;
constexpr std::uint32_t opaqueBlack = 0xFF000000u;

// Truncation toward zero that stays defined for values no int32 holds
// (NaN gives 0); in range it is the plain conversion.
std::int32_t truncateToInt(float value) {
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    // NaN is the one value that differs from itself; it must go first, because it fails both range
    // tests below and would reach the cast.
    if (!(value == value)) return 0;
    // As a float, the highest int32 rounds up to 2147483648, so the test has to be >=. The next
    // float below is 2147483520, which converts normally.
    if (value >= static_cast<float>(highest)) return highest;
    if (value <= static_cast<float>(lowest)) return lowest;
    return static_cast<std::int32_t>(value);
}

// Null for an empty slot as well as for a texture whose handle is null.
IDirectDrawSurface7* slotHandle(const Material& m, int slot) {
    return m.textures[slot] ? m.textures[slot]->handle : nullptr;
}

}  // namespace

// This one value decides both which second coordinates culling writes and how stage 1 is set up,
// so the two agree. A detail map wins over a reflection map: with base, detail and reflection all
// present the result is layoutBaseDetail and the reflection map is not drawn.
std::int32_t textureLayout(const Material* material) {
    if (!material) return layoutUntextured;
    const bool base = material->textures[baseMapSlot] != nullptr;
    const bool detail = material->textures[detailMapSlot] != nullptr;
    const bool reflection = material->textures[reflectionMapSlot] != nullptr;
    if (detail) return base ? layoutBaseDetail : layoutDetail;
    if (reflection) return base ? layoutBaseReflection : layoutReflection;
    return base ? layoutBase : layoutUntextured;
}

void fillDeviceMaterial(const Material& m, D3DMATERIAL7* out) {
    std::memset(out, 0, sizeof(*out));
    // The opacity rides in the diffuse alpha, from where drawObject's stage 0 setup takes it for
    // see-through groups.
    out->dcvDiffuse = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.opacity};
    out->dcvAmbient = {m.ambient[0], m.ambient[1], m.ambient[2], m.opacity};
    out->dcvSpecular = {m.specular[0], m.specular[1], m.specular[2], 0.0f};
    // A single number fills all channels, so self-illumination adds a grey glow that needs no
    // light.
    out->dcvEmissive = {m.selfIllumination, m.selfIllumination, m.selfIllumination,
                        m.selfIllumination};
    out->dvPower = 0.0f;
}

// Translates one scene light afresh from its current transform and target, so poses must be in
// place before the call.
void fillDeviceLight(const SceneLight& l, D3DLIGHT7* out) {
    std::memset(out, 0, sizeof(*out));
    switch (l.type) {
        case sceneLightSpot: out->dltType = D3DLIGHT_SPOT; break;
        case sceneLightDirectional: out->dltType = D3DLIGHT_DIRECTIONAL; break;
        default: out->dltType = D3DLIGHT_POINT; break;  // point, and any unknown type
    }
    // The multiplier is folded into the colour and not clamped: 0.8 with a multiplier of 2 gives
    // 1.6.
    const D3DCOLORVALUE colour = {l.colour[0] * l.multiplier, l.colour[1] * l.multiplier,
                                  l.colour[2] * l.multiplier, 1.0f};
    out->dcvDiffuse = colour;
    out->dcvSpecular = colour;
    // Lights add no ambient of their own; setupLights sets the scene's ambient once for the whole
    // device.
    out->dcvAmbient = {0.0f, 0.0f, 0.0f, 0.0f};
    out->dvPosition = {l.transform.position[0], l.transform.position[1], l.transform.position[2]};

    // With a target the light aims at its position and its own rotation is ignored.
    if (l.target) {
        const D3DXVECTOR3 toTarget = {l.target->position[0] - l.transform.position[0],
                                      l.target->position[1] - l.transform.position[1],
                                      l.target->position[2] - l.transform.position[2]};
        D3DXVECTOR3 direction;
        D3DXVec3Normalize(&direction, &toTarget);
        out->dvDirection = {direction.x, direction.y, direction.z};
    } else {
        const D3DXQUATERNION q = {l.transform.rotation[0], l.transform.rotation[1],
                                  l.transform.rotation[2], l.transform.rotation[3]};
        D3DXMATRIX rotation;
        D3DXMatrixRotationQuaternion(&rotation, &q);
        // Without a target the light shines along its local -y axis, turned by its rotation.
        const D3DXVECTOR4 down = {0.0f, -1.0f, 0.0f, 1.0f};
        D3DXVECTOR4 turned;
        D3DXVec4Transform(&turned, &down, &rotation);
        D3DXVECTOR4 direction;
        D3DXVec4Normalize(&direction, &turned);
        out->dvDirection = {direction.x, direction.y, direction.z};
    }

    if (l.attenuate) {
        out->dvRange = l.range;
        out->dvAttenuation0 = 0.0f;
        // Only the linear term is set, so brightness is 1 / (0.4 d): 1 at distance 2.5, 0.5 at
        // distance 5, and above 1 closer in. Beyond the range the light has no effect.
        out->dvAttenuation1 = attenuatedLinearFactor;
        out->dvAttenuation2 = 0.0f;
    } else {
        out->dvRange = D3DLIGHT_RANGE_MAX;
        // A constant factor of 1 and the largest range keep the brightness the same at any
        // distance.
        out->dvAttenuation0 = 1.0f;
        out->dvAttenuation1 = 0.0f;
        out->dvAttenuation2 = 0.0f;
    }
    out->dvFalloff = 1.0f;
    // Both are whole cone angles in radians, theta for the fully lit inner cone and phi for the
    // outer edge.
    out->dvTheta = l.hotspot * degreesToRadians;
    out->dvPhi = l.falloff * degreesToRadians;
}

// Light i of the scene goes to device slot i. composeFrame calls this after posing, so moving
// lights are sent again each frame.
void setupLights(const RenderTarget& target, Scene* scene) {
    IDirect3DDevice7* device = target.device;
    if (!scene || !device) return;
    // Slots above lightCount are left alone: an earlier scene's lights stay
    // enabled and keep lighting this one.
    if (scene->lights) {
        for (std::int32_t i = 0; i < scene->lightCount; ++i) {
            D3DLIGHT7 light;
            fillDeviceLight(scene->lights[i], &light);
            device->SetLight(DWORD(i), &light);
            device->LightEnable(DWORD(i), TRUE);
        }
    }
    // Truncates and does not round: 0.5 * 255 = 127.5 becomes 127.
    const std::uint32_t r = std::uint32_t(truncateToInt(scene->ambient[0] * 255.0f));
    const std::uint32_t g = std::uint32_t(truncateToInt(scene->ambient[1] * 255.0f));
    const std::uint32_t b = std::uint32_t(truncateToInt(scene->ambient[2] * 255.0f));
    // The channels are added into place, so each must lie in 0 to 1 to stay within its byte.
    // Ambient (1, 0.5, 0) gives 0xFFFF7F00.
    device->SetRenderState(D3DRENDERSTATE_AMBIENT, opaqueBlack + r * 65536u + g * 256u + b);
}

// Draws one object's groups for one pass: 0 takes the opaque ones, 1 the see-through ones. A frame
// runs pass 0 over all objects before pass 1, so that blending finds the opaque picture already
// there. setupCamera must have run, as the view is read back from the device.
void drawObject(const RenderTarget& target, Scene* scene, std::int32_t objectIndex,
                std::int32_t pass) {
    if (!scene || !scene->objects || objectIndex < 0 || objectIndex >= scene->objectCount) return;
    IDirect3DDevice7* device = target.device;
    IDirect3DVertexBuffer7* meshVertexBuffer = target.meshVertexBuffer;
    if (!device || !meshVertexBuffer) return;
    SceneObject& o = scene->objects[objectIndex];
    if (o.vertexCount == 0 || !o.visible) return;
    // More vertices than the buffer and the remap table hold cannot be drawn.
    if (o.vertexCount < 0 || o.vertexCount > maxObjectVertices || !o.vertices) return;
    if (!o.faceGroups || o.faceGroupCount <= 0) return;
    // Without a camera there is no view volume to cull against.
    if (!currentSceneCamera(scene)) return;

    D3DXMATRIX world;
    nodeWorldMatrix(&world, &o.transform);
    device->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
    D3DXMATRIX view;
    device->GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    // Culling needs this product to turn normals into view space for reflection coordinates.
    D3DXMATRIX worldView;
    D3DXMatrixMultiply(&worldView, &world, &view);

    // Each group reuses the same buffer from slot 0, so it is culled, filled and drawn before the
    // next one starts.
    for (std::int32_t gi = 0; gi < o.faceGroupCount; ++gi) {
        FaceGroup& g = o.faceGroups[gi];
        const Material* m = g.material;
        if (!m) continue;
        // An opacity of exactly 1 counts as opaque; 0.99 already goes to the second pass.
        const bool opaque = m->opacity >= 1.0f;
        const bool seeThrough = m->opacity < 1.0f;
        if (!((pass == 0 && opaque) || (pass == 1 && seeThrough))) continue;

        // A group whose first face does not start at its lowest index
        // culls with base 0, which keeps every remap slot in range.
        g.remapBase = faceGroupRemapBase(g);
        const std::int32_t layout = textureLayout(m);
        buildCullPlanes(target, &o.transform, scene);
        // The remap slots refer to the buffer contents about to be discarded. Left over from the
        // previous group, they would make faces index vertices that were not written this time.
        // The earlier check against maxObjectVertices keeps the fill inside the table.
        emittedVertexCount = 0;
        std::fill_n(vertexRemap, o.vertexCount, vertexNotWritten);

        void* locked = nullptr;
        if (FAILED(meshVertexBuffer->Lock(DDLOCK_DISCARDCONTENTS, &locked, nullptr)) || !locked)
            continue;
        // Vertices land in order of first use, each once, and g.indices receives their slots; both
        // counts are valid only until the next group is culled.
        cullFaceGroup(&g, o.vertices, layout, static_cast<MeshVertex*>(locked), &worldView.m[0][0]);
        meshVertexBuffer->Unlock();
        // Leaving here is free of clean-up, because the group has not yet changed any texture or
        // render state.
        if (g.indexCount <= 0) continue;

        // A group without a base map relies on stage 0 holding no texture, which is why it is
        // cleared after each draw.
        if (layoutHasBase(layout)) device->SetTexture(0, slotHandle(*m, baseMapSlot));
        if (layoutHasStage1(layout)) {
            const bool detail = layoutHasDetail(layout);
            const float amount = detail ? m->detailAmount : m->reflectionAmount;
            device->SetTexture(1, slotHandle(*m, detail ? detailMapSlot : reflectionMapSlot));
            // Blends the second map in by the texture factor's alpha, which carries the material's
            // amount.
            device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
            // Selects the second coordinate pair, which culling wrote for exactly these layouts.
            device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
            // Amounts from 0 to 1 give 0 to 255. The mask keeps the low byte only, so 1.5 gives
            // 382 and wraps to 126.
            const std::uint32_t f = std::uint32_t(truncateToInt(amount * 255.0f)) & 0xFFu;
            device->SetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, greyColour(f));
        }

        D3DMATERIAL7 material;
        fillDeviceMaterial(*m, &material);

        if (seeThrough) {
            device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
            // See-through faces leave depth untouched, so they do not hide others drawn after
            // them.
            device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, FALSE);
            // Alpha from the lit vertex colour, that is the material's opacity.
            device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
            device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
            // Additive keeps the whole background and adds the source times its opacity. Otherwise
            // the background is scaled down: at opacity 0.25, a quarter of the source plus three
            // quarters of what was there.
            device->SetRenderState(D3DRENDERSTATE_DESTBLEND, m->blendMode == materialBlendAdditive
                                                                 ? D3DBLEND_ONE
                                                                 : D3DBLEND_INVSRCALPHA);
            device->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
        }
        if (m->twoSided) device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);

        device->SetMaterial(&material);
        // The slots count from the start of the buffer, so the base is 0 and only the vertices
        // emitted for this group are processed.
        device->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, meshVertexBuffer, 0,
                                       DWORD(emittedVertexCount), g.indices, DWORD(g.indexCount),
                                       0);

        // Stage 1's texture, the texture factor, the blend factors and stage
        // 0's alpha state stay as set; the overlay draws with that alpha.
        device->SetTexture(0, nullptr);
        // Later opaque groups set neither state themselves, so blending must be off and depth
        // writing on again before the next one.
        if (seeThrough) {
            device->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
            device->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
        }
        if (m->twoSided) device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
        // Done for every group, so that one without a second map draws with stage 0 alone.
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
}
