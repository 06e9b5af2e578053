// JPEG pictures and textures: the archive-stream source, decoding parameters
// and pixel layout, damaged and missing members, mip levels and the cache.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/device/d3dx.h"
#include "platform/window/win32.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/ramfile.h"
#include "texture/jpeg_source.h"
#include "support/test_jpeg.h"
#include "texture/texture.h"
#include "support/display_host.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testsupport::PixelFn;

using testsupport::encodeJpeg;

// Quality 100 over one flat colour keeps the loss so small that the texture test can ask for the
// same values back within 2.
Bytes solid(int size, unsigned char r, unsigned char g, unsigned char b) {
    return encodeJpeg(
        size, size, 3,
        [&](int, int, unsigned char* s) {
            s[0] = r;
            s[1] = g;
            s[2] = b;
        },
        100);
}

// Red and green come from a hash of the position and seed, so they compress badly and the file
// spans several source buffers; blue is a plain ramp across the row. The same seed gives the same
// bytes on every run, which lets a cut copy be compared with the whole.
Bytes noisy(int size, std::uint32_t seed) {
    return encodeJpeg(size, size, 3, [&](int x, int y, unsigned char* s) {
        std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^
                          (static_cast<std::uint32_t>(y) * 19349663u) ^ seed;
        h *= 2654435761u;
        s[0] = static_cast<unsigned char>(h >> 24);
        s[1] = static_cast<unsigned char>(h >> 16);
        s[2] = static_cast<unsigned char>(x * 2);
    });
}

// Each case starts with an empty registry, writes its own archive, mounts it and decodes from it
// by member name. The pictures a case decodes belong to it, and it frees their data with
// std::free.
class Pictures : public ::testing::Test {
  protected:
    std::string path;

    void SetUp() override {
        reset_registry();
        changeDisplayHost(
            [](DisplayHost& host) { host.consoleDialogs = 1; });  // message boxes go to stderr
        // The process id in the name keeps test programs that run side by side from writing over
        // each other's archive.
        path = (std::filesystem::temp_directory_path() /
                ("texture_test_" + std::to_string(::getpid()) + ".dat"))
                   .string();
    }
    void TearDown() override {
        reset_registry();
        std::remove(path.c_str());
    }
    // A failed ASSERT here leaves only this helper; the test that called it goes on to its next
    // line.
    void mount(const std::vector<ArchiveMember>& members) {
        ASSERT_EQ(write_archive(path.c_str(), members), 1);
        ASSERT_EQ(mount_archive(path.c_str(), 0), 1);
    }
    // decodePicture with its standard-error output captured.
    Picture decode(const char* name, std::string* messages = nullptr) {
        Picture p = {};
        // The pointer starts out non-null on purpose. If a failed decode left the field alone, a
        // check for null would then fail instead of passing by luck.
        p.data = reinterpret_cast<unsigned char*>(&p);  // must be overwritten
        ::testing::internal::CaptureStderr();
        decodePicture(name, &p);
        // This also ends the capture. gtest allows one capture of standard error at a time, so a
        // test may start its own again once decode has returned.
        std::string text = ::testing::internal::GetCapturedStderr();
        if (messages) *messages = text;
        return p;
    }
};

// Rows follow each other with no padding, four bytes to a pixel: in a picture 32 wide, pixel (3,
// 2) begins at byte 4 * (2 * 32 + 3) = 268. The cast makes the sum in size_t before the
// multiplication can overflow.
const unsigned char* pixelAt(const Picture& p, int x, int y) {
    return p.data + 4 * (static_cast<std::size_t>(y) * p.width + x);
}

