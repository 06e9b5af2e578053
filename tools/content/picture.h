#pragma once
// Pictures made in code: synthesis of every texture of the show, the logo and
// the six sky faces, plus JPEG encoding (baseline, three components) and a
// PNG writer for looking at results.

#include <cstdint>
#include <string>
#include <vector>

#include "content_math.h"

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // width * height * 3, top row first

    unsigned char* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    const unsigned char* at(int x, int y) const {
        return &rgb[(static_cast<size_t>(y) * width + x) * 3];
    }
};

Bitmap makeBitmap(int width, int height);
void setPixel(Bitmap& p, int x, int y, Vec3 colour);  // colour 0..1, clamped

// Baseline sequential JPEG, three components, no chroma subsampling.
std::vector<unsigned char> encodeJpeg(const Bitmap& picture, int quality);
// Decodes any JPEG libjpeg reads into RGB; 1 or 0. Pictures larger than
// decodedSizeAllowed takes are refused before anything is allocated.
int decodeJpeg(const std::vector<unsigned char>& jpeg, Bitmap& out);
// The largest picture read from outside: 16384 on a side and 64 million
// pixels (far above the largest texture, 4096 on a side, that it becomes).
inline bool decodedSizeAllowed(long long width, long long height) {
    return width > 0 && height > 0 && width <= 16384 && height <= 16384 &&
           width * height <= 8192LL * 8192;
}
// For inspection only.
int writePng(const char* path, const Bitmap& picture);

// The scene textures. Each is a pure function of its size.
Bitmap makeChromeEnvironment(int size);  // studio reflection map
Bitmap makeAuroraEnvironment(int size);  // coloured reflection map
Bitmap makePlates(int size);             // riveted metal plates, base map
Bitmap makeGrain(int size);              // tileable detail noise
Bitmap makeTubeWall(int size);           // tube panels with light strips
Bitmap makeFacade(int size);             // building windows

// The logo: the title bright on black.
Bitmap makeLogo(int size);

// The sky: one direction-to-colour function (world +z up), sampled for each
// cube face so that the texel centres at a face's edges look along the cube's
// edges (texel i spans parameter i / (size - 1)).
Vec3 skyColour(Vec3 direction);
// Direction through texel (x, y) of sky face (0..5) in the cube's layout.
Vec3 skyTexelDirection(int face, int x, int y, int size);
Bitmap makeSkyFace(int face, int size);
