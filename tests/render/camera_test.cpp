// View, projection and culling planes.
#include <gtest/gtest.h>

#include "fixture.h"

namespace {

// Checks the matrices made by setupCamera and nodeWorldMatrix and the planes that buildCullPlanes
// leaves in cullPlanes. The camera tests wire a small scene, call setupCamera on the recording
// device and read the matrices back from that device. Expected numbers assume row vectors: a point
// is multiplied from the left, and a translation sits in the fourth row. The plane test starts
// from planes placed relative to the camera, moves them to world space and then to an object's
// space, with the inside of a plane at negative values.
class CameraTest : public ::testing::Test {
  protected:
    // When this assertion fails, the test body is skipped but TearDown still runs, so
    // closeRenderContext must cope with a context that is only partly built.
    void SetUp() override { ASSERT_TRUE(openRenderContext(CONTEXT_RECORDING)); }
    void TearDown() override { closeRenderContext(); }
    D3DMATRIX transform(D3DTRANSFORMSTATETYPE type) {
        D3DMATRIX m{};
        testTarget.device->GetTransform(type, &m);
        return m;
    }
};

void expectRows(const D3DMATRIX& m, const float (&rows)[4][4], float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], rows[r][c], tolerance) << "element (" << r << ", " << c << ")";
}

TEST_F(CameraTest, IdentityRotationSwapsYAndZAndMovesByThePosition) {
    FixtureScene f;
    f.cameras.push_back(makeCamera(placement(1, 2, 3)));
    Scene* s = f.wire();
    setupCamera(testTarget, s, 0);
    // A world point (x, y, z) becomes (x - 1, z - 3, y - 2), so the camera's own position (1, 2,
    // 3) lands on the origin. The numbers are whole, which is why the tolerance can be zero.
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {-1, -3, -2, 1}};
    expectRows(transform(D3DTRANSFORMSTATE_VIEW), expected, 0.0f);

    // The view is set before the projection.
    const std::vector<DeviceCall>& log = *callLog(testTarget.device);
    std::vector<size_t> sets = callsNamed(log, "SetTransform");
    ASSERT_EQ(sets.size(), 2u);
    // 2 and 3 are the numeric values of D3DTRANSFORMSTATE_VIEW and D3DTRANSFORMSTATE_PROJECTION.
    EXPECT_EQ(callArguments(log[sets[0]]).at(0), 2);
    EXPECT_EQ(callArguments(log[sets[1]]).at(0), 3);
}

TEST_F(CameraTest, DroppedTranslationLeavesOnlyTheRotation) {
    FixtureScene f;
    // 90 degrees about z: the camera's own -y axis points along +x.
    const float half = std::sqrt(0.5f);
    f.cameras.push_back(makeCamera(placement(40, -7, 12, 0, 0, half, half)));
    Scene* s = f.wire();
    // The last argument 1 drops the camera's position and 0 keeps it. The position is far from the
    // origin, so any of it left in the matrix would show in the fourth row.
    setupCamera(testTarget, s, 1);
    D3DMATRIX view = transform(D3DTRANSFORMSTATE_VIEW);
    EXPECT_FLOAT_EQ(view._41, 0.0f);
    EXPECT_FLOAT_EQ(view._42, 0.0f);
    EXPECT_FLOAT_EQ(view._43, 0.0f);
    EXPECT_FLOAT_EQ(view._44, 1.0f);

    // With the position, a point 5 units along +x from the camera lies 5
    // units straight ahead (view z = -5), and its own +z is up on the screen.
    setupCamera(testTarget, s, 0);
    view = transform(D3DTRANSFORMSTATE_VIEW);
    D3DXVECTOR3 ahead = {45, -7, 12}, out;
    D3DXVec3TransformCoord(&out, &ahead, &view);
    EXPECT_NEAR(out.x, 0, 1e-5);
    EXPECT_NEAR(out.y, 0, 1e-5);
    EXPECT_NEAR(out.z, -5, 1e-5);
    D3DXVECTOR3 above = {40, -7, 14};
    D3DXVec3TransformCoord(&out, &above, &view);
    EXPECT_NEAR(out.y, 2, 1e-5);
}

TEST_F(CameraTest, ProjectionUsesTheFixedConstantsAndTheNegatedFarDistance) {
    struct Case {
        // m11 is the cotangent of half the field of view, and m00 is m11 divided by 1.2: 2.4142134
        // / 1.2 = 2.0118444. The 640 by 480 screen's own ratio of 1.333 plays no part.
        float fov, nearD, farD, m00, m11;
    } cases[] = {{45.0f, 0.05f, 1000.0f, 2.0118444f, 2.4142134f},
                 {54.43222f, 0.05f, 1000.0f, 1.6203701f, 1.9444442f}};
    for (const Case& c : cases) {
        FixtureScene f;
        f.cameras.push_back(makeCamera(placement(0, 0, 0), c.fov, c.nearD, c.farD));
        setupCamera(testTarget, f.wire(), 0);
        const D3DMATRIX p = transform(D3DTRANSFORMSTATE_PROJECTION);
        // The usual right-handed term is far / (near - far). With far negated it becomes -far /
        // (near + far), here -1000 / 1000.05 = -0.99995.
        const float q = -c.farD / (c.nearD + c.farD);
        const float expected[4][4] = {
            {c.m00, 0, 0, 0}, {0, c.m11, 0, 0}, {0, 0, q, -1}, {0, 0, c.nearD * q, 0}};
        expectRows(p, expected, 2e-6f);
    }
    FixtureScene f;
    f.cameras.push_back(makeCamera(placement(0, 0, 0)));
    setupCamera(testTarget, f.wire(), 0);
    const D3DMATRIX p = transform(D3DTRANSFORMSTATE_PROJECTION);
    EXPECT_NEAR(p._33, -0.99995f, 1e-6);
    EXPECT_NEAR(p._43, -0.0499975f, 1e-7);
    // A point on the axis at the far distance is not clipped: depth 0.9999.
    const D3DXVECTOR4 farPoint = {0, 0, -1000, 1};
    D3DXVECTOR4 clip;
    D3DXVec4Transform(&clip, &farPoint, &p);
    // Clip z is 999.95 - 0.05 = 999.9 and clip w is 1000. Without the negated far distance the
    // quotient would be exactly 1 here.
    EXPECT_NEAR(clip.z / clip.w, 0.9999f, 1e-5);
}

