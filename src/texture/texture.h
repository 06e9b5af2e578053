#pragma once
// JPEG pictures from the archive, decoded into 32-bit pixels and turned into
// mip-mapped textures.

#include <cstdint>

struct IDirectDrawSurface7;
struct IDirect3DDevice7;

// A decoded picture: width x height pixels of 4 bytes (blue, green, red, 0),
// rows top to bottom without gaps.
struct Picture {
    std::uint32_t width;
    std::uint32_t height;
    unsigned char* data;  // malloc'ed, owned by the caller; null when nothing was decoded
    std::uint32_t reserved;
    std::uint32_t bitsPerPixel;
    std::uint32_t bytesPerPixel;
};

// Pictures wider or taller than this are refused (data stays null).
constexpr std::uint32_t maxPictureSide = 4096;

// Decodes the JPEG member name into picture. A missing member shows the
// "Picture not found:" message box first. On return data is null when
// nothing was decoded; a picture whose data ends early is still whole.
void decodePicture(const char* name, Picture* picture);

// A new mip-mapped texture made from the JPEG member name (any letter case),
// or null. flag non-zero asks for 24-bit texels, 0 for 16-bit 5-6-5. Levels
// 0 to 7 are filled, each resampled from the whole picture, so a picture
// smaller than 128 on a side fails.
IDirectDrawSurface7* loadTexture(const char* name, int flag);

// The device textures are created for (null until set: textures then stay
// on the CPU until drawn). Start-up sets it once the render context exists.
void setTextureDevice(IDirect3DDevice7* device);

// Textures already made, looked up by name before decoding.
struct TextureCacheEntry {
    TextureCacheEntry* next;
    char* name;
    std::int32_t nameHash;
    std::int32_t useCount;
    IDirectDrawSurface7* texture;
};

// Head of the list; nothing registers textures in it, so every load decodes
// anew and gives a texture of its own.
extern TextureCacheEntry* textureCache;

// The first entry whose hash and name (case-sensitive) match: its use count
// goes up by one and its texture is returned; null when none matches.
IDirectDrawSurface7* findCachedTexture(const char* name);

// h = ((h >> 17) + (h << 17)) ^ c over the name's bytes, signed arithmetic.
std::int32_t textureNameHash(const char* name);
