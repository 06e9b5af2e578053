#pragma once
// Baseline JPEGs made with libjpeg's own compressor, for fixtures.
#include <functional>
#include <vector>

namespace testsupport {

using Bytes = std::vector<unsigned char>;
// Fills one pixel's samples (components of them) at x, y.
using PixelFn = std::function<void(int x, int y, unsigned char* samples)>;

// components 3 (RGB), 1 (grayscale) or 4 (CMYK, as some paint programs save).
Bytes encodeJpeg(int width, int height, int components, const PixelFn& pixel, int quality = 95);

// A size x size RGB gradient that differs with seed.
Bytes gradientJpeg(int size, unsigned seed);

}  // namespace testsupport
