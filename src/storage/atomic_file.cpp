#include "storage/atomic_file.h"
#include "storage/atomic_file_testing.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

struct AtomicFile {
    int folder;            // the target's folder; -1 when written in place
    std::string name;      // the target inside folder, or the in-place path
    std::string temp;      // the temporary name inside folder; empty: in place
    std::string tempPath;  // what atomic_temp_path gives
    int flags;
    std::FILE* stream;
    int pendingSlot;  // -1: not known to the signal handler
};

namespace {

int failingStep = ATOMIC_STEP_NONE;
int failingError = 0;

// The test seam: true once, with errno set, for the step asked to fail.
bool failsHere(int step) {
    if (failingStep == ATOMIC_STEP_NONE || failingStep != step) return false;
    failingStep = ATOMIC_STEP_NONE;
    errno = failingError;
    return true;
}

mode_t defaultMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The temporary files being written, for the signal handler: fixed slots it
// can read without allocating. A slot is filled before it is marked in use
// and marked free before it is reused.
constexpr int pendingSlots = 8;
constexpr std::size_t tempNameMax = 240;
int pendingFolder[pendingSlots];
char pendingName[pendingSlots][tempNameMax + 1];
volatile std::sig_atomic_t pendingUsed[pendingSlots];
const int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

void removePending(int signal) {
    for (int i = 0; i < pendingSlots; ++i)
        if (pendingUsed[i]) unlinkat(pendingFolder[i], pendingName[i], 0);
    // End the way the signal would have ended the program.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

int notePending(int folder, const std::string& name) {
    if (name.size() > tempNameMax) return -1;
    for (int i = 0; i < pendingSlots; ++i) {
        if (pendingUsed[i]) continue;
        pendingFolder[i] = folder;
        std::memcpy(pendingName[i], name.c_str(), name.size() + 1);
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
    if (file->folder >= 0) close(file->folder);
    delete file;
    errno = error;
}

bool isPlainName(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strchr(name, '/') == nullptr;
}

// The user named the path, so its links are followed to the entry they lead
// to (which may not exist yet, as with a dangling link). A link under /proc
// (/dev/stdout, /proc/self/fd/N) names an open file, not a path: its text may
// be "pipe:[...]" or "/memfd:x (deleted)", so it is where the walk stops and
// the file is written in place through it.
bool followLinks(const std::string& path, std::string* out) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || p.rfind("/proc/", 0) == 0) {
            *out = p;
            return true;
        }
        char to[PATH_MAX];
        const ssize_t n = readlink(p.c_str(), to, sizeof to - 1);
        if (n <= 0) return false;
        std::string next(to, static_cast<std::size_t>(n));
        const std::size_t slash = p.find_last_of('/');
        if (next[0] != '/' && slash != std::string::npos) next.insert(0, p, 0, slash + 1);
        p = next;
    }
    errno = ELOOP;
    return false;
}

// A fresh random suffix for a temporary name.
std::string randomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned counter = 0;
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        const unsigned mix = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(mix >> (i * 5));
    }
    std::string s;
    for (const unsigned char b : bytes) s += letters[b % (sizeof letters - 1)];
    return s;
}

// The temporary file beside name in folder (a descriptor this takes over).
AtomicFile* beginIn(int folder, const std::string& name, int flags, const std::string& label) {
    mode_t mode = defaultMode();
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : (flags & ATOMIC_KEEP) ? EEXIST : 0;
        if (error) {
            close(folder);
            errno = error;
            return nullptr;
        }
        if (S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        const int error = errno;
        close(folder);
        errno = error;
        return nullptr;
    }
    AtomicFile* file = new (std::nothrow) AtomicFile{folder, name, "", "", flags, nullptr, -1};
    if (!file) {
        close(folder);
        errno = ENOMEM;
        return nullptr;
    }
    // Long names are cut so the temporary name still fits the file system.
    const std::string stem =
        name.size() > tempNameMax - 11 ? name.substr(0, tempNameMax - 11) : name;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        file->temp = stem + ".tmp-" + randomSuffix();
        fd = openat(folder, file->temp.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        file->temp.clear();
        release(file);
        return nullptr;
    }
    file->pendingSlot = notePending(folder, file->temp);
    file->tempPath = label + "/" + file->temp;
    if (fchmod(fd, mode) != 0 || !(file->stream = fdopen(fd, "wb"))) {
        const int error = errno;
        close(fd);
        unlinkat(folder, file->temp.c_str(), 0);
        forgetPending(file->pendingSlot);
        errno = error;
        release(file);
        return nullptr;
    }
    return file;
}

