// Bitmaps and their files: JPEG in and out through libjpeg, PNG out for
// looking at results.
#include "bitmap.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

Bitmap makeBitmap(int width, int height) {
    Bitmap p;
    p.width = width;
    p.height = height;
    p.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
    return p;
}

static unsigned char toByte(float v) {
    v = clampf(v, 0.0f, 1.0f);
    // The pictures' bytes are this exact rounding (float sum, then cut).
    return static_cast<unsigned char>(v * 255.0f + 0.5f);  // NOLINT(bugprone-incorrect-roundings)
}

void setPixel(Bitmap& p, int x, int y, Vec3 c) {
    unsigned char* px = p.at(x, y);
    px[0] = toByte(c.x);
    px[1] = toByte(c.y);
    px[2] = toByte(c.z);
}

// ---------------------------------------------------------------- JPEG / PNG

std::vector<unsigned char> encodeJpeg(const Bitmap& picture, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full-resolution chroma keeps the sky's edges and thin lines clean.
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.at(0, static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<unsigned char> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

namespace {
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
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) onJpegError(cinfo);
}
}  // namespace

int decodeJpeg(const std::vector<unsigned char>& jpeg, Bitmap& out) {
    // libjpeg's default handler exits the process; here a bad stream only
    // needs a 0. Only libjpeg's own frames lie between setjmp and longjmp.
    static const unsigned char none = 0;
    jpeg_decompress_struct cinfo;
    DecodeError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = onJpegError;
    err.mgr.emit_message = onJpegMessage;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.back)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    jpeg_mem_src(&cinfo, jpeg.empty() ? &none : jpeg.data(),
                 static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK ||
        !decodedSizeAllowed(static_cast<long long>(cinfo.image_width), cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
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

int writePng(const char* path, const Bitmap& picture) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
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
