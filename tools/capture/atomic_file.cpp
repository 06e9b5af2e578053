/*
 * Takes one AtomicFile from open to commit or discard. A filled temp marks the route through a
 * temporary file, and the later steps branch on it. Both endings reset fd and temp, so a discard
 * after a commit does nothing.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// New files get the permissions any other program's output would.
mode_t creationMode() {
    static mode_t mode = [] {
        // umask can only be read by setting it, so it is put back at once; a mask of 022 gives
        // 0644.
        const mode_t mask = umask(022);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

int atomicOpen(AtomicFile* file, const std::string& target) {
    *file = AtomicFile();
    file->target = target;
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return 0;
        }
        file->fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
        return file->fd >= 0;
    }
    // mkostemp overwrites the Xs in place, so it needs a writable, terminated buffer.
    std::vector<char> name(target.begin(), target.end());
    for (const char c : std::string(".tmp-XXXXXX")) name.push_back(c);
    name.push_back('\0');
    file->fd = mkostemp(name.data(), O_CLOEXEC);
    if (file->fd < 0) return 0;
    file->temp = name.data();
    // mkostemp creates files as 0600, which the rename would carry over to the target.
    fchmod(file->fd, creationMode());
    return 1;
}

const std::string& atomicPath(const AtomicFile* file) {
    return file->temp.empty() ? file->target : file->temp;
}

int atomicCommit(AtomicFile* file) {
    int ok = 1;
    if (file->fd >= 0 && close(file->fd) != 0) ok = 0;
    file->fd = -1;
    if (file->temp.empty()) return ok;
    // close can report a late write error, so it must succeed before the target is replaced.
    if (ok && std::rename(file->temp.c_str(), file->target.c_str()) == 0) {
        file->temp.clear();
        return 1;
    }
    // unlink may change errno; the caller needs the reason from close or rename.
    const int saved = errno;
    unlink(file->temp.c_str());
    file->temp.clear();
    errno = saved;
    return 0;
}

void atomicDiscard(AtomicFile* file) {
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
    if (!file->temp.empty()) unlink(file->temp.c_str());
    file->temp.clear();
}
