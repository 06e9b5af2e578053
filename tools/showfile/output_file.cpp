/*
 * Writes a whole byte buffer through an AtomicFile, by path or by name inside an open folder; both
 * ways fill a temporary file, set its mode, then commit it or abandon it.
 */
#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/atomic_file.h"

int writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, int mode,
                        std::string* error) {
    AtomicFile* file = atomic_begin(path.c_str());
    if (!file) return *error = path + ": " + std::strerror(errno), 0;
    std::FILE* stream = atomic_stream(file);
    // The mode is set before the rename, so the name never shows a file
    // without it (the demo's copy is executable from the start).
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() ||
        chmod(atomic_temp_path(file), static_cast<mode_t>(mode)) != 0) {
        *error = path + ": " + std::strerror(errno);
        // The reason is built before this call, since cleaning up may change errno.
        atomic_abandon(file);
        return 0;
    }
    // fwrite may have only filled the stream's buffer, so a full disk can first show up here.
    if (!atomic_commit(file)) return *error = path + ": " + std::strerror(errno), 0;
    return 1;
}

int writeFileInFolder(int folder, const std::string& name, const std::string& shown,
                      const std::vector<unsigned char>& bytes, int mode, int flags,
                      std::string* error) {
    AtomicFile* file = atomic_begin_at(folder, name.c_str(), flags);
    if (!file) {
        *error =
            shown + ": " + (errno == EEXIST ? std::string("already exists") : std::strerror(errno));
        return 0;
    }
    std::FILE* stream = atomic_stream(file);
    // The mode is set through the descriptor because name is relative to folder, while chmod would
    // look a relative path up from the working directory.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() ||
        fchmod(fileno(stream), static_cast<mode_t>(mode)) != 0) {
        *error = shown + ": " + std::strerror(errno);
        atomic_abandon(file);
        return 0;
    }
    if (!atomic_commit(file)) return *error = shown + ": " + std::strerror(errno), 0;
    return 1;
}
