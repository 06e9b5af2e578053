#include "texture/texture.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/device/d3dx.h"
#include "platform/window/win32.h"
#include "storage/ramfile.h"
#include "storage/storage_error.h"
#include "texture/jpeg_source.h"

// libjpeg's 6b interface: the decompressor record is created for version 62.
static_assert(JPEG_LIB_VERSION == 62, "built against the version 62 interface");

TextureCacheEntry* textureCache = nullptr;

namespace {

IDirect3DDevice7* device = nullptr;

// Every texture gets levels 0 to 7, each resampled from the full picture.
constexpr DWORD loadedLevelCount = 8;

void initSource(j_decompress_ptr decompressor) {
    reinterpret_cast<RamFileSource*>(decompressor->src)->startOfFile = TRUE;
}

boolean fillInputBuffer(j_decompress_ptr decompressor) {
    RamFileSource* source = reinterpret_cast<RamFileSource*>(decompressor->src);
    int count = ramfread(source->buffer, 1, ramFileSourceBufferSize, source->file);
    if (count <= 0) {
        if (source->startOfFile) ERREXIT(decompressor, JERR_INPUT_EMPTY);
        WARNMS(decompressor, JWRN_JPEG_EOF);
        // A fake end-of-image marker lets the library finish the picture.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = static_cast<size_t>(count);
    source->startOfFile = FALSE;
    return TRUE;
}

void skipInputData(j_decompress_ptr decompressor, long count) {
    if (count <= 0) return;
    RamFileSource* source = reinterpret_cast<RamFileSource*>(decompressor->src);
    while (count > static_cast<long>(source->pub.bytes_in_buffer)) {
        count -= static_cast<long>(source->pub.bytes_in_buffer);
        fillInputBuffer(decompressor);
    }
    source->pub.next_input_byte += count;
    source->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void termSource(j_decompress_ptr) {}

// libjpeg's message, after the name of the member it is about: the show
// decodes dozens of pictures and the library's text alone names none.
void outputNamedMessage(j_common_ptr decompressor) {
    const JpegErrorManager* errors = reinterpret_cast<JpegErrorManager*>(decompressor->err);
    char text[JMSG_LENGTH_MAX];
    errors->pub.format_message(decompressor, text);
    std::fprintf(stderr, "%s: %s\n", errors->name ? errors->name : "picture", text);
}

// A row of blue, green, red, X pixels into the picture with each fourth
// byte 0, as the picture format has them (the library's extended output sets
// them to 255).
void copyRowClearingFourthBytes(unsigned char* to, const unsigned char* from, JDIMENSION width) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    constexpr std::uint32_t firstThreeBytes = 0xFFFFFF00u;
#else
    constexpr std::uint32_t firstThreeBytes = 0x00FFFFFFu;
#endif
    JDIMENSION x = 0;
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi32(static_cast<int>(firstThreeBytes));
    for (; x + 4 <= width; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * x), _mm_and_si128(pixels, mask));
    }
#endif
    for (; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, from + 4 * x, 4);
        pixel &= firstThreeBytes;
        std::memcpy(to + 4 * x, &pixel, 4);
    }
}

void freePicture(Picture* picture) {
    std::free(picture->data);
    picture->data = nullptr;
}

}  // namespace

void setRamFileSource(j_decompress_ptr decompressor, RamFile* file) {
    if (!decompressor->src) {
        RamFileSource* fresh = static_cast<RamFileSource*>(decompressor->mem->alloc_small(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, sizeof(RamFileSource)));
        fresh->buffer = static_cast<JOCTET*>(decompressor->mem->alloc_small(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT,
            ramFileSourceBufferSize * sizeof(JOCTET)));
        decompressor->src = &fresh->pub;
    }
    RamFileSource* source = reinterpret_cast<RamFileSource*>(decompressor->src);
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInputBuffer;
    source->pub.skip_input_data = skipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    source->file = file;
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
}

