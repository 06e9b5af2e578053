// What the show says when it cannot start or cannot use a picture: its own
// messages unchanged, and on the next lines of standard error the paths and
// reasons behind them. Each case runs demoMain in a child process; the one
// that needs a display runs on the test's (Xvfb, see CMakeLists.txt).
#include <gtest/gtest.h>

#include <sys/wait.h>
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
#include "storage/archive.h"
#include "support/show_fixture.h"

namespace fs = std::filesystem;

namespace {

// The exit code of a child that reached the main loop.
constexpr int reachedMainLoop = 50;

enum DataFile { SHOW, MISSING, FOLDER, EMPTY, CUT_SHORT, OWN_SEARCH };

struct Case {
    const char* name;
    DataFile data = SHOW;
    showfixture::Options show{};
    bool damageLogo = false;       // logo.jpg's stored block no longer unpacks
    const char* audio = nullptr;   // SDL's audio driver; null: no device is opened
    bool display = false;          // the test's display, else SDL's offscreen driver only
    const char* commandLine = "";  // the show's command line
    const char* device = nullptr;  // the one device offered (null: the real list)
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
    ASSERT_EQ(logo->methodCode, default_block_method);
    const std::streamoff at = logo->archive->start + logo->dataOffset + logo->packedSize - 1;
    reset_registry();
    std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    const char byte = static_cast<char>(f.get() ^ 0x5A);
    f.seekp(at);
    f.put(byte);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string replaced(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos;
         at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

struct Outcome {
    int exitCode = -1;
    std::vector<std::string> lines;
};

// Runs the show in a child in dir (stdin empty, stderr captured).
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
    const std::string err = (dir / "stderr.txt").string();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) std::_Exit(98);
        freopen(err.c_str(), "w", stderr);
        freopen("/dev/null", "r", stdin);
        if (c.display) {
            unsetenv("SDL_VIDEODRIVER");
        } else {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
        }
        ShowHost host = defaultShowHost();
        if (c.audio)
            setenv("SDL_AUDIODRIVER", c.audio, 1);
        else
            host.sound.offline = 1;
        host.display.mode = CONTEXT_RECORDING;
        if (c.device) setTestDevices(&c.device, 1);
        host.display.consoleDialogs = 1;
        host.archive = data.empty() ? nullptr : data.c_str();
        host.pass = [](const PassReport*, void*) {
            std::fflush(nullptr);
            std::_Exit(reachedMainLoop);
        };
        const int code = runShow(host, c.commandLine);
        std::fflush(nullptr);
        std::_Exit(code);
    }
    Outcome out;
    int status = 0;
    waitpid(pid, &status, 0);
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::istringstream text(readText(err));
    for (std::string l; std::getline(text, l);) out.lines.push_back(l);
    return out;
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
        {.name = "no sound device",
         .audio = "nosuchdriver",
         .display = true,
         .exitCode = 1,
         .lines = {"DEMO - FMOD error: Error initializing output device.",
                   "  no sound device could be opened. To watch the show without sound, set "
                   "SDL_AUDIODRIVER=dummy (make run SDL_AUDIODRIVER=dummy); to make a video of "
                   "it instead, run: make video"}},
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
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const bool haveDisplay = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.display && !haveDisplay) {
            ADD_FAILURE() << "this case needs a display: run the test under scripts/with-xvfb.sh";
            continue;
        }
        const fs::path dir =
            fs::temp_directory_path() /
            ("startup-messages-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
        fs::create_directories(dir);
        const std::string archive = (dir / "show.dat").string();
        ASSERT_EQ(showfixture::writeShowArchive(archive, c.show), 1);
        if (c.damageLogo) damageLogo(archive);
        const Outcome out = runShow(c, dir);
        std::string all;
        for (const std::string& l : out.lines) all += l + "\n";
        EXPECT_EQ(out.exitCode, c.exitCode) << all;
        ASSERT_GE(out.lines.size(), c.lines.size()) << all;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            const std::string want =
                replaced(replaced(c.lines[i], "{dir}", dir.string()), "{exe}", exe);
            EXPECT_EQ(out.lines[i], want) << all;
        }
        std::error_code e;
        fs::remove_all(dir, e);
    }
}

}  // namespace
