// Output files written whole or not at all.
#include "storage/atomic_file.h"
#include "storage/atomic_file_testing.h"

#include "fixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sstream>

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

TEST_F(AtomicFileTest, TypedPathsFollowTheirLinksAndWriteOnlyDevicesInPlace) {
    // A link the user typed stays a link; the file it leads to is replaced
    // whole (a new file, not the old one written over).
    writeFile(path("real"), bytesOf("old"));
    chmod(path("real").c_str(), 0750);
    std::filesystem::create_symlink("real", path("link"));
    struct stat before;
    ASSERT_EQ(stat(path("real").c_str(), &before), 0);
    ASSERT_EQ(atomic_write_file(path("link").c_str(), "new", 3), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
    EXPECT_EQ(readFile(path("real")), bytesOf("new"));
    EXPECT_EQ(modeOf(path("real")), 0750u);
    struct stat after;
    ASSERT_EQ(stat(path("real").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    // A dangling link makes the file it names.
    std::filesystem::create_symlink("made", path("dangling"));
    ASSERT_EQ(atomic_write_file(path("dangling").c_str(), "m", 1), 1);
    EXPECT_EQ(readFile(path("made")), bytesOf("m"));
    // A device: nothing is made beside it, and its failure is the write's.
    errno = 0;
    EXPECT_EQ(atomic_write_file("/dev/full", "x", 1), 0);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(atomic_write_file("/dev/null", "x", 1), 1);
    // Kept targets: a file is refused, a device is still written.
    errno = 0;
    EXPECT_EQ(atomic_begin_path(path("link").c_str(), ATOMIC_KEEP), nullptr);
    EXPECT_EQ(errno, EEXIST);
    AtomicFile* device = atomic_begin_path("/dev/null", ATOMIC_KEEP);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(atomic_commit(device), 1);
    EXPECT_EQ(readFile(path("real")), bytesOf("new"));
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"dangling", "link", "made", "real"}));
}

// /proc/self/fd/N (and /dev/stdout through it) names an open file whose link
// text is no path ("/memfd:x (deleted)", "pipe:[...]"): the file is written
// through the descriptor, and nothing is made at what the text says.
TEST_F(AtomicFileTest, OpenDescriptorsAreWrittenInPlace) {
    const int memory = memfd_create("atomic-test", 0);
    ASSERT_GE(memory, 0);
    const std::string fdPath = "/proc/self/fd/" + std::to_string(memory);
    ASSERT_EQ(atomic_write_file(fdPath.c_str(), "in memory", 9), 1);
    char back[16] = {};
    ASSERT_EQ(pread(memory, back, sizeof back, 0), 9);
    EXPECT_STREQ(back, "in memory");
    struct stat st;
    EXPECT_NE(lstat("/memfd:atomic-test (deleted)", &st), 0);
    close(memory);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string pipePath = "/proc/self/fd/" + std::to_string(ends[1]);
    ASSERT_EQ(atomic_write_file(pipePath.c_str(), "piped", 5), 1);
    close(ends[1]);
    char piped[8] = {};
    EXPECT_EQ(read(ends[0], piped, sizeof piped), 5);
    EXPECT_STREQ(piped, "piped");
    close(ends[0]);
}

// What a child started while outputs are open is given: the targets of its
// descriptors, as it sees them in /proc/self/fd (popen starts it through the
// shell, closing nothing on the way).
std::string descriptorsOfAChild() {
    std::FILE* child = popen("ls -l /proc/self/fd/", "r");
    if (!child) return "(no child)";
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) out.append(buffer, n);
    pclose(child);
    return out;
}

