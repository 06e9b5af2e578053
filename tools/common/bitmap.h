#pragma once
// An RGB picture in memory and its files: JPEG encoding (baseline, three
// components) and decoding, and a PNG writer for looking at results. The
// content generator and the show builder make the archive's pictures with
// these.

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
