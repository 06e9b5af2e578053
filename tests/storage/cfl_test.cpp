// The archive tool, run as the real program.
#include "fixture.h"
#include "../support/tool_run.h"

#include <algorithm>
#include <csignal>
#include <iterator>
#include <sstream>

namespace {

// Fixture for tests that run the built tool as a child process and judge it from outside, by exit
// code, standard output and standard error. Archives are prepared in the test's own folder, mostly
// with the library's writer called in this process, and results are compared with what the library
// reads back. Every path has to come from path() or dir so that tests don't meet each other's
// files.
class CflTest : public StorageTest {
  protected:
    // The tool gets its arguments as a vector. The setup text holds shell commands for the run,
    // such as "ulimit -f 200", and stdoutTo redirects standard output, for example to /dev/full,
    // so a test using it looks at err and code.
    ToolRun cfl(const std::vector<std::string>& args, const std::string& setup = "",
                const std::string& stdoutTo = "") {
        return runTool(CFL_BINARY, args, dir.string(), setup, stdoutTo);
    }
    // Writes show.cfl with one member for each of three codecs and names in mixed case, which the
    // lookup tests rely on. The path is fixed, so a second call in the same test writes the same
    // file again and undoes any change made to it.
    std::string sample() {
        const std::string file = path("show.cfl");
        EXPECT_EQ(write_archive(file.c_str(),
                                {{"logo.jpg", bytesOf("LOGO"), default_block_method},
                                 {"cube1.JPG", bytesOf(std::string(300, 'c')), ARCHIVE_LZSS},
                                 {"Zeta", bytesOf("last"), ARCHIVE_STORED}}),
                  1);
        return file;
    }
};

// Zero-padded to eight digits to match the checksum column: 0xDD98 becomes "0x0000dd98". That is
// ten characters and a terminator, so the 16-byte buffer has room for any 32-bit value.
std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", v);
    return b;
}

// The names column of cfl list's output, one entry a member.
std::vector<std::string> listedNames(const std::string& out) {
    // Cutting at the first tab is right only while list escapes tabs inside names. A raw tab would
    // shorten an entry and a raw newline would add one, so either mistake shows up when a caller
    // compares the result.
    std::vector<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(0, line.find('\t')));
    return names;
}

}  // namespace

// The expected text is built from the registry's own entries, so sizes, codes and checksums
// needn't be spelled out here. The rows are joined in the order sample() wrote the members, which
// makes the single comparison check the order too.
TEST_F(CflTest, ListPrintsTheDirectoryInOrder) {
    const std::string file = sample();
    const ToolRun r = cfl({"list", file});
    EXPECT_EQ(r.code, 0) << r.err;
    const Bytes a = readFile(file);
    std::string expected;
    // find_resource looks in archives mounted in this process; the tool's run was a separate
    // process and left nothing mounted here.
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    const std::pair<const char*, const char*> members[] = {
        {"logo.jpg", "zlib"}, {"cube1.JPG", "lzss"}, {"Zeta", "stored"}};
    for (const auto& [n, method] : members) {
        const ResourceEntry* e = find_resource(n);
        expected += std::string(n) + "\t" + std::to_string(e->unpackedSize) + "\t" +
                    std::to_string(e->packedSize) + "\t" + std::to_string(e->methodCode) + "\t" +
                    hex(e->checksum) + "\t" + method + "\n";
    }
    EXPECT_EQ(r.out, expected);
    // One row is also checked without the registry's numbers: "last" is 4 bytes, and a stored
    // block is as long as its content, so both sizes are 4 and the code is 0.
    EXPECT_NE(r.out.find("Zeta\t4\t4\t0\t" + hex(block_checksum("last", 4)) + "\tstored\n"),
              std::string::npos);
}

// An archive made elsewhere may name members with control characters: list
// keeps one member a line, escaped as pack's messages show them.
TEST_F(CflTest, ListEscapesControlCharactersInNames) {
    const std::string file = path("odd.cfl");
    ASSERT_EQ(write_archive(file.c_str(), {{"tab\there", bytesOf("1"), 0},
                                           {"new\nline\x1b[2J", bytesOf("2"), 0},
                                           {"caf\xc3\xa9", bytesOf("3"), 0}}),
              1);
    const ToolRun r = cfl({"list", file});
    EXPECT_EQ(r.code, 0) << r.err;
    // With no escaping the first entry would be cut to "tab" and the second would split in two.
    // The UTF-8 name has to come through byte for byte.
    EXPECT_EQ(listedNames(r.out),
              (std::vector<std::string>{"tab\\there", "new\\nline\\x1b[2J", "caf\xc3\xa9"}));
}

