/*
 * Checks archive members opened as streams in memory, first through the ramf calls and then
 * through the musicFile callbacks, which carry the stream as an integer handle. The fixture mounts
 * one archive before each test, with two readable members and one spoiled after mounting. Opening
 * a stream reads the whole member, so damage shows up as a failed open and not as a short read.
 * Reads and seeks share the stream's position and end flag, so most checks look at what one call
 * leaves for the next.
 */
#include "storage/ramfile.h"

#include "fixture.h"

namespace {

class RamFileTest : public StorageTest {
  protected:
    void SetUp() override {
        // The base SetUp comes first: it creates the folder that path() needs and empties the
        // registry.
        StorageTest::SetUp();
        const std::string file = path("a.cfl");
        ASSERT_EQ(write_archive(file.c_str(),
                                {{"music.s3m", bytesOf("0123456789"), ARCHIVE_LZSS},
                                 {"sixteen", bytesOf("abcdefghijklmnop"), default_block_method},
                                 {"broken", bytesOf("will not unpack"), default_block_method}}),
                  1);
        // Spoil the last member's block so it registers but cannot be read.
        Bytes bytes = readFile(file);
        // Mounting comes before the damage, so the registry is filled from an intact file and the
        // offset of "broken" can be looked up.
        ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
        ResourceEntry* broken = find_resource("broken");
        ASSERT_NE(broken, nullptr);
        bytes[broken->dataOffset + 3] ^= 0xFF;
        writeFile(file, bytes);
    }
};

}  // namespace

TEST_F(RamFileTest, ReadsCutAtTheEndAndCountWholeElements) {
    RamFile* f = ramfopen("sixteen");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ramftell(f), 0);
    EXPECT_EQ(f->size, 16);
    unsigned char buf[64] = {};
    // Two elements of 5 bytes move the position by 10, yet the result counts elements.
    EXPECT_EQ(ramfread(buf, 5, 2, f), 2);
    EXPECT_EQ(ramftell(f), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "abcdefghij");
    // 10 elements of 4 bytes with 6 bytes left: 6 bytes copied, one element counted.
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(ramfread(buf, 4, 10, f), 1);
    // Only 6 bytes were copied into the zeroed buffer, so the next zero ends the string.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "klmnop");
    EXPECT_EQ(ramftell(f), 16);
    EXPECT_EQ(ramfread(buf, 1, 1, f), 0);  // at the end
    EXPECT_EQ(ramftell(f), 16);
    // Nothing-to-do reads.
    ramfseek(f, 0, 0);
    EXPECT_EQ(ramfread(buf, 0, 5, f), 0);
    EXPECT_EQ(ramfread(buf, 4, 0, f), 0);
    EXPECT_EQ(ramfread(buf, -1, 4, f), 0);
    EXPECT_EQ(ramfread(buf, 4, -1, f), 0);
    EXPECT_EQ(ramfread(buf, 65536, 65536, f), 0);  // byte count beyond 32 bits: cut to the size
    // 65536 times 65536 is 2^32, which would wrap to 0 in 32 bits and leave the position at 0.
    // Reaching 16 shows that the remaining bytes were copied, though they make no whole element.
    EXPECT_EQ(ramftell(f), 16);
    EXPECT_EQ(ramfclose(f), 0);
}

