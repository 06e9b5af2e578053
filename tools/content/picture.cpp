/*
 * Paints a set of textures, a logo and the faces of a sky cube in code, and turns bitmaps into
 * JPEG or PNG and JPEGs back into bitmaps. A painter starts from a black Bitmap, works out a float
 * colour for a texel from its position, hashes and layered noise, and hands it to setPixel, which
 * clips and rounds it to bytes. The sky goes from face and texel to a direction and from there to
 * a colour, so it is a function of direction alone. The codecs pass row pointers into the Bitmap
 * straight to the libraries, which relies on three packed bytes per pixel. No state is kept
 * between calls.
 */
#include "picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "font.h"
#include "scene/show_timing.h"

// ---------------------------------------------------------------- noise

namespace {

// Coordinates are cast to unsigned before the multiplication, so negative cells and overflow wrap
// in a defined way. The top 24 bits are kept because a float holds them exactly: the result runs
// from 0 to just under 1.
float lattice(int x, int y, int z, std::uint32_t seed) {
    std::uint32_t h = hash32(static_cast<std::uint32_t>(x) * 0x8da6b343u ^
                             static_cast<std::uint32_t>(y) * 0xd8163841u ^
                             static_cast<std::uint32_t>(z) * 0xcb1ab31fu ^ seed);
    return (h >> 8) * (1.0f / 16777216.0f);
}

// Slope and curvature are zero at both 0 and 1, so neighbouring noise cells join without a visible
// crease. fade(0.5) is 0.5, fade(0.25) about 0.10.
float fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// A period of 0 or less means no repeat. The remainder takes the sign of v, hence the correction:
// wrap(-1, 8) gets -1 and returns 7.
int wrap(int v, int period) {
    if (period <= 0) return v;
    int m = v % period;
    return m < 0 ? m + period : m;
}

}  // namespace

// Blends the eight lattice values around the point, first along x, then y, then z, so the result
// stays within 0 to 1. The period applies to x and y but not z: with period 8, x = 7.5 blends
// columns 7 and 0, which makes a texture tile.
float valueNoise3(float x, float y, float z, std::uint32_t seed, int period) {
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y)),
        z0 = static_cast<int>(std::floor(z));
    float fx = fade(x - x0), fy = fade(y - y0), fz = fade(z - z0);
    float c[2][2][2];
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                c[k][j][i] = lattice(wrap(x0 + i, period), wrap(y0 + j, period), z0 + k, seed);
    // The indices run z, y, x: a and b are the near layer at y0 and y0 + 1, e and d the same two
    // rows in the layer z0 + 1.
    float a = c[0][0][0] + (c[0][0][1] - c[0][0][0]) * fx;
    float b = c[0][1][0] + (c[0][1][1] - c[0][1][0]) * fx;
    float e = c[1][0][0] + (c[1][0][1] - c[1][0][0]) * fx;
    float d = c[1][1][0] + (c[1][1][1] - c[1][1][0]) * fx;
    float ab = a + (b - a) * fy, ed = e + (d - e) * fy;
    return ab + (ed - ab) * fz;
}

// Adds noise at doubling frequency and halving weight, then divides by the weights' sum to stay
// within 0 to 1; three octaves sum to 0.875. At least one octave is needed, or norm stays 0.
float fbm3(float x, float y, float z, std::uint32_t seed, int octaves, int period) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // A seed of its own gives the octave a different lattice, so the layers do not repeat one
        // another's pattern.
        sum += amp * valueNoise3(x, y, z, seed + static_cast<std::uint32_t>(o) * 1013u, period);
        norm += amp;
        x *= 2, y *= 2, z *= 2;
        // The coordinates have just doubled, so the period must double too for this octave to
        // repeat over the same stretch of the texture.
        if (period > 0) period *= 2;
        amp *= 0.5f;
    }
    return sum / norm;
}

// ---------------------------------------------------------------- basics

Bitmap makeBitmap(int width, int height) {
    Bitmap p;
    p.width = width;
    p.height = height;
    // Widening the first factor makes the whole product a size_t, so it does not overflow int on
    // large pictures.
    p.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    return p;
}

static unsigned char toByte(float v) {
    v = clampf(v, 0.0f, 1.0f);
    // The pictures' bytes are this exact rounding (float sum, then cut).
    return static_cast<unsigned char>(v * 255.0f + 0.5f);  // NOLINT(bugprone-incorrect-roundings)
}

// Channels are clipped here one by one, so painters may add light past 1 without clamping it
// themselves.
void setPixel(Bitmap& p, int x, int y, Vec3 c) {
    unsigned char* px = p.at(x, y);
    px[0] = toByte(c.x);
    px[1] = toByte(c.y);
    px[2] = toByte(c.z);
}

