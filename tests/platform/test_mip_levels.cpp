// The mip levels made by D3DXLoadTextureFromMemory, byte for byte against the
// plain texel-by-texel box filter they were first made with (kept here as the
// reference), for random pictures of many shapes and for every picture of the
// show's archive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/device/d3dx.h"
#include "platform/device/host.h"
#include "platform/device/testing.h"
#include "storage/archive.h"
#include "texture/texture.h"

namespace {

struct AxisWeights {
    std::vector<int> first, count;
    std::vector<float> weights;
    std::vector<int> offset;
};

AxisWeights axisWeights(int src, int dst) {
    AxisWeights a;
    const double step = (double)src / dst;
    for (int d = 0; d < dst; d++) {
        const double lo = d * step, hi = (d + 1) * step;
        int i0 = (int)floor(lo), i1 = (int)ceil(hi);
        if (i1 > src) i1 = src;
        if (i1 <= i0) i1 = i0 + 1;
        a.first.push_back(i0);
        a.count.push_back(i1 - i0);
        a.offset.push_back((int)a.weights.size());
        double total = 0;
        for (int i = i0; i < i1; i++) {
            double w = fmin(hi, i + 1.0) - fmax(lo, (double)i);
            if (w < 0) w = 0;
            total += w;
        }
        for (int i = i0; i < i1; i++) {
            double w = fmin(hi, i + 1.0) - fmax(lo, (double)i);
            if (w < 0) w = 0;
            a.weights.push_back(total > 0 ? (float)(w / total) : 1.0f / (i1 - i0));
        }
    }
    return a;
}

// One level as the reference filter makes it: texels in the texture's format
// (3 bytes RGB, or a 5-6-5 word).
std::vector<unsigned char> referenceLevel(const unsigned char* src, int sw, int sh, int dw, int dh,
                                          bool r5g6b5) {
    const size_t pitch = (size_t)sw * 4;
    std::vector<float> rgb((size_t)dw * dh * 3);
    AxisWeights ax = axisWeights(sw, dw), ay = axisWeights(sh, dh);
    std::vector<float> rows((size_t)sh * dw * 3);
    for (int y = 0; y < sh; y++) {
        const unsigned char* line = src + y * pitch;
        for (int x = 0; x < dw; x++) {
            float r = 0, g = 0, b = 0;
            const float* w = &ax.weights[ax.offset[x]];
            for (int i = 0; i < ax.count[x]; i++) {
                const unsigned char* p = line + (size_t)(ax.first[x] + i) * 4;
                r += w[i] * p[2];
                g += w[i] * p[1];
                b += w[i] * p[0];
            }
            float* o = &rows[((size_t)y * dw + x) * 3];
            o[0] = r;
            o[1] = g;
            o[2] = b;
        }
    }
    for (int y = 0; y < dh; y++) {
        const float* w = &ay.weights[ay.offset[y]];
        for (int x = 0; x < dw; x++) {
            float r = 0, g = 0, b = 0;
            for (int i = 0; i < ay.count[y]; i++) {
                const float* p = &rows[((size_t)(ay.first[y] + i) * dw + x) * 3];
                r += w[i] * p[0];
                g += w[i] * p[1];
                b += w[i] * p[2];
            }
            float* o = &rgb[((size_t)y * dw + x) * 3];
            o[0] = r;
            o[1] = g;
            o[2] = b;
        }
    }
    const size_t n = (size_t)dw * dh;
    std::vector<unsigned char> out(n * (r5g6b5 ? 2 : 3));
    for (size_t i = 0; i < n; i++) {
        auto q = [&](float v, int maxv) {
            int c = (int)lrintf(v * maxv / 255.0f);
            return c < 0 ? 0 : c > maxv ? maxv : c;
        };
        if (r5g6b5) {
            const uint16_t t = (uint16_t)((q(rgb[i * 3], 31) << 11) | (q(rgb[i * 3 + 1], 63) << 5) |
                                          q(rgb[i * 3 + 2], 31));
            memcpy(&out[i * 2], &t, 2);
        } else {
            out[i * 3] = (unsigned char)q(rgb[i * 3], 255);
            out[i * 3 + 1] = (unsigned char)q(rgb[i * 3 + 1], 255);
            out[i * 3 + 2] = (unsigned char)q(rgb[i * 3 + 2], 255);
        }
    }
    return out;
}

// The texels of one level as the device keeps them.
std::vector<unsigned char> deviceLevel(IDirectDrawSurface7* t, int level, bool r5g6b5) {
    int w = 0, h = 0;
    textureLevelSize(t, level, &w, &h);
    std::vector<DWORD> argb((size_t)w * h);
    readTextureLevel(t, level, argb.data());
    // Back to the stored form: 5-6-5 words are recovered exactly from their
    // bit-replicated expansion.
    std::vector<unsigned char> out((size_t)w * h * (r5g6b5 ? 2 : 3));
    for (size_t i = 0; i < argb.size(); i++) {
        const DWORD r = (argb[i] >> 16) & 255, g = (argb[i] >> 8) & 255, b = argb[i] & 255;
        if (r5g6b5) {
            const uint16_t v = (uint16_t)(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
            memcpy(&out[i * 2], &v, 2);
        } else {
            out[i * 3] = (unsigned char)r;
            out[i * 3 + 1] = (unsigned char)g;
            out[i * 3 + 2] = (unsigned char)b;
        }
    }
    return out;
}

// Every level of a w x h picture in one format; the index of the first level
// that differs, or -1.
// With padding, the rows are handed over padding bytes apart (filled with
// junk), as a source pitch larger than the row.
int firstDifferentLevel(const std::vector<unsigned char>& pixels, int w, int h, bool r5g6b5,
                        int levels = 0, int padding = 0) {
    std::vector<unsigned char> padded;
    const size_t pitch = (size_t)w * 4 + padding;
    if (padding) {
        padded.assign(pitch * h, 0xA5);
        for (int y = 0; y < h; y++)
            memcpy(&padded[pitch * y], &pixels[(size_t)y * w * 4], (size_t)w * 4);
    }
    void* source = padding ? (void*)padded.data() : (void*)pixels.data();
    IDirectDrawSurface7* t = nullptr;
    DWORD tw = (DWORD)w, th = (DWORD)h;
    D3DX_SURFACEFORMAT f = r5g6b5 ? D3DX_SF_R5G6B5 : D3DX_SF_R8G8B8;
    if (FAILED(D3DXCreateTexture(nullptr, nullptr, &tw, &th, &f, nullptr, &t, nullptr))) return 99;
    const int n = levels ? levels : textureLevelCount(t);
    int differ = -1;
    for (int l = 0; l < n && differ < 0; l++) {
        RECT whole{0, 0, w, h};
        if (FAILED(D3DXLoadTextureFromMemory(
                nullptr, t, (DWORD)l, source, nullptr, D3DX_SF_X8R8G8B8,
                padding ? (DWORD)pitch : D3DX_DEFAULT, &whole, D3DX_FT_LINEAR))) {
            differ = l;
            break;
        }
        int dw = 0, dh = 0;
        textureLevelSize(t, l, &dw, &dh);
        if (deviceLevel(t, l, r5g6b5) != referenceLevel(pixels.data(), w, h, dw, dh, r5g6b5))
            differ = l;
    }
    t->Release();
    return differ;
}

// Every case runs with the filter's kernels as the processor allows (8-wide
// with AVX2) and with the 4-wide ones forced by the debug switch: the same
// bits either way.
class MipLevels : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        DebugSwitches switches = gfxDebugSwitches();
        switches.textureNarrow = GetParam() ? 1 : 0;
        useGfxDebugSwitches(switches);
    }
    void TearDown() override {
        DebugSwitches switches = gfxDebugSwitches();
        switches.textureNarrow = 0;
        useGfxDebugSwitches(switches);
    }
};