TEST_F(Pictures, PixelsAreBlueGreenRedZeroRowsTopFirst) {
    // Top half (0x12, 0x34, 0x56), bottom half pure red.
    Bytes jpeg = encodeJpeg(
        32, 32, 3,
        [](int, int y, unsigned char* s) {
            // The colours change at row 16, a block edge for blocks of 8 or 16 rows, so neither
            // half rings into the other. The samples below, at rows 2 and 31, also keep well away
            // from the edge.
            s[0] = y < 16 ? 0x12 : 0xFF;
            s[1] = y < 16 ? 0x34 : 0x00;
            s[2] = y < 16 ? 0x56 : 0x00;
        },
        100);
    mount({{"TWO.JPG", jpeg, default_block_method}});
    Picture p = decode("two.jpg");
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.width, 32u);
    EXPECT_EQ(p.height, 32u);
    EXPECT_EQ(p.bitsPerPixel, 32u);
    EXPECT_EQ(p.bytesPerPixel, 4u);
    EXPECT_EQ(p.reserved, 0u);
    const unsigned char* top = pixelAt(p, 3, 2);
    // The encoder was given red 0x12, green 0x34, blue 0x56; here blue comes first. The margin of
    // 2 allows for JPEG loss.
    EXPECT_NEAR(top[0], 0x56, 2);
    EXPECT_NEAR(top[1], 0x34, 2);
    EXPECT_NEAR(top[2], 0x12, 2);
    const unsigned char* bottom = pixelAt(p, 31, 31);
    EXPECT_LT(bottom[0], 8);
    EXPECT_GT(bottom[2], 0xF0);
    for (std::size_t k = 0; k < std::size_t(p.width) * p.height; ++k)
        ASSERT_EQ(p.data[4 * k + 3], 0);
    std::free(p.data);
}

TEST_F(Pictures, GrayscaleComesOutAsEqualColourBytes) {
    Bytes jpeg = encodeJpeg(24, 16, 1, [](int x, int y, unsigned char* s) {
        // The largest value is 23 * 10 + 15 = 245, so the ramp does not wrap within a byte.
        s[0] = static_cast<unsigned char>(x * 10 + y);
    });
    mount({{"GREY.JPG", jpeg, ARCHIVE_STORED}});
    Picture p = decode("grey.jpg");
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.width, 24u);
    EXPECT_EQ(p.height, 16u);
    for (std::size_t k = 0; k < std::size_t(p.width) * p.height; ++k) {
        ASSERT_EQ(p.data[4 * k], p.data[4 * k + 1]);
        ASSERT_EQ(p.data[4 * k], p.data[4 * k + 2]);
    }
    // Equal bytes alone would also be true of an all-black picture; the right edge being brighter
    // than the left shows that the ramp came through.
    EXPECT_GT(pixelAt(p, 23, 0)[0], pixelAt(p, 0, 0)[0]);
    std::free(p.data);
}

TEST_F(Pictures, DataCutShortStillGivesTheWholePicture) {
    Bytes whole = noisy(128, 1);
    ASSERT_GT(whole.size(), 3u * ramFileSourceBufferSize);  // several refills
    Bytes cut(whole.begin(), whole.begin() + whole.size() / 2);
    mount({{"CUT.JPG", cut, default_block_method}, {"WHOLE.JPG", whole, default_block_method}});
    std::string messages;
    Picture p = decode("cut.jpg", &messages);
    ASSERT_NE(p.data, nullptr);
    EXPECT_EQ(p.width, 128u);
    EXPECT_EQ(p.height, 128u);
    // The whole text is compared, so the warning must appear exactly once, under the name as the
    // caller gave it.
    EXPECT_EQ(messages, "cut.jpg: Premature end of JPEG file\n");
    Picture q = decode("whole.jpg", &messages);
    ASSERT_NE(q.data, nullptr);
    // Ten rows of 128 pixels are 5120 bytes. They come from the start of the stream, well before
    // the cut at half the file, so they must match exactly and not just nearly.
    EXPECT_EQ(std::memcmp(p.data, q.data, 4 * 128 * 10), 0);  // the first rows match
    std::free(p.data);
    std::free(q.data);
}