void jpegErrorExit(j_common_ptr decompressor) {
    JpegErrorManager* errors = reinterpret_cast<JpegErrorManager*>(decompressor->err);
    errors->pub.output_message(decompressor);
    std::longjmp(errors->jump, 1);
}

// Written as plain C-style code: jpegErrorExit leaves through longjmp, which
// must not skip any destructor.
void decodePicture(const char* name, Picture* picture) {
    RamFile* stream = ramfopen(name);
    if (!stream) {
        picture->data = nullptr;
        const int damaged = storage_last_error_code() != STORAGE_NOT_REGISTERED;
        MessageBoxA(nullptr, name, "Picture not found:", MB_OK);
        // One box serves a missing member and one that cannot be unpacked.
        if (damaged)
            std::fprintf(stderr, "  %s is in the archive but cannot be read: %s\n", name,
                         storage_last_error());
        return;
    }
    picture->data = nullptr;

    jpeg_decompress_struct decompressor;
    JpegErrorManager errors;
    decompressor.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpegErrorExit;
    errors.pub.output_message = outputNamedMessage;
    errors.name = name;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&decompressor);
        setRamFileSource(&decompressor, stream);
        jpeg_read_header(&decompressor, TRUE);
        // A damaged header may claim up to 65500 pixels a side, gigabytes of
        // pixels from a few bytes: refuse it as undecodable instead.
        if (decompressor.image_width > maxPictureSide ||
            decompressor.image_height > maxPictureSide) {
            std::fprintf(stderr, "%s: %u x %u pixels, more than %u a side\n", name,
                         unsigned(decompressor.image_width), unsigned(decompressor.image_height),
                         unsigned(maxPictureSide));
            std::longjmp(errors.jump, 1);
        }

#if defined(JCS_EXTENSIONS)
        // libjpeg-turbo converts to blue, green, red and a fourth byte itself
        // (the same colour conversion as RGB output, in another byte order).
        decompressor.out_color_space = JCS_EXT_BGRX;
#else
        decompressor.out_color_space = JCS_RGB;
#endif
        decompressor.scale_num = 1;
        decompressor.scale_denom = 1;
        decompressor.quantize_colors = FALSE;
        decompressor.desired_number_of_colors = 256;
        decompressor.two_pass_quantize = TRUE;
        decompressor.dither_mode = JDITHER_FS;
        decompressor.dct_method = JDCT_ISLOW;
        decompressor.do_fancy_upsampling = TRUE;
        decompressor.do_block_smoothing = TRUE;

        jpeg_start_decompress(&decompressor);
#if defined(JCS_EXTENSIONS)
        // One row, 4 bytes past a 64-byte boundary: the library streams rows
        // that start on a 32-byte boundary past the cache (non-temporal
        // stores), which the copy right after would then wait for.
        const std::uintptr_t rowMemory =
            reinterpret_cast<std::uintptr_t>(decompressor.mem->alloc_small(
                reinterpret_cast<j_common_ptr>(&decompressor), JPOOL_IMAGE,
                std::size_t(decompressor.output_width) * 4 + 68));
        JSAMPLE* const rowBuffer = reinterpret_cast<JSAMPLE*>((rowMemory + 63) / 64 * 64 + 4);
#else
        const JDIMENSION rowSamples = decompressor.output_width * decompressor.output_components;
        JSAMPARRAY row = decompressor.mem->alloc_sarray(
            reinterpret_cast<j_common_ptr>(&decompressor), JPOOL_IMAGE, rowSamples, 1);