TEST_F(CameraTest, WorldMatrixRotatesThenMoves) {
    const float half = std::sqrt(0.5f);
    const Transform t = placement(1, 2, 3, 0, 0, half, half);
    D3DMATRIX w;
    nodeWorldMatrix(&w, &t);
    D3DXVECTOR3 x = {1, 0, 0}, out;
    // The turn takes (1, 0, 0) to (0, 1, 0), and the move then gives (1, 3, 3). Moving first would
    // give (2, 2, 3) and, after the turn, (-2, 2, 3).
    D3DXVec3TransformCoord(&out, &x, &w);
    EXPECT_NEAR(out.x, 1, 1e-6);
    EXPECT_NEAR(out.y, 3, 1e-6);
    EXPECT_NEAR(out.z, 3, 1e-6);

    float column[4];
    // Columns count from 0, so column 3 is the fourth one, which holds 0, 0, 0, 1 in a matrix that
    // only turns and moves.
    getMatrixColumn(3, &w, column);
    EXPECT_FLOAT_EQ(column[0], 0);
    EXPECT_FLOAT_EQ(column[3], 1);
    const float in[4] = {9, 8, 7, 6};
    setMatrixColumn(1, &w, in);
    EXPECT_FLOAT_EQ(w._12, 9);
    EXPECT_FLOAT_EQ(w._22, 8);
    EXPECT_FLOAT_EQ(w._32, 7);
    EXPECT_FLOAT_EQ(w._42, 6);
}

// Camera with the identity rotation at p: the view only swaps y and z and
// moves, so each view-space plane comes back with its normal swapped.
TEST_F(CameraTest, CullPlanesOfAnIdentityObjectAndOfAMovedOne) {
    const float px = 1, py = 2, pz = 3;
    FixtureScene f;
    f.cameras.push_back(makeCamera(placement(px, py, pz), 45.0f, 0.5f, 200.0f));
    Scene* s = f.wire();
    setupCamera(testTarget, s, 0);
    // h is half the field of view in radians. k scales the angle itself, not its tangent: 27
    // degrees to the side, where the projection's own edge lies near 26.4, so the side planes sit
    // slightly outside the picture.
    const float h = 45.0f * 0.017453292f * 0.5f, k = 1.2f * h;
    struct P {
        float a, b, c, d;
    };
    // dv is the plane's offset measured from the camera; subtracting n . p moves it to world
    // space. The near plane (0, 1, 0, 0.5) gets d = 0.5 - 2 = -1.5, which keeps y < 1.5, half a
    // unit in front of the camera at y = 2.
    auto world = [&](float a, float b, float c, float dv) {
        return P{a, b, c, dv - (a * px + b * py + c * pz)};
    };
    const P expected[6] = {
        world(0, std::sin(h), -std::cos(h), 0),
        world(0, std::sin(h), std::cos(h), 0),
        world(std::cos(k), std::sin(k), 0, 0),
        world(-std::cos(k), std::sin(k), 0, 0),
        world(0, 1, 0, 0.5f),
        world(0, -1, 0, -200.0f),
    };
    auto check = [&](float tx, float ty, float tz) {
        for (int i = 0; i < 6; ++i) {
            // In the object's space a plane's d gains n . t.
            const P& e = expected[i];
            // For the object at (4, -5, 6) the near plane's d goes from -1.5 to -6.5: object y
            // below 6.5 is world y below 1.5.
            const float d = e.d + e.a * tx + e.b * ty + e.c * tz;
            bool found = false;
            // The search accepts the planes in whatever order they are stored. The expected
            // normals differ by far more than the tolerance, so one stored plane cannot stand in
            // for two expected ones.
            for (const Plane& p : cullPlanes)
                if (std::fabs(p.a - e.a) < 1e-4 && std::fabs(p.b - e.b) < 1e-4 &&
                    std::fabs(p.c - e.c) < 1e-4 && std::fabs(p.d - d) < 1e-3)
                    found = true;
            EXPECT_TRUE(found) << "plane " << i << " for object at " << tx << "," << ty << ","
                               << tz;
        }
    };
    const Transform identity = placement(0, 0, 0);
    buildCullPlanes(testTarget, &identity, s);
    check(0, 0, 0);
    const Transform moved = placement(4, -5, 6);
    buildCullPlanes(testTarget, &moved, s);
    check(4, -5, 6);

    // A point straight ahead is inside all six; one behind the camera is not.
    buildCullPlanes(testTarget, &identity, s);
    // With the identity object, object space equals world space, so world points can be tested
    // directly. A point exactly on a plane counts as outside.
    auto inside = [](float x, float y, float z) {
        for (const Plane& p : cullPlanes)
            if (!(p.a * x + p.b * y + p.c * z + p.d < 0)) return false;
        return true;
    };
    EXPECT_TRUE(inside(px, py - 10, pz));
    EXPECT_FALSE(inside(px, py + 10, pz));
    // 300 units ahead is past the far distance of 200: the far plane gives 298 - 198 = 100, which
    // is not negative.
    EXPECT_FALSE(inside(px, py - 300, pz));
}

}  // namespace