// The picture as the plain libjpeg interface gives it: RGB scanlines through
// a one-row buffer, copied to blue, green, red, 0, rows cut off short filled
// in by the library. Null data when the library gives up.
Picture referenceDecode(const Bytes& jpeg) {
    // Serves as the yardstick for decodePicture, with each decoding parameter that affects pixel
    // values set by hand. The caller frees the data.
    Picture p = {};
    jpeg_decompress_struct d;
    JpegErrorManager errors;
    // The error manager has to be in place before jpeg_create_decompress, which reports its own
    // failures through it.
    d.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpegErrorExit;
    // Warnings are swallowed here, so a cut file does not add the reference decoder's message to
    // the test's output.
    errors.pub.output_message = [](j_common_ptr) {};
    // The first pass returns 0 and decodes; a fatal libjpeg error comes back here through
    // jpegErrorExit with a non-zero value and skips the rest of the block.
    if (setjmp(errors.jump) == 0) {
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&d, TRUE);
        // Asking for RGB makes libjpeg widen grey files to three samples too, so the one-row
        // buffer and the copy below fit both kinds.
        d.out_color_space = JCS_RGB;
        d.dct_method = JDCT_ISLOW;
        d.do_fancy_upsampling = TRUE;
        d.do_block_smoothing = TRUE;
        jpeg_start_decompress(&d);
        std::vector<JSAMPLE> row(std::size_t(d.output_width) * 3);
        JSAMPROW rows[1] = {row.data()};
        p.width = d.output_width;
        p.height = d.output_height;
        // calloc supplies the zero in each fourth byte; the copy loop writes only the first three.
        p.data = static_cast<unsigned char*>(std::calloc(std::size_t(p.width) * p.height, 4));
        for (unsigned char* out = p.data; d.output_scanline < d.output_height;
             out += 4 * std::size_t(p.width)) {
            // One row is asked for at a time, and the call itself advances output_scanline, which
            // ends the loop.
            jpeg_read_scanlines(&d, rows, 1);
            for (JDIMENSION x = 0; x < d.output_width; ++x) {
                out[4 * x] = row[3 * x + 2];
                out[4 * x + 1] = row[3 * x + 1];
                out[4 * x + 2] = row[3 * x];
            }
        }
        jpeg_finish_decompress(&d);
    }
    // Both the normal and the error path come through here, so libjpeg's own memory is released
    // either way.
    jpeg_destroy_decompress(&d);
    return p;
}

// decodePicture against referenceDecode, byte for byte (the fourth bytes
// included); "" when they agree.
std::string differenceFromReference(const Picture& p, const Bytes& jpeg) {
    Picture want = referenceDecode(jpeg);
    std::string why;
    if (!p.data || !want.data)
        why = "no picture";
    else if (p.width != want.width || p.height != want.height)
        why = "size";
    else if (std::memcmp(p.data, want.data, std::size_t(p.width) * p.height * 4) != 0)
        why = "pixels";
    std::free(want.data);
    return why;
}

TEST_F(Pictures, PixelsAreThoseOfThePlainRGBDecode) {
    // Unlike noisy, all three channels are hashed, which gives the colour conversion and the
    // upsampling sharp changes in every channel.
    auto noise = [](int x, int y, unsigned char* s) {
        const std::uint32_t h =
            (std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u) * 2654435761u;
        s[0] = static_cast<unsigned char>(h >> 24);
        s[1] = static_cast<unsigned char>(h >> 16);
        s[2] = static_cast<unsigned char>(h >> 8);
    };
    const Bytes whole = noisy(128, 7);
    struct Case {
        const char* name;
        Bytes jpeg;
    };
    // Odd and one-pixel sides (partial blocks and rows), grey, cut short.
    const std::vector<Case> cases = {
        {"A.JPG", encodeJpeg(37, 23, 3, noise, 90)},
        {"B.JPG", encodeJpeg(1, 9, 3, noise, 75)},
        {"C.JPG", encodeJpeg(9, 1, 3, noise, 75)},
        {"D.JPG", testsupport::gradientJpeg(256, 3)},
        {"E.JPG", encodeJpeg(40, 17, 1, [](int x, int y, unsigned char* s) { s[0] = x * 6 ^ y; })},
        {"F.JPG", Bytes(whole.begin(), whole.begin() + whole.size() / 2)},
    };
    std::vector<ArchiveMember> members;
    for (const Case& c : cases) members.push_back({c.name, c.jpeg, default_block_method});
    mount(members);
    for (const Case& c : cases) {
        Picture p = decode(c.name);
        EXPECT_EQ(differenceFromReference(p, c.jpeg), "") << c.name;
        std::free(p.data);
    }
}

// The same byte-for-byte comparison over the pictures of the real show archive, whose path the
// build supplies as a macro.
TEST(ShowPictures, PixelsAreThoseOfThePlainRGBDecode) {
    reset_registry();
    ASSERT_EQ(mount_archive(VORTIMANCE_SHOW_ARCHIVE, 0), 1) << VORTIMANCE_SHOW_ARCHIVE;
    int pictures = 0;
    for (ResourceEntry* e = resource_list(); e; e = e->next) {
        const std::string name = e->name;
        // The comparison is exact, so only names stored with a capital .JPG ending are taken.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".JPG") continue;
        RamFile* file = ramfopen(name.c_str());
        ASSERT_NE(file, nullptr) << name;
        Bytes jpeg;
        unsigned char block[4096];
        // The compressed bytes are gathered in blocks until a read gives 0 or less, because the
        // reference decoder wants the whole file in memory.
        for (int n; (n = ramfread(block, 1, sizeof block, file)) > 0;)
            jpeg.insert(jpeg.end(), block, block + n);
        ramfclose(file);
        Picture p = {};
        decodePicture(name.c_str(), &p);
        EXPECT_EQ(differenceFromReference(p, jpeg), "") << name;
        std::free(p.data);
        ++pictures;
    }
    // Guards against passing without work: a walk that found no pictures would otherwise compare
    // nothing and succeed.
    EXPECT_GT(pictures, 7);
    reset_registry();
}

