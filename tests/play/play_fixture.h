#pragma once
// Runs the player in the test's own process with a driver that scripts it,
// and reads PNG files back.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "player.h"
#include "support/process_scope.h"

namespace playtest {

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[((size_t)y * w + x) * 3]; }
};

inline Picture readPng(const std::string& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return Picture{};
    p.w = (int)image.width;
    p.h = (int)image.height;
    return p;
}

inline int writeRaw(const std::string& path, const Picture& p) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const int header[2] = {p.w, p.h};
    int ok = std::fwrite(header, sizeof header, 1, f) == 1 &&
             std::fwrite(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size();
    return std::fclose(f) == 0 && ok;
}

inline Picture readRaw(const std::string& path) {
    Picture p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return p;
    int header[2];
    if (std::fread(header, sizeof header, 1, f) == 1) {
        p.rgb.resize((size_t)header[0] * header[1] * 3);
        if (std::fread(p.rgb.data(), 1, p.rgb.size(), f) == p.rgb.size()) {
            p.w = header[0];
            p.h = header[1];
        }
    }
    std::fclose(f);
    return p;
}

inline Picture grab() {
    Picture p;
    playerReadPicture(&p.rgb, &p.w, &p.h);
    return p;
}

// The driver of a run: called at every present (and while paused, at every
// turn of the pause, and once as the final fade begins); it returns 0 to end
// the run at once, as an exit key would.
using Script = std::function<int(const PlayerPass&)>;

struct ScriptRun {
    Script* script;
    int ended;  // the script has returned 0: it is not asked again
};

inline void runScript(const PlayerPass& pass, void* user) {
    ScriptRun* run = static_cast<ScriptRun*>(user);
    if (run->ended) return;
    if (!(*run->script)(pass)) {
        run->ended = 1;
        playerRequestQuit();
    }
}

// Runs the player on setup with the script, here; setUp first (a test's
// stderr sent to a file, an environment variable set), and what it and the
// script changed of the process (stdout and stderr, the environment, the
// working folder) is put back after the run. 0 when the script (or an exit
// key) ended the run, 3 when it played to its end, else the player's exit
// code.
inline int runPlayer(PlayerSetup setup, Script script,
                     const std::function<void()>& setUp = nullptr) {
    testprocess::ProcessScope scope;
    if (setUp) setUp();
    ScriptRun run{&script, 0};
    setup.driver = runScript;
    setup.driverUser = &run;
    const int code = playerRun(setup);
    // The script ends a good run, or an exit key does; not the show.
    const int result = code == 0 && !playerQuitAsked() ? 3 : code;
    scope.restore();
    return result;
}

// Runs a program (argument vector, no shell) with output to /dev/null; its
// exit code.
inline int runProgram(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The capture tool's PNG of the pass at show time ms (a multiple of 40).
inline Picture captureAt(const std::string& dir, std::int64_t ms,
                         const std::vector<std::string>& extra = {}) {
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%.3f", ms / 1000.0);
    std::snprintf(to, sizeof to, "%.3f", (ms + 40) / 1000.0);
    std::vector<std::string> args = {CAPTURE_EXE, "--data", SHOW_ARCHIVE, "--from", from,
                                     "--to",      to,       "--png",      dir};
    args.insert(args.end(), extra.begin(), extra.end());
    if (runProgram(args) != 0) return Picture{};
    return readPng(dir + "/frame-000000.png");
}

inline PlayerSetup offscreenSetup() {
    PlayerSetup s;
    s.offscreen = 1;
    s.offlineSound = 1;
    s.options.data = SHOW_ARCHIVE;
    s.options.render = RENDER_ORIGINAL;
    s.options.msaa = 0;
    return s;
}

inline std::string tempDir(const char* name) {
    std::string dir =
        std::string("/tmp/vortimance-play-test-") + name + "-" + std::to_string(getpid());
    std::string cmd = dir;
    runProgram({"rm", "-rf", dir});
    runProgram({"mkdir", "-p", dir});
    return dir;
}

}  // namespace playtest
