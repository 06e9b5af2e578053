#pragma once
// Small vector and quaternion toolkit for the tools that make the show's
// content (the generator and the builder), with the noise its pictures are
// drawn from. Quaternions are (x, y, z, w) and rotate in the usual
// right-handed sense; the scene format and the renderer use the same
// convention.

#include <cmath>
#include <cstdint>

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
};

inline Vec3 vec3(float x, float y, float z) { return Vec3{x, y, z}; }
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
    float l = length(a);
    return l > 1e-12f ? a * (1.0f / l) : Vec3{0, 0, 0};
}
inline Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float smoothstep(float e0, float e1, float x) {
    float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
// Quintic ease: zero first and second derivatives at both ends.
inline float smootherstep(float e0, float e1, float x) {
    float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

constexpr float kPi = 3.14159265358979f;

inline Quat quatAxisAngle(Vec3 axis, float angle) {
    Vec3 a = normalize(axis);
    float s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}
inline Quat operator*(Quat a, Quat b) {  // a applied after b
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline float quatDot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline Quat quatNormalize(Quat q) {
    float l = std::sqrt(quatDot(q, q));
    if (l < 1e-12f) return Quat{};
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}
inline Vec3 rotate(Quat q, Vec3 v) {
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}
// Quaternion of the rotation whose local x, y, z axes map to the given
// orthonormal right-handed world vectors.
inline Quat quatFromAxes(Vec3 ax, Vec3 ay, Vec3 az) {
    // Column-vector matrix m[r][c]: columns are the axes.
    float m00 = ax.x, m10 = ax.y, m20 = ax.z;
    float m01 = ay.x, m11 = ay.y, m21 = ay.z;
    float m02 = az.x, m12 = az.y, m22 = az.z;
    float tr = m00 + m11 + m22;
    Quat q;
    if (tr > 0) {
        float s = std::sqrt(tr + 1.0f) * 2;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return quatNormalize(q);
}
// The camera and lights look along their own -y axis with +z up on screen.
inline Quat quatLookAt(Vec3 eye, Vec3 target, Vec3 up) {
    Vec3 f = normalize(target - eye);
    Vec3 ay = -f;
    // Right-handed frame: x = y cross z, so x = up cross f (screen right).
    Vec3 ax = normalize(cross(up, f));
    if (length(ax) < 1e-6f) ax = normalize(cross(Vec3{1, 0, 0}, f));
    Vec3 az = cross(ax, ay);
    return quatFromAxes(ax, ay, az);
}

// Deterministic hashing and noise, independent of the platform's rand().
inline std::uint32_t hash32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline float hashUnit(std::uint32_t x) { return (hash32(x) >> 8) * (1.0f / 16777216.0f); }

struct Rng {
    std::uint32_t state;
    explicit Rng(std::uint32_t seed) : state(seed * 747796405u + 2891336453u) {}
    std::uint32_t next() {
        state = state * 747796405u + 2891336453u;
        std::uint32_t w = ((state >> ((state >> 28) + 4)) ^ state) * 277803737u;
        return (w >> 22) ^ w;
    }
    float unit() { return (next() >> 8) * (1.0f / 16777216.0f); }
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
};

// Smooth value noise in 3D (trilinear over hashed lattice, quintic fade),
// range 0..1; periodic in x and y when period > 0.
float valueNoise3(float x, float y, float z, std::uint32_t seed, int period = 0);
float fbm3(float x, float y, float z, std::uint32_t seed, int octaves, int period = 0);
