/*
 * Encodes top-first RGB rows as an 8-bit PNG and places it in a folder through an atomic file.
 * writePngInFolder opens the folder, begins the output inside it and has writePng fill its stream,
 * then commits on success or abandons on failure. The folder descriptor is needed only until the
 * output has begun.
 */
#include <png.h>

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "tool_files.h"

namespace {

int writePng(std::FILE* file, const unsigned char* rgb, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    std::vector<png_const_bytep> rows(static_cast<size_t>(height));
    // Row y starts at byte y * width * 3, so the input has no padding between rows; the cast makes
    // the product size_t rather than int.
    for (int y = 0; y < height; ++y) rows[y] = rgb + static_cast<size_t>(y) * width * 3;
    // libpng reports errors by longjmp; nothing with a destructor is made below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return 0;
    }
    png_init_io(png, file);
    // Fast settings: frames are many and big; the result is still lossless.
    png_set_compression_level(png, 3);
    png_set_filter(png, 0, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), static_cast<png_uint_32>(height));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 1;
}

}  // namespace

int writePngInFolder(const char* folder, const char* name, const unsigned char* rgb, int width,
                     int height, int flags) {
    const int at = atomic_open_folder(folder);
    if (at < 0) return 0;
    // Opened with close-on-exec, so no ffmpeg child keeps it.
    AtomicFile* out = atomic_begin_at(at, name, flags);
    // close may change errno, so the reason atomic_begin_at failed is saved across it.
    const int error = errno;
    close(at);
    if (!out) {
        errno = error;
        return 0;
    }
    if (!writePng(atomic_stream(out), rgb, width, height)) {
        // A libpng failure need not set errno; EIO then gives the caller a reason.
        if (!errno) errno = EIO;
        atomic_abandon(out);
        return 0;
    }
    return atomic_commit(out);
}