// The bytes either side of each edge of what is escaped: below the space
// and DEL are controls; the space, '~' and the bytes above DEL (UTF-8's)
// are shown as they are.
TEST_F(CflTest, ListEscapesExactlyTheControlBytes) {
    // The pairs straddle the edges: 0x1F is escaped and 0x20 is not, 0x7E is not and 0x7F is, 0x80
    // and 0xFF are not. A carriage return is shown as \x0d, without a short form like the ones for
    // tab and newline.
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"a\x1f", "a\\x1f"}, {"b ", "b "},        {"c~", "c~"},      {"d\x7f", "d\\x7f"},
        {"e\x80", "e\x80"},  {"f\x01", "f\\x01"}, {"g\r", "g\\x0d"}, {"h\xff", "h\xff"},
    };
    std::vector<ArchiveMember> members;
    for (const auto& c : cases) members.push_back({c.name, bytesOf("x"), 0});
    const std::string file = path("edges.cfl");
    ASSERT_EQ(write_archive(file.c_str(), members), 1);
    const ToolRun r = cfl({"list", file});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> shown = listedNames(r.out);
    // The loop below indexes both lists by position, so the counts have to agree first; an
    // unescaped control byte could change the number of lines.
    ASSERT_EQ(shown.size(), std::size(cases)) << r.out;
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], cases[i].shown) << "member " << i;
}

// Two different names must not list alike: a backslash in a name is the
// escape's own character, so it is shown doubled.
TEST_F(CflTest, ListTellsABackslashInANameFromAnEscape) {
    // In these literals the first name is five characters, a backslash followed by x1b among them,
    // and the second is two, ending in the ESC byte. Without the doubling both would list as
    // a\x1b.
    const std::string file = path("backslash.cfl");
    ASSERT_EQ(
        write_archive(file.c_str(), {{"a\\x1b", bytesOf("1"), 0}, {"a\x1b", bytesOf("2"), 0}}), 1);
    const ToolRun r = cfl({"list", file});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> shown = listedNames(r.out);
    EXPECT_EQ(shown, (std::vector<std::string>{"a\\\\x1b", "a\\x1b"}));
}

