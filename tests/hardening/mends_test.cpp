// Regression tests for fault mends that had no test able to fail without
// them: refusals that must come before any allocation, pictures whose header
// claims a huge size, a render context that cannot be made.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../scene/scene_fixture.h"
#include "allocation_probe.h"
#include "platform/device/controls.h"
#include "platform/device/testing.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "runtime/globals.h"
#include "runtime/demo.h"
#include "runtime/show.h"
#include "support/show_fixture.h"
#include "support/test_jpeg.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "texture/texture.h"

namespace {

// 1 MiB, far below what the false sizes would need: even 50000 stored vertices of 32 bytes, the
// mildest claim for that count, come to 1,600,000 bytes.
constexpr std::size_t kSmallAllocation = 1u << 20;

// The process id keeps test runs going on at the same time from sharing a file; within one
// process, each caller must pass its own suffix.
std::string tempPath(const char* what) {
    return "/tmp/vortimance-mends-" + std::to_string(getpid()) + "-" + what;
}

// --- Storage: impossible sizes fail before allocating ------------------------

TEST(NoUnboundedAllocation, ImpossibleBlockSizesAreRefusedBeforeAllocating) {
    const Bytes zeros(1000, 0);
    Bytes z;
    ASSERT_EQ(pack_block(zeros.data(), 1000, default_block_method, z), 1);
    Bytes lz;
    ASSERT_EQ(lzss_encode(zeros.data(), 1000, lz), 1);
    // unpacked is the false claim handed over with real stored bytes. Deflate cannot expand much
    // beyond 1032 to 1, so a 20-byte block claiming 20 * 1033 + 300 = 20960 bytes is out of reach,
    // though only just.
    struct Case {
        const char* what;
        Bytes stored;
        int unpacked;
        int code;
    } cases[] = {
        {"zlib 2 GB", z, 0x7FFFFFFF, default_block_method},
        {"zlib past its best ratio", z, static_cast<int>(z.size()) * 1033 + 300,
         default_block_method},
        {"lzss 2 GB", lz, 0x7FFFFFF0, ARCHIVE_LZSS},
        {"stored 1 GB from one byte", Bytes{'x'}, 0x40000000, ARCHIVE_STORED},
    };
    for (const Case& c : cases) {
        unsigned char* stored = static_cast<unsigned char*>(std::malloc(c.stored.size()));
        std::memcpy(stored, c.stored.data(), c.stored.size());
        // Armed after the test's own copy is made, so that only the unpacker's requests count.
        allocationprobe::arm();
        unsigned char* out =
            unpack_block(stored, static_cast<int>(c.stored.size()), c.unpacked, c.code, 0);
        // Read before the expectations, since a failing one allocates memory for its message.
        const std::size_t largest = allocationprobe::largest();
        EXPECT_EQ(out, nullptr) << c.what;
        EXPECT_LT(largest, kSmallAllocation) << c.what;
        std::free(out);
    }
}

// --- Scenes: counts are checked against the length before allocating -------

TEST(NoUnboundedAllocation, SceneCountsAreCheckedBeforeAllocating) {
    SceneModel d;
    ModelObject o;
    o.vertices = {vertexAt(0, 0, 0), vertexAt(1, 0, 0), vertexAt(0, 1, 0)};
    o.faceGroups = {{0, {{{0, 1, 2}}}}};
    d.objects = {o};
    const Bytes base = writeSceneModel(d);
    // The unaltered bytes must load, or the refusals below would prove nothing about the one count
    // each case changes.
    ASSERT_TRUE(loadBytes(base));
    // The vertices start at byte 124 and take 32 bytes each, so with three of them the face count
    // lies at 220. Changing the number of vertices above means changing the 3 here.
    const std::size_t faceCountAt = 124 + 3 * 32;
    struct Case {
        const char* what;
        std::size_t at;
    } cases[] = {
        {"object count", 0},      {"material count", 4}, {"texture count", 8},
        {"camera count", 12},     {"light count", 16},   {"controller count", 24},
        {"face group count", 44}, {"vertex count", 48},  {"face count", faceCountAt},
    };
    for (const Case& c : cases) {
        // Three ways to be wrong: the largest int; 0x10000000, which times 32 is 2^33 and wraps to
        // 0 in 32 bits, so a wrapped size would look small; and 50000, which wraps nothing but is
        // far more than the file holds.
        for (std::int32_t value : {0x7FFFFFFF, 0x10000000, 50000}) {
            Bytes b = base;
            setWordAt(b, c.at, value);
            allocationprobe::arm();
            Scene* s = loadBytes(b);
            const std::size_t largest = allocationprobe::largest();
            EXPECT_EQ(s, nullptr) << c.what << " " << value;
            EXPECT_LT(largest, kSmallAllocation) << c.what << " " << value;
            freeScene(s);
            // The editable model's reader sizes its vectors from the same counts.
            SceneModel model;
            // Armed again so that this reader is measured apart from the loader above.
            allocationprobe::arm();
            EXPECT_EQ(readSceneModel(b.data(), b.size(), &model), 0) << c.what << " " << value;
            EXPECT_LT(allocationprobe::largest(), kSmallAllocation) << c.what << " " << value;
        }
    }
}

// --- Pictures whose header claims a huge size --------------------------------

// The baseline frame header: FF C0, length, precision, height, width.
void setPictureSize(Bytes& jpeg, unsigned width, unsigned height) {
    // Only the first FF C0 pair is changed. The last byte written is i + 8, which the bound keeps
    // inside the vector.
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // Both sizes are 16 bits, high byte first: 65500 is stored as FF DC.
            jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
            jpeg[i + 6] = static_cast<unsigned char>(height);
            jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
            jpeg[i + 8] = static_cast<unsigned char>(width);
            return;
        }
    // Reached only when no header was found. FAIL returns from this helper alone, so the calling
    // test carries on.
    FAIL() << "no baseline frame header";
}

