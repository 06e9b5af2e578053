/*
 * Turns the bytes of a JPEG or PNG into a JPEG of an allowed size and answers questions about a
 * PNG's alpha. The format is told from the leading bytes, not from a name. preparePicture is the
 * main path: it decodes, settles the size, then resamples and encodes, or passes the bytes on. The
 * alpha functions use a reader of their own that keeps the fourth channel, because ordinary
 * decoding lays it onto black.
 */
#include "pictures.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool isJpeg(const std::vector<unsigned char>& b) {
    return b.size() > 3 && b[0] == 0xFF && b[1] == 0xD8;
}
bool isPng(const std::vector<unsigned char>& b) {
    return b.size() > 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

// The frame marker of a JPEG: 0xC0/0xC1 sequential, 0xC2 progressive, ...;
// its component count goes to components. 0 when none is found.
int jpegFrameMarker(const std::vector<unsigned char>& b, int* components) {
    // Starts behind the two-byte start marker and hops from segment to segment; other bytes where
    // a marker should be end the search.
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return 0;
        const int marker = b[at + 1];
        // A marker may be preceded by extra 0xFF fill bytes, so one byte is skipped and the next
        // is tried.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const size_t length = (size_t(b[at + 2]) << 8) | b[at + 3];
        // 0xC4, 0xC8 and 0xCC lie in the range but are not frame headers. In a frame the component
        // count follows marker (2), length (2), precision (1), height (2) and width (2), hence
        // offset 9; it is 0 if the data ends before it.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            *components = at + 9 < b.size() ? b[at + 9] : 0;
            return marker;
        }
        // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
        // leads to 20. Even a length of 0 moves on by 2, so the loop ends.
        at += 2 + length;
    }
    return 0;
}

// Used only for the wording of decodePng's message; the check is made by decodedSizeAllowed, so
// the two must agree.
constexpr unsigned maxDecodedSide = 16384;

int decodePng(const std::vector<unsigned char>& bytes, Bitmap* out, std::string* reason) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return *reason = std::string("its PNG data cannot be decoded (") + image.message + ")", 0;
    image.format = PNG_FORMAT_RGB;
    // Checked once the header is read and before makeBitmap, so a huge stated size takes no memory
    // for pixels.
    if (!decodedSizeAllowed(image.width, image.height)) {
        *reason = "it is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                  "; a picture may have at most " + std::to_string(maxDecodedSide) +
                  " pixels on a side and 64 million in all";
        png_image_free(&image);
        return 0;
    }
    *out = makeBitmap(static_cast<int>(image.width), static_cast<int>(image.height));
    // The demo's textures have no alpha: see-through parts show black.
    png_color background = {0, 0, 0};
    if (!png_image_finish_read(&image, &background, out->rgb.data(), 0, nullptr)) {
        *reason = std::string("its PNG data cannot be decoded (") + image.message + ")";
        png_image_free(&image);
        return 0;
    }
    return 1;
}

// Resamples one line of `count` samples spaced by `stride` to `outCount`.
void resampleLine(const float* in, int count, int stride, float* out, int outCount, int outStride) {
    // Input samples per output sample: above 1 the line shrinks and is averaged, otherwise it is
    // interpolated. outCount must be positive.
    const double scale = double(count) / outCount;
    for (int i = 0; i < outCount; ++i) {
        if (scale > 1) {
            const double a = i * scale, b = a + scale;
            double sum = 0;
            for (int k = static_cast<int>(a); k < count && k < b; ++k) {
                // The weight is the part of sample k that lies within a to b. From 3 samples to 2
                // the scale is 1.5: the first output takes sample 0 whole and half of sample 1,
                // divided by 1.5.
                const double w = std::min<double>(b, k + 1) - std::max<double>(a, k);
                sum += w * in[k * stride];
            }
            out[i * outStride] = static_cast<float>(sum / scale);
        } else {
            // Lines up sample centres. From 2 samples to 4, output 1 falls at 1.5 * 0.5 - 0.5 =
            // 0.25, three quarters of sample 0 and one of sample 1. Output 0 would fall at -0.25
            // and is clamped to the edge.
            const double x = std::clamp((i + 0.5) * scale - 0.5, 0.0, double(count - 1));
            const int k = static_cast<int>(x);
            const int k1 = std::min(k + 1, count - 1);
            const double f = x - k;
            out[i * outStride] = static_cast<float>(in[k * stride] * (1 - f) + in[k1 * stride] * f);
        }
    }
}

}  // namespace

// A power of two has a single bit set, so side & (side - 1) is 0: 256 & 255 is 0, while 300 & 299
// is 296.
int pictureSideAllowed(int side) { return side >= 128 && side <= 4096 && (side & (side - 1)) == 0; }

int nearestAllowedSide(int side) {
    int best = 128;
    // The distance is taken between logarithms, so ratios count: 724 goes to 512 but 725 to 1024,
    // though 768 is the midpoint by difference. max() keeps the logarithm defined for a side of 0
    // or less.
    for (int s = 128; s <= 4096; s *= 2)
        if (std::fabs(std::log2(double(std::max(side, 1)) / s)) <
            std::fabs(std::log2(double(std::max(side, 1)) / best)))
            best = s;
    return best;
}

