// The show's archive cut at 200 lengths and with single bytes flipped at 200
// places, each started through SHOW_RUNNER (the capture tool with --to 1, or
// the runner of this folder): every run ends with a documented message and
// exit code, or plays, within 10 seconds and without a sanitizer report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/show_fixture.h"
#include "support/test_jpeg.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Case {
    std::string what;  // "cut at N" or "byte N flipped"
    std::string archive;
    std::string output;
    pid_t pid = -1;
    double startedAt = 0;
    bool timedOut = false;
    int status = 0;
};

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

bool writeFile(const std::string& path, const Bytes& b, std::size_t length) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = length == 0 || std::fwrite(b.data(), 1, length, f) == length;
    return std::fclose(f) == 0 && ok;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void start(Case& c) {
    std::fflush(nullptr);
    c.startedAt = now();
    c.pid = fork();
    if (c.pid == 0) {
        const int out = open(c.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
#ifdef SHOW_RUNNER_TAKES_OPTIONS
        // The capture refuses a run that writes nothing: the log goes nowhere.
        execl(SHOW_RUNNER, SHOW_RUNNER, "--data", c.archive.c_str(), "--to", "1", "--log",
              "/dev/null", (char*)nullptr);
#else
        execl(SHOW_RUNNER, SHOW_RUNNER, c.archive.c_str(), (char*)nullptr);
#endif
        std::_Exit(127);
    }
}

// "" when the run ended as documented, else what went wrong.
std::string verdict(const Case& c) {
    const std::string text = readText(c.output);
    if (c.timedOut) return "still running after 10 s";
    for (const char* report :
         {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"})
        if (text.find(report) != std::string::npos) return "sanitizer report";
    if (!WIFEXITED(c.status)) return "killed by signal " + std::to_string(WTERMSIG(c.status));
    const int code = WEXITSTATUS(c.status);
    if (code == 0) return "";
    if (code == 1 && (text.find("Demo Problem Report: ") != std::string::npos ||
                      text.find("DEMO - FMOD ") != std::string::npos))
        return "";
    return "exit code " + std::to_string(code) + " without a documented message";
}

TEST(DamagedArchive, EveryCutAndFlippedByteEndsAsDocumented) {
    char dir[] = "/tmp/vortimance-sweep-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir;
    std::string source = SHOW_ARCHIVE;
    if (source.empty() || access(source.c_str(), R_OK) != 0) {
        source = folder + "/fixture.dat";
        ASSERT_EQ(showfixture::writeShowArchive(source), 1);
    }
    Bytes original;
    {
        std::ifstream in(source, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(original.size(), 400u);
    const std::size_t size = original.size();

    std::vector<Case> cases;
    for (std::size_t i = 0; i < 200; ++i) {
        // Lengths 0 .. size-1, evenly spread, the last ones close to whole.
        const std::size_t length = i * size / 200 + (i == 199 ? size / 200 - 1 : 0);
        Case c;
        c.what = "cut at " + std::to_string(length);
        c.archive = folder + "/cut-" + std::to_string(i) + ".dat";
        ASSERT_TRUE(writeFile(c.archive, original, length));
        cases.push_back(c);
    }
    for (std::size_t i = 0; i < 200; ++i) {
        // Spread over the whole file, the last place being its last byte.
        const std::size_t at = i * (size - 1) / 199;
        Bytes damaged = original;
        damaged[at] = static_cast<unsigned char>(~damaged[at]);
        Case c;
        c.what = "byte " + std::to_string(at) + " flipped";
        c.archive = folder + "/flip-" + std::to_string(i) + ".dat";
        ASSERT_TRUE(writeFile(c.archive, damaged, size));
        cases.push_back(c);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i].output = cases[i].archive + ".out";

    const unsigned parallel = std::max(2u, std::thread::hardware_concurrency());
    std::size_t next = 0, finished = 0;
    std::vector<Case*> running;
    while (finished < cases.size()) {
        while (running.size() < parallel && next < cases.size()) {
            start(cases[next]);
            ASSERT_GT(cases[next].pid, 0);
            running.push_back(&cases[next++]);
        }
        for (std::size_t k = 0; k < running.size();) {
            Case& c = *running[k];
            const pid_t done = waitpid(c.pid, &c.status, WNOHANG);
            if (done == 0 && now() - c.startedAt > 10.0) {
                c.timedOut = true;
                kill(c.pid, SIGKILL);
                waitpid(c.pid, &c.status, 0);
            } else if (done == 0) {
                ++k;
                continue;
            }
            running.erase(running.begin() + static_cast<long>(k));
            ++finished;
        }
        usleep(2000);
    }

    int played = 0, refused = 0;
    for (const Case& c : cases) {
        const std::string wrong = verdict(c);
        EXPECT_EQ(wrong, "") << c.what << ":\n" << readText(c.output).substr(0, 4000);
        if (wrong.empty()) (WEXITSTATUS(c.status) == 0 ? played : refused)++;
    }
    std::printf("sweep of %s: %d played, %d refused with a message\n", source.c_str(), played,
                refused);
    // The cut archives cannot mount (the trailer is gone), so most runs refuse;
    // flips in picture bytes or past what is read still play.
    EXPECT_GT(refused, 200);
    std::system(("rm -rf " + folder).c_str());
}

}  // namespace
