// The order of one composed frame and the posing of nodes from their keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.h"

namespace {

// Composes whole frames against a context that records its device calls, then reads the call log
// and the posed nodes to check the result. Every fixture test opens its own context, wires a small
// scene and calls composeFrame, and positions in the log stand for order in time. A hook passed to
// composeFrame notes the log's length when it runs, which places it among the device calls. The
// last test opens a context by itself and checks the states and vertex buffers it starts with.
size_t hookCalledAt = 0;
int hookCalls = 0;
int hookGotTheTarget = 0;
int hookUser = 0;  // what the hook is handed with it
void* hookGotUser = nullptr;
// The hook makes no device calls of its own, so the log length it stores splits the log exactly:
// entry hookCalledAt - 1 is the last call before it, entry hookCalledAt the first one after.
void markingHook(const RenderTarget& target, void* user) {
    hookCalledAt = callLog(testTarget.device)->size();
    ++hookCalls;
    hookGotTheTarget = target.device == testTarget.device && target.context == testTarget.context;
    hookGotUser = user;
}
OverlayHook hook = nullptr;

// The globals above outlive a test, so SetUp clears the counters and sets the hook again, which
// one test replaces with null.
class ComposeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(openRenderContext(CONTEXT_RECORDING));
        hookCalls = 0;
        hookGotTheTarget = 0;
        hookGotUser = nullptr;
        hook = markingHook;
    }
    void TearDown() override {
        hook = nullptr;
        closeRenderContext();
    }
};

// The rotation is the identity quaternion with w last, so a key moves a node without turning it.
ControllerKey keyAt(float x, float y, float z) { return ControllerKey{{x, y, z}, {0, 0, 0, 1}}; }

// Object 0 is see-through (a box of half-size 0.5), object 1 opaque (1.0).
Scene* twoObjectScene(FixtureScene& f, Skybox* sky) {
    // The sky stays the caller's: the scene keeps only the pointer, so the Skybox must live as
    // long as the scene is drawn.
    f.cameras.push_back(makeCamera(placement(0, 10, 0)));
    SceneLight l{};
    l.transform = placement(0, 10, 0);
    l.multiplier = 1;
    f.lights.push_back(l);
    // Order matters here: the last argument of addBox picks a material by its place in this list,
    // so the 0.5 one goes to object 0 and the 1.0 one to object 1.
    f.materials.push_back(makeMaterial(0.5f));
    f.materials.push_back(makeMaterial(1.0f));
    f.objectDescs.push_back({placement(0, 0, 0), 1, {}, {}});
    addBox(f.objectDescs.back(), 0.5f, 0);
    f.objectDescs.push_back({placement(0, 0, 0), 1, {}, {}});
    addBox(f.objectDescs.back(), 1.0f, 1);
    Scene* s = f.wire();
    s->skybox = sky;
    return s;
}

