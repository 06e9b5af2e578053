// The tools' PNG frames and screenshots: read back as bytes, the header
// says 8-bit RGB without interlacing, and a decoder gives back every pixel
// as it was handed over. A decoder alone would accept 16 bits or Adam7 as
// well, so the header is read as the file stores it.
#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tool_files.h"

namespace {

namespace fs = std::filesystem;

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

class PngFile : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        char templ[] = "/tmp/png-file-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override {
        std::error_code e;
        fs::remove_all(dir, e);
    }
};

TEST_F(PngFile, IsEightBitRgbWithoutInterlaceAndReadsBackExactly) {
    // Odd sizes and a value of its own in every channel of every pixel, so
    // a row's length, a channel's order or a row's place all show.
    const struct { int width, height; } sizes[] = {{7, 5}, {1, 1}, {33, 2}};
    for (const auto& s : sizes) {
        std::vector<unsigned char> rgb(size_t(s.width) * s.height * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 37 + 11);
        ASSERT_EQ(writePngInFolder(dir.c_str(), "frame.png", rgb.data(), s.width, s.height, 0), 1);
        std::ifstream in(dir / "frame.png", std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GE(bytes.size(), 33u);
        const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        EXPECT_EQ(std::memcmp(bytes.data(), signature, 8), 0);
        // The first chunk: IHDR, 13 bytes.
        EXPECT_EQ(bigEndian(&bytes[8]), 13u);
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
        EXPECT_EQ(bigEndian(&bytes[16]), std::uint32_t(s.width));
        EXPECT_EQ(bigEndian(&bytes[20]), std::uint32_t(s.height));
        EXPECT_EQ(bytes[24], 8) << "bit depth";
        EXPECT_EQ(bytes[25], 2) << "colour type (RGB)";
        EXPECT_EQ(bytes[26], 0) << "compression";
        EXPECT_EQ(bytes[27], 0) << "filter method";
        EXPECT_EQ(bytes[28], 0) << "interlace";

        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
        image.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> back(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
        ASSERT_EQ(back.size(), rgb.size());
        size_t differ = 0;
        while (differ < rgb.size() && back[differ] == rgb[differ]) ++differ;
        EXPECT_EQ(differ, rgb.size())
            << s.width << "x" << s.height << ": byte " << differ << " differs";
    }
}

// The caller's flag decides what a name already taken gets: kept (a
// screenshot, frames without --force) or replaced.
TEST_F(PngFile, TheCallersFlagKeepsOrReplacesWhatIsThere) {
    const unsigned char first[3] = {1, 2, 3}, second[3] = {200, 100, 50};
    auto pixel = [&] {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        image.format = PNG_FORMAT_RGB;
        unsigned char p[3] = {0, 0, 0};
        if (png_image_begin_read_from_file(&image, (dir / "shot.png").c_str()))
            png_image_finish_read(&image, nullptr, p, 0, nullptr);
        return std::vector<unsigned char>(p, p + 3);
    };
    ASSERT_EQ(writePngInFolder(dir.c_str(), "shot.png", first, 1, 1, ATOMIC_KEEP), 1);
    errno = 0;
    EXPECT_EQ(writePngInFolder(dir.c_str(), "shot.png", second, 1, 1, ATOMIC_KEEP), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(pixel(), std::vector<unsigned char>(first, first + 3));
    EXPECT_EQ(writePngInFolder(dir.c_str(), "shot.png", second, 1, 1, ATOMIC_REPLACE), 1);
    EXPECT_EQ(pixel(), std::vector<unsigned char>(second, second + 3));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file is left";
}

}  // namespace
