// The whole show drawn in the literal order and in the default one (the sky
// behind the opaque meshes, overlay passes that change nothing left out, and
// each scene's first frame rehearsed at loading): every captured frame must
// be the same, byte for byte.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_process.h"

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The capture tool writes one frame every half second of the show into dir,
// with VORTIMANCE_LITERAL_ORDER set to literal; its exit code.
int capture(const fs::path& dir, const char* literal) {
    const pid_t pid = testprocess::spawnIn(
        {CAPTURE_EXE, "--fps", "2", "--png", dir.string()}, fs::temp_directory_path(),
        {std::string("VORTIMANCE_LITERAL_ORDER=") + literal, "SDL_AUDIODRIVER=dummy"}, "/dev/null",
        "/dev/null");
    return pid < 0 ? -1 : testprocess::exitCodeOf(pid);
}

TEST(DrawOrder, TheWholeShowIsTheSameInBothOrders) {
    const fs::path root = fs::temp_directory_path() / ("draw-order-" + std::to_string(getpid()));
    fs::remove_all(root);
    ASSERT_EQ(capture(root / "literal", "1"), 0);
    ASSERT_EQ(capture(root / "default", "0"), 0);
    int frames = 0, differing = 0;
    std::string first;
    for (const auto& entry : fs::directory_iterator(root / "literal")) {
        const fs::path other = root / "default" / entry.path().filename();
        ++frames;
        if (!fs::exists(other) || readBytes(entry.path()) != readBytes(other)) {
            if (!differing++) first = entry.path().filename().string();
        }
    }
    // 132 s of show and the fade at two frames a second.
    EXPECT_GT(frames, 260);
    EXPECT_EQ(differing, 0) << "first differing frame: " << first;
    fs::remove_all(root);
}

}  // namespace