TEST_F(ComposeTest, DrawsInItsFixedOrder) {
    Skybox sky{};
    FixtureScene f;
    Scene* s = twoObjectScene(f, &sky);
    setLiteralDrawOrder(1);
    composeFrame(testTarget, s, 1, hook, &hookUser);
    // The draw order is a global setting. It is put back before the first assertion, because a
    // failing ASSERT returns at once and would leave it set for the tests that follow.
    setLiteralDrawOrder(0);
    const std::vector<DeviceCall>& log = *callLog(testTarget.device);
    ASSERT_GE(log.size(), 4u);
    // This also relies on opening the context leaving nothing in the log: the frame's first call
    // has to be entry 0.
    EXPECT_EQ(log.front().op, DeviceOp::Clear);
    EXPECT_EQ(callArguments(log.front()).at(0), 2);
    EXPECT_EQ(log[1].op, DeviceOp::BeginScene);
    EXPECT_EQ(log.back().op, DeviceOp::EndScene);

    const std::vector<size_t> skyDraws = callsNamed(log, "DrawPrimitiveVB");
    const std::vector<size_t> lights = callsNamed(log, "SetLight");
    const std::vector<size_t> meshDraws = callsNamed(log, "DrawIndexedPrimitiveVB");
    ASSERT_EQ(skyDraws.size(), 6u);
    ASSERT_EQ(lights.size(), 1u);
    ASSERT_EQ(meshDraws.size(), 2u);
    // Comparing the last sky draw with the one light, and the light with the first mesh draw,
    // orders all three groups.
    EXPECT_LT(skyDraws.back(), lights[0]);
    EXPECT_LT(lights[0], meshDraws[0]);
    // The camera with its position is set again between the sky and the lights.
    size_t views = 0;
    // Transform state 2 is Direct3D's view matrix. Counting from the last sky draw leaves out
    // whatever view was set for the sky itself.
    for (size_t i = skyDraws.back(); i < lights[0]; ++i)
        if (log[i].op == DeviceOp::SetTransform && callArguments(log[i]).at(0) == 2) ++views;
    EXPECT_EQ(views, 1u);
    // Opaque object 1 first, then see-through object 0 (24 vertices each,
    // told apart by their size).
    auto firstX = [&](size_t call) {
        // The sign is dropped because the first vertex may lie on either side of the box; its
        // distance from the centre is the half-size, 1.0 or 0.5.
        return std::fabs(
            reinterpret_cast<const MeshVertex*>(log[call].vertices.data())->position[0]);
    };
    EXPECT_FLOAT_EQ(firstX(meshDraws[0]), 1.0f);
    EXPECT_FLOAT_EQ(firstX(meshDraws[1]), 0.5f);

    // Blending on around the hook, off after it.
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(hookGotTheTarget, 1);
    EXPECT_EQ(hookGotUser, &hookUser);
    ASSERT_GE(hookCalledAt, 1u);
    EXPECT_EQ(toText(log[hookCalledAt - 1]), "SetRenderState(ALPHABLENDENABLE, 1)");
    EXPECT_EQ(toText(log[hookCalledAt]), "SetRenderState(ALPHABLENDENABLE, 0)");
    // Only two calls may follow the hook: blending off, then the EndScene checked above as the
    // last entry.
    EXPECT_EQ(hookCalledAt + 2, log.size());
    EXPECT_GT(hookCalledAt, meshDraws.back());
    EXPECT_EQ(renderState(D3DRENDERSTATE_ALPHABLENDENABLE), FALSE);
}

// The default order: the sky after the opaque meshes, on the far plane with
// the depth test and no depth writes, then the camera with its position
// again, then the see-through meshes.
TEST_F(ComposeTest, DrawsTheSkyBehindTheOpaqueMeshes) {
    ASSERT_EQ(literalDrawOrder(), 0);
    Skybox sky{};
    FixtureScene f;
    Scene* s = twoObjectScene(f, &sky);
    composeFrame(testTarget, s, 1, hook);
    const std::vector<DeviceCall>& log = *callLog(testTarget.device);
    const std::vector<size_t> skyDraws = callsNamed(log, "DrawPrimitiveVB");
    const std::vector<size_t> meshDraws = callsNamed(log, "DrawIndexedPrimitiveVB");
    const std::vector<size_t> viewports = callsNamed(log, "SetViewport");
    ASSERT_EQ(skyDraws.size(), 6u);
    ASSERT_EQ(meshDraws.size(), 2u);
    ASSERT_EQ(viewports.size(), 2u);
    EXPECT_LT(meshDraws[0], skyDraws.front());
    EXPECT_LT(skyDraws.back(), meshDraws[1]);
    // The last two numbers are the depth range. With 1 to 1 every sky pixel lands on the far
    // plane, so it shows only where no opaque mesh wrote a nearer depth; 0 to 1 then restores the
    // full range for the see-through meshes.
    EXPECT_EQ(toText(log[viewports[0]]), "SetViewport(0, 0, 640, 480, 1, 1)");
    EXPECT_EQ(toText(log[viewports[1]]), "SetViewport(0, 0, 640, 480, 0, 1)");
    EXPECT_LT(viewports[0], skyDraws.front());
    EXPECT_GT(viewports[1], skyDraws.back());
    // Depth tested, not written, while the sky draws; both as before after it.
    std::vector<std::string> between;
    // Only the calls between the far-plane viewport and the first sky draw are searched, so depth
    // writes must be switched off inside that stretch.
    for (size_t i = viewports[0]; i < skyDraws.front(); ++i) between.push_back(toText(log[i]));
    EXPECT_NE(std::find(between.begin(), between.end(), "SetRenderState(ZWRITEENABLE, 0)"),
              between.end());
    EXPECT_EQ(std::find(between.begin(), between.end(), "SetRenderState(ZENABLE, 0)"),
              between.end());
    EXPECT_EQ(renderState(D3DRENDERSTATE_ZWRITEENABLE), TRUE);
    EXPECT_EQ(renderState(D3DRENDERSTATE_ZENABLE), TRUE);
    D3DVIEWPORT7 viewport{};
    testTarget.device->GetViewport(&viewport);
    EXPECT_EQ(viewport.dvMinZ, 0.0f);
    // The camera with its position is set again before the see-through mesh.
    size_t views = 0;
    for (size_t i = skyDraws.back(); i < meshDraws[1]; ++i)
        if (log[i].op == DeviceOp::SetTransform && callArguments(log[i]).at(0) == 2) ++views;
    EXPECT_EQ(views, 1u);
}