// The 5000 noise bytes put the archive at a non-zero offset, so the tool has to find where it
// begins instead of reading from byte 0. The request in capitals also shows that lookup ignores
// case here.
TEST_F(CflTest, FindsAnArchiveAppendedToAProgram) {
    const std::string program = path("program");
    writeFile(program, noise(5000, 4));
    ASSERT_EQ(append_archive(program.c_str(), {{"music.s3m", bytesOf("tune"), ARCHIVE_LZSS}}), 1);
    const ToolRun r = cfl({"cat", program, "MUSIC.S3M"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "tune");
    // Ten characters are the nine of the name and the tab after it, so the check also proves that
    // the name ends there.
    EXPECT_EQ(cfl({"list", program}).out.substr(0, 10), "music.s3m\t");
}

TEST_F(CflTest, CatMatchesNamesLikeTheRegistry) {
    const std::string file = sample();
    EXPECT_EQ(cfl({"cat", file, "CUBE1.jpg"}).out, std::string(300, 'c'));
    EXPECT_EQ(cfl({"cat", file, "zeta"}).out, "last");
    // A missing member is exit code 1, not 2: the command line was well formed and the work
    // failed. The message has to give both the name as typed and the archive's path.
    const ToolRun missing = cfl({"cat", file, "nope.jpg"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("no member named nope.jpg"), std::string::npos);
    EXPECT_NE(missing.err.find(file), std::string::npos);
}

TEST_F(CflTest, ExtractWritesSafeNamesAndRefusesTheOthers) {
    // Good members stand first and last with the refused ones between them, so the test also shows
    // that a refusal doesn't end the run; it only turns the exit code into 1.
    const std::string file = path("names.cfl");
    ASSERT_EQ(write_archive(file.c_str(), {{"good.txt", bytesOf("good"), default_block_method},
                                           {"../evil", bytesOf("x"), default_block_method},
                                           {"/tmp/abs", bytesOf("x"), default_block_method},
                                           {"sub/inner", bytesOf("x"), default_block_method},
                                           {"back\\slash", bytesOf("x"), default_block_method},
                                           {"..", bytesOf("x"), default_block_method},
                                           {"", bytesOf("x"), default_block_method},
                                           {"Other.JPG", bytesOf("other"), ARCHIVE_STORED}}),
              1);
    // Neither level of this path exists yet, so extract has to create both.
    const std::string out = path("out/deeper");
    const ToolRun r = cfl({"extract", file, out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(readFile(out + "/good.txt"), bytesOf("good"));
    EXPECT_EQ(readFile(out + "/Other.JPG"), bytesOf("other"));
    // Everything below the test folder is counted, folders included. From out/deeper the name
    // "../evil" would land at out/evil, which would raise the count to 6.
    int files = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        (void)e;
        ++files;
    }
    // names.cfl, out, out/deeper and the two good files.
    EXPECT_EQ(files, 5);
    EXPECT_FALSE(std::filesystem::exists(dir / "evil"));
    // Refused names are reported in quotes, so even the empty name is visible, and a backslash in
    // a name is shown doubled.
    for (const char* n :
         {"\"../evil\"", "\"/tmp/abs\"", "\"sub/inner\"", "\"back\\\\slash\"", "\"..\"", "\"\""})
        EXPECT_NE(r.err.find(n), std::string::npos) << n << " in " << r.err;

    // This run comes after the count because it adds show.cfl and the clean folder. It shows that
    // exit code 0 is given when no member is refused.
    const ToolRun clean = cfl({"extract", sample(), path("clean")});
    EXPECT_EQ(clean.code, 0) << clean.err;
    EXPECT_EQ(readFile(path("clean/Zeta")), bytesOf("last"));
}

// Whatever stands at a member's name in the folder is replaced by the member;
// a link there is never written through. The folder itself may be a link.
TEST_F(CflTest, ExtractReplacesLinksAtMemberNamesAndNeverWritesThroughThem) {
    namespace fs = std::filesystem;
    // Each member meets a different obstacle of the same name: a link to a file, a link to a
    // folder, a link to nothing, a plain file and a real folder. Only the real folder may stop its
    // member.
    const std::string file = path("links.cfl");
    ASSERT_EQ(write_archive(file.c_str(), {{"to-file", bytesOf("A"), 2},
                                           {"to-folder", bytesOf("B"), 2},
                                           {"dangling", bytesOf("C"), 2},
                                           {"plain", bytesOf("D"), 2},
                                           {"folder", bytesOf("E"), 2}}),
              1);
    fs::create_directories(path("outside"));
    writeFile(path("outside/victim"), bytesOf("keep"));
    fs::create_directories(path("real/folder"));
    fs::create_symlink(path("outside/victim"), path("real/to-file"));
    fs::create_symlink(path("outside"), path("real/to-folder"));
    // The target doesn't exist, so opening this link for writing would create outside/made. The
    // listing of the outside folder further down would then show a second name.
    fs::create_symlink(path("outside/made"), path("real/dangling"));
    writeFile(path("real/plain"), bytesOf("old"));
    fs::create_symlink(path("real"), path("named"));

    const ToolRun r = cfl({"extract", file, path("named")});
    EXPECT_EQ(r.code, 1);  // the folder at "folder" is refused, by name
    EXPECT_NE(r.err.find(path("named") + "/folder: cannot write: Is a directory"),
              std::string::npos)
        << r.err;
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {{"to-file", "A"}, {"to-folder", "B"}, {"dangling", "C"}, {"plain", "D"}};
    for (const Case& c : cases) {
        // Reading the content back isn't enough, because readFile would follow a link and find the
        // right bytes in the wrong place. The link itself has to be gone.
        EXPECT_FALSE(fs::is_symlink(path("real/") + c.name)) << c.name;
        EXPECT_EQ(readFile(path("real/") + c.name), bytesOf(c.content)) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(path("real/folder")));
    EXPECT_EQ(readFile(path("outside/victim")), bytesOf("keep"));
    // The whole listing is compared, so a file created through the dangling link or dropped into
    // the folder behind to-folder would be noticed, not just a change to victim.
    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(path("outside")))
        outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"victim"});
    // The destination given on the command line is used through its link, and that link must
    // survive, unlike the links at member names.
    EXPECT_TRUE(fs::is_symlink(path("named")));
}