INSTANTIATE_TEST_SUITE_P(Kernels, MipLevels, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& kernels) {
                             return kernels.param ? "Narrow" : "Widest";
                         });

// The layer takes the width from the record it was handed: the environment
// variable, set the other way, changes nothing (only a program's main reads it).
TEST_P(MipLevels, KernelWidthFollowsTheSwitchNotTheEnvironment) {
    const bool narrow = GetParam();
    if (narrow)
        unsetenv("VORTIMANCE_TEXTURE_NARROW");
    else
        setenv("VORTIMANCE_TEXTURE_NARROW", "1", 1);
#if defined(__x86_64__) && defined(__GNUC__)
    const int widest = __builtin_cpu_supports("avx2") ? 8 : 4;
#else
    const int widest = 4;
#endif
    EXPECT_EQ(textureFilterWidth(), narrow ? 4 : widest);
    unsetenv("VORTIMANCE_TEXTURE_NARROW");
}

TEST_P(MipLevels, RandomPicturesOfManyShapesMatchTheReferenceFilter) {
    std::mt19937 random(14);
    // Whole-number ratios, odd sides, non-square, 1-texel sides (1 x 1
    // included), sides that are no multiple of 4, 8 or 16 (the tiles and
    // bands of the filter), level 0 of each the size of its source.
    const int shapes[][2] = {{256, 256}, {128, 128}, {64, 32}, {100, 60},  {3, 5},
                             {1, 7},     {255, 129}, {96, 96}, {640, 480}, {1, 1},
                             {200, 1},   {1, 200},   {37, 23}, {17, 33},   {129, 3}};
    for (const auto& s : shapes)
        for (bool r5g6b5 : {false, true}) {
            std::vector<unsigned char> pixels((size_t)s[0] * s[1] * 4);
            for (unsigned char& b : pixels) b = (unsigned char)random();
            EXPECT_EQ(firstDifferentLevel(pixels, s[0], s[1], r5g6b5), -1)
                << s[0] << "x" << s[1] << (r5g6b5 ? " 5-6-5" : " 24-bit");
        }
}

