#include <fcntl.h>

#include <cerrno>

#include "tool_files.h"

AtomicFile* beginOutput(const std::string& target) {
    AtomicFile* file = atomic_begin(target.c_str());
    if (!file) return nullptr;
    // ffmpeg is started while these are open; it has no use for them.
    const int fd = fileno(atomic_stream(file));
    const int flags = fcntl(fd, F_GETFD);
    if (flags < 0 || fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0) {
        atomic_abandon(file);
        return nullptr;
    }
    return file;
}