// ---------------------------------------------------------------- JPEG / PNG

std::vector<unsigned char> encodeJpeg(const Bitmap& picture, int quality) {
    // The error manager has to be in place before the compressor is created, since creation can
    // already report errors. It is libjpeg's standard one, which ends the process on a fatal
    // error.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset quality and
    // chroma sampling, so both of those have to follow this call.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full-resolution chroma keeps the sky's edges and thin lines clean.
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // Huffman tables are fitted to this picture: it costs an extra pass and makes a smaller file
    // with the same pixels.
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, but the compressor just reads the row.
        // jpeg_write_scanlines advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(picture.at(0, static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // buffer and size are final once jpeg_finish_compress has flushed the data. Destroying the
    // compressor does not release this buffer, so it is freed by hand after the copy.
    std::vector<unsigned char> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

namespace {
// mgr must stay the first member: libjpeg keeps a pointer to it, and onJpegError casts that
// pointer back to the whole struct to reach the jump target.
struct DecodeError {
    jpeg_error_mgr mgr;
    std::jmp_buf back;
};
[[noreturn]] void onJpegError(j_common_ptr cinfo) {
    // libjpeg's state is unusable after an error: its handler must not
    // return, so it jumps back to decodeJpeg, which gives up.
    std::longjmp(reinterpret_cast<DecodeError*>(cinfo->err)->back, 1);
}
void onJpegMessage(j_common_ptr cinfo, int level) {
    // Data that ends early (the file, or a scan at a marker) is padded grey
    // by libjpeg with only a warning: a cut-off picture is refused instead,
    // which also ends the decoding where the data ends (a few hundred bytes
    // could otherwise claim a picture of 64 million pixels and cost as much
    // as one).
    const int code = cinfo->err->msg_code;
    // Negative levels are warnings about damaged data, the rest are trace messages. Other warnings
    // are dropped silently and decoding carries on.
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) onJpegError(cinfo);
}
}  // namespace