TEST_F(RamFileTest, SeeksClampAndSetTheEndFlag) {
    RamFile* f = ramfopen("SIXTEEN");
    ASSERT_NE(f, nullptr);
    // Mode 0 counts from the start, 1 from the position and 2 from the end; 3 moves nothing. From
    // 5, an offset of -6 in mode 1 gives -1, which is cut to 0 and flagged with -1. Landing
    // exactly on 0 or 16 is no overrun, so the flag is 0. With the extreme offsets, a sum that
    // wrapped in 32 bits would end up at the wrong end.
    struct Case {
        int start, offset, mode, position, flag;
    } cases[] = {
        {5, 3, 0, 3, 0},
        {5, -5, 0, 0, -1},
        {5, 16, 0, 16, 0},
        {5, 17, 0, 16, -1},
        {5, 4, 1, 9, 0},
        {5, -6, 1, 0, -1},
        {5, 20, 1, 16, -1},
        {5, 0, 2, 16, 0},
        {5, 1, 2, 16, -1},
        {5, -16, 2, 0, 0},
        {5, -17, 2, 0, -1},
        {5, 3, 3, 5, 0},
        {5, 0x7FFFFFFF, 1, 16, -1},
        {5, -0x7FFFFFFF - 1, 1, 0, -1},
        {5, 0x7FFFFFFF, 2, 16, -1},
    };
    for (const Case& c : cases) {
        f->position = c.start;
        // No seek sets the flag to 7, so the check below also proves that mode 3 writes it.
        f->endFlag = 7;
        EXPECT_EQ(ramfseek(f, c.offset, c.mode), 0);
        EXPECT_EQ(ramftell(f), c.position) << c.offset << " mode " << c.mode;
        EXPECT_EQ(f->endFlag, c.flag) << c.offset << " mode " << c.mode;
    }
    // A read clears the flag.
    ramfseek(f, 100, 0);
    ASSERT_EQ(f->endFlag, -1);
    char c;
    // The position is 16 after the seek, so this read copies nothing, and the flag is cleared all
    // the same.
    ramfread(&c, 1, 1, f);
    EXPECT_EQ(f->endFlag, 0);
    ramfclose(f);
}

TEST_F(RamFileTest, StreamsAreIndependentAndNamesFold) {
    RamFile* a = ramfopen("MUSIC.S3M");
    RamFile* b = ramfopen("music.s3m");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each open has a buffer of its own, so closing one stream leaves the other's data alone.
    EXPECT_NE(a->data, b->data);
    char x[4] = {}, y[4] = {};
    ramfread(x, 1, 3, a);
    ramfread(y, 1, 1, b);
    EXPECT_STREQ(x, "012");
    EXPECT_STREQ(y, "0");
    EXPECT_EQ(ramftell(a), 3);
    EXPECT_EQ(ramftell(b), 1);
    ramfclose(a);
    ramfclose(b);
}

TEST_F(RamFileTest, FailuresAndNullStreams) {
    TraceLog::calls().clear();
    EXPECT_EQ(ramfopen("missing.sol"), nullptr);
    // In this trace the member's name is the message and the fixed text is the tag.
    EXPECT_TRUE(TraceLog::has("missing.sol", "ramfopen - not a file"));
    EXPECT_EQ(ramfopen("broken"), nullptr);  // registered but unreadable
    char buf[4];
    EXPECT_EQ(ramfread(buf, 1, 4, nullptr), 0);
    // The null results differ: a read gives 0, a seek 1, a tell and a close -1.
    EXPECT_EQ(ramfseek(nullptr, 0, 0), 1);
    EXPECT_EQ(ramftell(nullptr), -1);
    EXPECT_EQ(ramfclose(nullptr), -1);
}

TEST_F(RamFileTest, MusicCallbacksForwardToTheStreams) {
    EXPECT_EQ(musicFileOpen("nothing.s3m"), 0u);
    // Zero is the failure value, because the handle stands for a stream that a failed open does
    // not have.
    const std::uintptr_t h = musicFileOpen("Music.S3M");
    ASSERT_NE(h, 0u);
    char buf[16] = {};
    EXPECT_EQ(musicFileRead(buf, 4, h), 4);
    EXPECT_STREQ(buf, "0123");
    EXPECT_EQ(musicFileTell(h), 4);
    EXPECT_EQ(musicFileSeek(h, -2, static_cast<signed char>(2)), 0);
    // Mode 2 counts from the end of the ten bytes: 10 - 2 = 8.
    EXPECT_EQ(musicFileTell(h), 8);
    EXPECT_EQ(musicFileRead(buf, 16, h), 2);  // byte count, cut at the end
    EXPECT_EQ(musicFileSeek(h, 1, 0), 0);
    EXPECT_EQ(musicFileSeek(h, 2, 1), 0);
    EXPECT_EQ(musicFileTell(h), 3);
    EXPECT_EQ(musicFileSeek(h, 0, static_cast<signed char>(-1)), 0);  // unknown mode: no move
    EXPECT_EQ(musicFileTell(h), 3);
    musicFileClose(h);
    // Handle 0 behaves like the null stream above: the read gives 0, the seek 1 and the tell -1.
    EXPECT_EQ(musicFileRead(buf, 4, 0), 0);
    EXPECT_EQ(musicFileSeek(0, 0, 0), 1);
    EXPECT_EQ(musicFileTell(0), -1);
    musicFileClose(0);
}