// With no objects and no lights the sky's six draws and the hook must still happen, so neither may
// depend on the scene having meshes.
TEST_F(ComposeTest, EmptySceneStillDrawsSkyAndOverlay) {
    Skybox sky{};
    FixtureScene f;
    f.cameras.push_back(makeCamera(placement(0, 0, 0)));
    Scene* s = f.wire();
    s->skybox = &sky;
    composeFrame(testTarget, s, 3, hook);
    const std::vector<DeviceCall>& log = *callLog(testTarget.device);
    EXPECT_EQ(callsNamed(log, "DrawPrimitiveVB").size(), 6u);
    EXPECT_EQ(hookCalls, 1);

    // Without a hook blending is still switched on and off.
    hook = nullptr;
    // The log keeps growing from frame to frame; emptying it makes the states read below belong to
    // the second frame alone.
    clearCallLog(testTarget.device);
    composeFrame(testTarget, s, 3, hook);
    const std::vector<std::pair<int, unsigned>> states = renderStatesSet(log, 0, log.size());
    ASSERT_GE(states.size(), 2u);
    // 27 is D3DRENDERSTATE_ALPHABLENDENABLE: the frame's last two state changes are blending on,
    // then off.
    EXPECT_EQ(states[states.size() - 2], (std::pair<int, unsigned>{27, 1}));
    EXPECT_EQ(states.back(), (std::pair<int, unsigned>{27, 0}));
}