#endif

        picture->width = decompressor.output_width;
        picture->height = decompressor.output_height;
        picture->bitsPerPixel = 32;
        picture->bytesPerPixel = 4;
        picture->reserved = 0;
        // Not zero-filled: every byte of a row is written as the row is
        // decoded, and an error zeroes the rows it did not reach (below).
        picture->data = static_cast<unsigned char*>(
            std::malloc(std::size_t(picture->width) * picture->height * picture->bytesPerPixel));
        if (picture->data) {
            unsigned char* rowStart = picture->data;
            while (decompressor.output_scanline < decompressor.output_height) {
#if defined(JCS_EXTENSIONS)
                JSAMPROW rowPointer = rowBuffer;
                jpeg_read_scanlines(&decompressor, &rowPointer, 1);
                copyRowClearingFourthBytes(rowStart, rowBuffer, decompressor.output_width);
#else
                jpeg_read_scanlines(&decompressor, row, 1);
                const JSAMPLE* samples = row[0];
                for (JDIMENSION x = 0; x < decompressor.output_width; ++x) {
                    rowStart[4 * x + 0] = samples[3 * x + 2];
                    rowStart[4 * x + 1] = samples[3 * x + 1];
                    rowStart[4 * x + 2] = samples[3 * x + 0];
                    rowStart[4 * x + 3] = 0;
                }
#endif
                rowStart += std::size_t(picture->bytesPerPixel) * picture->width;
            }
            jpeg_finish_decompress(&decompressor);
        } else {
            std::fprintf(stderr, "%s: no memory for %u x %u pixels\n", name,
                         unsigned(picture->width), unsigned(picture->height));
        }
    } else if (picture->data) {
        // A fatal error after the buffer was made: the rows not yet converted
        // are zero (the row being decoded included).
        const std::size_t row = std::size_t(picture->bytesPerPixel) * picture->width;
        const std::size_t done = decompressor.output_scanline;
        std::memset(picture->data + done * row, 0, (picture->height - done) * row);
    }
    jpeg_destroy_decompress(&decompressor);
    ramfclose(stream);
}

IDirectDrawSurface7* loadTexture(const char* name, int flag) {
    if (IDirectDrawSurface7* cached = findCachedTexture(name)) return cached;

    Picture picture = {};
    decodePicture(name, &picture);
    if (!picture.data) return nullptr;

    DWORD flags = 0;
    DWORD width = picture.width;
    DWORD height = picture.height;
    D3DX_SURFACEFORMAT format = flag ? D3DX_SF_R8G8B8 : D3DX_SF_R5G6B5;
    DWORD mipLevels = 0;
    IDirectDrawSurface7* texture = nullptr;
    if (D3DXCreateTexture(device, &flags, &width, &height, &format, nullptr, &texture, &mipLevels) <
            0 ||
        !texture) {
        freePicture(&picture);
        return nullptr;
    }
    const RECT whole = {0, 0, static_cast<LONG>(picture.width), static_cast<LONG>(picture.height)};
    for (DWORD level = 0; level < loadedLevelCount; ++level) {
        if (D3DXLoadTextureFromMemory(device, texture, level, picture.data, nullptr,
                                      D3DX_SF_X8R8G8B8, D3DX_DEFAULT, &whole, D3DX_FT_LINEAR) < 0) {
            // Nobody gets the half-made texture, so nobody else would free it.
            texture->Release();
            freePicture(&picture);
            return nullptr;
        }
    }
    freePicture(&picture);
    return texture;
}

void setTextureDevice(IDirect3DDevice7* textureTarget) { device = textureTarget; }

std::int32_t textureNameHash(const char* name) {
    std::uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        // Arithmetic right shift of the signed value; the left shift drops bits.
        std::uint32_t shiftedRight = static_cast<std::uint32_t>(static_cast<std::int32_t>(h) >> 17);
        std::uint32_t shiftedLeft = h << 17;
        // The byte as a signed 8-bit value: 0x80..0xFF are -128..-1.
        const std::int32_t c = *p < 0x80 ? std::int32_t(*p) : std::int32_t(*p) - 0x100;
        h = (shiftedRight + shiftedLeft) ^ static_cast<std::uint32_t>(c);
    }
    return static_cast<std::int32_t>(h);
}

IDirectDrawSurface7* findCachedTexture(const char* name) {
    const std::int32_t hash = textureNameHash(name);
    for (TextureCacheEntry* entry = textureCache; entry; entry = entry->next)
        if (entry->nameHash == hash && entry->name && std::strcmp(entry->name, name) == 0) {
            ++entry->useCount;
            return entry->texture;
        }
    return nullptr;
}
