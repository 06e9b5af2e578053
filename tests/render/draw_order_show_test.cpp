// The whole show drawn in the literal order and in the default one (the sky
// behind the opaque meshes, overlay passes that change nothing left out):
// every captured frame must be the same, byte for byte.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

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
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("VORTIMANCE_LITERAL_ORDER=", 0) != 0) env.push_back(*e);
    env.push_back(std::string("VORTIMANCE_LITERAL_ORDER=") + literal);
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {CAPTURE_EXE, "--fps", "2", "--png", dir.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