TEST_F(ComposeTest, PosesNodesFromTheirKeys) {
    Skybox sky{};
    FixtureScene f;
    // The scene is wired twice: the controllers need the addresses of f.objects and f.cameras,
    // which the first wire() provides, and the second one takes the controllers in.
    Scene* s = twoObjectScene(f, &sky);
    std::vector<ControllerKey> keys;
    for (int i = 0; i < 10; ++i) keys.push_back(keyAt(0.1f * i, 0.2f * i, 0));
    f.controllerDescs.push_back({&f.objects[0].transform, keys});
    f.controllerDescs.push_back({nullptr, keys});  // target not found
    f.controllerDescs.push_back(
        {&f.objects[1].transform, {keyAt(1, 1, 1), keyAt(2, 2, 2), keyAt(3, 3, 3)}});  // short
    // A controller without keys must leave its node alone: the camera keeps the height of 10 it
    // was placed at, checked after each step.
    f.controllerDescs.push_back({&f.cameras[0].transform, {}});                        // no keys
    s = f.wire();
    s->skybox = &sky;

    struct Step {
        // Object 0 has ten keys, so frame 5 gives x = 0.5 and y = 1.0. Object 1 has only three, so
        // frames 5 and 9 hold its last key, 3, while frame 1 takes key 1, which is 2. Repeating
        // frame 5 shows that poses don't add up, and going from 9 to 1 that time may run
        // backwards.
        int frame;
        float x0, x1;
    } steps[] = {{5, 0.5f, 3}, {5, 0.5f, 3}, {9, 0.9f, 3}, {1, 0.1f, 2}};
    for (const Step& step : steps) {
        composeFrame(testTarget, s, step.frame, hook);
        EXPECT_FLOAT_EQ(s->objects[0].transform.position[0], step.x0) << step.frame;
        EXPECT_FLOAT_EQ(s->objects[0].transform.position[1], 2 * step.x0) << step.frame;
        EXPECT_FLOAT_EQ(s->objects[0].transform.rotation[3], 1) << step.frame;
        EXPECT_FLOAT_EQ(s->objects[1].transform.position[2], step.x1) << step.frame;
        EXPECT_FLOAT_EQ(s->cameras[0].transform.position[1], 10) << step.frame;
    }
    // The last world transform set (object 1, pass 1) is the posed one.
    D3DMATRIX world;
    testTarget.device->GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
    // _41 and _43 are the x and z of the translation. Object 0 would give 0.1 and 0 at frame 1, so
    // 2 and 2 can only come from object 1.
    EXPECT_FLOAT_EQ(world._41, 2.0f);
    EXPECT_FLOAT_EQ(world._43, 2.0f);
}

}  // namespace

namespace {

// What start-up's context gives every drawing step to rely on.
TEST(RenderTargetSetUp, StandingStatesAndBothVertexBuffers) {
    ASSERT_TRUE(openRenderContext(CONTEXT_RECORDING));
    EXPECT_EQ(renderState(D3DRENDERSTATE_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(renderState(D3DRENDERSTATE_DITHERENABLE), DWORD(TRUE));
    EXPECT_EQ(renderState(D3DRENDERSTATE_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(renderState(D3DRENDERSTATE_CLIPPING), DWORD(TRUE));
    EXPECT_EQ(renderState(D3DRENDERSTATE_LIGHTING), DWORD(TRUE));
    // Both texture stages are checked: linear filtering within a mip level, but the nearest level
    // is picked without blending between two.
    for (DWORD stage = 0; stage < 2; ++stage) {
        EXPECT_EQ(stageState(stage, D3DTSS_MAGFILTER), DWORD(D3DTFG_LINEAR)) << stage;
        EXPECT_EQ(stageState(stage, D3DTSS_MINFILTER), DWORD(D3DTFN_LINEAR)) << stage;
        EXPECT_EQ(stageState(stage, D3DTSS_MIPFILTER), DWORD(D3DTFP_POINT)) << stage;
    }
    struct Buffer {
        IDirect3DVertexBuffer7* buffer;
        // The size constants count vertices while Lock reports bytes, hence the multiplication by
        // each buffer's own vertex type.
        DWORD bytes;
    } buffers[] = {
        {testTarget.meshVertexBuffer, DWORD(meshVertexBufferSize * sizeof(MeshVertex))},
        {testTarget.skyVertexBuffer, DWORD(skyVertexBufferSize * sizeof(D3DLVERTEX))},
    };
    for (const Buffer& b : buffers) {
        ASSERT_NE(b.buffer, nullptr);
        void* data = nullptr;
        DWORD size = 0;
        // Lock returns an HRESULT, where negative values are failures. The old contents are given
        // up, which is fine as only the pointer and size are looked at.
        ASSERT_GE(b.buffer->Lock(DDLOCK_DISCARDCONTENTS, &data, &size), 0);
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(size, b.bytes);
        b.buffer->Unlock();
    }
    closeRenderContext();
}

}  // namespace
