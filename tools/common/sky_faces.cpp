// The sky's six faces, sampled from one direction-to-colour function.
#include "sky_faces.h"

#include <cmath>

#include "scene/show_timing.h"

namespace {

Vec3 mix(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

// Finds the cube corner that carries the texture coordinates (u, v), each 0 or 1, on this face.
Vec3 skyCorner(int face, int u, int v) {
    for (const SkyCorner& c : skyCubeCorners[face])
        if (c.u == u && c.v == v) return {float(c.x), float(c.y), float(c.z)};
    return {};
}

}  // namespace

Vec3 skyTexelDirection(int face, int x, int y, int size) {
    // Dividing by size - 1 puts the first and last texels exactly on the face's edges, so size
    // must be at least 2. With size 5, x = 2 gives s = 0.5.
    float s = static_cast<float>(x) / (size - 1), t = static_cast<float>(y) / (size - 1);
    Vec3 p00 = skyCorner(face, 0, 0), p10 = skyCorner(face, 1, 0), p01 = skyCorner(face, 0, 1);
    return normalize(p00 + (p10 - p00) * s + (p01 - p00) * t);
}

// Adds up gradient, sun glow, sun disc, nebula and stars. The result depends on the direction
// alone, so faces agree along shared edges; it is not clamped here and can pass 1 near the sun.
Vec3 skyColour(Vec3 d) {
    d = normalize(d);
    float h = d.z;
    const Vec3 sun = normalize(Vec3{0.8f, -0.5f, 0.12f});
    float toSun = dot(d, sun);
    Vec3 zenith{0.02f, 0.03f, 0.12f}, horizon{0.32f, 0.2f, 0.42f}, warm{1.0f, 0.5f, 0.28f};
    Vec3 c;
    if (h >= 0) {
        // An exponent below 1 makes the colour change fastest near the horizon: at h = 0.1 it is
        // already 35% of the way to the zenith.
        c = mix(horizon, zenith, std::pow(h, 0.45f));
    } else {
        c = mix(horizon * 0.6f, Vec3{0.03f, 0.03f, 0.05f}, std::pow(-h, 0.35f));
    }
    float glowAmount =
        std::pow(clampf(toSun * 0.5f + 0.5f, 0, 1), 6.0f) * std::exp(-std::fabs(h) * 5.0f);
    c = c + warm * (0.75f * glowAmount);
    // The high power keeps the disc small: a dot product of 0.99 leaves only about 0.018.
    c = c + Vec3{1.0f, 0.85f, 0.6f} * std::pow(clampf(toSun, 0, 1), 400.0f);
    // Nebula: two layers of 3D noise over the direction, so every face agrees.
    float n1 = fbm3(d.x * 2.5f + 10, d.y * 2.5f, d.z * 2.5f, 101, 5);
    float n2 = fbm3(d.x * 5.0f, d.y * 5.0f + 3, d.z * 5.0f, 202, 4);
    float neb = smoothstep(0.5f, 0.8f, n1) * smoothstep(-0.1f, 0.5f, h + 0.2f);
    c = c + mix(Vec3{0.5f, 0.15f, 0.45f}, Vec3{0.1f, 0.4f, 0.55f}, n2) * (neb * 0.55f);
    // Stars: one candidate per cell of a 3D grid over the direction.
    const float k = 70.0f;
    Vec3 q = d * k;
    int cx = static_cast<int>(std::floor(q.x)), cy = static_cast<int>(std::floor(q.y)),
        cz = static_cast<int>(std::floor(q.z));
    std::uint32_t hc = hash32(static_cast<std::uint32_t>(cx) * 73856093u ^
                              static_cast<std::uint32_t>(cy) * 19349663u ^
                              static_cast<std::uint32_t>(cz) * 83492791u);
    // Lets about one cell in eight hold a star.
    if ((hc & 7u) == 0 && h > -0.05f) {
        // The star stays near the middle of its cell, since neighbouring cells are not searched
        // and its light would otherwise be cut off at the border.
        Vec3 star{cx + 0.3f + 0.4f * hashUnit(hc + 1), cy + 0.3f + 0.4f * hashUnit(hc + 2),
                  cz + 0.3f + 0.4f * hashUnit(hc + 3)};
        float dist = length(q - star);
        float b = std::exp(-dist * dist * 40.0f) * (0.4f + 0.6f * hashUnit(hc + 4));
        // The fade starts at the same -0.05 as the test above, so stars vanish smoothly towards
        // the horizon.
        c = c + Vec3{0.9f, 0.95f, 1.0f} * (b * smoothstep(-0.05f, 0.2f, h));
    }
    return c;
}

Bitmap makeSkyFace(int face, int size) {
    Bitmap p = makeBitmap(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            setPixel(p, x, y, skyColour(skyTexelDirection(face, x, y, size)));
    return p;
}
