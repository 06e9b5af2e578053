// The matrix and vector operations against their definitions.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/device/d3dx.h"

namespace {

D3DXMATRIX fromRows(std::initializer_list<float> v) {
    D3DXMATRIX m;
    int i = 0;
    for (float f : v) (&m.m[0][0])[i++] = f;
    return m;
}

void expectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = 1e-5f) {
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR((&a.m[0][0])[i], (&b.m[0][0])[i], tol) << "element " << i;
}

TEST(Math, ProductActsLeftFirstAndMayOverwriteAnInput) {
    D3DXMATRIX t, r, out;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXMatrixRotationY(&r, 3.14159265f / 2);
    D3DXMatrixMultiply(&out, &r, &t);  // rotate, then move
    D3DXVECTOR3 p{1, 0, 0}, q;
    D3DXVec3TransformCoord(&q, &p, &out);
    EXPECT_NEAR(q.x, 1.0f, 1e-6f);
    EXPECT_NEAR(q.y, 2.0f, 1e-6f);
    EXPECT_NEAR(q.z, 2.0f, 1e-6f);  // (1,0,0) turns to (0,0,-1) about y
    D3DXMatrixMultiply(&r, &r, &t);
    expectMatrixNear(r, out);
}

TEST(Math, InverseAndSingularMatrices) {
    const D3DXMATRIX m = fromRows({2, 0, 0, 0, 0, 4, 0, 0, 1, 0, 0.5f, 0, 3, 5, 7, 1});
    D3DXMATRIX inv, id, check;
    float det = 0;
    ASSERT_NE(D3DXMatrixInverse(&inv, &det, &m), nullptr);
    EXPECT_NEAR(det, 4.0f, 1e-5f);
    D3DXMatrixMultiply(&check, &m, &inv);
    expectMatrixNear(check, *D3DXMatrixIdentity(&id));
    // Singular: the output stays as it was.
    const D3DXMATRIX s = fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    D3DXMATRIX untouched = fromRows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(D3DXMatrixInverse(&untouched, nullptr, &s), nullptr);
    EXPECT_EQ(untouched.m[2][3], 9.0f);
}

TEST(Math, RotationsFollowTheirTables) {
    const float a = 0.3f, c = cosf(a), s = sinf(a);
    D3DXMATRIX m;
    expectMatrixNear(*D3DXMatrixRotationX(&m, a),
                     fromRows({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1}));
    expectMatrixNear(*D3DXMatrixRotationY(&m, a),
                     fromRows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}));
    // The quaternion of a turn by a about z gives the matching rotation rows.
    const D3DXQUATERNION q{0, 0, sinf(a / 2), cosf(a / 2)};
    expectMatrixNear(*D3DXMatrixRotationQuaternion(&m, &q),
                     fromRows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    // Not renormalised: a doubled quaternion gives the formula's values.
    const D3DXQUATERNION q2{0, 0, 2 * sinf(a / 2), 2 * cosf(a / 2)};
    D3DXMatrixRotationQuaternion(&m, &q2);
    EXPECT_NEAR(m._11, 1 - 2 * (4 * sinf(a / 2) * sinf(a / 2)), 1e-5f);
}

TEST(Math, PerspectiveWithNegatedFarDistance) {
    D3DXMATRIX m;
    const float fov = 0.785398f, near = 2, far = 500;
    D3DXMatrixPerspectiveFov(&m, fov, 0.8333333f, near, -far);
    const float h = 1 / tanf(fov / 2), q = -far / (near + far);
    expectMatrixNear(
        m, fromRows({0.8333333f * h, 0, 0, 0, 0, h, 0, 0, 0, 0, q, -1, 0, 0, near * q, 0}));
    // A point at view depth -near lands at depth 0.
    D3DXVECTOR4 v{0, 0, -near, 1}, o;
    D3DXVec4Transform(&o, &v, &m);
    EXPECT_NEAR(o.z / o.w, 0.0f, 1e-6f);
}

TEST(Math, PointAndDirectionTransformsAndNormalise) {
    D3DXMATRIX m = fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.5f, 4, 0, 0, 1});
    D3DXVECTOR3 p{2, 2, 2}, o;
    D3DXVec3TransformCoord(&o, &p, &m);  // w = 2: divided
    EXPECT_NEAR(o.x, 3.0f, 1e-6f);
    D3DXVECTOR3 d{2, 2, 2};
    D3DXVec3TransformNormal(&o, &d, &m);  // no translation, no division
    EXPECT_NEAR(o.x, 2.0f, 1e-6f);
    D3DXMatrixTranslation(&m, 0, 0, 0.000001f);
    D3DXVECTOR3 z{0, 0, 0};
    D3DXVec3Normalize(&o, &z);
    EXPECT_EQ(o.x, 0.0f);
    EXPECT_EQ(o.z, 0.0f);
    D3DXVECTOR4 v{3, 0, 4, 0}, n;
    D3DXVec4Normalize(&n, &v);
    EXPECT_NEAR(n.x, 0.6f, 1e-6f);
    EXPECT_NEAR(n.z, 0.8f, 1e-6f);
}

TEST(Math, PlanesFromPointNormalAndTransformed) {
    D3DXVECTOR3 p{0, 0, -5}, n{0, 0, 1};
    D3DXPLANE pl;
    D3DXPlaneFromPointNormal(&pl, &p, &n);
    EXPECT_EQ(pl.d, 5.0f);
    // Moving the plane by (1, 2, 3) moves its offset by -n.t; an unnormalised
    // plane is normalised first.
    D3DXPLANE big{0, 0, 2, 10};
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    D3DXPlaneTransform(&pl, &big, &t);
    EXPECT_NEAR(pl.c, 1.0f, 1e-6f);
    EXPECT_NEAR(pl.d, 2.0f, 1e-5f);
    // A quarter turn about y carries +z normals to +x.
    D3DXMatrixRotationY(&t, 3.14159265f / 2);
    D3DXPLANE z{0, 0, 1, -1};
    D3DXPlaneTransform(&pl, &z, &t);
    EXPECT_NEAR(pl.a, 1.0f, 1e-6f);
    EXPECT_NEAR(pl.d, -1.0f, 1e-5f);
}

}  // namespace
