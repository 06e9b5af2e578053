/*
 * Paints square pictures texel by texel from noise, hashes and short formulas, with fixed seeds so
 * that a given size gives the same picture again. The two environment maps first turn a texel into
 * a sphere normal and colour by that direction; the surface textures split the square into cells
 * and use the position inside a cell for edges, rivets, seams and windows. Layers are applied in
 * order, so a later one covers or scales the earlier ones, and the finished colour goes to
 * setPixel once. The logo alone needs whole-image passes: it builds a coverage mask, blurs a copy
 * into a halo and then combines the two.
 */
#include "picture.h"

#include <cmath>
#include <cstring>

#include "font.h"
#include "scene/show_timing.h"

// ---------------------------------------------------------------- textures

namespace {

// The weight is not clamped here, so callers must keep t within 0..1 or the colour runs past its
// two ends.
Vec3 mix(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

// Normal of a sphere-map texel: the reflection coordinates are
// (0.5 - 0.5 nx, 0.5 - 0.5 ny), so nx = 1 - 2u and ny = 1 - 2v.
Vec3 sphereNormal(int x, int y, int size) {
    float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
    float nx = 1 - 2 * u, ny = 1 - 2 * v;
    float r2 = nx * nx + ny * ny;
    // The corners of the square lie outside the sphere's disc. They are pulled back to the rim,
    // where z is 0; without this the square root below would get a negative number. Near the
    // corner u = v = 0, nx and ny are about 1 and r2 about 2, which gives the normal (0.71, 0.71,
    // 0).
    if (r2 > 1) {
        float r = std::sqrt(r2);
        nx /= r, ny /= r, r2 = 1;
    }
    return {nx, ny, std::sqrt(1 - r2)};
}

}  // namespace

Bitmap makeChromeEnvironment(int size) {
    Bitmap p = makeBitmap(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Vec3 n = sphereNormal(x, y, size);
            float h = n.y;  // up in view space
            Vec3 c;
            // The two halves are shaded separately because pow with a fractional exponent needs a
            // base that is not negative; below the horizon the height is negated first.
            if (h > 0) {
                c = mix(Vec3{0.75f, 0.8f, 0.9f}, Vec3{0.25f, 0.35f, 0.6f}, std::pow(h, 0.6f));
            } else {
                c = mix(Vec3{0.35f, 0.28f, 0.22f}, Vec3{0.06f, 0.05f, 0.05f}, std::pow(-h, 0.5f));
            }
            // Sharp bright horizon line and two soft boxes make the metal read as chrome.
            c = c + Vec3{1, 1, 1} * (0.6f * std::exp(-std::pow(h * 40.0f, 2.0f)));
            // Each box is a product of two falloffs around a centre, so it is lit only where both
            // x and y are close. The larger edge comes first, which makes the step fall with
            // distance: the first box fades out between 0.05 and 0.12 from x = 0.45.
            float box1 = smoothstep(0.12f, 0.05f, std::fabs(n.x - 0.45f)) *
                         smoothstep(0.2f, 0.1f, std::fabs(n.y - 0.5f));
            float box2 = smoothstep(0.08f, 0.03f, std::fabs(n.x + 0.55f)) *
                         smoothstep(0.3f, 0.2f, std::fabs(n.y - 0.3f));
            c = c + Vec3{1.0f, 0.97f, 0.9f} * (0.8f * box1 + 0.6f * box2);
            // Subtracting 0.5 centres the noise, so the grain darkens as well as brightens.
            float grain = fbm3(x * 0.05f, y * 0.05f, 1.5f, 11, 3) - 0.5f;
            c = c + Vec3{1, 1, 1} * (grain * 0.06f);
            setPixel(p, x, y, c);
        }
    return p;
}

Bitmap makeAuroraEnvironment(int size) {
    Bitmap p = makeBitmap(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Vec3 n = sphereNormal(x, y, size);
            float w = fbm3(n.x * 2.2f, n.y * 2.2f, n.z * 2.2f, 77, 4);
            // The angle around the view axis is scaled to one unit per turn. The cosines below
            // repeat after one unit, so the jump of atan2 at half a turn leaves no seam; the noise
            // only bends the bands.
            float a = std::atan2(n.y, n.x) / (2 * kPi) + 0.5f + w * 0.6f;
            Vec3 c{0.5f + 0.5f * std::cos(2 * kPi * (a + 0.0f)),
                   0.5f + 0.5f * std::cos(2 * kPi * (a + 0.33f)),
                   0.5f + 0.5f * std::cos(2 * kPi * (a + 0.67f))};
            // The band runs from 0.1 to 1, so the factor on the next line stays between 0.415 and
            // 1 and no stripe goes black.
            float band = 0.55f + 0.45f * std::sin(n.y * 9.0f + w * 6.0f);
            c = c * (0.35f + 0.65f * band);
            // The twelfth power keeps this highlight near the centre of the map, where the normal
            // faces the viewer: at n.z = 0.5 it has already dropped to about 0.0002.
            c = c + Vec3{1, 1, 1} * (0.5f * std::pow(clampf(n.z, 0, 1), 12.0f));
            setPixel(p, x, y, c);
        }
    return p;
}

Bitmap makePlates(int size) {
    Bitmap p = makeBitmap(size, size);
    const int plates = 4;
    float cell = static_cast<float>(size) / plates;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Position inside the plate, 0..1 on both axes. At size 256 a plate is 64 texels wide,
            // so x = 70 gives px = 1 and fx of about 0.10.
            float fx = std::fmod(x + 0.5f, cell) / cell, fy = std::fmod(y + 0.5f, cell) / cell;
            int px = static_cast<int>(x / cell), py = static_cast<int>(y / cell);
            // Hashing the plate's indices rather than the texel gives one flat tint per plate.
            // With px at most 3, px * 7 stays below 131, so no two plates share a hash input.
            float tint = hashUnit(static_cast<std::uint32_t>(px * 7 + py * 131 + 5)) * 0.12f;
            float n = fbm3(x * 8.0f / size, y * 8.0f / size, 0.5f, 3, 5, 8);
            // Noise that changes quickly in x and slowly in y leaves streaks running down the
            // plate, like brushed metal.
            float brushed = fbm3(x * 64.0f / size, y * 2.0f / size, 4.5f, 9, 2, 2) - 0.5f;
            Vec3 c = Vec3{0.52f, 0.55f, 0.6f} * (0.8f + 0.3f * n) +
                     Vec3{1, 1, 1} * (tint + brushed * 0.08f);
            // Bevel: light on the upper left edges, shadow on the lower right.
            float e = 0.035f;
            if (fx < e || fy < e) c = c * 1.35f;
            // Both edge factors apply where a light edge meets a dark one, giving 1.35 * 0.35, or
            // about 0.47.
            if (fx > 1 - e || fy > 1 - e) c = c * 0.35f;
            // Rivets in the corners.
            const float rv[2] = {0.1f, 0.9f};
            for (float rx : rv)
                for (float ry : rv) {
                    // Rivets replace the plate colour instead of scaling it, so they must come
                    // after the bevel. The (dx + dy) term lights them from the upper left like the
                    // bevel: on the rim the factor is about 0.98 at the upper left and 0.38 at the
                    // lower right.
                    float dx = fx - rx, dy = fy - ry, d = std::sqrt(dx * dx + dy * dy);
                    if (d < 0.035f)
                        c = Vec3{0.8f, 0.82f, 0.85f} * (1.1f - d * 12.0f - (dx + dy) * 6.0f);
                }
            setPixel(p, x, y, c);
        }
    return p;
}

