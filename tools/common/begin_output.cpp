#include <fcntl.h>

#include <cerrno>

#include "tool_files.h"

AtomicFile* beginOutput(const std::string& target, int flags) {
    AtomicFile* file = atomic_begin_path(target.c_str(), flags);
    if (!file) return nullptr;
    // ffmpeg is started while these are open; it has no use for them.
    const int fd = fileno(atomic_stream(file));
    const int fdFlags = fcntl(fd, F_GETFD);
    if (fdFlags < 0 || fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) != 0) {
        atomic_abandon(file);
        return nullptr;
    }
    return file;
}
