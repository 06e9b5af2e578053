// Matrix and vector math, single precision, row vectors (v' = v x M).
#include <cmath>
#include <cstring>

#include "platform/device/d3dx.h"

// Builds and applies 4 x 4 matrices, vectors and planes in storage the caller supplies, and hands
// the out pointer back so that calls can nest. Vectors multiply from the left, so a matrix's
// fourth row holds its translation. The translation and rotation builders start from the identity
// and overwrite just the cells that differ. D3DXPlaneTransform chains the point transform, the
// normal transform and the normalisation. There is no shared state, and only D3DXMatrixInverse can
// report failure, by returning null.
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    memset(out, 0, sizeof *out);
    out->_11 = out->_22 = out->_33 = out->_44 = 1.0f;
    return out;
}

// With row vectors the product applies a first, then b. The sum is gathered in r because out may
// be a or b, whose cells are still being read.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] +
                        a->m[i][2] * b->m[2][j] + a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

// Goes through r so that out may be m: written in place, m[0][1] would be lost before m[1][0]
// needs it.
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    D3DXMATRIX r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

// Cofactor method: inv receives the transposed cofactors of m, with a[row * 4 + column] as the
// flat view, and is then scaled by 1 / determinant. All sixteen are finished before out is
// written, so out may be m.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
    const float* a = &m->m[0][0];
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expansion along m's first row, whose cofactors sit in inv's first column: 0, 4, 8 and 12.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Stored before the singularity test, so the caller gets it even when null comes back.
    if (determinant) *determinant = det;
    const float r = 1.0f / det;
    // A zero determinant gives an infinite reciprocal, as does one so tiny that 1 / det overflows
    // a float; out is then left untouched.
    if (!std::isfinite(r)) return nullptr;
    float* o = &out->m[0][0];
    for (int i = 0; i < 16; i++) o[i] = inv[i] * r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

// A positive quarter turn takes +y to +z: (0, 1, 0) becomes (0, c, s) = (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
    const float c = cosf(angle), s = sinf(angle);
    D3DXMatrixIdentity(out);
    out->_22 = c;
    out->_23 = s;
    out->_32 = -s;
    out->_33 = c;
    return out;
}

// The signs of s are mirrored against the X rotation, so a positive quarter turn takes +z to +x.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
    const float c = cosf(angle), s = sinf(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    out->_13 = -s;
    out->_31 = s;
    out->_33 = c;
    return out;
}

// Expects a unit quaternion, as nothing here normalises it. For x = w = 0.7071, _22 is 0 and _23
// is 1, the same quarter turn as D3DXMatrixRotationX makes.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    D3DXMatrixIdentity(out);
    out->_11 = 1.0f - 2.0f * (y * y + z * z);
    out->_12 = 2.0f * (x * y + z * w);
    out->_13 = 2.0f * (x * z - y * w);
    out->_21 = 2.0f * (x * y - z * w);
    out->_22 = 1.0f - 2.0f * (x * x + z * z);
    out->_23 = 2.0f * (y * z + x * w);
    out->_31 = 2.0f * (x * z + y * w);
    out->_32 = 2.0f * (y * z - x * w);
    out->_33 = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

// The view looks down -z: _34 makes w equal -z, and depth after the divide runs from 0 at zn to 1
// at zf. With zn 1 and zf 5, q is -1.25; z = -5 gives 6.25 - 1.25 = 5 over w = 5, so 1. xFactor
// multiplies the horizontal scale, so it is height over width. zn and zf must differ, and fovy
// must not be 0.
D3DXMATRIX* D3DXMatrixPerspectiveFov(D3DXMATRIX* out, float fovy, float xFactor, float zn,
                                     float zf) {
    const float h = cosf(fovy * 0.5f) / sinf(fovy * 0.5f);
    const float q = zf / (zn - zf);
    memset(out, 0, sizeof *out);
    out->_11 = xFactor * h;
    out->_22 = h;
    out->_33 = q;
    out->_34 = -1.0f;
    out->_43 = zn * q;
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    D3DXVECTOR4 r;
    r.x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + v->w * m->_41;
    r.y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + v->w * m->_42;
    r.z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + v->w * m->_43;
    r.w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + v->w * m->_44;
    *out = r;
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const D3DXVECTOR4 in{v->x, v->y, v->z, 1.0f};
    D3DXVECTOR4 r;
    D3DXVec4Transform(&r, &in, m);
    // Affine matrices leave w at 1, so the divide is skipped there; a projection's w brings the
    // point back to w = 1.
    if (fabsf(r.w - 1.0f) >= 0.00001f) {
        r.x /= r.w;
        r.y /= r.w;
        r.z /= r.w;
    }
    out->x = r.x;
    out->y = r.y;
    out->z = r.z;
    return out;
}

// Treats w as 0, so translation has no effect. The length is not restored; a scaling matrix
// changes it.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    D3DXVECTOR3 r;
    r.x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31;
    r.y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32;
    r.z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33;
    *out = r;
    return out;
}

// A vector shorter than 1e-20 becomes zero instead of being divided by almost nothing. out may be
// v, which D3DXPlaneTransform relies on.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    const float len = sqrtf(v->x * v->x + v->y * v->y + v->z * v->z);
    if (len < 1e-20f) {
        *out = {0.0f, 0.0f, 0.0f};
        return out;
    }
    *out = {v->x / len, v->y / len, v->z / len};
    return out;
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
    const float len = sqrtf(v->x * v->x + v->y * v->y + v->z * v->z + v->w * v->w);
    if (len < 1e-20f) {
        *out = {0.0f, 0.0f, 0.0f, 0.0f};
        return out;
    }
    *out = {v->x / len, v->y / len, v->z / len, v->w / len};
    return out;
}

// d is chosen so that a*x + b*y + c*z + d is 0 at p. It is a distance only if n has unit length.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* p, const D3DXVECTOR3* n) {
    *out = {n->x, n->y, n->z, -(n->x * p->x + n->y * p->y + n->z * p->z)};
    return out;
}

// Moves one point of the plane and its normal through m separately, then rebuilds the plane from
// them. It takes m itself, not its inverse transpose, which suits rotations, translations and
// uniform scales.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* plane, const D3DXMATRIX* m) {
    D3DXPLANE p = *plane;
    const float len = sqrtf(p.a * p.a + p.b * p.b + p.c * p.c);
    if (len >= 1e-20f) {
        p.a /= len;
        p.b /= len;
        p.c /= len;
        // d shrinks with the normal, so the plane stays where it was: (0, 2, 0, -6) becomes (0, 1,
        // 0, -3).
        p.d /= len;
    }
    // The plane's point nearest the origin, which needs the unit normal: (0, 1, 0, -3) gives (0,
    // 3, 0).
    const D3DXVECTOR3 p0{-p.d * p.a, -p.d * p.b, -p.d * p.c};
    D3DXVECTOR3 p1, n{p.a, p.b, p.c}, n1;
    D3DXVec3TransformCoord(&p1, &p0, m);
    D3DXVec3TransformNormal(&n1, &n, m);
    // Scale in m changes the normal's length, so it is made unit again before d is computed from
    // it.
    D3DXVec3Normalize(&n1, &n1);
    *out = {n1.x, n1.y, n1.z, -(n1.x * p1.x + n1.y * p1.y + n1.z * p1.z)};
    return out;
}