TEST_F(Pictures, RejectedMissingAndEmptyMembersGiveNothing) {
    // The first two bytes, 'P' and 'N', are the 0x50 0x4e quoted in the expected message.
    Bytes notJpeg = {'P', 'N', 'G', 0, 1, 2, 3, 4};
    // One pixel over the limit in width only. The file itself is a sound JPEG, so it can be turned
    // down for its size alone; 8 grey rows keep it small.
    const Bytes wide =
        encodeJpeg(maxPictureSide + 1, 8, 1, [](int, int, unsigned char* s) { s[0] = 7; });
    mount({{"EMPTY.JPG", {}, ARCHIVE_STORED},
           {"TEXT.JPG", notJpeg, ARCHIVE_STORED},
           {"Damaged.JPG", solid(16, 1, 2, 3), ARCHIVE_STORED},
           {"WIDE.JPG", wide, default_block_method}});
    // A stored member whose bytes no longer match its checksum.
    const ResourceEntry* damaged = find_resource("damaged.jpg");
    ASSERT_NE(damaged, nullptr);
    {
        // "r+b" opens the archive for change without emptying it. The member is stored
        // uncompressed, so overwriting its sixth byte alters the picture data itself while the
        // archive's directory stays intact.
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fseek(f, damaged->archive->start + damaged->dataOffset + 5, SEEK_SET);
        std::fputc(0x00, f);
        std::fclose(f);
    }
    // The whole of standard error: the box for a member that cannot be had
    // (its caption keeps its one colon), the reason beside it when the member
    // is there, and the decoder's reason after the member's name.
    struct Case {
        const char* name;
        const char* messages;
    } cases[] = {
        {"empty.jpg", "empty.jpg: Empty input file\n"},
        {"text.jpg", "text.jpg: Not a JPEG file: starts with 0x50 0x4e\n"},
        {"missing.jpg", "Picture not found: missing.jpg\n"},
        {"Damaged.JPG",
         "Picture not found: Damaged.JPG\n"
         "  Damaged.JPG is in the archive but cannot be read: Checksum failed\n"},
        {"wide.jpg", "wide.jpg: 4097 x 8 pixels, more than 4096 a side\n"},
    };
    for (const Case& c : cases) {
        std::string messages;
        Picture p = decode(c.name, &messages);
        EXPECT_EQ(p.data, nullptr) << c.name;
        EXPECT_EQ(messages, c.messages) << c.name;
        ::testing::internal::CaptureStderr();
        // A picture that cannot be decoded must make no texture either. The messages have been
        // checked above, so this second set is captured only to keep it out of the test's output.
        EXPECT_EQ(loadTexture(c.name, 1), nullptr) << c.name;
        ::testing::internal::GetCapturedStderr();
    }
}

// Lets a byte vector be read as a RamFile. The file points into the vector, so a copy of this
// struct would still refer to the original's bytes.
struct MemoryStream {
    Bytes bytes;
    RamFile file = {};
    explicit MemoryStream(Bytes b) : bytes(std::move(b)) {
        // Gives even an empty vector some storage, so data is non-null while size is 0 and the
        // case tests an empty file, not a null pointer.
        bytes.reserve(1);
        file.data = bytes.data();
        file.size = static_cast<std::int32_t>(bytes.size());
    }
};

