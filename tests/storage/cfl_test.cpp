// The archive tool, run as the real program.
#include "fixture.h"

#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace {

struct ToolRun {
    int code;
    std::string out, err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

class CflTest : public StorageTest {
  protected:
    ToolRun cfl(const std::vector<std::string>& args) {
        std::string command = quote(CFL_BINARY);
        for (const std::string& a : args) command += " " + quote(a);
        command += " >" + quote(path("out.txt")) + " 2>" + quote(path("err.txt"));
        const int status = std::system(command.c_str());
        Bytes out = readFile(path("out.txt")), err = readFile(path("err.txt"));
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(out.begin(), out.end()),
                std::string(err.begin(), err.end())};
    }
    std::string sample() {
        const std::string file = path("show.cfl");
        EXPECT_EQ(write_archive(file.c_str(), {{"logo.jpg", bytesOf("LOGO"), 2},
                                               {"cube1.JPG", bytesOf(std::string(300, 'c')), 3},
                                               {"Zeta", bytesOf("last"), 0}}),
                  1);
        return file;
    }
};

std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

}  // namespace

TEST_F(CflTest, ListPrintsTheDirectoryInOrder) {
    const std::string file = sample();
    const ToolRun r = cfl({"list", file});
    EXPECT_EQ(r.code, 0) << r.err;
    const Bytes a = readFile(file);
    std::string expected;
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    for (const char* n : {"logo.jpg", "cube1.JPG", "Zeta"}) {
        const ResourceEntry* e = find_resource(n);
        expected += std::string(n) + "\t" + std::to_string(e->unpackedSize) + "\t" +
                    std::to_string(e->packedSize) + "\t" + std::to_string(e->methodCode) + "\t" +
                    hex(e->checksum) + "\n";
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_NE(r.out.find("Zeta\t4\t4\t0\t" + hex(block_checksum("last", 4))), std::string::npos);
}

TEST_F(CflTest, FindsAnArchiveAppendedToAProgram) {
    const std::string program = path("program");
    writeFile(program, noise(5000, 4));
    ASSERT_EQ(append_archive(program.c_str(), {{"music.s3m", bytesOf("tune"), 3}}), 1);
    const ToolRun r = cfl({"cat", program, "MUSIC.S3M"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "tune");
    EXPECT_EQ(cfl({"list", program}).out.substr(0, 10), "music.s3m\t");
}

TEST_F(CflTest, CatMatchesNamesLikeTheRegistry) {
    const std::string file = sample();
    EXPECT_EQ(cfl({"cat", file, "CUBE1.jpg"}).out, std::string(300, 'c'));
    EXPECT_EQ(cfl({"cat", file, "zeta"}).out, "last");
    const ToolRun missing = cfl({"cat", file, "nope.jpg"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("no member named nope.jpg"), std::string::npos);
    EXPECT_NE(missing.err.find(file), std::string::npos);
}

TEST_F(CflTest, ExtractWritesSafeNamesAndRefusesTheOthers) {
    const std::string file = path("names.cfl");
    ASSERT_EQ(write_archive(file.c_str(), {{"good.txt", bytesOf("good"), 2},
                                           {"../evil", bytesOf("x"), 2},
                                           {"/tmp/abs", bytesOf("x"), 2},
                                           {"sub/inner", bytesOf("x"), 2},
                                           {"back\\slash", bytesOf("x"), 2},
                                           {"..", bytesOf("x"), 2},
                                           {"", bytesOf("x"), 2},
                                           {"Other.JPG", bytesOf("other"), 0}}),
              1);
    const std::string out = path("out/deeper");
    const ToolRun r = cfl({"extract", file, out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(readFile(out + "/good.txt"), bytesOf("good"));
    EXPECT_EQ(readFile(out + "/Other.JPG"), bytesOf("other"));
    int files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    // names.cfl, out.txt, err.txt, out, out/deeper and the two good files.
    EXPECT_EQ(files, 7);
    EXPECT_FALSE(std::filesystem::exists(dir / "evil"));
    for (const char* n :
         {"\"../evil\"", "\"/tmp/abs\"", "\"sub/inner\"", "\"back\\slash\"", "\"..\"", "\"\""})
        EXPECT_NE(r.err.find(n), std::string::npos) << n << " in " << r.err;

    const ToolRun clean = cfl({"extract", sample(), path("clean")});
    EXPECT_EQ(clean.code, 0) << clean.err;
    EXPECT_EQ(readFile(path("clean/Zeta")), bytesOf("last"));
}

TEST_F(CflTest, VerifyNamesEveryFailingMember) {
    const std::string file = sample();
    EXPECT_EQ(cfl({"verify", file}).out, "3 members, 0 failed\n");
    EXPECT_EQ(cfl({"verify", file}).code, 0);
    // Spoil the stored member's content and cut the LZSS one short.
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    Bytes a = readFile(file);
    a[find_resource("zeta")->dataOffset] ^= 1;
    writeFile(file, a);
    ToolRun r = cfl({"verify", file});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "Zeta: checksum failed\n3 members, 1 failed\n");
}

TEST_F(CflTest, PackBuildsWhatTheReaderReads) {
    writeFile(path("a.bin"), noise(10000, 1));
    writeFile(path("b.txt"), bytesOf(std::string(5000, 'b')));
    const std::string out = path("packed.cfl");
    ToolRun r = cfl({"pack", out, path("a.bin"), "--method", "3", "Renamed.TXT=" + path("b.txt"),
                     "--method", "10000", path("b.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = cfl({"list", out});
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 12), "a.bin\t10000\t");
    EXPECT_EQ(rows[1].substr(0, 17), "Renamed.TXT\t5000\t");
    EXPECT_NE(rows[1].find("\t3\t"), std::string::npos);
    EXPECT_EQ(rows[2], "b.txt\t5000\t5000\t10000\t" +
                           hex(block_checksum(std::string(5000, 'b').c_str(), 5000)));
    EXPECT_EQ(cfl({"verify", out}).code, 0);
    // Head, descriptor at distance 0, first member right after it, directory method 2.
    const Bytes a = readFile(out);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "CFL2");
    EXPECT_EQ(getWord(a, 4), 0u);
    EXPECT_EQ(getWord(a, 20), 2u);
    EXPECT_EQ(getWord(a, a.size() - 8), a.size());
    ASSERT_EQ(mount_archive(out.c_str(), 0), 1);
    EXPECT_EQ(find_resource("a.bin")->dataOffset, 28);
    unsigned char* data = read_resource("renamed.txt");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + 5000), readFile(path("b.txt")));
    std::free(data);
}

TEST_F(CflTest, FailuresSayWhatIsWrong) {
    writeFile(path("text"), bytesOf("no archive in here"));
    Bytes spoiled = readFile(sample());
    setWord(spoiled, 24, getWord(spoiled, 24) + 1);
    writeFile(path("spoiled"), spoiled);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"list", path("text")}, path("text") + ": not a CFL2 archive"},
        {{"verify", path("spoiled")}, path("spoiled") + ": directory failed its checksum"},
        {{"cat", path("missing"), "x"}, path("missing") + ": No such file or directory"},
        {{"pack", path("o.cfl"), path("missing")}, path("missing") + ": No such file or directory"},
        {{"pack", path("o.cfl"), "--method", "4", path("text")}, "bad method code \"4\""},
        {{"pack", path("o.cfl"), "--method", "x", path("text")}, "bad method code \"x\""},
        {{"pack", path("o.cfl"), "--method"}, "bad method code"},
        {{"frobnicate"}, "usage: cfl"},
        {{}, "usage: cfl"},
    };
    for (const Case& c : cases) {
        const ToolRun r = cfl(c.args);
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " in: " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.message;
    }
    const ToolRun help = cfl({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("cfl pack OUT"), std::string::npos);
}
