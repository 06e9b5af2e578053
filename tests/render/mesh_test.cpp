// Lights, materials, texture layouts and the state discipline of face groups.
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

// Runs the light, material and object drawing code against a recording device, then checks the
// logged calls and the state they leave behind. A typical test fills a FixtureScene, wires it,
// sets up the camera, clears the log and calls drawObject, so the log holds that draw alone. The
// light and material tests mostly call the fill functions directly and read the resulting structs.
// All of them share testTarget, which is opened before each test and closed after it. Textures
// made through the fixture belong to it and are released while the context is still open.
class MeshTest : public ::testing::Test {
  protected:
    // A failed ASSERT here makes gtest skip the test body, so no test runs without a device;
    // TearDown still runs.
    void SetUp() override { ASSERT_TRUE(openRenderContext(CONTEXT_RECORDING)); }
    void TearDown() override {
        for (IDirectDrawSurface7* t : made) t->Release();
        closeRenderContext();
    }
    // Returns null if creation fails, so callers assert on the result. Only non-null surfaces go
    // into the list, which lets TearDown release them without a check. Size and format are passed
    // by address because D3DX may change them to what the device supports.
    IDirectDrawSurface7* makeTexture() {
        DWORD w = 4, h = 4;
        D3DX_SURFACEFORMAT format = D3DX_SF_R8G8B8;
        IDirectDrawSurface7* t = nullptr;
        D3DXCreateTexture(testTarget.device, nullptr, &w, &h, &format, nullptr, &t, nullptr);
        if (t) made.push_back(t);
        return t;
    }
    // A camera looking at a box at the origin from (0, 10, 0).
    Scene* boxScene(FixtureScene& f, const Material& m) {
        f.cameras.push_back(makeCamera(placement(0, 10, 0)));
        f.materials.push_back(m);
        f.objectDescs.push_back({placement(0, 0, 0), 1, {}, {}});
        // The last argument picks the material: 0 is the one just pushed, while -1 elsewhere in
        // these tests means none.
        addBox(f.objectDescs.back(), 1.0f, 0);
        Scene* s = f.wire();
        setupCamera(testTarget, s, 0);
        // Has to come after setupCamera, or the camera's own calls would be counted with those of
        // the draw.
        clearCallLog(testTarget.device);
        return s;
    }
    std::vector<IDirectDrawSurface7*> made;
};

TEST_F(MeshTest, TextureLayoutFollowsThePresentSlots) {
    SceneTexture t{};
    struct Case {
        bool base, detail, reflection;
        // A detail map decides first: 4 without a base map, 5 with one, whatever the reflection
        // slot holds. Without detail the base map counts 2 and the reflection map 1, so both
        // together give 3.
        int layout;
    } cases[] = {{false, false, false, 0}, {false, false, true, 1}, {true, false, false, 2},
                 {true, false, true, 3},   {false, true, false, 4}, {false, true, true, 4},
                 {true, true, false, 5},   {true, true, true, 5}};
    for (const Case& c : cases) {
        Material m = makeMaterial();
        // Filled in every case, the one expecting layout 0 included, which shows that this slot
        // has no say in the result.
        m.textures[0] = &t;  // never used
        m.textures[1] = c.base ? &t : nullptr;
        m.textures[2] = c.detail ? &t : nullptr;
        m.textures[3] = c.reflection ? &t : nullptr;
        EXPECT_EQ(textureLayout(&m), c.layout) << c.base << c.detail << c.reflection;
    }
    EXPECT_EQ(textureLayout(nullptr), 0);
}

