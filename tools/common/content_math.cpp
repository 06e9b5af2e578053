// The noise of content_math.h: value noise on a hashed lattice and its
// octave sums, the same bits wherever a picture is made from it.
#include "content_math.h"

#include <cmath>

// ---------------------------------------------------------------- noise

namespace {

float lattice(int x, int y, int z, std::uint32_t seed) {
    std::uint32_t h = hash32(static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                             static_cast<std::uint32_t>(y) * 0xd8163841u ^
                             static_cast<std::uint32_t>(z) * 0xcb1ab31fu ^ seed);
    // The top 24 bits fit a float exactly, so the result stays below 1 and no rounding reaches it.
    return (h >> 8) * (1.0f / 16777216.0f);
}

float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// C++ remainders keep the sign: with period 4, -1 gives -1 and is moved up to 3.
int wrap(int v, int period) {
    if (period <= 0) return v;
    int m = v % period;
    return m < 0 ? m + period : m;
}

}  // namespace

float valueNoise3(float x, float y, float z, std::uint32_t seed, int period) {
    // Floor, not a bare cast, keeps fractions in 0..1 below zero: -0.25 lies in cell -1 at 0.75.
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y)),
        z0 = static_cast<int>(std::floor(z));
    float fx = fade(x - x0), fy = fade(y - y0), fz = fade(z - z0);
    float c[2][2][2];
    // Indexed z, y, x. Wrapping each corner makes tiles meet: with period 4, cell 3 ends on
    // lattice column 0.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                c[k][j][i] = lattice(wrap(x0 + i, period), wrap(y0 + j, period), z0 + k, seed);
    float a = c[0][0][0] + (c[0][0][1] - c[0][0][0]) * fx;
    float b = c[0][1][0] + (c[0][1][1] - c[0][1][0]) * fx;
    float e = c[1][0][0] + (c[1][0][1] - c[1][0][0]) * fx;
    float d = c[1][1][0] + (c[1][1][1] - c[1][1][0]) * fx;
    float ab = a + (b - a) * fy, ed = e + (d - e) * fy;
    return ab + (ed - ab) * fz;
}

// Needs at least one octave, or the final division is 0/0.
float fbm3(float x, float y, float z, std::uint32_t seed, int octaves, int period) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * valueNoise3(x, y, z, seed + static_cast<std::uint32_t>(o) * 1013u, period);
        norm += amp;
        x *= 2, y *= 2, z *= 2;
        // The period doubles with the coordinates, so every octave repeats over the same input
        // span.
        if (period > 0) period *= 2;
        amp *= 0.5f;
    }
    // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875; dividing restores the 0..1 range.
    return sum / norm;
}