// Every descriptor the outputs hold (the temporary files, a pipe written in
// place, the folders they are made in) is closed on exec: a program the
// tool starts meanwhile (the capture's encoder) never holds them open.
TEST_F(AtomicFileTest, AChildStartedMeanwhileHoldsNoneOfTheOutputs) {
    const std::string fifo = path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader of our own, so that opening the pipe to write does not wait.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    AtomicFile* typed = atomic_begin_path(path("typed.bin").c_str(), ATOMIC_REPLACE);
    AtomicFile* inPlace = atomic_begin_path(fifo.c_str(), ATOMIC_REPLACE);
    const int folder = atomic_open_folder(dir.c_str());
    const int sub = atomic_open_subfolder(folder, "sub", 1);
    AtomicFile* named = atomic_begin_at(sub, "named.bin", ATOMIC_REPLACE);
    ASSERT_NE(typed, nullptr);
    ASSERT_NE(inPlace, nullptr);
    ASSERT_GE(folder, 0);
    ASSERT_GE(sub, 0);
    ASSERT_NE(named, nullptr);
    // The check itself: a descriptor left open to exec is seen by the child.
    const int inherited = open(path("inherited").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(inherited, 0);

    const std::string seen = descriptorsOfAChild();
    EXPECT_NE(seen.find(path("inherited")), std::string::npos) << seen;
    std::istringstream lines(seen);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(path("inherited")) != std::string::npos) continue;
        EXPECT_EQ(line.find(dir.string()), std::string::npos) << "the child holds " << line;
    }
    const struct {
        const char* what;
        int fd;
    } held[] = {
        {"typed temporary file", fileno(atomic_stream(typed))},
        {"pipe written in place", fileno(atomic_stream(inPlace))},
        {"named temporary file", fileno(atomic_stream(named))},
        {"folder", folder},
        {"subfolder", sub},
    };
    for (const auto& h : held) EXPECT_EQ(fcntl(h.fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << h.what;

    close(inherited);
    atomic_abandon(typed);
    atomic_abandon(inPlace);
    atomic_abandon(named);
    close(sub);
    close(folder);
    close(reader);
}

// Names from an archive or a tool's own list never write through a link:
// whatever stands at the name is replaced, and what it led to stays as it was.
TEST_F(AtomicFileTest, NamesInAFolderReplaceTheLinksTheyFind) {
    std::filesystem::create_directory(path("out"));
    std::filesystem::create_directory(path("elsewhere"));
    writeFile(path("elsewhere/victim"), bytesOf("keep"));
    const std::string out = path("out/");
    std::filesystem::create_symlink(path("elsewhere/victim"), out + "to-file");
    std::filesystem::create_symlink(path("elsewhere"), out + "to-folder");
    std::filesystem::create_symlink(path("elsewhere/missing"), out + "dangling");
    writeFile(out + "plain", bytesOf("old"));
    chmod((out + "plain").c_str(), 0604);
    // The folder itself is reached through a link the user named.
    std::filesystem::create_symlink(path("out"), path("out-link"));
    const int folder = atomic_open_folder(path("out-link").c_str());
    ASSERT_GE(folder, 0);
    for (const char* name : {"to-file", "to-folder", "dangling", "plain", "new"}) {
        ASSERT_EQ(atomic_write_file_at(folder, name, "data", 4, ATOMIC_REPLACE), 1) << name;
        const std::string at = out + name;
        EXPECT_FALSE(std::filesystem::is_symlink(at)) << name;
        EXPECT_EQ(readFile(at), bytesOf("data")) << name;
    }
    EXPECT_EQ(modeOf(out + "plain"), 0604u);
    EXPECT_EQ(readFile(path("elsewhere/victim")), bytesOf("keep"));
    EXPECT_FALSE(std::filesystem::exists(path("elsewhere/missing")));
    EXPECT_EQ(std::filesystem::directory_iterator(path("elsewhere"))->path().filename(), "victim");

    // Refused: a folder at the name, names that are not one plain name, and
    // with ATOMIC_KEEP anything at all (a link included).
    std::filesystem::create_directory(out + "sub");
    std::filesystem::create_symlink(path("elsewhere/victim"), out + "kept-link");
    struct Case {
        const char* name;
        int flags;
        int error;
    } cases[] = {
        {"sub", ATOMIC_REPLACE, EISDIR},    {"../escape", ATOMIC_REPLACE, EINVAL},
        {"a/b", ATOMIC_REPLACE, EINVAL},    {"..", ATOMIC_REPLACE, EINVAL},
        {"", ATOMIC_REPLACE, EINVAL},       {"plain", ATOMIC_KEEP, EEXIST},
        {"kept-link", ATOMIC_KEEP, EEXIST},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(atomic_write_file_at(folder, c.name, "x", 1, c.flags), 0) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(out + "kept-link"));
    EXPECT_FALSE(std::filesystem::exists(path("escape")));

    // A file that appears at a kept name while the new one is written wins.
    AtomicFile* late = atomic_begin_at(folder, "late", ATOMIC_KEEP);
    ASSERT_NE(late, nullptr);
    std::fputs("mine", atomic_stream(late));
    writeFile(out + "late", bytesOf("theirs"));
    errno = 0;
    EXPECT_EQ(atomic_commit(late), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(out + "late"), bytesOf("theirs"));

    // Folders inside are made or opened by name, never through a link.
    const int sub = atomic_open_subfolder(folder, "pictures", 1);
    ASSERT_GE(sub, 0);
    EXPECT_EQ(atomic_write_file_at(sub, "p", "p", 1, ATOMIC_KEEP), 1);
    close(sub);
    EXPECT_EQ(readFile(out + "pictures/p"), bytesOf("p"));
    for (const char* name : {"to-folder-2", "plain"}) {
        if (std::string(name) == "to-folder-2")
            std::filesystem::create_symlink(path("elsewhere"), out + name);
        errno = 0;
        EXPECT_EQ(atomic_open_subfolder(folder, name, 1), -1) << name;
        EXPECT_EQ(errno, std::string(name) == "plain" ? ENOTDIR : ELOOP) << name;
    }
    close(folder);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("elsewhere")),
                            std::filesystem::directory_iterator()),
              1);
    for (const auto& entry : std::filesystem::directory_iterator(path("out")))
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos)
            << entry.path();
}