// The rename that makes the new content the target's; with ATOMIC_KEEP it
// never replaces what appeared at the name meanwhile.
int renameIntoPlace(const AtomicFile* file) {
    const char* from = file->temp.c_str();
    const char* to = file->name.c_str();
    if (!(file->flags & ATOMIC_KEEP)) return renameat(file->folder, from, file->folder, to);
#ifdef RENAME_NOREPLACE
    if (renameat2(file->folder, from, file->folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // A file system without the flag: a hard link fails on an existing name.
    if (linkat(file->folder, from, file->folder, to, 0) != 0) return -1;
    unlinkat(file->folder, from, 0);
    return 0;
}

}  // namespace

void atomic_fail_step_for_testing(int step, int error) {
    failingStep = step;
    failingError = error;
}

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

AtomicFile* atomic_begin(const char* target) { return atomic_begin_path(target, ATOMIC_REPLACE); }

AtomicFile* atomic_begin_path(const char* target, int flags) {
    if (!target || !*target) {
        errno = EINVAL;
        return nullptr;
    }
    struct stat st;
    if (stat(target, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return nullptr;
    }
    std::string real;
    if (!followLinks(target, &real)) return nullptr;
    if (lstat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced by renaming.
        AtomicFile* file = new (std::nothrow) AtomicFile{-1, real, "", real, flags, nullptr, -1};
        if (!file) {
            errno = ENOMEM;
            return nullptr;
        }
        file->stream = std::fopen(real.c_str(), "wbe");
        if (!file->stream) {
            release(file);
            return nullptr;
        }
        return file;
    }
    const std::size_t slash = real.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : real.substr(0, slash);
    const std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
    if (!isPlainName(name.c_str())) {
        errno = name.empty() ? EISDIR : EINVAL;
        return nullptr;
    }
    const int fd = atomic_open_folder(folder.c_str());
    if (fd < 0) return nullptr;
    return beginIn(fd, name, flags, folder);
}

int atomic_open_folder(const char* path) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int atomic_open_subfolder(int folder, const char* name, int make) {
    if (!isPlainName(name)) {
        errno = EINVAL;
        return -1;
    }
    if (make && mkdirat(folder, name, 0777) != 0 && errno != EEXIST) return -1;
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return -1;
    }
    return openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

AtomicFile* atomic_begin_at(int folder, const char* name, int flags) {
    if (!isPlainName(name)) {
        errno = EINVAL;
        return nullptr;
    }
    const int own = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    return beginIn(own, name, flags, "/proc/self/fd/" + std::to_string(own));
}

std::FILE* atomic_stream(AtomicFile* file) { return file ? file->stream : nullptr; }

const char* atomic_temp_path(const AtomicFile* file) {
    return file ? file->tempPath.c_str() : nullptr;
}

int atomic_commit(AtomicFile* file) {
    if (!file) {
        errno = EINVAL;
        return 0;
    }
    const bool inPlace = file->temp.empty();
    bool ok = true;
    int error = 0;
    // Each step runs only while all before it went well; errno is read
    // straight after the call that set it.
    auto check = [&](int step, auto call) {
        if (!ok) return;
        errno = 0;
        if (!failsHere(step) && call()) return;  // the seam stands in for the call
        ok = false;
        error = errno ? errno : EIO;
    };
    check(ATOMIC_STEP_FLUSH,
          [&] { return std::fflush(file->stream) == 0 && !std::ferror(file->stream); });
    // A device or pipe written in place has nothing to sync (and may refuse).
    if (!inPlace) check(ATOMIC_STEP_SYNC, [&] { return fsync(fileno(file->stream)) == 0; });
    // The stream is closed in every case; a failure only counts if none came before.
    std::FILE* stream = file->stream;
    file->stream = nullptr;
    bool closeCalled = false;
    check(ATOMIC_STEP_CLOSE, [&] {
        closeCalled = true;
        return std::fclose(stream) == 0;
    });
    if (!closeCalled) std::fclose(stream);
    if (!inPlace) {
        check(ATOMIC_STEP_RENAME, [&] { return renameIntoPlace(file) == 0; });
        if (ok)
            fsync(file->folder);  // makes the rename last across a crash
        else
            unlinkat(file->folder, file->temp.c_str(), 0);
        forgetPending(file->pendingSlot);
    }
    errno = error;
    release(file);
    return ok ? 1 : 0;
}

void atomic_abandon(AtomicFile* file) {
    if (!file) return;
    const int error = errno;
    if (file->stream) std::fclose(file->stream);
    if (!file->temp.empty()) unlinkat(file->folder, file->temp.c_str(), 0);
    forgetPending(file->pendingSlot);
    errno = error;
    release(file);
}

namespace {

int writeWhole(AtomicFile* file, const void* data, std::size_t size) {
    if (!file) return 0;
    errno = 0;
    if ((size > 0 && std::fwrite(data, 1, size, file->stream) != size) ||
        failsHere(ATOMIC_STEP_WRITE)) {
        if (!errno) errno = EIO;
        atomic_abandon(file);
        return 0;
    }
    return atomic_commit(file);
}

}  // namespace

int atomic_write_file(const char* target, const void* data, std::size_t size) {
    return writeWhole(atomic_begin(target), data, size);
}

int atomic_write_file_at(int folder, const char* name, const void* data, std::size_t size,
                         int flags) {
    return writeWhole(atomic_begin_at(folder, name, flags), data, size);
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
