// Textures without any GPU context: the mip chain, level loads resampled
// from the whole picture, 5-6-5 quantisation and the failures.
#include <gtest/gtest.h>

#include <vector>

#include "platform/device/d3dx.h"

namespace {

// Checks the D3DX texture calls by loading pictures and reading the stored texels back, with null
// passed for the device. A test gets its texture from create, fills one mip level at a time
// through load, and compares what readTextureLevel writes out with values worked out by hand. That
// call also returns the number of texels in the level. The texture belongs to the test, which
// releases it when done.
IDirectDrawSurface7* create(DWORD w, DWORD h, D3DX_SURFACEFORMAT f) {
    IDirectDrawSurface7* t = nullptr;
    EXPECT_EQ(D3DXCreateTexture(nullptr, nullptr, &w, &h, &f, nullptr, &t, nullptr), 0);
    return t;
}

// The rectangle gives the picture's size, so pic must hold w * h packed 0xRRGGBB texels; the
// level's own size may differ.
HRESULT load(IDirectDrawSurface7* t, int level, std::vector<DWORD>& pic, LONG w, LONG h) {
    RECT r{0, 0, w, h};
    return D3DXLoadTextureFromMemory(nullptr, t, (DWORD)level, pic.data(), nullptr,
                                     D3DX_SF_X8R8G8B8, D3DX_DEFAULT, &r, D3DX_FT_LINEAR);
}

TEST(Textures, FullMipChainDownToOneByOne) {
    struct Case {
        DWORD w, h;
        int levels;
    } cases[] = {{128, 128, 8}, {256, 256, 9}, {64, 64, 7}, {256, 64, 9}, {1, 1, 1}, {100, 60, 7}};
    // The longer side sets the count and halves round down: 100x60 runs 100, 50, 25, 12, 6, 3, 1,
    // which is 7 levels. In 256x64 the short side reaches 1 first and stays there until the ninth
    // level.
    for (const Case& c : cases) {
        IDirectDrawSurface7* t = nullptr;
        DWORD w = c.w, h = c.h, mips = 0;
        D3DX_SURFACEFORMAT f = D3DX_SF_R8G8B8;
        ASSERT_EQ(D3DXCreateTexture(nullptr, nullptr, &w, &h, &f, nullptr, &t, &mips), 0);
        EXPECT_EQ(textureLevelCount(t), c.levels) << c.w << "x" << c.h;
        EXPECT_EQ((int)mips, c.levels);
        int lw = 0, lh = 0;
        ASSERT_EQ(textureLevelSize(t, c.levels - 1, &lw, &lh), 1);
        EXPECT_EQ(lw, 1);
        EXPECT_EQ(lh, 1);
        EXPECT_EQ(textureLevelSize(t, c.levels, &lw, &lh), 0);
        t->Release();
    }
}

TEST(Textures, LevelsAreResampledFromTheWholePicture) {
    // A 4x4 picture: left half red, right half blue; top row green overrides.
    std::vector<DWORD> pic(16);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) pic[y * 4 + x] = x < 2 ? 0xFF0000 : 0x0000FF;
    IDirectDrawSurface7* t = create(4, 4, D3DX_SF_R8G8B8);
    // Each level gets the same 4x4 picture, so levels 1 and 2 must be shrunk to 2x2 and 1x1.
    for (int l = 0; l < 3; l++) ASSERT_EQ(load(t, l, pic, 4, 4), 0);
    std::vector<DWORD> out(16);
    ASSERT_EQ(readTextureLevel(t, 0, out.data()), 16);
    EXPECT_EQ(out, pic);
    // Each texel here covers a 2x2 block of one colour, so nothing mixes.
    ASSERT_EQ(readTextureLevel(t, 1, out.data()), 4);
    EXPECT_EQ(out[0], 0xFF0000u);
    EXPECT_EQ(out[1], 0x0000FFu);
    // Half the 16 texels have red 255 and half 0, giving 127.5, which rounds up to 0x80; blue
    // works out the same.
    ASSERT_EQ(readTextureLevel(t, 2, out.data()), 1);
    EXPECT_EQ(out[0], 0x800080u);  // the average of the whole picture, rounded
    EXPECT_TRUE(textureLevelLoaded(t, 2));
    t->Release();
}