TEST_F(CflTest, VerifyNamesEveryFailingMember) {
    const std::string file = sample();
    EXPECT_EQ(cfl({"verify", file}).out, "3 members, 0 failed\n");
    EXPECT_EQ(cfl({"verify", file}).code, 0);
    // Spoil the stored member's content and cut the LZSS one short.
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    Bytes a = readFile(file);
    // Flipping the lowest bit turns the 'l' of "last" into 'm'. A stored block has no compressed
    // stream to break, so the damage can only surface as a checksum failure. The offset indexes
    // the whole file, and the entry is available because the archive was mounted just before.
    a[find_resource("zeta")->dataOffset] ^= 1;
    writeFile(file, a);
    ToolRun r = cfl({"verify", file});
    EXPECT_EQ(r.code, 1);
    // The directory is untouched, so the archive still opens and the other two members pass. The
    // report uses the name as stored, "Zeta".
    EXPECT_EQ(r.out, "Zeta: checksum failed\n3 members, 1 failed\n");
}

TEST_F(CflTest, PackBuildsWhatTheReaderReads) {
    writeFile(path("a.bin"), noise(10000, 1));
    writeFile(path("b.txt"), bytesOf(std::string(5000, 'b')));
    const std::string out = path("packed.cfl");
    // A --method option holds for the files after it until the next one, so the five members get
    // the default, 3, 10000, lzss and stored in turn. NAME=FILE sets the member's name; a plain
    // path uses its last part.
    ToolRun r = cfl({"pack", out, path("a.bin"), "--method", "3", "Renamed.TXT=" + path("b.txt"),
                     "--method", "10000", path("b.txt"), "--method", "lzss",
                     "ByName=" + path("b.txt"), "--method", "stored", "Plain=" + path("b.txt")});
    ASSERT_EQ(r.code, 0) << r.err;
    r = cfl({"list", out});
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> rows;
    while (std::getline(lines, line)) rows.push_back(line);
    // The rows are indexed from here on, so the count is asserted, not just expected.
    ASSERT_EQ(rows.size(), 5u);
    // The first member is under the default method.
    EXPECT_EQ(rows[0].substr(0, 12), "a.bin\t10000\t");
    EXPECT_NE(rows[0].find("\t" + std::to_string(default_block_method) + "\t"), std::string::npos);
    EXPECT_EQ(rows[1].substr(0, 17), "Renamed.TXT\t5000\t");
    EXPECT_NE(rows[1].find("\t3\t"), std::string::npos);
    // The four members made from b.txt have the same content, so this one checksum serves for
    // every stored row. Code 10000 stays in the directory as given, although its codec is listed
    // as stored.
    const std::string sum = hex(block_checksum(std::string(5000, 'b').c_str(), 5000));
    EXPECT_EQ(rows[2], "b.txt\t5000\t5000\t10000\t" + sum + "\tstored");
    // A name selects the same codec as its code.
    EXPECT_EQ(rows[3].substr(0, 12), "ByName\t5000\t");
    // What follows name and size has to be identical: packed size, code, checksum and method. The
    // offsets differ with the name's length, 6+1+4+1 = 12 for ByName and 11+1+4+1 = 17 for
    // Renamed.TXT.
    EXPECT_EQ(rows[3].substr(12), rows[1].substr(17));
    EXPECT_EQ(rows[3].substr(rows[3].size() - 5), "\tlzss");
    EXPECT_EQ(rows[4], "Plain\t5000\t5000\t0\t" + sum + "\tstored");
    EXPECT_EQ(cfl({"verify", out}).code, 0);
    // Head, descriptor at distance 0, first member right after it, directory method 2.
    const Bytes a = readFile(out);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "CFL2");
    EXPECT_EQ(getWord(a, 4), 0u);
    EXPECT_EQ(getWord(a, 20), 2u);
    // The word eight bytes before the end holds the archive's length, which equals the file's
    // length here because nothing precedes the archive.
    EXPECT_EQ(getWord(a, a.size() - 8), a.size());
    ASSERT_EQ(mount_archive(out.c_str(), 0), 1);
    EXPECT_EQ(find_resource("a.bin")->dataOffset, 28);
    // The returned buffer belongs to the caller and is released with free. The lower-case request
    // reaches the member packed as Renamed.TXT.
    unsigned char* data = read_resource("renamed.txt");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + 5000), readFile(path("b.txt")));
    std::free(data);
}

