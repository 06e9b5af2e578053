// The net under the device's state cache: the real show captured at four
// frames a second (every scene, and the logo pulses around every scene
// boundary) with the cache on and with it off must give the same pixels.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scene/show_timing.h"
#include "support/run_process.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Starts the capture tool with extra environment entries, its errors to a
// file; the pid.
pid_t startCapture(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const fs::path& errors) {
    std::vector<std::string> argv{CAPTURE_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return testprocess::spawnIn(argv, errors.parent_path(), env, "/dev/null", errors.string());
}

int waitFor(pid_t pid) { return pid < 0 ? -1 : testprocess::exitCodeOf(pid); }

TEST(ShowStateCache, EveryFrameIsTheSameWithTheCacheOff) {
    const fs::path dir = fs::temp_directory_path() / ("gfx-cache-" + std::to_string(getpid()));
    fs::remove_all(dir);
    const fs::path on = dir / "on", off = dir / "off";
    fs::create_directories(on);
    fs::create_directories(off);
    const std::vector<std::string> sdl{"SDL_AUDIODRIVER=dummy"};
    std::vector<std::string> offEnv = sdl;
    offEnv.push_back("VORTIMANCE_GFX_STATE_CACHE=0");
    const pid_t a =
        startCapture({"--fps", "4", "--png", on.string(), "--log", (dir / "on.tsv").string()}, sdl,
                     dir / "on.err");
    const pid_t b = startCapture({"--fps", "4", "--png", off.string()}, offEnv, dir / "off.err");
    ASSERT_EQ(waitFor(a), 0) << readFile(dir / "on.err");
    ASSERT_EQ(waitFor(b), 0) << readFile(dir / "off.err");

    // The frames cover every scene, and in each a pulse of the logo.
    std::map<int, int> composed, pulsed;
    std::ifstream log(dir / "on.tsv");
    long long k, ms;
    int scene, frame, wasComposed, level;
    while (log >> k >> ms >> scene >> frame >> wasComposed >> level) {
        if (!wasComposed) continue;
        composed[scene]++;
        if (level >= 0) pulsed[scene]++;
    }
    for (int s = 0; s < sceneCount; s++) {
        EXPECT_GT(composed[s], 0) << "scene " << s;
        EXPECT_GT(pulsed[s], 0) << "scene " << s;
    }

    std::vector<fs::path> frames;
    for (const fs::directory_entry& e : fs::directory_iterator(on)) frames.push_back(e.path());
    ASSERT_GT(frames.size(), 100u);
    std::set<std::string> distinct;
    int differing = 0;
    for (const fs::path& p : frames) {
        const std::string mine = readFile(p);
        const std::string other = readFile(off / p.filename());
        ASSERT_FALSE(other.empty()) << p.filename() << " missing without the cache";
        if (mine != other && ++differing <= 5) ADD_FAILURE() << p.filename() << " differs";
        distinct.insert(mine);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(off), fs::directory_iterator()),
              (long)frames.size());
    // A moving show, not one picture over and over.
    EXPECT_GT(distinct.size(), frames.size() / 2);
    fs::remove_all(dir);
}

}  // namespace