TEST(Textures, PictureOfAnotherSizeIsResampledIntoTheWholeLevel) {
    // A 3x1 picture (0, 90, 180 grey) into a 2x2 texture: area-weighted halves.
    std::vector<DWORD> pic = {0x000000, 0x5A5A5A, 0xB4B4B4};
    IDirectDrawSurface7* t = create(2, 2, D3DX_SF_R8G8B8);
    ASSERT_EQ(load(t, 0, pic, 3, 1), 0);
    std::vector<DWORD> out(4);
    readTextureLevel(t, 0, out.data());
    EXPECT_EQ(out[0] & 0xFF, 30u);   // (0 * 1 + 90 * 0.5) / 1.5
    EXPECT_EQ(out[1] & 0xFF, 150u);  // (90 * 0.5 + 180 * 1) / 1.5
    // The single source row fills both rows of the level.
    EXPECT_EQ(out[2], out[0]);
    t->Release();
}

TEST(Textures, SixteenBitFormatQuantisesItsTexels) {
    std::vector<DWORD> pic(4, 0x6496C8);  // 100, 150, 200
    IDirectDrawSurface7* t = create(2, 2, D3DX_SF_R5G6B5);
    EXPECT_EQ(textureFormat(t), D3DX_SF_R5G6B5);
    ASSERT_EQ(load(t, 0, pic, 2, 2), 0);
    std::vector<DWORD> out(4);
    // Red 100 becomes 12 of 31, and (12 << 3) | (12 >> 2) gives 99; green 150 becomes 37 of 63 and
    // comes back as 150.
    readTextureLevel(t, 0, out.data());
    // 12/31, 37/63, 24/31 expanded by bit replication.
    EXPECT_EQ(out[0], (99u << 16) | (150u << 8) | 198u);
    t->Release();
    // The 24-bit format keeps every bit.
    t = create(2, 2, D3DX_SF_R8G8B8);
    load(t, 0, pic, 2, 2);
    readTextureLevel(t, 0, out.data());
    EXPECT_EQ(out[0], 0x6496C8u);
    t->Release();
}

TEST(Textures, FailuresAreNegative) {
    std::vector<DWORD> pic(64 * 64, 0x123456);
    IDirectDrawSurface7* t = create(64, 64, D3DX_SF_R8G8B8);
    // A 64x64 texture has levels 0 to 6, so 6 is the last valid index.
    EXPECT_EQ(load(t, 6, pic, 64, 64), 0);
    EXPECT_LT(load(t, 7, pic, 64, 64), 0);  // a level it does not have
    // Loading is tracked per level: filling level 6 leaves level 5 unloaded.
    EXPECT_FALSE(textureLevelLoaded(t, 5));
    RECT r{0, 0, 64, 64};
    EXPECT_LT(D3DXLoadTextureFromMemory(nullptr, t, 0, nullptr, nullptr, D3DX_SF_X8R8G8B8,
                                        D3DX_DEFAULT, &r, D3DX_FT_LINEAR),
              0);
    // The same call with a 5-6-5 source format is refused.
    EXPECT_LT(D3DXLoadTextureFromMemory(nullptr, t, 0, pic.data(), nullptr, D3DX_SF_R5G6B5,
                                        D3DX_DEFAULT, &r, D3DX_FT_LINEAR),
              0);
    EXPECT_LT(D3DXLoadTextureFromMemory(nullptr, nullptr, 0, pic.data(), nullptr, D3DX_SF_X8R8G8B8,
                                        D3DX_DEFAULT, &r, D3DX_FT_LINEAR),
              0);
    t->Release();
    IDirectDrawSurface7* none = nullptr;
    DWORD w = 8, h = 8;
    D3DX_SURFACEFORMAT bad = (D3DX_SURFACEFORMAT)99;
    EXPECT_LT(D3DXCreateTexture(nullptr, nullptr, &w, &h, &bad, nullptr, &none, nullptr), 0);
    // A refused format must leave the caller's pointer null.
    EXPECT_EQ(none, nullptr);
}

TEST(Textures, EveryCreationIsANewTexture) {
    IDirectDrawSurface7* a = create(8, 8, D3DX_SF_R8G8B8);
    IDirectDrawSurface7* b = create(8, 8, D3DX_SF_R8G8B8);
    // Both are still held here, so equal pointers would mean one shared texture.
    EXPECT_NE(a, b);
    a->Release();
    b->Release();
}

}  // namespace