TEST_F(CflTest, FailuresSayWhatIsWrong) {
    // These 18 bytes are long enough to be examined and rejected for their content, while the four
    // bytes of tiny are rejected for length. The two give different messages.
    writeFile(path("text"), bytesOf("no archive in here"));
    writeFile(path("tiny"), bytesOf("2CFL"));
    Bytes spoiled = readFile(sample());
    // The word at 24 is the last one before the first member's data at 28. Raising it by one
    // leaves the file recognisable as an archive but makes the directory check fail.
    setWord(spoiled, 24, getWord(spoiled, 24) + 1);
    writeFile(path("spoiled"), spoiled);
    // One folder serves several cases: as an archive to list, as an input and as an output of
    // pack, and as the destination in which Zeta cannot be written.
    std::filesystem::create_directory(path("folder"));
    std::filesystem::create_directory(path("folder/Zeta"));  // in the way of a member
    writeFile(path("plain"), bytesOf("a file"));
    // Code 2: the command line is wrong; the usage follows the reason.
    // Code 1: the command was understood and failed.
    struct Case {
        std::vector<std::string> args;
        int code;
        // Matched as a part of standard error, so an entry may give just the start of a message or
        // run on into the usage text.
        std::string message;
    } cases[] = {
        {{"list", path("text")}, 1, path("text") + ": not a CFL2 archive"},
        {{"list", path("tiny")}, 1, path("tiny") + ": too short for an archive"},
        {{"list", path("folder")}, 1, path("folder") + ": is a folder"},
        {{"verify", path("spoiled")}, 1, path("spoiled") + ": directory failed its checksum"},
        {{"cat", path("missing"), "x"},
         1,
         path("missing") + ": cannot open: No such file or directory"},
        {{"extract", sample(), path("plain")}, 1, path("plain") + ": is not a folder"},
        {{"extract", sample(), path("plain/sub")},
         1,
         path("plain/sub") + ": cannot make the folder: Not a directory"},
        {{"extract", sample(), path("folder")},
         1,
         path("folder/Zeta") + ": cannot write: Is a directory"},
        {{"pack", path("o.cfl"), path("missing")},
         1,
         path("missing") + ": No such file or directory"},
        {{"pack", path("o.cfl"), path("folder")}, 1, path("folder") + ": is a folder"},
        {{"pack", path("folder"), path("text")}, 1, path("folder") + ": is a folder"},
        {{"pack", path("no/such/o.cfl"), path("text")},
         1,
         path("no/such/o.cfl") + ": cannot write: No such file or directory"},
        {{"pack", path("o.cfl"), "--method", "4", path("text")}, 2, "bad method code \"4\""},
        {{"pack", path("o.cfl"), "--method", "x", path("text")},
         2,
         "bad method code \"x\" (methods: 0 stored, 1 zlib1, 2 zlib, 3 lzss;"},
        {{"pack", path("o.cfl"), "--method", "LZSS", path("text")}, 2, "bad method code \"LZSS\""},
        {{"pack", path("o.cfl"), "--method", "10004", path("text")},
         2,
         "bad method code \"10004\""},
        {{"pack", path("o.cfl"), "--method"}, 2, "bad method code"},
        {{"pack", path("o.cfl"), "--metod", "3", path("text")}, 2, "unknown option --metod"},
        {{"pack", path("o.cfl")}, 2, "pack needs at least one FILE"},
        {{"pack", path("o.cfl"), "--method", "3"}, 2, "pack needs at least one FILE"},
        {{"frobnicate"}, 2, "cfl: unknown command frobnicate\nusage: cfl"},
        {{"list"}, 2, "cfl: list takes ARCHIVE\nusage: cfl"},
        {{"cat", path("text")}, 2, "cfl: cat takes ARCHIVE NAME\nusage: cfl"},
        {{"verify", path("text"), path("text")}, 2, "cfl: verify takes ARCHIVE\nusage: cfl"},
        {{}, 2, "usage: cfl"},
    };
    // Every failure must keep standard output empty and leave no o.cfl, including the pack cases
    // that fail on a bad input. The wrong argument counts give code 2 although text isn't an
    // archive, so the count matters before the content does.
    for (const Case& c : cases) {
        const ToolRun r = cfl(c.args);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " in: " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.message;
        EXPECT_FALSE(std::filesystem::exists(path("o.cfl"))) << c.message;
    }
    // Help that was asked for goes to standard output with code 0; the same usage after an empty
    // command line is an error on standard error with code 2.
    for (const char* help : {"--help", "-h"}) {
        const ToolRun r = cfl({help});
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find("cfl pack OUT"), std::string::npos);
        EXPECT_TRUE(r.err.empty());
    }
}