Bitmap makeGrain(int size) {
    Bitmap p = makeBitmap(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Sixteen noise cells span the picture at any size, matching the 16 passed as the last
            // argument of fbm3. Changing one without the other would upset the tiling.
            float s = 16.0f / size;
            float n = fbm3(x * s, y * s, 0.25f, 21, 4, 16);
            // The index y * size + x differs for every texel, so this adds speckle on top of the
            // smooth noise.
            float fine = hashUnit(static_cast<std::uint32_t>(y * size + x) ^ 0x5bd1e995u);
            float v = 0.42f + 0.45f * (n - 0.5f) + 0.12f * (fine - 0.5f);
            setPixel(p, x, y, Vec3{v * 0.98f, v, v * 1.04f});
        }
    return p;
}

Bitmap makeTubeWall(int size) {
    Bitmap p = makeBitmap(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
            float n = fbm3(u * 8, v * 8, 2.0f, 31, 4, 8);
            Vec3 c = Vec3{0.28f, 0.3f, 0.36f} * (0.7f + 0.5f * n);
            // Four panels around, two along; dark seams between them.
            float pu = std::fmod(u * 4, 1.0f), pv = std::fmod(v * 2, 1.0f);
            // Seams darken both ends of a panel, so a seam also straddles the picture's border and
            // repeats line up. At size 256 a panel is 64 texels wide and loses two on each side.
            if (pu < 0.03f || pu > 0.97f || pv < 0.02f || pv > 0.98f) c = c * 0.25f;
            // Glowing strip across the middle of every panel row.
            float strip = std::exp(-std::pow((pv - 0.5f) * 40.0f, 2.0f));
            // Added after the seams are darkened, so the strip runs unbroken across them. It falls
            // to 1/e at 0.025 of a panel height from the middle.
            c = c + Vec3{0.2f, 0.85f, 1.0f} * strip;
            // Small orange markers.
            if (std::fabs(pu - 0.5f) < 0.04f && std::fabs(pv - 0.2f) < 0.04f)
                c = Vec3{1.0f, 0.55f, 0.1f};
            setPixel(p, x, y, c);
        }
    return p;
}

