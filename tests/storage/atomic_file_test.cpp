// Output files written whole or not at all.
#include "storage/atomic_file.h"

#include "fixture.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace {

class AtomicFileTest : public StorageTest {
  protected:
    static mode_t modeOf(const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

// A file size limit for the test's own process, so a write fails midway as
// it would on a full disk; the signal is ignored so the write returns EFBIG.
struct FileSizeLimit {
    rlimit old{};
    void (*oldHandler)(int);
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
};

}  // namespace

TEST_F(AtomicFileTest, ReplacesWholeAndKeepsTheMode) {
    const std::string target = path("out.bin");
    ASSERT_EQ(atomic_write_file(target.c_str(), "new", 3), 1);
    EXPECT_EQ(readFile(target), bytesOf("new"));
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(modeOf(target), 0666 & ~mask);

    chmod(target.c_str(), 0750);
    const Bytes big = noise(100000, 3);
    ASSERT_EQ(atomic_write_file(target.c_str(), big.data(), big.size()), 1);
    EXPECT_EQ(readFile(target), big);
    EXPECT_EQ(modeOf(target), 0750u);  // an executable stays executable
    EXPECT_EQ(folderNames(), std::vector<std::string>{"out.bin"});

    // A writer that opens the temporary path itself.
    AtomicFile* f = atomic_begin(target.c_str());
    ASSERT_NE(f, nullptr);
    writeFile(atomic_temp_path(f), bytesOf("by path"));
    EXPECT_EQ(readFile(target), big);  // not yet
    ASSERT_EQ(atomic_commit(f), 1);
    EXPECT_EQ(readFile(target), bytesOf("by path"));
}

TEST_F(AtomicFileTest, AFailureLeavesTheOldFile) {
    const std::string target = path("out.bin");
    writeFile(target, bytesOf("old"));
    {
        FileSizeLimit limit(4096);
        const Bytes big = noise(100000, 4);
        errno = 0;
        EXPECT_EQ(atomic_write_file(target.c_str(), big.data(), big.size()), 0);
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(readFile(target), bytesOf("old"));

    AtomicFile* f = atomic_begin(target.c_str());
    ASSERT_NE(f, nullptr);
    std::fputs("half", atomic_stream(f));
    atomic_abandon(f);
    EXPECT_EQ(readFile(target), bytesOf("old"));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"out.bin"});  // no temporary file left

    struct Case {
        std::string target;
        int error;
    } cases[] = {
        {dir.string(), EISDIR},
        {path("no/such/file"), ENOENT},
        {"", EINVAL},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(atomic_write_file(c.target.c_str(), "x", 1), 0) << c.target;
        EXPECT_EQ(errno, c.error) << c.target;
    }
    EXPECT_EQ(folderNames(), std::vector<std::string>{"out.bin"});
}

TEST_F(AtomicFileTest, FoldersAreMadeOrRefused) {
    EXPECT_EQ(make_folders(path("a/b/c").c_str()), 1);
    EXPECT_TRUE(std::filesystem::is_directory(path("a/b/c")));
    EXPECT_EQ(make_folders(path("a/b").c_str()), 1);  // already there
    writeFile(path("file"), bytesOf("x"));
    for (const std::string& p : {path("file"), path("file/sub")}) {
        errno = 0;
        EXPECT_EQ(make_folders(p.c_str()), 0) << p;
        EXPECT_EQ(errno, ENOTDIR) << p;
    }
}

TEST_F(AtomicFileTest, ArchivesAreWrittenAndAppendedWhole) {
    const std::string archive = path("a.cfl");
    ASSERT_EQ(write_archive(archive.c_str(), {{"one", bytesOf("1"), default_block_method}}), 1);
    const Bytes old = readFile(archive);
    const std::string program = path("program");
    writeFile(program, noise(5000, 5));
    chmod(program.c_str(), 0755);
    const Bytes programBytes = readFile(program);
    {
        FileSizeLimit limit(4096);
        const std::vector<ArchiveMember> big = {{"big", noise(100000, 6), ARCHIVE_STORED}};
        EXPECT_EQ(write_archive(archive.c_str(), big), 0);
        EXPECT_EQ(errno, EFBIG);
        EXPECT_EQ(append_archive(program.c_str(), big), 0);
    }
    EXPECT_EQ(readFile(archive), old);
    EXPECT_EQ(readFile(program), programBytes);
    // An archive that cannot be built (unknown method) changes nothing either.
    EXPECT_EQ(write_archive(archive.c_str(), {{"x", bytesOf("x"), 7}}), 0);
    EXPECT_EQ(readFile(archive), old);

    ASSERT_EQ(append_archive(program.c_str(), {{"tune", bytesOf("t"), ARCHIVE_LZSS}}), 1);
    EXPECT_EQ(modeOf(program), 0755u);
    const Bytes appended = readFile(program);
    EXPECT_TRUE(std::equal(programBytes.begin(), programBytes.end(), appended.begin()));
    ASSERT_EQ(mount_archive(program.c_str(), 0), 1);
    EXPECT_EQ(resource_size("TUNE"), 1);
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"a.cfl", "program"}));
}

TEST_F(AtomicFileTest, TargetsThatAreNoPlainFileAreWrittenInPlace) {
    // A symbolic link stays a link, and the file it names gets the content.
    writeFile(path("real"), bytesOf("old"));
    std::filesystem::create_symlink(path("real"), path("link"));
    ASSERT_EQ(atomic_write_file(path("link").c_str(), "new", 3), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
    EXPECT_EQ(readFile(path("real")), bytesOf("new"));
    // A device: nothing is made beside it, and its failure is the write's.
    errno = 0;
    EXPECT_EQ(atomic_write_file("/dev/full", "x", 1), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(atomic_write_file("/dev/null", "x", 1), 1);
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"link", "real"}));
}

TEST_F(AtomicFileTest, AppendsAddToTheWholeFileOrChangeNothing) {
    // A missing target is made from the data alone; an existing one keeps
    // its bytes and its mode in front of the data.
    const std::string target = path("program");
    ASSERT_EQ(atomic_append_file(target.c_str(), "ab", 2), 1);
    EXPECT_EQ(readFile(target), bytesOf("ab"));
    chmod(target.c_str(), 0755);
    ASSERT_EQ(atomic_append_file(target.c_str(), "cd", 2), 1);
    EXPECT_EQ(readFile(target), bytesOf("abcd"));
    EXPECT_EQ(modeOf(target), 0755u);
    {
        FileSizeLimit limit(4096);
        const Bytes big = noise(100000, 7);
        errno = 0;
        EXPECT_EQ(atomic_append_file(target.c_str(), big.data(), big.size()), 0);
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(readFile(target), bytesOf("abcd"));
    errno = 0;
    EXPECT_EQ(atomic_append_file(dir.string().c_str(), "x", 1), 0);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(folderNames(), std::vector<std::string>{"program"});

    // The reader behind it: the whole file, replacing what out held.
    std::vector<unsigned char> out = bytesOf("stale");
    ASSERT_EQ(read_whole_file(target.c_str(), &out), 1);
    EXPECT_EQ(out, bytesOf("abcd"));
    struct Case {
        std::string path;
        int error;
    } cases[] = {{dir.string(), EISDIR}, {path("missing"), ENOENT}};
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(read_whole_file(c.path.c_str(), &out), 0) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}
