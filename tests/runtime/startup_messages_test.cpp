// What the show says when it cannot start or cannot use a picture: its own
// messages unchanged, and on the next lines of standard error the paths and
// reasons behind them. The cases run the demo's own loop in this process,
// one after another; the one that needs a display runs on the test's (Xvfb,
// see CMakeLists.txt) in a process of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/device/testing.h"
#include "platform/window/win32.h"
#include "platform/sound/sound.h"
#include "runtime/demo.h"
#include "runtime/show.h"
#include "storage/archive.h"
#include "support/process_scope.h"
#include "support/fresh_process.h"
#include "support/show_fixture.h"

namespace fs = std::filesystem;

namespace {

// The exit code of a show that reached its main loop (see endAtFirstPass).
constexpr int reachedMainLoop = 50;

// Chooses what runShow hands to the show as its archive path. SHOW gives the archive written for
// the case, four values give a path that is absent or unusable, and OWN_SEARCH gives null, so that
// the show looks for its data itself.
enum DataFile { SHOW, MISSING, FOLDER, EMPTY, CUT_SHORT, OWN_SEARCH };

// One row of the table. The defaults describe a run on a good archive without sound device or
// display, and a row overrides what it is about. The rows use designated initialisers, which must
// follow the order of these fields.
struct Case {
    const char* name;
    DataFile data = SHOW;
    showfixture::Options show{};
    bool damageLogo = false;       // logo.jpg's stored block no longer unpacks
    const char* audio = nullptr;   // SDL's audio driver; null: no device is opened
    bool display = false;          // the test's display, else SDL's offscreen driver only
    const char* commandLine = "";  // the show's command line
    const char* device = nullptr;  // the one device offered (null: the real list)
    // Exit code expected of the child: what runShow returned, or reachedMainLoop when the first
    // pass was reached.
    int exitCode = 0;
    std::vector<std::string> lines;  // the first lines of standard error contain these, in turn
};

// Makes logo.jpg's block fail to unpack: the last byte of its zlib stream
// (part of the stream's own check) is changed.
void damageLogo(const std::string& archive) {
    reset_registry();
    ASSERT_EQ(mount_archive(archive.c_str(), 0), 1);
    const ResourceEntry* logo = find_resource("logo.jpg");
    ASSERT_NE(logo, nullptr);
    // The byte changed below belongs to a zlib stream only if the block was packed by the default
    // method, so another method fails the test here.
    ASSERT_EQ(logo->methodCode, default_block_method);
    // Offsets in an entry count from the start of its archive. With start 0, dataOffset 100 and
    // packedSize 40 the block fills bytes 100 to 139, and this gives 139.
    const std::streamoff at = logo->archive->start + logo->dataOffset + logo->packedSize - 1;
    // The child is forked from this process and inherits its memory, so the registry is reset
    // rather than left with the archive mounted. The position was worked out first because logo is
    // not used past this point.
    reset_registry();
    std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    // XOR with a value other than zero changes the byte whatever it was; 0x00 becomes 0x5A, for
    // instance.
    const char byte = static_cast<char>(f.get() ^ 0x5A);
    // get() moved the position one byte on, and a file stream needs a seek between reading and
    // writing.
    f.seekp(at);
    f.put(byte);
}

// The search goes on behind the inserted value, so a value that contains the key is not replaced
// again. The key must not be empty, as it would then match at each position without end.
std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// The exit code stays -1 until the child has been waited for, and lines holds its standard error
// split at the newlines.
struct Outcome {
    int exitCode = -1;
    std::vector<std::string> lines;
};

// An environment variable set (value) or unset (null) for a scope.
struct ScopedEnv {
    std::string name;
    bool had;
    std::string old;
    ScopedEnv(const char* n, const char* value) : name(n), had(std::getenv(n) != nullptr) {
        if (had) old = std::getenv(n);
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

// Ends a show that reached its main loop, with the code that says so (the
// messages left when the first ends it go with its window).
void endAtFirstPass(void*) {
    const ShowState& show = showState();
    if (show.phase == SHOW_PLAYING) PostMessageA(show.window, WM_QUIT, reachedMainLoop, 0);
}

// Runs the show in this process from dir (stdin empty, stderr kept), then
// closes it.
Outcome runShow(const Case& c, const fs::path& dir) {
    const std::string archive = (dir / "show.dat").string();
    std::string data = archive;
    switch (c.data) {
        case SHOW: break;
        case MISSING: data = (dir / "none.dat").string(); break;
        case FOLDER: data = dir.string(); break;
        case EMPTY: std::ofstream(data = (dir / "empty.dat").string()); break;
        case CUT_SHORT:
            data = (dir / "cut.dat").string();
            fs::copy_file(archive, data);
            fs::resize_file(data, fs::file_size(data) / 2);
            break;
        case OWN_SEARCH: data.clear(); break;
    }
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    // Without the display: SDL's offscreen driver (the first show of the
    // process settles which, see the display case).
    ScopedEnv video("SDL_VIDEODRIVER", c.display ? nullptr : "offscreen");
    ScopedEnv audio("SDL_AUDIODRIVER", c.audio ? c.audio : std::getenv("SDL_AUDIODRIVER"));
    ShowHost host = defaultShowHost();
    host.sound.offline = c.audio ? 0 : 1;
    host.display.mode = CONTEXT_RECORDING;
    host.display.consoleDialogs = 1;
    host.display.present = endAtFirstPass;
    host.archive = data.empty() ? nullptr : data.c_str();
    if (c.device) setTestDevices(&c.device, 1);
    Outcome out;
    ::testing::internal::CaptureStderr();
    {
        testprocess::EmptyInput input;
        out.exitCode = ::runShow(host, c.commandLine);
    }
    closeShow();
    const std::string err = ::testing::internal::GetCapturedStderr();
    setTestDevices(nullptr, -1);
    fs::current_path(before);
    std::istringstream text(err);
    for (std::string l; std::getline(text, l);) out.lines.push_back(l);
    return out;
}

// Writes the case's archive into a folder of its own, runs it and checks
// the first lines of standard error.
void check(const Case& c, int serial) {
    SCOPED_TRACE(c.name);
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const fs::path dir =
        fs::temp_directory_path() /
        ("startup-messages-" + std::to_string(getpid()) + "-" + std::to_string(serial));
    fs::create_directories(dir);
    const std::string archive = (dir / "show.dat").string();
    ASSERT_EQ(showfixture::writeShowArchive(archive, c.show), 1);
    if (c.damageLogo) damageLogo(archive);
    const Outcome out = runShow(c, dir);
    std::string all;
    for (const std::string& l : out.lines) all += l + "\n";
    EXPECT_EQ(out.exitCode, c.exitCode) << all;
    EXPECT_GE(out.lines.size(), c.lines.size()) << all;
    for (size_t i = 0; i < c.lines.size() && i < out.lines.size(); ++i) {
        const std::string want =
            replaced(replaced(c.lines[i], "{dir}", dir.string()), "{exe}", exe);
        EXPECT_EQ(out.lines[i], want) << all;
    }
    std::error_code e;
    fs::remove_all(dir, e);
}

TEST(StartUpMessages, SayWhatFailedAndWhereBesideTheShowsOwnWords) {
    const std::string mountBox = "Demo Problem Report: Unable to mount data file storage!";
    showfixture::Options noSong;
    noSong.withMusic = false;
    showfixture::Options badSong;
    badSong.music = {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'n', 'g'};
    const std::vector<Case> cases = {
        {.name = "--data that does not exist",
         .data = MISSING,
         .exitCode = 1,
         .lines = {mountBox, "  tried {dir}/none.dat: cannot open: No such file or directory"}},
        {.name = "--data that is a folder",
         .data = FOLDER,
         .exitCode = 1,
         .lines = {mountBox, "  tried {dir}: is a folder"}},
        {.name = "--data that is empty",
         .data = EMPTY,
         .exitCode = 1,
         .lines = {mountBox, "  tried {dir}/empty.dat: too short for an archive"}},
        {.name = "--data cut short",
         .data = CUT_SHORT,
         .exitCode = 1,
         .lines = {mountBox, "  tried {dir}/cut.dat: Directory outside the file"}},
        {.name = "no archive on the program and no zivi.dat",
         .data = OWN_SEARCH,
         .exitCode = 1,
         .lines = {mountBox,
                   "  tried {exe}: can't find BTAG anywhere; zivi.dat: cannot open: No "
                   "such file or directory"}},
        {.name = "no song in the archive",
         .show = noSong,
         .exitCode = 1,
         .lines = {"DEMO - FMOD LOAD error: File not found",
                   "  music.s3m in {dir}/show.dat: no member of that name"}},
        {.name = "a song that is no module",
         .show = badSong,
         .exitCode = 1,
         .lines = {"DEMO - FMOD LOAD error: Unknown file format",
                   "  music.s3m in {dir}/show.dat: the member is there but is not a module the "
                   "player can load"}},
        {.name = "a picture that cannot be unpacked",
         .damageLogo = true,
         .exitCode = reachedMainLoop,  // the show goes on without it
         .lines = {"Picture not found: logo.jpg",
                   "  logo.jpg is in the archive but cannot be read: Decompression failed"}},
        {.name = "neither a display nor a sound device",
         .audio = "nosuchdriver",
         .exitCode = 1,
         .lines = {"vortimance: no display to open the show on (no sound device either). The "
                   "show needs a graphical desktop; to make a video of it instead, run: make "
                   "video"}},
        {.name = "a long command line asks for the device",
         .commandLine = "--help",
         .device = "the only device",
         .exitCode = 0,
         .lines = {"Use this device?: the only device [y/N] ", "Sorry: No device selected"}},
    };
    int serial = 0;
    for (const Case& c : cases) check(c, serial++);
}

// With a display but no sound device the sound's message comes first. Its
// own process: whether there is a display is settled at a process's first
// window, and the cases above have none.
TEST(StartUpMessages, WithADisplayButNoSoundDeviceSaysHowToWatchWithout) {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        ADD_FAILURE() << "this case needs a display: run the test under scripts/with-xvfb.sh";
        return;
    }
    if (!inFreshProcess({"SDL_VIDEODRIVER="})) return;
    Case c;
    c.name = "no sound device";
    c.audio = "nosuchdriver";
    c.display = true;
    c.exitCode = 1;
    c.lines = {"DEMO - FMOD error: Error initializing output device.",
               "  no sound device could be opened. To watch the show without sound, set "
               "SDL_AUDIODRIVER=dummy (make run SDL_AUDIODRIVER=dummy); to make a video of "
               "it instead, run: make video"};
    check(c, 0);
}

}  // namespace