Bitmap makeFacade(int size) {
    Bitmap p = makeBitmap(size, size);
    const int cols = 8, rows = 16;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The whole part selects the window and the fraction the place inside it. At size 256
            // a window cell is 32 by 16 texels.
            float u = (x + 0.5f) / size * cols, v = (y + 0.5f) / size * rows;
            int cx = static_cast<int>(u), cy = static_cast<int>(v);
            float fu = u - cx, fv = v - cy;
            float n = fbm3(x * 20.0f / size, y * 20.0f / size, 7.0f, 41, 3, 20);
            Vec3 c = Vec3{0.3f, 0.3f, 0.33f} * (0.75f + 0.4f * n);
            if (fu > 0.18f && fu < 0.82f && fv > 0.2f && fv < 0.75f) {
                // One hash per window keeps its texels alike. The low 16 bits decide whether it is
                // lit, about 45 in 100, and the next 8 bits choose its tint separately.
                std::uint32_t h = hash32(static_cast<std::uint32_t>(cx * 977 + cy * 131 + 17));
                float r = (h & 0xFFFF) / 65535.0f;
                if (r < 0.45f) {
                    Vec3 warm{1.0f, 0.82f, 0.45f}, cool{0.6f, 0.85f, 1.0f};
                    // The tint goes at most 0.6 of the way to the cool colour, and brightness
                    // follows r: r = 0.225 gives 0.875.
                    c = mix(warm, cool, ((h >> 16) & 0xFF) / 255.0f * 0.6f) *
                        (0.75f + 0.25f * r / 0.45f);
                } else {
                    c = Vec3{0.05f, 0.07f, 0.1f} + Vec3{0.1f, 0.12f, 0.15f} * (1 - fv);
                }
            }
            setPixel(p, x, y, c);
        }
    return p;
}

// ---------------------------------------------------------------- logo

