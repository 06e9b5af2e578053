// The content generator's command line, run as the real program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/tool_run.h"

namespace {

// Gives each test a fresh folder under /tmp and the helpers to fill it, run the program named by
// CONTENT_BINARY and inspect what it left. Tests build absolute paths with path(), start the
// program through run(), then compare exit code, output text and folder listings. A listing is
// compared whole, so a stray file fails a test just as a missing one does.
class ContentCliTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        // mkdtemp overwrites the X's with the name it chose, so the template has to be a writable
        // array, not a string literal.
        char templ[] = "/tmp/content-cli-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // The tests pass shell text in setup, such as a trap or a ulimit, to set the conditions the
    // program runs under.
    ToolRun run(const std::vector<std::string>& args, const std::string& setup = "") {
        return runTool(CONTENT_BINARY, args, dir.string(), setup);
    }
    // Lists one level only, so a subfolder shows as a single name. Directory iteration has no
    // fixed order, hence the sort before lists are compared.
    std::vector<std::string> names(const std::string& folder) const {
        std::vector<std::string> n;
        for (auto& e : std::filesystem::directory_iterator(folder))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
    // The parent folder must already exist, since fopen makes none. fputs stops at a NUL byte, so
    // this suits text content only.
    void put(const std::string& name, const std::string& content) {
        std::FILE* f = std::fopen(path(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(content.c_str(), f);
        std::fclose(f);
    }
};

}  // namespace

TEST_F(ContentCliTest, BadCommandLinesAreRefused) {
    // This plain file stands in the way of --look, is no archive for --append, and is the one name
    // the folder may hold after each case.
    put("file", "not a folder");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{}, 2, "no ARCHIVE given"},
        {{path("a.dat"), path("b.dat")}, 2, "unexpected argument " + path("b.dat")},
        {{"--lok", path("d"), path("a.dat")}, 2, "unknown option --lok"},
        {{path("a.dat"), "-x"}, 2, "unknown option -x"},
        {{path("a.dat"), "--look"}, 2, "--look needs a folder"},
        {{path("a.dat"), "--look", path("d"), "--look", path("e")}, 2, "--look is given twice"},
        {{"--append", path("a.dat")}, 2, "--append takes ARCHIVE FILE"},
        {{"--append", path("a.dat"), path("b"), path("c")}, 2, "--append takes ARCHIVE FILE"},
        {{path("a.dat"), "--append", path("x"), path("y")}, 2, "--append takes ARCHIVE FILE"},
        {{path("a.dat"), "--look", path("file")},
         1,
         path("file") + ": cannot make the folder: Not a directory"},
        {{path("a.dat"), "--look", path("file/sub")},
         1,
         path("file/sub") + ": cannot make the folder: Not a directory"},
        {{"--append", path("file"), path("target")}, 1, path("file") + ": is not an archive"},
        {{"--append", path("missing"), path("target")},
         1,
         path("missing") + ": cannot read: No such file or directory"},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_NE(r.err.find("vortimance-content: " + c.message), std::string::npos)
            << c.message << " in: " << r.err;
        // Code 2 marks a command line that is wrong in itself and brings the usage text; code 1
        // marks a well-formed one whose work failed.
        if (c.code == 2) {
            EXPECT_NE(r.err.find("usage: vortimance-content"), std::string::npos) << c.message;
        }
        EXPECT_TRUE(r.out.empty()) << c.message;
        // The cases share one folder, so a refused run must not leave an archive or a look folder
        // behind.
        EXPECT_EQ(names(dir.string()), std::vector<std::string>{"file"}) << c.message;
    }
    for (const char* help : {"--help", "-h"}) {
        const ToolRun r = run({help});
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find("usage: vortimance-content ARCHIVE [--look DIR]"), std::string::npos);
        EXPECT_TRUE(r.err.empty());
    }
}

