// Generates the show's archive.
//   vortimance-content ARCHIVE [--look DIR]
//       writes every member into ARCHIVE; with --look also each picture as
//       PNG and the module as music.s3m into DIR (made if missing), for
//       inspection. DIR may be a link to a folder; a link found at one of
//       the names inside is replaced, never written through. Like ARCHIVE,
//       these are made again by every run and replace the earlier ones.
//   vortimance-content --append ARCHIVE FILE
//       appends the archive file's bytes to FILE (the reader finds an
//       appended archive through its trailer).
// Every output is written whole or not at all: a failed run leaves the old
// file in place. Exit codes: 0 done, 1 a failure, 2 a bad command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music.h"
#include "picture.h"
#include "show.h"
#include "storage/atomic_file.h"
#include "version_option.h"

namespace {

const char* const usage =
    "usage: vortimance-content ARCHIVE [--look DIR]\n"
    "       vortimance-content --append ARCHIVE FILE\n"
    "       vortimance-content --help | --version\n"
    "  --look DIR  also each picture as PNG and the module as music.s3m into DIR\n"
    "  --append    append the archive file ARCHIVE to FILE\n";

int fail(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "vortimance-content: %s: %s\n", file.c_str(), what.c_str());
    return 1;
}

int usageError(const std::string& what) {
    std::fprintf(stderr, "vortimance-content: %s\n", what.c_str());
    std::fputs(usage, stderr);
    return 2;
}

std::string systemReason(int error) { return std::strerror(error ? error : EIO); }

int appendArchive(const char* archive, const char* target) {
    std::vector<unsigned char> bytes;
    if (!read_whole_file(archive, &bytes))
        return fail(archive, "cannot read: " + systemReason(errno));
    if (bytes.size() < 36 || std::memcmp(bytes.data(), "CFL2", 4) != 0 ||
        std::memcmp(&bytes[bytes.size() - 4], "2CFL", 4) != 0)
        return fail(archive, "is not an archive");
    // The file and the archive go out as one new file (keeping the file's
    // mode), so a failed append never leaves an executable cut short.
    if (!atomic_append_file(target, bytes.data(), bytes.size()))
        return fail(target, "cannot append: " + systemReason(errno));
    return 0;
}

int writePngWhole(int folder, const std::string& name, const Bitmap& picture) {
    AtomicFile* file = atomic_begin_at(folder, name.c_str(), ATOMIC_REPLACE);
    if (!file) return 0;
    // writePng opens the path itself; the temporary file is what it fills.
    if (!writePng(atomic_temp_path(file), picture)) {
        if (!errno) errno = EIO;
        atomic_abandon(file);
        return 0;
    }
    return atomic_commit(file);
}

int writeLook(const std::string& dir) {
    const int folder = atomic_open_folder(dir.c_str());
    if (folder < 0) return fail(dir, "cannot open the folder: " + systemReason(errno));
    int status = 0;
    for (const ShowPicture& p : makeShowPictures()) {
        std::string name = p.memberName.substr(0, p.memberName.find('.'));
        name += ".png";
        if (!status && !writePngWhole(folder, name, p.picture)) {
            std::string path = dir;
            path += "/";
            path += name;
            status = fail(path, "cannot write: " + systemReason(errno));
        }
    }
    const std::vector<unsigned char> module = makeMusicModule();
    if (!status &&
        !atomic_write_file_at(folder, "music.s3m", module.data(), module.size(), ATOMIC_REPLACE))
        status = fail(dir + "/music.s3m", "cannot write: " + systemReason(errno));
    close(folder);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    atomic_clean_up_on_signals();
    const char* out = nullptr;
    const char* look = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (arg == "--version") return printVersion("vortimance-content");
        if (arg == "--append") {
            if (i != 1 || argc != 4) return usageError("--append takes ARCHIVE FILE");
            return appendArchive(argv[2], argv[3]);
        }
        if (arg == "--look") {
            if (i + 1 >= argc || !*argv[i + 1]) return usageError("--look needs a folder");
            if (look) return usageError("--look is given twice");
            look = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (out) {
            return usageError("unexpected argument " + arg);
        } else {
            out = argv[i];
        }
    }
    if (!out || !*out) return usageError("no ARCHIVE given");
    // The look folder is made first: a run that cannot write it fails before
    // the long generation.
    if (look && !make_folders(look))
        return fail(look, "cannot make the folder: " + systemReason(errno));
    const std::vector<ArchiveMember> members = makeShowMembers();
    if (!write_archive(out, members)) return fail(out, "cannot write: " + systemReason(errno));
    return look ? writeLook(look) : 0;
}