TEST_F(MeshTest, FaceGroupStatesAtTheDrawAndAfterIt) {
    struct Case {
        const char* name;
        float opacity;
        int blendMode, twoSided;
        // Pairs of render state number and value. An opacity below 1 gives four of them, and only
        // the third depends on the blend mode. The opaque row is empty: such a group must set
        // nothing between filling its vertices and drawing.
        std::vector<std::pair<int, unsigned>> setAtDraw;  // in this order, after the Unlock
        DWORD destBlendAfter;
    } cases[] = {
        {"opaque", 1.0f, 0, 0, {}, D3DBLEND_ZERO},
        {"additive", 0.6f, 1, 0, {{27, 1}, {14, 0}, {20, 2}, {19, 5}}, D3DBLEND_ONE},
        {"alpha", 0.6f, 2, 0, {{27, 1}, {14, 0}, {20, 6}, {19, 5}}, D3DBLEND_INVSRCALPHA},
        {"two-sided", 1.0f, 0, 1, {{22, 1}}, D3DBLEND_ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination blend outlives the draw, so each case needs a fresh context. In a shared
        // one the two-sided row would find D3DBLEND_INVSRCALPHA left by the alpha row instead of
        // D3DBLEND_ZERO.
        closeRenderContext();
        ASSERT_TRUE(openRenderContext(CONTEXT_RECORDING));
        FixtureScene f;
        Material m = makeMaterial(c.opacity);
        m.blendMode = c.blendMode;
        m.twoSided = c.twoSided;
        Scene* s = boxScene(f, m);
        // Translucent groups are drawn in pass 1 and opaque ones in pass 0; the wrong pass would
        // log no draw and fail the count below.
        drawObject(testTarget, s, 0, c.opacity < 1.0f ? 1 : 0);

        const std::vector<DeviceCall>& log = *callLog(testTarget.device);
        const std::vector<size_t> draws = callsNamed(log, "DrawIndexedPrimitiveVB");
        ASSERT_EQ(draws.size(), 1u);
        const std::vector<size_t> unlocks = callsNamed(log, "Unlock");
        ASSERT_FALSE(unlocks.empty());
        // Compares the whole list, so an extra state, a missing one or a changed order fails as
        // well as a wrong value.
        EXPECT_EQ(renderStatesSet(log, unlocks.back(), draws[0]), c.setAtDraw);
        // Two triangles for each of the box's six sides: 6 * 2 * 3 = 36.
        EXPECT_EQ(log[draws[0]].indices.size(), 36u);

        // Restored after the group.
        EXPECT_EQ(renderState(D3DRENDERSTATE_CULLMODE), D3DCULL_CCW);
        // Checked in the opaque case too: the next group relies on these values whether or not
        // this one changed them.
        EXPECT_EQ(renderState(D3DRENDERSTATE_ZWRITEENABLE), TRUE);
        EXPECT_EQ(renderState(D3DRENDERSTATE_ALPHABLENDENABLE), FALSE);
        EXPECT_EQ(stageState(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
        EXPECT_EQ(boundTexture(0), nullptr);
        // Left as set on purpose.
        EXPECT_EQ(renderState(D3DRENDERSTATE_DESTBLEND), c.destBlendAfter);
        if (c.opacity < 1.0f) {
            EXPECT_EQ(renderState(D3DRENDERSTATE_SRCBLEND), D3DBLEND_SRCALPHA);
            // The alpha of a translucent group is taken from the diffuse colour alone, not from a
            // texture.
            EXPECT_EQ(stageState(0, D3DTSS_ALPHAOP), D3DTOP_SELECTARG1);
            EXPECT_EQ(stageState(0, D3DTSS_ALPHAARG1), D3DTA_DIFFUSE);
        }
        D3DMATERIAL7 mat{};
        testTarget.device->GetMaterial(&mat);
        // Opacity reaches the device through the alpha of the diffuse and ambient colours; the
        // specular alpha stays 0.
        EXPECT_FLOAT_EQ(mat.dcvDiffuse.a, c.opacity);
        EXPECT_FLOAT_EQ(mat.dcvAmbient.a, c.opacity);
        EXPECT_FLOAT_EQ(mat.dcvSpecular.a, 0.0f);
    }
}

TEST_F(MeshTest, SecondStageMapsLeaveTextureFactorAndTextureSet) {
    IDirectDrawSurface7* base = makeTexture();
    IDirectDrawSurface7* detail = makeTexture();
    IDirectDrawSurface7* reflection = makeTexture();
    ASSERT_TRUE(base && detail && reflection);
    SceneTexture baseT{1, "b.jpg", base}, detailT{2, "d.jpg", detail},
        reflT{3, "r.jpg", reflection};
    struct Case {
        bool withBase, withDetail;
        float amount;
        // The amount times 255, truncated and repeated in all four bytes: 0.5 gives 127.5, so
        // 0x7F, and 1.0 gives 0xFF.
        DWORD factor;
        // The reflection map is present in every row, so the last one shows that a detail map
        // takes the second stage from it.
        IDirectDrawSurface7* stage1;
    } cases[] = {{false, false, 1.0f, 0xFFFFFFFFu, reflection},
                 {true, false, 0.5f, 0x7F7F7F7Fu, reflection},
                 {true, true, 0.5f, 0x7F7F7F7Fu, detail}};
    for (const Case& c : cases) {
        FixtureScene f;
        Material m = makeMaterial();
        m.textures[1] = c.withBase ? &baseT : nullptr;
        m.textures[2] = c.withDetail ? &detailT : nullptr;
        m.textures[3] = &reflT;
        // The amount of the map not in use gets a different value, so that a mix-up shows: 0.9
        // would give a factor of 0xE5 and 0.1 would give 0x19, neither of which is expected.
        m.reflectionAmount = c.withDetail ? 0.9f : c.amount;
        m.detailAmount = c.withDetail ? c.amount : 0.1f;
        Scene* s = boxScene(f, m);
        drawObject(testTarget, s, 0, 0);
        const std::vector<DeviceCall>& log = *callLog(testTarget.device);
        const std::vector<size_t> draws = callsNamed(log, "DrawIndexedPrimitiveVB");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(renderState(D3DRENDERSTATE_TEXTUREFACTOR), c.factor);
        // Stage 1 keeps its texture after the draw and is only switched off through its colour
        // operation, while stage 0 is unbound. Code that turns stage 1 on again must bind its own
        // map first.
        EXPECT_EQ(boundTexture(1), c.stage1);
        EXPECT_EQ(stageState(1, D3DTSS_TEXCOORDINDEX), 1u);
        EXPECT_EQ(stageState(1, D3DTSS_COLOROP), D3DTOP_DISABLE);
        EXPECT_EQ(boundTexture(0), nullptr);
        const size_t unlock = callsNamed(log, "Unlock").back();
        size_t textureSets = 0;
        // Stops at the draw, so the unbinding that follows is not counted. The last row has three
        // maps but expects two sets, since its reflection map is never bound.
        for (size_t i = unlock; i < draws[0]; ++i) textureSets += log[i].op == DeviceOp::SetTexture;
        EXPECT_EQ(textureSets, c.withBase ? 2u : 1u);

        const DeviceCall& draw = log[draws[0]];
        // The bytes are read as MeshVertex below, which only holds for this vertex format, so a
        // mismatch ends the test here.
        ASSERT_EQ(draw.fvf, 0x212u);
        const MeshVertex* v = reinterpret_cast<const MeshVertex*>(draw.vertices.data());
        const size_t count = draw.vertices.size() / sizeof(MeshVertex);
        ASSERT_EQ(count, 24u);
        for (size_t i = 0; i < count; ++i) {
            if (c.withDetail) {
                // The second coordinate set is the first one times 4 on both axes: 0.5 becomes 2.
                EXPECT_FLOAT_EQ(v[i].uv1[0], 4 * v[i].uv0[0]);
                EXPECT_FLOAT_EQ(v[i].uv1[1], 4 * v[i].uv0[1]);
            } else {  // reflection coordinates stay within 0..1
                EXPECT_GE(v[i].uv1[0], 0.0f);
                EXPECT_LE(v[i].uv1[0], 1.0f);
            }
        }
    }
}

TEST_F(MeshTest, PassesSplitAtFullOpacity) {
    struct Case {
        float opacity;
        size_t drawsInPass0, drawsInPass1;
    } cases[] = {{1.0f, 1, 0}, {0.99f, 0, 1}, {0.0f, 0, 1}};
    for (const Case& c : cases) {
        FixtureScene f;
        Scene* s = boxScene(f, makeMaterial(c.opacity));
        drawObject(testTarget, s, 0, 0);
        EXPECT_EQ(callsNamed(*callLog(testTarget.device), "DrawIndexedPrimitiveVB").size(),
                  c.drawsInPass0);
        // Without this the draw of pass 0 would be counted again, and the opaque case would find 1
        // where it expects 0.
        clearCallLog(testTarget.device);
        drawObject(testTarget, s, 0, 1);
        EXPECT_EQ(callsNamed(*callLog(testTarget.device), "DrawIndexedPrimitiveVB").size(),
                  c.drawsInPass1);
    }
}

TEST_F(MeshTest, ObjectsThatDrawNothingTouchNoState) {
    FixtureScene f;
    f.cameras.push_back(makeCamera(placement(0, 10, 0)));
    f.materials.push_back(makeMaterial());
    f.objectDescs.push_back({placement(0, 0, 0), 1, {}, {}});  // no vertices
    f.objectDescs.push_back({placement(0, 0, 0), 0, {}, {}});  // hidden
    addBox(f.objectDescs.back(), 1.0f, 0);
    f.objectDescs.push_back({placement(0, 0, 0), 1, {}, {}});  // no material
    addBox(f.objectDescs.back(), 1.0f, -1);
    // The camera stands at y = 10 and looks down at the origin, so a box at y = 50 is at its back.
    f.objectDescs.push_back({placement(0, 50, 0), 1, {}, {}});  // behind the camera
    addBox(f.objectDescs.back(), 1.0f, 0);
    Scene* s = f.wire();
    setupCamera(testTarget, s, 0);
    for (int i = 0; i < 3; ++i) {
        clearCallLog(testTarget.device);
        for (int pass = 0; pass < 2; ++pass) drawObject(testTarget, s, i, pass);
        const std::vector<DeviceCall>& log = *callLog(testTarget.device);
        // An object without vertices and a hidden one must log nothing at all. The one without a
        // material may log other calls, but neither a draw nor a SetMaterial.
        if (i < 2) {
            EXPECT_TRUE(log.empty()) << "object " << i;
        }
        EXPECT_TRUE(callsNamed(log, "DrawIndexedPrimitiveVB").empty()) << "object " << i;
        EXPECT_TRUE(callsNamed(log, "SetMaterial").empty()) << "object " << i;
    }
    clearCallLog(testTarget.device);
    drawObject(testTarget, s, 3, 0);
    const std::vector<DeviceCall>& log = *callLog(testTarget.device);
    EXPECT_TRUE(callsNamed(log, "DrawIndexedPrimitiveVB").empty());
    EXPECT_TRUE(callsNamed(log, "SetRenderState").empty());
    EXPECT_TRUE(callsNamed(log, "SetTexture").empty());
    // The faces are dropped before the draw, which leaves the group with no indices.
    EXPECT_EQ(s->objects[3].faceGroups[0].indexCount, 0);
}

// A group whose first face does not start at its lowest index still draws
// every face with its own vertices.
TEST_F(MeshTest, GroupBreakingTheFirstIndexRuleDrawsItsFaces) {
    FixtureScene f;
    f.cameras.push_back(makeCamera(placement(0, 10, 0)));
    f.materials.push_back(makeMaterial());
    ObjectDesc o{placement(0, 0, 0), 1, {}, {}};
    for (int i = 0; i < 6; ++i) {
        Vertex v{};
        // A grid of three columns and two rows: x is -1, 0 or 1 and z is -0.5 or 0.5. Vertex 4
        // lies at x = 0, z = 0.5. No two vertices share a position, so a position identifies its
        // vertex.
        v.position[0] = float(i % 3) - 1.0f;
        v.position[2] = float(i / 3) - 0.5f;
        v.normal[1] = 1;
        o.vertices.push_back(v);
    }
    // The first face starts at 3 although the group's lowest index is 0, so taking the first index
    // as the base of the vertex range would miss vertices 0 to 2.
    o.groups.push_back({0, {{{3, 4, 5}}, {{0, 1, 2}}, {{1, 4, 3}}}});
    f.objectDescs.push_back(o);
    Scene* s = f.wire();
    setupCamera(testTarget, s, 0);
    clearCallLog(testTarget.device);
    s->objects[0].faceGroups[0].material->twoSided = 1;
    drawObject(testTarget, s, 0, 0);
    const std::vector<DeviceCall>& log = *callLog(testTarget.device);
    const std::vector<size_t> draws = callsNamed(log, "DrawIndexedPrimitiveVB");
    ASSERT_EQ(draws.size(), 1u);
    const DeviceCall& draw = log[draws[0]];
    ASSERT_EQ(draw.indices.size(), 9u);
    const MeshVertex* v = reinterpret_cast<const MeshVertex*>(draw.vertices.data());
    const int order[9] = {3, 4, 5, 0, 1, 2, 1, 4, 3};
    for (int i = 0; i < 9; ++i) {
        // Goes through the recorded index, so the buffer may number its vertices differently from
        // the object as long as each corner reaches the right position.
        const MeshVertex& got = v[draw.indices[size_t(i)]];
        EXPECT_FLOAT_EQ(got.position[0], o.vertices[size_t(order[i])].position[0]) << i;
        EXPECT_FLOAT_EQ(got.position[2], o.vertices[size_t(order[i])].position[2]) << i;
    }
    EXPECT_EQ(draw.vertices.size() / sizeof(MeshVertex), 6u);  // each vertex once
}

TEST_F(MeshTest, LightsFollowTheirRecords) {
    FixtureScene f;
    Transform target = placement(3, 4, 5);
    SceneLight point{};
    point.transform = placement(3, 4, 5);
    point.target = &target;  // a target at its own position: no direction
    point.colour[0] = 1;
    point.colour[1] = 0.5f;
    point.colour[2] = 0.25f;
    point.multiplier = 2;
    // Copied before the changes below, so the spot light shares the point light's position, colour
    // and multiplier.
    SceneLight spot = point;
    spot.type = 1;
    spot.target = nullptr;
    spot.attenuate = 1;
    spot.range = 77;
    spot.hotspot = 30;
    spot.falloff = 60;
    SceneLight directional = point;
    directional.type = 2;
    target = placement(3, 4, 9);
    directional.target = nullptr;

    D3DLIGHT7 l;
    Transform self = point.transform;
    // With the target at the light's own position the difference is zero; the direction has to
    // stay (0, 0, 0) instead of being divided by a zero length.
    point.target = &self;
    fillDeviceLight(point, &l);
    EXPECT_EQ(l.dltType, D3DLIGHT_POINT);
    // Colour times multiplier, which may pass 1: 1 * 2 = 2 for red and 0.5 * 2 = 1 for green.
    // Specular gets the same product, while alpha stays 1.
    EXPECT_FLOAT_EQ(l.dcvDiffuse.r, 2);
    EXPECT_FLOAT_EQ(l.dcvDiffuse.g, 1);
    EXPECT_FLOAT_EQ(l.dcvSpecular.b, 0.5f);
    EXPECT_FLOAT_EQ(l.dcvDiffuse.a, 1);
    EXPECT_FLOAT_EQ(l.dcvAmbient.r, 0);
    EXPECT_FLOAT_EQ(l.dvDirection.x, 0);
    EXPECT_FLOAT_EQ(l.dvDirection.y, 0);
    EXPECT_FLOAT_EQ(l.dvDirection.z, 0);
    // Without the attenuate flag the range is huge and only the constant term is set, so the light
    // does not fade with distance.
    EXPECT_FLOAT_EQ(l.dvRange, 1.8446743e19f);
    EXPECT_FLOAT_EQ(l.dvAttenuation0, 1);
    EXPECT_FLOAT_EQ(l.dvAttenuation1, 0);

    // From (3, 4, 5) to (3, 4, 9) the difference is (0, 0, 4), which normalises to (0, 0, 1).
    point.target = &target;  // (3, 4, 9): straight up
    fillDeviceLight(point, &l);
    EXPECT_FLOAT_EQ(l.dvDirection.z, 1);

    fillDeviceLight(spot, &l);
    EXPECT_EQ(l.dltType, D3DLIGHT_SPOT);
    EXPECT_FLOAT_EQ(l.dvRange, 77);
    EXPECT_FLOAT_EQ(l.dvAttenuation0, 0);
    // Only the linear term is set, so Direct3D divides the light by 0.4 times the distance: at 5
    // units half of it is left.
    EXPECT_FLOAT_EQ(l.dvAttenuation1, 0.4f);
    EXPECT_FLOAT_EQ(l.dvAttenuation2, 0);
    // The record's angles are in degrees and go over as full cone angles, not halved: 30 becomes
    // 0.5236 radians and 60 becomes 1.0472.
    EXPECT_NEAR(l.dvTheta, 0.5235988f, 1e-6);
    EXPECT_NEAR(l.dvPhi, 1.0471976f, 1e-6);
    EXPECT_FLOAT_EQ(l.dvFalloff, 1);
    // No target: (0, -1, 0, 1) through the rotation, normalised over four.
    EXPECT_NEAR(l.dvDirection.y, -std::sqrt(0.5f), 1e-6);

    fillDeviceLight(directional, &l);
    EXPECT_EQ(l.dltType, D3DLIGHT_DIRECTIONAL);
}

// Every member of the device material, the ambient colour's channel order,
// and a light's direction from a turned rotation.
TEST_F(MeshTest, MaterialAmbientAndTurnedLightFillEveryMember) {
    Material m = makeMaterial(0.25f);
    const float diffuse[3] = {0.1f, 0.2f, 0.3f}, ambient[3] = {0.4f, 0.5f, 0.6f},
                specular[3] = {0.7f, 0.8f, 0.9f};
    for (int k = 0; k < 3; ++k) {
        m.diffuse[k] = diffuse[k];
        m.ambient[k] = ambient[k];
        m.specular[k] = specular[k];
    }
    m.selfIllumination = 0.375f;
    D3DMATERIAL7 mat;
    // Fills the struct with junk, so a member that is never written cannot pass for the zero
    // expected in dvPower or the specular alpha.
    std::memset(&mat, 0xAB, sizeof mat);
    fillDeviceMaterial(m, &mat);
    const D3DCOLORVALUE* got[4] = {&mat.dcvDiffuse, &mat.dcvAmbient, &mat.dcvSpecular,
                                   &mat.dcvEmissive};
    const float want[4][4] = {{0.1f, 0.2f, 0.3f, 0.25f},
                              {0.4f, 0.5f, 0.6f, 0.25f},
                              {0.7f, 0.8f, 0.9f, 0.0f},
                              {0.375f, 0.375f, 0.375f, 0.375f}};
    for (int i = 0; i < 4; ++i) {
        // Exact comparison is right here because the values are copied without arithmetic.
        EXPECT_EQ(got[i]->r, want[i][0]) << i;
        EXPECT_EQ(got[i]->g, want[i][1]) << i;
        EXPECT_EQ(got[i]->b, want[i][2]) << i;
        EXPECT_EQ(got[i]->a, want[i][3]) << i;
    }
    EXPECT_EQ(mat.dvPower, 0.0f);

    // Red in the third byte, blue in the lowest; each channel truncated.
    FixtureScene f;
    f.ambient[0] = 0.5f;   // 127.5 -> 0x7F
    f.ambient[1] = 0.1f;   // 25.5  -> 0x19
    f.ambient[2] = 0.02f;  // 5.1   -> 0x05
    setupLights(testTarget, f.wire());
    EXPECT_EQ(renderState(D3DRENDERSTATE_AMBIENT), 0xFF7F1905u);

    // 90 degrees about z turns the light's own -y axis onto +x; the
    // four-component normalisation leaves it scaled by 1/sqrt(2).
    const float half = std::sqrt(0.5f);
    SceneLight l{};
    // The rotation is a quaternion whose z and w are the sine and cosine of 45 degrees, half the
    // turn. The same number is also the length expected for the direction: (0, -1, 0, 1) turns
    // into (1, 0, 0, 1), then is divided by the square root of 2.
    l.transform = placement(1, 2, 3, 0, 0, half, half);
    l.multiplier = 1;
    D3DLIGHT7 light;
    fillDeviceLight(l, &light);
    EXPECT_NEAR(light.dvDirection.x, half, 1e-6);
    EXPECT_NEAR(light.dvDirection.y, 0, 1e-6);
    EXPECT_NEAR(light.dvDirection.z, 0, 1e-6);
    EXPECT_EQ(light.dvPosition.x, 1.0f);
    EXPECT_EQ(light.dvPosition.z, 3.0f);
}

TEST_F(MeshTest, LightSlotsCarryOverToASceneWithFewerLights) {
    FixtureScene a, b, none;
    for (int i = 0; i < 3; ++i) {
        SceneLight l{};
        // The x positions 1, 2 and 3 mark slots 0, 1 and 2, so a later read shows which light a
        // slot still holds.
        l.transform = placement(float(i + 1), 0, 0);
        l.multiplier = 1;
        a.lights.push_back(l);
    }
    SceneLight only{};
    only.transform = placement(-9, 0, 0);
    only.multiplier = 1;
    b.lights.push_back(only);
    setupLights(testTarget, a.wire());
    clearCallLog(testTarget.device);
    setupLights(testTarget, b.wire());

    D3DLIGHT7 l{};
    testTarget.device->GetLight(0, &l);
    EXPECT_FLOAT_EQ(l.dvPosition.x, -9);
    testTarget.device->GetLight(1, &l);
    // Slots 1 and 2 keep the first scene's lights, since the second scene writes only slot 0.
    EXPECT_FLOAT_EQ(l.dvPosition.x, 2);
    testTarget.device->GetLight(2, &l);
    EXPECT_FLOAT_EQ(l.dvPosition.x, 3);
    const std::vector<DeviceCall>& log = *callLog(testTarget.device);
    ASSERT_EQ(callsNamed(log, "LightEnable").size(), 1u);  // no slot is switched off
    EXPECT_EQ(callsNamed(log, "SetLight").size(), 1u);

    clearCallLog(testTarget.device);
    setupLights(testTarget, none.wire());
    // The reference still names the device's log, which was cleared and filled again. A scene
    // without lights sets the ambient colour and nothing else.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(renderStatesSet(log, 0, 1),
              (std::vector<std::pair<int, unsigned>>{{139, 0xFF0B0B0Bu}}));
    testTarget.device->GetLight(0, &l);
    EXPECT_FLOAT_EQ(l.dvPosition.x, -9);
}

}  // namespace