TEST(RamFileSource, RefillsInBlocksSkipsAcrossThemAndEndsWithAMarker) {
    Bytes data(10000);
    // k * 7 alone repeats every 256 bytes; adding k / 256 shifts each run, so landing a whole run
    // away shows up. Byte 5000, for example, is 35000 + 19 modulo 256, or 203.
    for (std::size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<unsigned char>(k * 7 + k / 256);
    MemoryStream stream(data);
    jpeg_decompress_struct d;
    JpegErrorManager errors;
    d.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpegErrorExit;
    errors.pub.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&d);
    setRamFileSource(&d, &stream.file);
    jpeg_source_mgr* src = d.src;
    ASSERT_NE(src, nullptr);
    // Installing the source reads nothing; an empty buffer is what makes libjpeg ask for the first
    // fill.
    EXPECT_EQ(src->bytes_in_buffer, 0u);
    EXPECT_EQ(src->next_input_byte, nullptr);
    EXPECT_EQ(src->resync_to_restart, jpeg_resync_to_restart);
    // The source's callbacks are called by hand from here on, in the order libjpeg would use them.
    src->init_source(&d);

    ASSERT_TRUE(src->fill_input_buffer(&d));
    EXPECT_EQ(src->bytes_in_buffer, 4096u);
    EXPECT_EQ(src->next_input_byte[0], data[0]);
    src->skip_input_data(&d, 0);
    src->skip_input_data(&d, -3);
    // Skips of zero or less must leave the buffer as it was.
    EXPECT_EQ(src->bytes_in_buffer, 4096u);
    src->skip_input_data(&d, 5000);  // past the first block
    EXPECT_EQ(src->next_input_byte[0], data[5000]);
    // The skip uses up the 4096 bytes of the first block and 904 of the second, which ends at
    // 8192, so 3192 remain.
    EXPECT_EQ(src->bytes_in_buffer, 8192u - 5000u);
    src->skip_input_data(&d, 5000);  // exactly to the end of the data
    // Those 3192 bytes and the last 1808 make up the 5000. Reaching the end exactly is no error,
    // so there is no warning until more is asked for.
    EXPECT_EQ(src->bytes_in_buffer, 0u);
    EXPECT_EQ(errors.pub.num_warnings, 0);

    ASSERT_TRUE(src->fill_input_buffer(&d));  // past the end: a warning and EOI
    ASSERT_EQ(src->bytes_in_buffer, 2u);
    // 0xFF 0xD9 is the JPEG end-of-image marker; handing it out lets the decoder finish a cut file
    // with what it has.
    EXPECT_EQ(src->next_input_byte[0], 0xFF);
    EXPECT_EQ(src->next_input_byte[1], 0xD9);
    EXPECT_EQ(errors.pub.num_warnings, 1);
    EXPECT_EQ(errors.pub.msg_code, JWRN_JPEG_EOF);

    // A second installation reuses the record and starts over.
    MemoryStream empty(Bytes{});
    setRamFileSource(&d, &empty.file);
    EXPECT_EQ(d.src, src);
    EXPECT_EQ(src->bytes_in_buffer, 0u);
    src->init_source(&d);
    volatile bool jumped = false;
    if (setjmp(errors.jump) == 0) {
        // With no data at all even the first fill fails, and this is a fatal error, unlike the
        // warning above: control must leave through the jump.
        src->fill_input_buffer(&d);
    } else {
        jumped = true;
    }
    EXPECT_TRUE(jumped);
    EXPECT_EQ(errors.pub.msg_code, JERR_INPUT_EMPTY);
    jpeg_destroy_decompress(&d);
}