Bitmap makeLogo(int size) {
    const char* title = "VORTIMANCE";
    const int len = static_cast<int>(std::strlen(title));
    const int sx = size >= 256 ? 4 : 2, sy = size >= 256 ? 7 : 3;  // font pixel size
    // The -1 drops the empty column after the last letter, so the title is centred by its visible
    // width.
    const int textW = (len * (kGlyphWidth + 1) - 1) * sx, textH = kGlyphHeight * sy;
    const int x0 = (size - textW) / 2, y0 = (size - textH) / 2;
    // Coverage with 4 x 4 supersampling; a font pixel is a slightly rounded block.
    std::vector<float> cover(static_cast<size_t>(size) * size, 0.0f);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float acc = 0;
            for (int sy4 = 0; sy4 < 4; ++sy4)
                for (int sx4 = 0; sx4 < 4; ++sx4) {
                    float fx = x + (sx4 + 0.5f) / 4 - x0, fy = y + (sy4 + 0.5f) / 4 - y0;
                    // Must come before the casts: they round towards zero, so a sample at -0.5
                    // would otherwise land in column 0 and thicken the left and top edges.
                    if (fx < 0 || fy < 0) continue;
                    int col = static_cast<int>(fx / sx), row = static_cast<int>(fy / sy);
                    int ch = col / (kGlyphWidth + 1), cc = col % (kGlyphWidth + 1);
                    // Column kGlyphWidth of each cell is the gap between letters and stays empty.
                    if (ch >= len || cc >= kGlyphWidth || row >= kGlyphHeight) continue;
                    if (glyphPixel(title[ch], cc, row)) acc += 1;
                }
            cover[static_cast<size_t>(y) * size + x] = acc / 16.0f;
        }
    // Glow: three box blurs approximate a gaussian halo.
    std::vector<float> glow = cover, tmp(cover.size());
    // Each pass blurs rows into tmp and then columns back into glow; writing in place would feed
    // blurred values into their neighbours' sums. Three passes of radius 4 reach 12 texels out.
    // Samples beyond the border count as zero while the divisor stays 9, so the halo fades there.
    for (int pass = 0; pass < 3; ++pass) {
        const int r = 4;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                float s = 0;
                for (int k = -r; k <= r; ++k) {
                    int xx = x + k;
                    if (xx >= 0 && xx < size) s += glow[static_cast<size_t>(y) * size + xx];
                }
                tmp[static_cast<size_t>(y) * size + x] = s / (2 * r + 1);
            }
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                float s = 0;
                for (int k = -r; k <= r; ++k) {
                    int yy = y + k;
                    if (yy >= 0 && yy < size) s += tmp[static_cast<size_t>(yy) * size + x];
                }
                glow[static_cast<size_t>(y) * size + x] = s / (2 * r + 1);
            }
    }
    Bitmap p = makeBitmap(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float c = cover[static_cast<size_t>(y) * size + x];
            float g = glow[static_cast<size_t>(y) * size + x];
            float t = clampf((y - y0) / static_cast<float>(textH), 0, 1);
            Vec3 face = mix(Vec3{0.85f, 0.97f, 1.0f}, Vec3{1.0f, 0.72f, 0.25f}, t);
            // The factor 1 - c keeps the halo off the letter faces, which would otherwise take a
            // blue cast.
            Vec3 col = face * c + Vec3{0.25f, 0.55f, 1.0f} * (g * 1.6f * (1 - c));
            // Thin rules above and below the title, fading towards the sides.
            float fadeX = 1 - std::fabs((x + 0.5f) / size * 2 - 1);
            // The offsets differ by one because y0 + textH is already the first row below the
            // text; nine rows stay blank on either side.
            if (y == y0 - 10 || y == y0 + textH + 9)
                col = col + Vec3{0.6f, 0.75f, 1.0f} * (fadeX * fadeX);
            setPixel(p, x, y, col);
        }
    return p;
}
