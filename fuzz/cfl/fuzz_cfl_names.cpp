// The input as a member name (up to its first NUL, as the directory holds
// it). Names that are empty, absolute, hold '/' or '\', a ".." component or
// a control character must be refused (by extract and by pack, which share
// the check); a name that is accepted, created in a target folder the way
// extract writes it, must land directly inside that folder and nowhere else.
#include "member_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string sandbox;  // holds only the folder "target"
int targetFd = -1;

bool mustRefuse(const std::string& name) {
    if (name.empty() || name[0] == '/') return true;
    if (name.find_first_of("/\\") != std::string::npos) return true;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        if (name.substr(start, end - start) == "..") return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// The names in a folder other than "." and ".."; -1 when it cannot be read.
int countEntries(const std::string& folder, std::string* only) {
    DIR* d = opendir(folder.c_str());
    if (!d) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) {
            ++n;
            if (only) *only = e->d_name;
        }
    }
    closedir(d);
    return n;
}

void removeSandbox() {
    rmdir((sandbox + "/target").c_str());
    rmdir(sandbox.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/fuzz_cfl_names.XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    sandbox = pattern;
    if (mkdir((sandbox + "/target").c_str(), 0700) != 0) std::abort();
    targetFd = open((sandbox + "/target").c_str(), O_RDONLY | O_DIRECTORY);
    if (targetFd < 0) std::abort();
    std::atexit(removeSandbox);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string name(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    const int accepted = isPlainMemberName(name.c_str());
    if (accepted != 0 && accepted != 1) std::abort();
    // The reason pack and extract print agrees with the verdict.
    if ((memberNameProblem(name.c_str()) == nullptr) != (accepted == 1)) std::abort();
    if (mustRefuse(name)) {
        if (accepted) std::abort();
        return 0;
    }
    if (!accepted) return 0;
    // Extract opens FOLDER + "/" + name for writing: do the same, then see
    // where the file went.
    const std::string path = sandbox + "/target/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == ENAMETOOLONG) return 0;
        std::abort();  // an accepted name that is not a new file in the folder
    }
    close(fd);
    std::string created;
    std::string folderOnly;
    if (countEntries(sandbox + "/target", &created) != 1 || created != name ||
        countEntries(sandbox, &folderOnly) != 1 || folderOnly != "target")
        std::abort();
    if (unlinkat(targetFd, name.c_str(), 0) != 0) std::abort();
    return 0;
}