TEST_F(CflTest, OutputThatCannotBeWrittenIsAnError) {
    const std::string file = sample();
    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"list", file}},
        {{"verify", file}},
        {{"cat", file, "cube1.jpg"}},
        {{"--help"}},
    };
    for (const Case& c : cases) {
        // /dev/full opens normally and fails each write with "No space left on device". Short
        // output usually waits in a buffer, so the error may appear only at the final flush, and
        // the tool has to check that as well. Even verify must fail here, though the members are
        // intact.
        const ToolRun r = cfl(c.args, "", "/dev/full");
        EXPECT_EQ(r.code, 1) << c.args[0];
        EXPECT_NE(r.err.find("cfl: standard output: cannot write: No space left on device"),
                  std::string::npos)
            << c.args[0] << ": " << r.err;
    }
}

TEST_F(CflTest, PackRefusesNamesExtractWouldRefuse) {
    writeFile(path("f"), bytesOf("content"));
    const std::string f = path("f");
    // sample() writes show.cfl, the same path that out names below, so each refused pack is aimed
    // at an existing archive whose bytes must not change.
    const Bytes old = readFile(sample());
    const std::string out = path("show.cfl");
    struct Case {
        std::string arg;
        std::string shown;  // the name as the message shows it
    } cases[] = {
        {"../up=" + f, "\"../up\""},
        {"a/b=" + f, "\"a/b\""},
        {"back\\slash=" + f, "\"back\\\\slash\""},  // shown doubled
        {"..=" + f, "\"..\""},
        {".=" + f, "\".\""},
        {"=" + f, "\"\""},
        {path("") + "/", "\"\""},  // a folder path leaves no file name
        {"tab\there=" + f, "\"tab\\there\""},
        {"new\nline=" + f, "\"new\\nline\""},
        {"bell\x07=" + f, "\"bell\\x07\""},
        {"del\x7f=" + f, "\"del\\x7f\""},
        {std::string(256, 'n') + "=" + f, "\"" + std::string(256, 'n') + "\": is longer than 255"},
    };
    for (const Case& c : cases) {
        // A valid member comes before the refused one, so the tool may not replace the archive on
        // the strength of the first name alone.
        const ToolRun r = cfl({"pack", out, path("f"), c.arg});
        EXPECT_EQ(r.code, 1) << c.shown;
        EXPECT_NE(r.err.find("refusing member name " + c.shown), std::string::npos)
            << c.shown << " in: " << r.err;
        EXPECT_EQ(readFile(out), old) << c.shown;  // nothing written
    }
    // Bytes above 0x7F are not control characters: such a name packs and
    // comes back out under the same name.
    ASSERT_EQ(cfl({"pack", out, "caf\xc3\xa9.txt=" + f, std::string(255, 'n') + "=" + f}).code, 0);
    // The name of 255 bytes is the longest that the usual Linux file systems take, and 256 was
    // refused above. Exit code 0 shows that a name at the limit can be extracted too.
    ASSERT_EQ(cfl({"extract", out, path("x")}).code, 0);
    EXPECT_EQ(readFile(path("x/caf\xc3\xa9.txt")), bytesOf("content"));
}