Bitmap resizeBitmap(const Bitmap& in, int width, int height) {
    // One source row as floats at a time: the whole picture as floats would
    // take four times its bytes.
    std::vector<float> src(size_t(in.width) * 3);
    // rows holds the picture after the first pass, with the new width but still the old height.
    // Both passes stay in floats, so rounding happens once, at the end.
    std::vector<float> rows(size_t(width) * in.height * 3), done(size_t(width) * height * 3);
    for (int y = 0; y < in.height; ++y) {
        const unsigned char* row = &in.rgb[size_t(y) * in.width * 3];
        src.assign(row, row + size_t(in.width) * 3);
        for (int c = 0; c < 3; ++c)
            resampleLine(&src[c], in.width, 3, &rows[(size_t(y) * width) * 3 + c], width, 3);
    }
    // The second pass runs down each column: a stride of width * 3 steps from one row to the next
    // within the same colour.
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
            resampleLine(&rows[size_t(x) * 3 + c], in.height, width * 3, &done[size_t(x) * 3 + c],
                         height, width * 3);
    Bitmap out = makeBitmap(width, height);
    for (size_t i = 0; i < done.size(); ++i)
        out.rgb[i] = static_cast<unsigned char>(std::clamp(std::lround(done[i]), 0L, 255L));
    return out;
}

int decodePictureFile(const std::vector<unsigned char>& bytes, Bitmap* out, std::string* reason) {
    if (isJpeg(bytes)) {
        int components = 0;
        // The header is looked at before decoding so that a four-component JPEG gets advice
        // instead of a plain decoding failure.
        jpegFrameMarker(bytes, &components);
        if (components == 4)
            return *reason = "it is a CMYK JPEG; save it as an RGB (sRGB) JPEG or a PNG", 0;
        if (decodeJpeg(bytes, *out)) return 1;
        return *reason = "its JPEG data cannot be decoded", 0;
    }
    if (isPng(bytes)) return decodePng(bytes, out, reason);
    return *reason = "it is not a JPEG or PNG picture", 0;
}

namespace {

// The PNG as 8-bit RGBA (as stored), within the decoding limits; 1 or 0.
// alphaOnly: 0 at once for a picture without an alpha channel.
int readPngRgba(const std::vector<unsigned char>& bytes, int alphaOnly, png_image* image,
                std::vector<unsigned char>* rgba) {
    if (!isPng(bytes)) return 0;
    std::memset(image, 0, sizeof *image);
    image->version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(image, bytes.data(), bytes.size())) return 0;
    // The alpha flag must be read before format is overwritten below, as until then it describes
    // the file itself. Leaving here needs the free, since reading has already begun.
    if ((alphaOnly && !(image->format & PNG_FORMAT_FLAG_ALPHA)) ||
        !decodedSizeAllowed(image->width, image->height)) {
        png_image_free(image);
        return 0;
    }
    image->format = PNG_FORMAT_RGBA;
    rgba->resize(PNG_IMAGE_SIZE(*image));
    if (!png_image_finish_read(image, nullptr, rgba->data(), 0, nullptr)) {
        png_image_free(image);
        return 0;
    }
    return 1;
}

}  // namespace

int pictureHasAlpha(const std::vector<unsigned char>& bytes) {
    png_image image;
    std::vector<unsigned char> rgba;
    if (!readPngRgba(bytes, 1, &image, &rgba)) return 0;
    // Alpha is the last byte of each four, and one pixel below 255 settles the answer. A JPEG or
    // an undecodable PNG gives 0, the same as an opaque picture.
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] < 255) return 1;
    return 0;
}

int decodeIgnoringAlpha(const std::vector<unsigned char>& bytes, Bitmap* out) {
    png_image image;
    std::vector<unsigned char> rgba;
    if (!readPngRgba(bytes, 0, &image, &rgba)) return 0;
    // libpng's simplified reader hands over colour premultiplied only for
    // linear formats; 8-bit RGBA comes as stored.
    *out = makeBitmap(static_cast<int>(image.width), static_cast<int>(image.height));
    for (size_t i = 0, o = 0; i + 3 < rgba.size(); i += 4, o += 3)
        for (int k = 0; k < 3; ++k) out->rgb[o + k] = rgba[i + k];
    return 1;
}

int preparePicture(const std::vector<unsigned char>& bytes, const std::string& name,
                   int requiredSide, std::vector<unsigned char>* jpeg,
                   std::vector<std::string>* warnings, std::string* error) {
    Bitmap picture;
    std::string reason;
    // Even a JPEG that may pass unchanged is decoded first: this gives its size and refuses one
    // whose data is broken.
    if (!decodePictureFile(bytes, &picture, &reason))
        return *error = "picture " + name + ": " + reason, 0;
    int width = picture.width, height = picture.height;
    if (requiredSide > 0) {
        width = height = requiredSide;
    } else {
        // Each side is settled by itself, so the proportions can shift: 300x1000 becomes 256x1024.
        if (!pictureSideAllowed(width)) width = nearestAllowedSide(width);
        if (!pictureSideAllowed(height)) height = nearestAllowedSide(height);
    }
    if (width != picture.width || height != picture.height) {
        warnings->push_back("picture " + name + ": " + std::to_string(picture.width) + "x" +
                            std::to_string(picture.height) + " resized to " +
                            std::to_string(width) + "x" + std::to_string(height) +
                            (requiredSide > 0 ? " (the sky's faces are that size)"
                                              : " (each side a power of two from 128 to 4096)"));
        *jpeg = encodeJpeg(resizeBitmap(picture, width, height), builtJpegQuality);
        return 1;
    }
    int components = 0;
    // A PNG gets marker 0 and so falls through to encoding, as does a progressive JPEG with 0xC2.
    const int marker = isJpeg(bytes) ? jpegFrameMarker(bytes, &components) : 0;
    if ((marker == 0xC0 || marker == 0xC1) && (components == 1 || components == 3))
        *jpeg = bytes;  // already what the demo reads: kept bit for bit
    else
        *jpeg = encodeJpeg(picture, builtJpegQuality);
    return 1;
}