TEST_P(MipLevels, RowsFurtherApartThanTheirWidthMatchTheReferenceFilter) {
    std::mt19937 random(15);
    const int shapes[][2] = {{128, 128}, {37, 23}, {1, 9}};
    for (const auto& s : shapes)
        for (bool r5g6b5 : {false, true}) {
            std::vector<unsigned char> pixels((size_t)s[0] * s[1] * 4);
            for (unsigned char& b : pixels) b = (unsigned char)random();
            EXPECT_EQ(firstDifferentLevel(pixels, s[0], s[1], r5g6b5, 0, 12), -1)
                << s[0] << "x" << s[1] << (r5g6b5 ? " 5-6-5" : " 24-bit");
        }
}

TEST_P(MipLevels, FlatAndExtremePicturesMatchTheReferenceFilter) {
    // Ties of the rounding (values that land on .5 steps) and the clamps.
    for (unsigned char v : {0, 1, 127, 128, 254, 255}) {
        std::vector<unsigned char> pixels(128 * 128 * 4, v);
        EXPECT_EQ(firstDifferentLevel(pixels, 128, 128, false), -1) << int(v);
        EXPECT_EQ(firstDifferentLevel(pixels, 128, 128, true), -1) << int(v);
    }
    std::vector<unsigned char> checker(256 * 256 * 4);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++)
            for (int c = 0; c < 4; c++)
                checker[((size_t)y * 256 + x) * 4 + c] = ((x ^ y) & 1) ? 255 : 0;
    EXPECT_EQ(firstDifferentLevel(checker, 256, 256, false), -1);
    EXPECT_EQ(firstDifferentLevel(checker, 256, 256, true), -1);
}

TEST_P(MipLevels, EveryShowPictureMatchesTheReferenceFilter) {
    ASSERT_EQ(mount_archive(VORTIMANCE_SHOW_ARCHIVE, 0), 1) << VORTIMANCE_SHOW_ARCHIVE;
    int pictures = 0, named = 0;
    for (ResourceEntry* e = resource_list(); e; e = e->next) {
        const std::string name = e->name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".JPG") continue;
        Picture picture{};
        decodePicture(name.c_str(), &picture);
        ASSERT_NE(picture.data, nullptr) << name;
        std::vector<unsigned char> pixels(
            picture.data, picture.data + (size_t)picture.width * picture.height * 4);
        std::free(picture.data);
        // As the show loads them: levels 0 to 7, in both formats it uses.
        for (bool r5g6b5 : {false, true})
            EXPECT_EQ(
                firstDifferentLevel(pixels, (int)picture.width, (int)picture.height, r5g6b5, 8), -1)
                << name << (r5g6b5 ? " 5-6-5" : " 24-bit");
        ++pictures;
        if (name == "LOGO.JPG" || name.rfind("SKYBOX000", 0) == 0) ++named;
    }
    EXPECT_EQ(named, 7);  // the logo and the six sky faces
    EXPECT_GT(pictures, named);
}

}  // namespace