// The registry ignores ASCII case, so of two such members one could not be reached by name. The
// pair accepted at the end differs in its second byte, 0xA9 against 0x89. That is 0x20, the same
// distance as between ASCII cases, so folding applied to high bytes would wrongly join them.
TEST_F(CflTest, PackRefusesNamesTheRegistryWouldTakeForOne) {
    // The two files named x in different folders both get the member name "x" when given as plain
    // paths. That makes a duplicate without any NAME= part.
    std::filesystem::create_directory(path("sub"));
    writeFile(path("x"), bytesOf("x"));
    writeFile(path("sub/x"), bytesOf("y"));
    const std::string out = path("dup.cfl");
    struct Case {
        std::vector<std::string> members;
        std::string message;
    } cases[] = {
        {{"a=" + path("x"), "A=" + path("sub/x")}, "member names \"a\" and \"A\" differ only"},
        {{"Logo.JPG=" + path("x"), "k=" + path("x"), "logo.jpg=" + path("x")},
         "member names \"Logo.JPG\" and \"logo.jpg\" differ only"},
        {{path("x"), path("sub/x")}, "member name \"x\" is given twice"},
        {{"same=" + path("x"), "same=" + path("x")}, "member name \"same\" is given twice"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"pack", out};
        args.insert(args.end(), c.members.begin(), c.members.end());
        const ToolRun r = cfl(args);
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.message << " in: " << r.err;
        // No case may create the archive, which also means that the next one starts without it.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }
    // Names equal only beyond ASCII letters are different names.
    EXPECT_EQ(cfl({"pack", out, "\xc3\xa9=" + path("x"), "\xc3\x89=" + path("x")}).code, 0);
}

TEST_F(CflTest, AFailedPackLeavesTheOldArchive) {
    const std::string file = sample();
    const Bytes old = readFile(file);
    // Stored under method 0, these 300000 bytes keep their size. A limit of 200 blocks of 512
    // bytes is 102400, about a third; where the shell counts in 1024 it is 204800, still too
    // little.
    writeFile(path("big"), noise(300000, 9));
    // The file size limit stops the write a third of the way in: once as an
    // error the tool sees (the signal ignored), once as the signal that ends
    // it, as an interrupted run would be.
    const ToolRun failed =
        cfl({"pack", file, "--method", "0", path("big")}, "trap '' XFSZ; ulimit -f 200");
    // With the signal ignored, a write past the limit returns an error that the tool can report,
    // so it ends normally with code 1.
    EXPECT_EQ(failed.code, 1);
    EXPECT_NE(failed.err.find(file + ": cannot write: File too large"), std::string::npos)
        << failed.err;
    EXPECT_EQ(readFile(file), old);
    // Taken after the failed run and checked on its own, this listing is then the reference for
    // the killed run.
    const std::vector<std::string> before = folderNames();
    EXPECT_EQ(before, (std::vector<std::string>{"big", "show.cfl"}));  // no temporary file left

    const ToolRun killed = cfl({"pack", file, "--method", "0", path("big")}, "ulimit -f 200");
    // 128 plus the signal number is how a shell reports a process ended by a signal. The tool must
    // therefore still die of it and not turn it into an ordinary failure.
    EXPECT_EQ(killed.code, 128 + SIGXFSZ);
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(folderNames(), before);  // the signal took the temporary file with it

    // Extract writes each member whole too: a member that does not fit
    // leaves the file that was there.
    std::filesystem::remove(file);
    // The archive is written by the test process, which the limit doesn't touch; only the tool's
    // run below is held to it.
    ASSERT_EQ(write_archive(file.c_str(), {{"big", noise(300000, 10), default_block_method}}), 1);
    std::filesystem::create_directory(path("out"));
    writeFile(path("out/big"), bytesOf("old"));
    const ToolRun extract = cfl({"extract", file, path("out")}, "trap '' XFSZ; ulimit -f 200");
    EXPECT_EQ(extract.code, 1);
    EXPECT_NE(extract.err.find(path("out/big") + ": cannot write: File too large"),
              std::string::npos)
        << extract.err;
    EXPECT_EQ(readFile(path("out/big")), bytesOf("old"));
    // The default-made iterator marks the end, so the distance is the number of entries. One means
    // that only the old file is there and nothing half-written was left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("out")), {}), 1);
}
