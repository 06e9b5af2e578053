// Why a storage call failed: the code and text storage_last_error gives,
// beside the traces the show sends as before.
#include "storage/ramfile.h"
#include "storage/storage_error.h"

#include "fixture.h"

#include <filesystem>
#include <functional>

namespace {

class StorageErrorTest : public StorageTest {
  protected:
    // Returning the full path lets a case table create its files while it is being initialized. A
    // failed assertion in writeFile returns only from writeFile, so the path comes back even then.
    std::string save(const std::string& name, const Bytes& bytes) {
        writeFile(path(name), bytes);
        return path(name);
    }
};

}  // namespace

TEST_F(StorageErrorTest, MountFailuresSayWhy) {
    const Bytes good = build_archive({{"x", bytesOf("y"), default_block_method}});
    // With 100 noise bytes in front there is no tag at offset 0, so the mount has to go through
    // the trailer, which is the part badTotal spoils.
    Bytes appended = noise(100, 2);
    appended.insert(appended.end(), good.begin(), good.end());
    Bytes badTotal = appended;
    // The word 8 bytes before the end holds the archive's length, and 7 is not the length of good.
    setWord(badTotal, badTotal.size() - 8, 7);
    Bytes dirChecksum = good;
    // Word 24 is the directory checksum. Flipping one bit makes it differ from the true sum for
    // certain.
    setWord(dirChecksum, 24, getWord(good, 24) ^ 4);
    Bytes dirOutside = good;
    // Word 8 is the directory offset. 0x7FFFFF00 is still positive as a signed int, but far past
    // the end of this small file.
    setWord(dirOutside, 8, 0x7FFFFF00);
    Bytes dirBroken = good;  // a zlib directory that is no zlib stream
    // The archive starts at index 0, so its directory offset is also the index of the directory's
    // first byte in the vector.
    dirBroken[getWord(good, 8)] ^= 0xFF;
    std::filesystem::create_directory(path("folder"));
    // One file with the code and text it must leave behind. The text can say more than the trace:
    // a checksum failure gains the prefix "directory block: ".
    struct Case {
        std::string file;
        int code;
        const char* text;
        const char* trace;  // the show's own trace, unchanged (null: none)
    } cases[] = {
        {path("missing"), STORAGE_CANNOT_OPEN, "cannot open: No such file or directory", nullptr},
        {path("folder"), STORAGE_IS_FOLDER, "is a folder", "can't find BTAG anywhere"},
        {save("empty", {}), STORAGE_TOO_SHORT, "too short for an archive",
         "can't find BTAG anywhere"},
        {save("tag", bytesOf("2CFL")), STORAGE_TOO_SHORT, "too short for an archive",
         "can't find ETAG anywhere"},
        {save("text", bytesOf("just some text here")), STORAGE_NO_BTAG, "can't find BTAG anywhere",
         "can't find BTAG anywhere"},
        {save("total", badTotal), STORAGE_NO_ETAG, "can't find ETAG anywhere",
         "can't find ETAG anywhere"},
        {save("outside", dirOutside), STORAGE_DIRECTORY_OUTSIDE, "Directory outside the file",
         "Directory outside the file"},
        {save("checksum", dirChecksum), STORAGE_CHECKSUM, "directory block: Checksum failed",
         "Checksum failed"},
        {save("broken", dirBroken), STORAGE_DECOMPRESSION, "directory block: Decompression failed",
         "Decompression failed"},
    };
    for (const Case& c : cases) {
        TraceLog::calls().clear();
        // Clearing the error first means a code left by the previous case cannot pass for this
        // one.
        storage_set_error(STORAGE_OK);
        EXPECT_EQ(mount_archive(c.file.c_str(), 0), 0) << c.file;
        EXPECT_EQ(storage_last_error_code(), c.code) << c.file;
        EXPECT_STREQ(storage_last_error(), c.text) << c.file;
        if (c.trace) {
            EXPECT_TRUE(TraceLog::has(c.trace, "FLIB ERROR")) << c.file;
            // A traced failure sends two messages, the particular reason and this general one,
            // both under the same tag.
            EXPECT_TRUE(TraceLog::has("OPEN FAILED", "FLIB ERROR")) << c.file;
        } else {
            EXPECT_TRUE(TraceLog::calls().empty()) << c.file;
        }
        // open_archive, which the tools call, gives the same reason.
        storage_set_error(STORAGE_OK);
        // A fresh zeroed record for each case, so nothing carries over from the last file.
        Archive record{};
        EXPECT_EQ(open_archive(c.file.c_str(), 0, &record), nullptr) << c.file;
        EXPECT_EQ(storage_last_error_code(), c.code) << c.file;
        EXPECT_STREQ(storage_last_error(), c.text) << c.file;
    }
}

TEST_F(StorageErrorTest, ReadFailuresSayWhy) {
    // Stored members keep their bytes as they are, so a changed byte fails the checksum and not
    // the decompression.
    const std::string file =
        save("a.cfl", build_archive({{"ok", bytesOf("fine"), ARCHIVE_STORED},
                                     {"bad", bytesOf("0123456789"), ARCHIVE_STORED}}));
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    // Spoil "bad" after mounting; its entry still says where it was.
    Bytes bytes = readFile(file);
    // The archive begins at offset 0, so dataOffset indexes the file's bytes directly. The first
    // byte of "bad" goes from '0' (0x30) to '1' (0x31).
    bytes[find_resource("bad")->dataOffset] ^= 1;
    writeFile(file, bytes);
    // The order of the cases matters: the last two cut the file and then remove it, so any case
    // that needs the whole file has to come before them.
    struct Case {
        const char* what;
        // Makes the failing call and returns true if it did fail; the error it leaves is checked
        // right after.
        std::function<bool()> fails;
        int code;
        const char* text;
    } cases[] = {
        {"unregistered read", [] { return read_resource("nothing") == nullptr; },
         STORAGE_NOT_REGISTERED, "no member of that name"},
        {"unregistered stream", [] { return ramfopen("nothing") == nullptr; },
         STORAGE_NOT_REGISTERED, "no member of that name"},
        {"checksum", [] { return read_resource("bad") == nullptr; }, STORAGE_CHECKSUM,
         "Checksum failed"},
        {"stream of a damaged member", [] { return ramfopen("bad") == nullptr; }, STORAGE_CHECKSUM,
         "Checksum failed"},
        {"cut short",
         [&] {
             Bytes cut = bytes;
             // The header's last word ends at byte 28, so 30 bytes leave at most two after it,
             // fewer than the four of "fine".
             cut.resize(30);
             writeFile(file, cut);
             return read_resource("ok") == nullptr;
         },
         STORAGE_BLOCK_OUTSIDE, "Block outside the file"},
        {"removed",
         [&] {
             std::filesystem::remove(file);
             return read_resource("ok") == nullptr;
         },
         STORAGE_CANNOT_OPEN, "cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        storage_set_error(STORAGE_OK);
        // This has to run before the two checks below, because the call inside it sets the error
        // they read.
        EXPECT_TRUE(c.fails()) << c.what;
        EXPECT_EQ(storage_last_error_code(), c.code) << c.what;
        EXPECT_STREQ(storage_last_error(), c.text) << c.what;
    }
}