// Whatever step fails, the temporary file is gone and the old target stays.
TEST_F(AtomicFileTest, AFailureAtAnyStepLeavesOnlyTheOldTarget) {
    writeFile(path("out.bin"), bytesOf("old"));
    const int folder = atomic_open_folder(dir.string().c_str());
    ASSERT_GE(folder, 0);
    const int steps[] = {ATOMIC_STEP_WRITE, ATOMIC_STEP_FLUSH, ATOMIC_STEP_SYNC, ATOMIC_STEP_CLOSE,
                         ATOMIC_STEP_RENAME};
    for (const int step : steps) {
        for (const bool byName : {false, true}) {
            atomic_fail_step_for_testing(step, ENOSPC);
            errno = 0;
            const int ok = byName ? atomic_write_file_at(folder, "out.bin", "new", 3, 0)
                                  : atomic_write_file(path("out.bin").c_str(), "new", 3);
            atomic_fail_step_for_testing(ATOMIC_STEP_NONE, 0);
            EXPECT_EQ(ok, 0) << step << " " << byName;
            EXPECT_EQ(errno, ENOSPC) << step << " " << byName;
            EXPECT_EQ(readFile(path("out.bin")), bytesOf("old")) << step;
            EXPECT_EQ(folderNames(), std::vector<std::string>{"out.bin"}) << step;
        }
    }
    close(folder);
    ASSERT_EQ(atomic_write_file(path("out.bin").c_str(), "new", 3), 1);  // the seam is spent
    EXPECT_EQ(readFile(path("out.bin")), bytesOf("new"));
}

// A real file-size limit, hit only when the buffered bytes reach the disk at
// commit: run in a child so the limit cannot touch the test process.
TEST_F(AtomicFileTest, AFileSizeLimitAtTheFlushLeavesOnlyTheOldTarget) {
    const std::string target = path("out.bin");
    writeFile(target, bytesOf("old"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        AtomicFile* f = atomic_begin(target.c_str());
        if (!f) _exit(10);
        std::setvbuf(atomic_stream(f), nullptr, _IOFBF, 65536);
        const Bytes big = noise(1000, 8);
        if (std::fwrite(big.data(), 1, big.size(), atomic_stream(f)) != big.size()) _exit(11);
        errno = 0;
        const int committed = atomic_commit(f);
        _exit(committed ? 12 : errno == EFBIG ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(target), bytesOf("old"));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"out.bin"});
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
