/*
 * Makes JPEG files in memory from a function that supplies the pixels. encodeJpeg asks that
 * function for one row at a time and feeds the rows to libjpeg, and gradientJpeg is a ready-made
 * picture on top of it.
 */
#include "test_jpeg.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace testsupport {

Bytes encodeJpeg(int width, int height, int components, const PixelFn& pixel, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output and may replace it as it grows; out and size are final only
    // after jpeg_finish_compress, so the copy is taken then and the buffer freed with free.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = components == 4 ? JCS_CMYK : components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * components);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < width; ++x)
            pixel(x, static_cast<int>(c.next_scanline),
                  &row[static_cast<std::size_t>(x) * components]);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

Bytes gradientJpeg(int size, unsigned seed) {
    return encodeJpeg(
        size, size, 3,
        [&](int x, int y, unsigned char* s) {
            // Values wrap at 256: with size 128 and seed 1, x = 127 gives 253 + 40 = 293, stored
            // as 37.
            s[0] = static_cast<unsigned char>((x * 255 / size + seed * 40) & 255);
            s[1] = static_cast<unsigned char>((y * 255 / size + seed * 90) & 255);
            s[2] = static_cast<unsigned char>((seed * 70) & 255);
        },
        90);
}

}  // namespace testsupport