TEST_F(Pictures, TexturesGetEightLoadedLevels) {
    mount({{"P128.JPG", solid(128, 0x12, 0x34, 0x56), default_block_method},
           {"P256.JPG", noisy(256, 2), default_block_method},
           {"P64.JPG", solid(64, 9, 9, 9), default_block_method}});
    IDirectDrawSurface7* t128 = loadTexture("p128.jpg", 1);
    ASSERT_NE(t128, nullptr);
    // Halving 128 down to 1 gives 128, 64, 32, 16, 8, 4, 2, 1: eight levels, numbered 0 to 7.
    EXPECT_EQ(textureLevelCount(t128), 8);
    for (int level = 0; level < 8; ++level) EXPECT_TRUE(textureLevelLoaded(t128, level)) << level;
    EXPECT_EQ(textureFormat(t128), D3DX_SF_R8G8B8);
    std::vector<DWORD> texels(128 * 128);
    ASSERT_TRUE(readTextureLevel(t128, 0, texels.data()));
    for (int shift : {0, 8, 16}) {
        // Read as a number the texel is 0x123456: shift 0 gives blue 0x56, 8 gives green 0x34 and
        // 16 gives red 0x12.
        int want = (0x123456 >> shift) & 0xFF;
        EXPECT_NEAR(static_cast<int>((texels[64 * 128 + 5] >> shift) & 0xFF), want, 2) << shift;
    }
    // Level 7 is a single texel, and shrinking a flat colour must leave that colour unchanged.
    std::vector<DWORD> last(1);
    ASSERT_TRUE(readTextureLevel(t128, 7, last.data()));
    EXPECT_NEAR(static_cast<int>(last[0] & 0xFF), 0x56, 2);

    IDirectDrawSurface7* t256 = loadTexture("P256.jpg", 0);
    ASSERT_NE(t256, nullptr);
    // A side of 256 has one level more, but only the first eight are filled; the 1 x 1 level 8
    // exists without being loaded.
    EXPECT_EQ(textureLevelCount(t256), 9);
    EXPECT_EQ(textureFormat(t256), D3DX_SF_R5G6B5);
    for (int level = 0; level < 8; ++level) EXPECT_TRUE(textureLevelLoaded(t256, level)) << level;
    EXPECT_FALSE(textureLevelLoaded(t256, 8));

    EXPECT_EQ(loadTexture("p64.jpg", 1), nullptr);  // it has no level 7

    // No cache entry is made: the same name twice gives two textures.
    IDirectDrawSurface7* again = loadTexture("p128.jpg", 1);
    ASSERT_NE(again, nullptr);
    // The first texture is still held, so the two pointers can differ only if a second one was
    // really made.
    EXPECT_NE(again, t128);
    t128->Release();
    t256->Release();
    again->Release();
}

TEST_F(Pictures, CutPictureStillMakesATexture) {
    Bytes whole = noisy(128, 3);
    mount({{"HALF.JPG", Bytes(whole.begin(), whole.begin() + whole.size() / 2),
            default_block_method}});
    ::testing::internal::CaptureStderr();
    IDirectDrawSurface7* t = loadTexture("half.jpg", 1);
    ::testing::internal::GetCapturedStderr();
    // A cut file raises only a decoder warning, which must not count as a failure to load.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(textureLevelCount(t), 8);
    t->Release();
}

TEST(TextureCacheLookup, HashAndFirstExactMatch) {
    struct HashCase {
        const char* name;
        std::uint32_t want;
    } hashes[] = {
        {"", 0},
        {"a", 0x61},
        {"ab", 0xC20062},
        {"\xff", 0xFFFFFFFF},  // bytes count as signed
        {"\xff"
         "a",
         0xFFFDFF9E},  // and the right shift copies the sign
    };
    for (const HashCase& c : hashes)
        EXPECT_EQ(static_cast<std::uint32_t>(textureNameHash(c.name)), c.want) << c.name;

    // Made-up addresses that are only compared, so no surface has to exist for the lookup.
    auto* first = reinterpret_cast<IDirectDrawSurface7*>(0x1000);
    auto* second = reinterpret_cast<IDirectDrawSurface7*>(0x2000);
    char upper[] = "LOGO.JPG", lower[] = "logo.jpg", fake[] = "fake.jpg";
    // The list is built from its tail, because each entry needs the address of the next: the order
    // walked is a, b, c.
    TextureCacheEntry c = {nullptr, upper, textureNameHash(upper), 0, second};
    TextureCacheEntry b = {&c, lower, textureNameHash(lower), 0, first};
    // Same hash as "logo.jpg" but another name: never a match.
    TextureCacheEntry a = {&b, fake, textureNameHash(lower), 0, second};
    textureCache = &a;
    EXPECT_EQ(findCachedTexture("logo.jpg"), first);
    EXPECT_EQ(findCachedTexture("logo.jpg"), first);
    // Each hit adds one to the entry found; the entry passed over on the way keeps its 0.
    EXPECT_EQ(b.useCount, 2);
    EXPECT_EQ(a.useCount, 0);
    EXPECT_EQ(findCachedTexture("LOGO.JPG"), second);
    // Cache names match by exact case, unlike the archive's own lookup.
    EXPECT_EQ(findCachedTexture("Logo.jpg"), nullptr);
    EXPECT_EQ(loadTexture("logo.jpg", 1), first);  // a hit is returned at once
    // The entries live on this test's stack, so the global list must let go of them before the
    // test returns.
    textureCache = nullptr;
    EXPECT_EQ(findCachedTexture("logo.jpg"), nullptr);
}

}  // namespace