TEST_F(ContentCliTest, LookFolderIsMadeAndEveryOutputIsWrittenWhole) {
    // Neither look nor deeper exists yet, so the program has to make both levels.
    const std::string look = path("look/deeper");
    const ToolRun r = run({path("zivi.dat"), "--look", look});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> files = names(look);
    EXPECT_NE(std::find(files.begin(), files.end(), "logo.png"), files.end());
    EXPECT_NE(std::find(files.begin(), files.end(), "music.s3m"), files.end());
    for (const std::string& f : files) EXPECT_EQ(f.find(".tmp-"), std::string::npos) << f;
    const std::string archive = slurp(path("zivi.dat"));
    ASSERT_GT(archive.size(), 100000u);
    EXPECT_EQ(archive.substr(0, 4), "CFL2");

    // A run stopped by a full disk (here a file size limit, as an error and
    // as the signal that ends the run) leaves the old archive.
    put("old.dat", "the old archive");
    // With the signal ignored, a write past the limit fails with EFBIG and the program can report
    // it. 64 blocks are 32768 bytes at 512 a block or 65536 at 1024, both below the 100000 the
    // archive was just shown to exceed.
    const ToolRun full = run({path("old.dat")}, "trap '' XFSZ; ulimit -f 64");
    EXPECT_EQ(full.code, 1);
    EXPECT_NE(full.err.find(path("old.dat") + ": cannot write: File too large"), std::string::npos)
        << full.err;
    EXPECT_EQ(slurp(path("old.dat")), "the old archive");
    EXPECT_EQ(names(dir.string()), (std::vector<std::string>{"look", "old.dat", "zivi.dat"}));
    // Without the trap SIGXFSZ ends the process, which a shell reports as 128 plus the signal
    // number. The listing below would show any partial file left by the killed run.
    const ToolRun killed = run({path("old.dat")}, "ulimit -f 64");
    EXPECT_EQ(killed.code, 128 + SIGXFSZ);
    EXPECT_EQ(slurp(path("old.dat")), "the old archive");
    EXPECT_EQ(names(dir.string()), (std::vector<std::string>{"look", "old.dat", "zivi.dat"}));

    // Appending replaces the file whole and keeps its mode; a failed append
    // leaves it as it was.
    put("program", "#!/bin/sh\n");
    // fopen creates files without execute bits, so 0755 at the end can only have been carried over
    // from here.
    chmod(path("program").c_str(), 0755);
    const ToolRun tooBig =
        run({"--append", path("zivi.dat"), path("program")}, "trap '' XFSZ; ulimit -f 64");
    EXPECT_EQ(tooBig.code, 1);
    EXPECT_NE(tooBig.err.find(path("program") + ": cannot append: File too large"),
              std::string::npos)
        << tooBig.err;
    EXPECT_EQ(slurp(path("program")), "#!/bin/sh\n");
    ASSERT_EQ(run({"--append", path("zivi.dat"), path("program")}).code, 0);
    // The old content stays in front and the archive follows it byte for byte.
    EXPECT_EQ(slurp(path("program")), "#!/bin/sh\n" + archive);
    struct stat st;
    ASSERT_EQ(stat(path("program").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, setuid, setgid and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// The look folder is the user's (a link to it is followed); the generator's
// own names inside it never write through a link planted there.
TEST_F(ContentCliTest, LookNamesReplaceLinksAndNeverWriteThroughThem) {
    namespace fs = std::filesystem;
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "outside");
    put("outside/victim", "keep");
    fs::create_directory_symlink(dir / "real", dir / "look");
    const struct {
        const char* name;
        fs::path to;
    } planted[] = {
        {"logo.png", dir / "outside" / "victim"},  // to a file
        {"music.s3m", dir / "outside" / "made"},   // dangling
        {"skybox0000.png", dir / "outside"},       // to a folder
    };
    // The links are planted in real, and the program meets them by way of the look link.
    for (const auto& p : planted) fs::create_symlink(p.to, dir / "real" / p.name);
    const ToolRun r = run({path("zivi.dat"), "--look", path("look")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const auto& p : planted) {
        // symlink_status looks at the name itself; a plain status would follow a surviving link
        // and take victim for the output.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "real" / p.name))) << p.name;
        EXPECT_GT(fs::file_size(dir / "real" / p.name), 100u) << p.name;
    }
    EXPECT_EQ(slurp(path("outside/victim")), "keep");
    // Neither made, through the dangling link, nor a new file inside the linked folder may appear.
    EXPECT_EQ(names(path("outside")), std::vector<std::string>{"victim"});
    EXPECT_TRUE(fs::is_symlink(dir / "look"));
}
