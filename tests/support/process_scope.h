#pragma once
// What a test may change of its own process for one run of a host in it
// (stderr sent to a file with freopen, an environment variable set, the
// working folder changed) and must give back before the next test: taken
// when a ProcessScope is made, put back by restore() or when it goes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testprocess {

class ProcessScope {
  public:
    ProcessScope() {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        err_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        for (char** e = environ; e && *e; ++e) env_.emplace_back(*e);
        char dir[4096];
        if (getcwd(dir, sizeof dir)) cwd_ = dir;
    }
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;
    ~ProcessScope() { restore(); }

    void restore() {
        if (done_) return;
        done_ = 1;
        std::fflush(stdout);
        std::fflush(stderr);
        if (out_ >= 0) {
            dup2(out_, STDOUT_FILENO);
            close(out_);
        }
        if (err_ >= 0) {
            dup2(err_, STDERR_FILENO);
            close(err_);
        }
        clearerr(stdout);
        clearerr(stderr);
        // freopen leaves stderr fully buffered; a test's messages must not
        // wait behind it.
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        restoreEnvironment();
        if (!cwd_.empty() && chdir(cwd_.c_str()) != 0)
            std::fprintf(stderr, "cannot go back to %s\n", cwd_.c_str());
    }

  private:
    static std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

    void restoreEnvironment() {
        // Names first: unsetenv changes environ under a walk over it.
        std::vector<std::string> now;
        for (char** e = environ; e && *e; ++e) now.push_back(nameOf(*e));
        for (const std::string& name : now) {
            int kept = 0;
            for (const std::string& entry : env_) kept |= nameOf(entry) == name;
            if (!kept) unsetenv(name.c_str());
        }
        for (const std::string& entry : env_) {
            const std::string name = nameOf(entry);
            const size_t eq = entry.find('=');
            const std::string value = eq == std::string::npos ? "" : entry.substr(eq + 1);
            const char* current = std::getenv(name.c_str());
            if (!current || value != current) setenv(name.c_str(), value.c_str(), 1);
        }
    }

    int out_ = -1, err_ = -1;
    int done_ = 0;
    std::vector<std::string> env_;
    std::string cwd_;
};

// A run whose start-up may ask a question on standard input (the device
// choice) gets an empty one, and the test's own back afterwards.
struct EmptyInput {
    int saved = dup(0);
    EmptyInput() {
        const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(none, 0);
        close(none);
    }
    EmptyInput(const EmptyInput&) = delete;
    EmptyInput& operator=(const EmptyInput&) = delete;
    ~EmptyInput() {
        dup2(saved, 0);
        close(saved);
        std::clearerr(stdin);
    }
};

}  // namespace testprocess