TEST(Pictures, HeaderClaimingAHugeSizeGivesNothingAndAllocatesLittle) {
    const std::string archive = tempPath("pictures.dat");
    // One real JPEG serves all the cases; only its header is altered, so the compressed data never
    // matches the claimed size.
    const Bytes good = testsupport::gradientJpeg(128, 3);
    // One picture at the width limit, then one past it in width, one in height and one in both.
    // The last would need 65500 * 65500 * 4 = 17,161,000,000 bytes, more than 32 bits can count.
    struct Case {
        const char* name;
        unsigned width, height;
        bool decodes;
    } cases[] = {
        {"largest.jpg", maxPictureSide, 16, true},
        {"wide.jpg", maxPictureSide + 1, 16, false},
        {"tall.jpg", 16, 8000, false},
        {"huge.jpg", 65500, 65500, false},
    };
    std::vector<ArchiveMember> members;
    for (const Case& c : cases) {
        Bytes b = good;
        setPictureSize(b, c.width, c.height);
        members.push_back({c.name, b, ARCHIVE_STORED});
    }
    ASSERT_EQ(write_archive(archive.c_str(), members), 1);
    reset_registry();
    ASSERT_EQ(mount_archive(archive.c_str(), 0), 1);
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();  // the decoder's warnings
        // Zeroed so that data stays null if the decoder refuses without touching it.
        Picture p = {};
        allocationprobe::arm();
        decodePicture(c.name, &p);
        const std::size_t largest = allocationprobe::largest();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.data != nullptr, c.decodes) << c.name;
        // Looser than kSmallAllocation because the picture that decodes needs a real pixel block;
        // the bound is the largest square at 4 bytes a pixel.
        EXPECT_LE(largest, std::size_t(maxPictureSide) * maxPictureSide * 4) << c.name;
        if (p.data) {
            // The probe sees the pixel block: its bound above means something.
            EXPECT_GE(largest, std::size_t(c.width) * c.height * 4) << c.name;
            EXPECT_EQ(p.width, c.width);
            EXPECT_EQ(p.height, c.height);
        }
        // The pixel block belongs to the caller. For refused pictures this frees null, which does
        // nothing.
        std::free(p.data);
        ::testing::internal::CaptureStderr();
        if (!c.decodes) {
            EXPECT_EQ(loadTexture(c.name, 1), nullptr) << c.name;
        }
        ::testing::internal::GetCapturedStderr();
    }
    reset_registry();
    std::remove(archive.c_str());
}

// --- A render context that cannot be made ------------------------------------

TEST(StartUp, RenderContextThatCannotBeMadeExitsWithOneAndSaysWhy) {
    const std::string archive = tempPath("show.dat");
    ASSERT_EQ(showfixture::writeShowArchive(archive), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // High enough that repeated attempts during start-up fail too. The setting outlasts runShow,
    // so it is put back to 0 below, before any expectation.
    setContextCreateFailures(1000);
    ShowHost host = defaultShowHost();
    host.display.mode = CONTEXT_RECORDING;
    host.display.consoleDialogs = 1;
    host.sound.offline = 1;
    host.archive = archive.c_str();
    ::testing::internal::CaptureStderr();
    const int code = runShow(host, "");
    const std::string text = ::testing::internal::GetCapturedStderr();
    setContextCreateFailures(0);
    std::remove(archive.c_str());
    EXPECT_EQ(code, 1);
    // closeShow is not called here, so the closed phase has to come from runShow itself.
    EXPECT_EQ(showState().phase, SHOW_CLOSED) << "a failed start-up leaves nothing open";
    EXPECT_NE(text.find("no 640 x 480 render context could be made"), std::string::npos) << text;
}

}  // namespace