// Returns 1 with the picture in out, or 0. out is replaced once the header has been accepted, so
// an error in the pixel data can leave it partly filled: its contents count only when the result
// is 1.
int decodeJpeg(const std::vector<unsigned char>& jpeg, Bitmap& out) {
    // libjpeg's default handler exits the process; here a bad stream only
    // needs a 0. Only libjpeg's own frames lie between setjmp and longjmp.
    static const unsigned char none = 0;
    jpeg_decompress_struct cinfo;
    DecodeError err{};
    // jpeg_std_error fills in every handler, so the two replacements have to come after it.
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    err.mgr.emit_message = onJpegMessage;
    jpeg_create_decompress(&cinfo);
    // The direct call yields 0 and goes on. An error raised later lands here with 1, and the
    // destroy call releases whatever libjpeg had allocated by then.
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    // An empty vector may have a null data pointer, so a dummy byte stands in with length 0.
    // libjpeg reports empty input as an error, which ends in the branch above.
    jpeg_mem_src(&cinfo, jpeg.empty() ? &none : jpeg.data(),
                 static_cast<unsigned long>(jpeg.size()));
    // The dimensions are judged from the header alone, before memory for the pixels is requested.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        !decodedSizeAllowed(static_cast<long long>(cinfo.image_width), cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    // Reading the header chooses a default output colour space, so the choice of RGB belongs after
    // it and before decompression starts. Grey pictures are thereby expanded to three channels.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // The rows of out have room for three bytes per pixel; any other count would not match them.
    if (cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    out = makeBitmap(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.at(0, static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 1;
}

// Returns 1 when the picture was written, 0 when the file could not be opened or libpng reported
// an error.
int writePng(const char* path, const Bitmap& picture) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One exit serves three cases: no png struct, no info struct, and any later libpng error,
    // which jumps back here. The order of the tests matters, as png_jmpbuf needs a valid png.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return 0;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y)
        png_write_row(png, const_cast<png_bytep>(picture.at(0, y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return 1;
}

// ---------------------------------------------------------------- textures

namespace {

Vec3 mix(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

// Normal of a sphere-map texel: the reflection coordinates are
// (0.5 - 0.5 nx, 0.5 - 0.5 ny), so nx = 1 - 2u and ny = 1 - 2v.
Vec3 sphereNormal(int x, int y, int size) {
    float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
    float nx = 1 - 2 * u, ny = 1 - 2 * v;
    float r2 = nx * nx + ny * ny;
    // Texels outside the circle are pulled onto its rim, where nz is 0. Setting r2 to exactly 1
    // keeps rounding from putting a negative number under the root.
    if (r2 > 1) {
        float r = std::sqrt(r2);
        nx /= r, ny /= r, r2 = 1;
    }
    return {nx, ny, std::sqrt(1 - r2)};
}

}  // namespace

// Paints a made-up studio seen in a mirror ball: sky above, ground below, with lights added on
// top. Row 0 has n.y near 1, so up is at the top of the picture.
Bitmap makeChromeEnvironment(int size) {
    Bitmap p = makeBitmap(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Vec3 n = sphereNormal(x, y, size);
            float h = n.y;  // up in view space
            Vec3 c;
            if (h > 0) {
                // h is above 0 here and negated in the other branch, because a fractional power of
                // a negative number is not a number.
                c = mix(Vec3{0.75f, 0.8f, 0.9f}, Vec3{0.25f, 0.35f, 0.6f}, std::pow(h, 0.6f));
            } else {
                c = mix(Vec3{0.35f, 0.28f, 0.22f}, Vec3{0.06f, 0.05f, 0.05f}, std::pow(-h, 0.5f));
            }
            // Sharp bright horizon line and two soft boxes make the metal read as chrome.
            c = c + Vec3{1, 1, 1} * (0.6f * std::exp(-std::pow(h * 40.0f, 2.0f)));
            // The edges are given from far to near, so the light is full at its centre and fades
            // outwards. Since nx = 1 - 2u, n.x = 0.45 and n.y = 0.5 put this one at u = 0.275, v =
            // 0.25, in the upper left.
            float box1 = smoothstep(0.12f, 0.05f, std::fabs(n.x - 0.45f)) *
                         smoothstep(0.2f, 0.1f, std::fabs(n.y - 0.5f));
            float box2 = smoothstep(0.08f, 0.03f, std::fabs(n.x + 0.55f)) *
                         smoothstep(0.3f, 0.2f, std::fabs(n.y - 0.3f));
            c = c + Vec3{1.0f, 0.97f, 0.9f} * (0.8f * box1 + 0.6f * box2);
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
            // The angle as a fraction of a full turn, bent by noise. The jump of atan2 from half a
            // turn to minus half changes a by exactly 1, a whole period of the cosines below, so
            // no seam shows.
            float a = std::atan2(n.y, n.x) / (2 * kPi) + 0.5f + w * 0.6f;
            Vec3 c{0.5f + 0.5f * std::cos(2 * kPi * (a + 0.0f)),
                   0.5f + 0.5f * std::cos(2 * kPi * (a + 0.33f)),
                   0.5f + 0.5f * std::cos(2 * kPi * (a + 0.67f))};
            // band swings between 0.1 and 1, so the next line dims the colour to no less than
            // about 0.42 of itself.
            float band = 0.55f + 0.45f * std::sin(n.y * 9.0f + w * 6.0f);
            c = c * (0.35f + 0.65f * band);
            // The high power keeps the highlight near the centre, where the normal faces the
            // viewer: n.z = 0.9 adds just 0.14.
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
            // Position inside the plate, 0 to 1 each way. At size 256 a plate is 64 texels wide,
            // so x = 80 gives fx = 0.26 in plate 1.
            float fx = std::fmod(x + 0.5f, cell) / cell, fy = std::fmod(y + 0.5f, cell) / cell;
            int px = static_cast<int>(x / cell), py = static_cast<int>(y / cell);
            // Hashing the plate's own indices gives all its texels the same tint.
            float tint = hashUnit(static_cast<std::uint32_t>(px * 7 + py * 131 + 5)) * 0.12f;
            // The coordinate covers 8 cells across the texture and the period is 8, so opposite
            // edges match.
            float n = fbm3(x * 8.0f / size, y * 8.0f / size, 0.5f, 3, 5, 8);
            // 64 cells across but 2 down stretch the noise into vertical streaks. Period 2 divides
            // both spans, so this layer tiles as well.
            float brushed = fbm3(x * 64.0f / size, y * 2.0f / size, 4.5f, 9, 2, 2) - 0.5f;
            Vec3 c = Vec3{0.52f, 0.55f, 0.6f} * (0.8f + 0.3f * n) +
                     Vec3{1, 1, 1} * (tint + brushed * 0.08f);
            // Bevel: light on the upper left edges, shadow on the lower right.
            float e = 0.035f;
            if (fx < e || fy < e) c = c * 1.35f;
            if (fx > 1 - e || fy > 1 - e) c = c * 0.35f;
            // Rivets in the corners.
            const float rv[2] = {0.1f, 0.9f};
            for (float rx : rv)
                for (float ry : rv) {
                    // Rivets replace the plate colour and sit clear of the bevel. Brightness falls
                    // with distance and towards the lower right: an offset of -0.02 both ways
                    // gives about 1.0, +0.02 about 0.52.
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
            float s = 16.0f / size;
            // x * s covers 16 cells, equal to the period, so the grain tiles.
            float n = fbm3(x * s, y * s, 0.25f, 21, 4, 16);
            // The texel's index is hashed directly, giving speckle unrelated between neighbours.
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
            // The seam takes a little from both sides of a panel border, so it also closes up
            // where copies of the texture meet.
            if (pu < 0.03f || pu > 0.97f || pv < 0.02f || pv > 0.98f) c = c * 0.25f;
            // Glowing strip across the middle of every panel row.
            float strip = std::exp(-std::pow((pv - 0.5f) * 40.0f, 2.0f));
            // Added after the seams were darkened, so the strip runs unbroken across the upright
            // ones.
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
            // The whole part of u and v names the window cell, the fraction is the place within
            // it.
            float u = (x + 0.5f) / size * cols, v = (y + 0.5f) / size * rows;
            int cx = static_cast<int>(u), cy = static_cast<int>(v);
            float fu = u - cx, fv = v - cy;
            float n = fbm3(x * 20.0f / size, y * 20.0f / size, 7.0f, 41, 3, 20);
            Vec3 c = Vec3{0.3f, 0.3f, 0.33f} * (0.75f + 0.4f * n);
            if (fu > 0.18f && fu < 0.82f && fv > 0.2f && fv < 0.75f) {
                // Hashed per cell, so all texels of a window agree. No two of the 8 x 16 cells
                // share an input.
                std::uint32_t h = hash32(static_cast<std::uint32_t>(cx * 977 + cy * 131 + 17));
                // The low 16 bits decide whether the window is lit, at a threshold of 0.45, and
                // how brightly, from 0.75 to 1. The tint uses bits 16 to 23, so it does not follow
                // the brightness.
                float r = (h & 0xFFFF) / 65535.0f;
                if (r < 0.45f) {
                    Vec3 warm{1.0f, 0.82f, 0.45f}, cool{0.6f, 0.85f, 1.0f};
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
    // Glyphs are one blank column apart; the subtracted 1 drops the gap after the last letter so
    // the title centres exactly.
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
                    // Tested before the casts, which cut towards zero and would put -0.5 into
                    // column 0.
                    if (fx < 0 || fy < 0) continue;
                    int col = static_cast<int>(fx / sx), row = static_cast<int>(fy / sy);
                    int ch = col / (kGlyphWidth + 1), cc = col % (kGlyphWidth + 1);
                    // cc equal to kGlyphWidth is the gap between letters. The test on ch also
                    // guards the read of title[ch] below.
                    if (ch >= len || cc >= kGlyphWidth || row >= kGlyphHeight) continue;
                    if (glyphPixel(title[ch], cc, row)) acc += 1;
                }
            cover[static_cast<size_t>(y) * size + x] = acc / 16.0f;
        }
    // Glow: three box blurs approximate a gaussian halo.
    std::vector<float> glow = cover, tmp(cover.size());
    // Each pass blurs rows into tmp, then columns back into glow; blurring in place would read
    // values already blurred. A box is 9 texels wide, so the halo reaches 12 texels after three
    // passes.
    for (int pass = 0; pass < 3; ++pass) {
        const int r = 4;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                float s = 0;
                for (int k = -r; k <= r; ++k) {
                    int xx = x + k;
                    // Neighbours outside the picture count as 0 while the divisor stays 9, so the
                    // halo darkens towards the border.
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
            // The halo is weighted by 1 - c, so it shows around the letters and does not tint
            // their faces.
            Vec3 col = face * c + Vec3{0.25f, 0.55f, 1.0f} * (g * 1.6f * (1 - c));
            // Thin rules above and below the title, fading towards the sides.
            float fadeX = 1 - std::fabs((x + 0.5f) / size * 2 - 1);
            // Both rules leave nine rows free between themselves and the text, which fills y0 to
            // y0 + textH - 1.
            if (y == y0 - 10 || y == y0 + textH + 9)
                col = col + Vec3{0.6f, 0.75f, 1.0f} * (fadeX * fadeX);
            setPixel(p, x, y, col);
        }
    return p;
}

// ---------------------------------------------------------------- sky

namespace {

// Finds the cube corner that carries texture coordinates u and v, each 0 or 1; without a match it
// gives the zero vector.
Vec3 skyCorner(int face, int u, int v) {
    for (const SkyCorner& c : skyCubeCorners[face])
        if (c.u == u && c.v == v) return {float(c.x), float(c.y), float(c.z)};
    return {};
}

}  // namespace

Vec3 skyTexelDirection(int face, int x, int y, int size) {
    // Dividing by size - 1 puts the first and last texels exactly on the face's edges, so faces
    // that meet there sample the same directions. For size 5, x = 0, 2, 4 give 0, 0.5, 1. size
    // must be at least 2.
    float s = static_cast<float>(x) / (size - 1), t = static_cast<float>(y) / (size - 1);
    Vec3 p00 = skyCorner(face, 0, 0), p10 = skyCorner(face, 1, 0), p01 = skyCorner(face, 0, 1);
    return normalize(p00 + (p10 - p00) * s + (p01 - p00) * t);
}

Vec3 skyColour(Vec3 d) {
    d = normalize(d);
    float h = d.z;
    const Vec3 sun = normalize(Vec3{0.8f, -0.5f, 0.12f});
    float toSun = dot(d, sun);
    Vec3 zenith{0.02f, 0.03f, 0.12f}, horizon{0.32f, 0.2f, 0.42f}, warm{1.0f, 0.5f, 0.28f};
    Vec3 c;
    if (h >= 0) {
        c = mix(horizon, zenith, std::pow(h, 0.45f));
    } else {
        // Starts from 0.6 of the horizon colour, so the ground side is darker right at h = 0 and
        // the horizon shows as a line.
        c = mix(horizon * 0.6f, Vec3{0.03f, 0.03f, 0.05f}, std::pow(-h, 0.35f));
    }
    // Two factors confine the glow: the first favours the sun's side, with 0.016 left at a right
    // angle to it, and the second fades it away from the horizon both up and down.
    float glowAmount =
        std::pow(clampf(toSun * 0.5f + 0.5f, 0, 1), 6.0f) * std::exp(-std::fabs(h) * 5.0f);
    c = c + warm * (0.75f * glowAmount);
    // The power of 400 makes a small disc: toSun = 0.999 keeps 0.67, while 0.99, about 8 degrees
    // off, keeps 0.02.
    c = c + Vec3{1.0f, 0.85f, 0.6f} * std::pow(clampf(toSun, 0, 1), 400.0f);
    // Nebula: two layers of 3D noise over the direction, so every face agrees.
    float n1 = fbm3(d.x * 2.5f + 10, d.y * 2.5f, d.z * 2.5f, 101, 5);
    float n2 = fbm3(d.x * 5.0f, d.y * 5.0f + 3, d.z * 5.0f, 202, 4);
    // n1 decides where there is nebula and n2, below, its colour. The second step lets it fade out
    // from h = 0.3 down to h = -0.3.
    float neb = smoothstep(0.5f, 0.8f, n1) * smoothstep(-0.1f, 0.5f, h + 0.2f);
    c = c + mix(Vec3{0.5f, 0.15f, 0.45f}, Vec3{0.1f, 0.4f, 0.55f}, n2) * (neb * 0.55f);
    // Stars: one candidate per cell of a 3D grid over the direction.
    const float k = 70.0f;
    // Scaled to a sphere of radius 70 cutting through cells of side 1; k therefore sets how fine
    // and how dense the stars are.
    Vec3 q = d * k;
    int cx = static_cast<int>(std::floor(q.x)), cy = static_cast<int>(std::floor(q.y)),
        cz = static_cast<int>(std::floor(q.z));
    std::uint32_t hc = hash32(static_cast<std::uint32_t>(cx) * 73856093u ^
                              static_cast<std::uint32_t>(cy) * 19349663u ^
                              static_cast<std::uint32_t>(cz) * 83492791u);
    // One cell in eight, on average, holds a star. The cut at -0.05 is where the fade below starts
    // from 0, so it leaves no edge.
    if ((hc & 7u) == 0 && h > -0.05f) {
        // Only the texel's own cell is examined, so a star reaching a cell wall would be cut off.
        // Keeping it between 0.3 and 0.7 prevents that: 0.3 away, its light is down to about 0.03.
        Vec3 star{cx + 0.3f + 0.4f * hashUnit(hc + 1), cy + 0.3f + 0.4f * hashUnit(hc + 2),
                  cz + 0.3f + 0.4f * hashUnit(hc + 3)};
        float dist = length(q - star);
        float b = std::exp(-dist * dist * 40.0f) * (0.4f + 0.6f * hashUnit(hc + 4));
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
