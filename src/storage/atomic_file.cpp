#include "storage/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

struct AtomicFile {
    std::string target;
    std::string temp;  // empty: the target is written in place
    std::FILE* stream;
    int pendingSlot;  // -1: not known to the signal handler
};

namespace {

mode_t newFileMode(const char* target) {
    struct stat st;
    if (stat(target, &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Makes the rename itself last across a crash; a folder that cannot be
// synced still holds the renamed file.
void syncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The temporary files being written, for the signal handler: fixed slots it
// can read without allocating. A slot is filled before it is marked in use
// and marked free before it is reused.
constexpr int pendingSlots = 8;
char pendingPath[pendingSlots][4096];
volatile std::sig_atomic_t pendingUsed[pendingSlots];
const int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

void removePending(int signal) {
    for (int i = 0; i < pendingSlots; ++i)
        if (pendingUsed[i]) unlink(pendingPath[i]);
    // End the way the signal would have ended the program.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int notePending(const std::string& path) {
    if (path.size() >= sizeof pendingPath[0]) return -1;
    for (int i = 0; i < pendingSlots; ++i) {
        if (pendingUsed[i]) continue;
        std::memcpy(pendingPath[i], path.c_str(), path.size() + 1);
        pendingUsed[i] = 1;
        return i;
    }
    return -1;  // more open at once than slots: that one may stay behind
}

void forgetPending(int slot) {
    if (slot >= 0) pendingUsed[slot] = 0;
}

void release(AtomicFile* file) {
    const int error = errno;
    delete file;
    errno = error;
}

}  // namespace

void atomic_clean_up_on_signals() {
    for (const int signal : cleanedSignals) {
        struct sigaction action = {};
        action.sa_handler = removePending;
        sigemptyset(&action.sa_mask);
        for (const int other : cleanedSignals) sigaddset(&action.sa_mask, other);
        // A signal that is ignored (as nohup does) stays ignored.
        struct sigaction old = {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

AtomicFile* atomic_begin(const char* target) {
    if (!target || !*target) {
        errno = EINVAL;
        return nullptr;
    }
    struct stat st;
    if (stat(target, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    const bool inPlace = lstat(target, &st) == 0 && !S_ISREG(st.st_mode);
    AtomicFile* file = new (std::nothrow) AtomicFile{target, "", nullptr, -1};
    if (!file) {
        errno = ENOMEM;
        return nullptr;
    }
    if (inPlace) {
        file->stream = std::fopen(target, "wb");
        if (!file->stream) {
            release(file);
            return nullptr;
        }
        return file;
    }
    file->temp = file->target + ".tmp-XXXXXX";
    const int fd = mkstemp(file->temp.data());
    if (fd < 0) {
        release(file);
        return nullptr;
    }
    file->pendingSlot = notePending(file->temp);
    if (fchmod(fd, newFileMode(target)) != 0 || !(file->stream = fdopen(fd, "wb"))) {
        const int error = errno;
        close(fd);
        unlink(file->temp.c_str());
        forgetPending(file->pendingSlot);
        errno = error;
        release(file);
        return nullptr;
    }
    return file;
}

std::FILE* atomic_stream(AtomicFile* file) { return file ? file->stream : nullptr; }

const char* atomic_temp_path(const AtomicFile* file) {
    if (!file) return nullptr;
    return file->temp.empty() ? file->target.c_str() : file->temp.c_str();
}

int atomic_commit(AtomicFile* file) {
    if (!file) {
        errno = EINVAL;
        return 0;
    }
    const bool inPlace = file->temp.empty();
    errno = 0;
    bool ok = std::fflush(file->stream) == 0 && !std::ferror(file->stream);
    // A device or pipe written in place has nothing to sync (and may refuse).
    ok = ok && (inPlace || fsync(fileno(file->stream)) == 0);
    int error = ok ? 0 : (errno ? errno : EIO);
    if (std::fclose(file->stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    file->stream = nullptr;
    if (!inPlace) {
        if (ok && std::rename(file->temp.c_str(), file->target.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (ok)
            syncFolderOf(file->target);
        else
            unlink(file->temp.c_str());
        forgetPending(file->pendingSlot);
    }
    delete file;
    if (!ok) errno = error;
    return ok ? 1 : 0;
}

void atomic_abandon(AtomicFile* file) {
    if (!file) return;
    const int error = errno;
    if (file->stream) std::fclose(file->stream);
    if (!file->temp.empty()) unlink(file->temp.c_str());
    forgetPending(file->pendingSlot);
    delete file;
    errno = error;
}

int atomic_write_file(const char* target, const void* data, std::size_t size) {
    AtomicFile* file = atomic_begin(target);
    if (!file) return 0;
    if (size > 0 && std::fwrite(data, 1, size, file->stream) != size) {
        atomic_abandon(file);
        return 0;
    }
    return atomic_commit(file);
}

int atomic_append_file(const char* target, const void* data, std::size_t size) {
    std::vector<unsigned char> content;
    struct stat st;
    if (target && stat(target, &st) == 0 && !read_whole_file(target, &content)) return 0;
    if (size > 0) {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        content.insert(content.end(), bytes, bytes + size);
    }
    return atomic_write_file(target, content.data(), content.size());
}

int read_whole_file(const char* path, std::vector<unsigned char>* out) {
    if (!path || !out) {
        errno = EINVAL;
        return 0;
    }
    out->clear();
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return 0;
    }
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        out->insert(out->end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    const int error = ok ? 0 : (errno ? errno : EIO);
    std::fclose(f);
    errno = error;
    return ok ? 1 : 0;
}

int make_folders(const char* path) {
    if (!path || !*path) {
        errno = ENOENT;
        return 0;
    }
    std::string partial;
    for (const char* p = path;; ++p) {
        if ((*p == '/' || !*p) && !partial.empty() && mkdir(partial.c_str(), 0777) != 0 &&
            errno != EEXIST)
            return 0;
        if (!*p) break;
        partial += *p;
    }
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 1;
    errno = ENOTDIR;
    return 0;
}
