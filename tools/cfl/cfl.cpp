// cfl: look into, check, unpack and build archives from the command line.
// Output is meant for scripts: one record per line, errors on stderr.
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/trace.h"
#include "member_name.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "usage: cfl list ARCHIVE\n"
    "       cfl cat ARCHIVE NAME\n"
    "       cfl extract ARCHIVE DIR\n"
    "       cfl verify ARCHIVE\n"
    "       cfl pack OUT [--method CODE] [NAME=]FILE...\n"
    "\n"
    "An archive appended to another file is found through its trailer.\n"
    "Method codes: 0 stored, 1 or 2 zlib, 3 LZSS (default 2); a processing\n"
    "selector may be added as in 10002.\n";

// The storage layer reports why a block or directory failed only through its
// trace; the last error seen is the reason printed.
std::string lastError;

void keepError(const char* message, const char* tag) {
    if (tag && std::strcmp(tag, "FLIB ERROR") == 0 && message) lastError = message;
}

std::string reasonText(const std::string& error) {
    if (error == "Checksum failed") return "checksum failed";
    if (error == "Decompression failed") return "cannot be unpacked";
    if (error == "Preprocessing failed") return "preprocessing failed";
    if (error == "Postprocessing failed") return "postprocessing failed";
    if (error == "Block outside the file") return "block lies outside the file";
    if (error == "Archive cannot be opened") return "archive cannot be opened";
    return error.empty() ? "cannot be read" : error;
}

int fail(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "cfl: %s: %s\n", file.c_str(), what.c_str());
    return 1;
}

struct Directory {
    Archive archive{};
    unsigned char* data = nullptr;
    int size = 0;
    int count = 0;
    ~Directory() {
        std::free(data);
        std::free(archive.path);
    }
};

// Opens the archive at offset 0 (directly or through the trailer) and explains
// a failure on stderr.
bool openDirectory(const char* path, Directory& dir) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        fail(path, std::strerror(errno));
        return false;
    }
    std::fclose(f);
    lastError.clear();
    dir.data = open_archive(path, 0, &dir.archive, &dir.size);
    if (!dir.data) {
        std::string what;
        if (lastError == "can't find BTAG anywhere")
            what = "not a CFL2 archive";
        else if (lastError == "can't find ETAG anywhere")
            what = "not a CFL2 archive (its trailer does not lead to an archive start)";
        else if (lastError == "Checksum failed")
            what = "directory failed its checksum";
        else if (lastError == "Directory outside the file")
            what = "directory lies outside the file";
        else if (lastError == "Directory corrupt")
            what = "directory is corrupt (entries or names outside it)";
        else
            what = "directory cannot be unpacked";
        fail(path, what);
        return false;
    }
    dir.count = directory_entry_count(dir.data, dir.size);
    return true;
}

unsigned char* readMember(const Directory& dir, const DirectoryRecord& r) {
    lastError.clear();
    return read_block(dir.archive.path, dir.archive.start, r.dataOffset, r.packedSize,
                      r.unpackedSize, r.methodCode, r.checksum);
}

int listCommand(const char* path) {
    Directory dir;
    if (!openDirectory(path, dir)) return 1;
    for (int i = 0; i < dir.count; ++i) {
        DirectoryRecord r;
        directory_entry(dir.data, dir.size, i, &r);
        std::printf("%s\t%d\t%d\t%d\t0x%08x\n", r.name, r.unpackedSize, r.packedSize, r.methodCode,
                    static_cast<unsigned>(r.checksum));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int catCommand(const char* path, const char* name) {
    {
        Directory dir;
        if (!openDirectory(path, dir)) return 1;
    }
    if (!mount_archive(path, 0)) return fail(path, "cannot be mounted");
    if (!resource_exists(name)) return fail(path, std::string("no member named ") + name);
    lastError.clear();
    unsigned char* data = read_resource(name);
    if (!data) return fail(path, std::string(name) + ": " + reasonText(lastError));
    const std::size_t size = static_cast<std::size_t>(resource_size(name));
    const bool ok = std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
    std::free(data);
    return ok ? 0 : fail("standard output", std::strerror(errno));
}

bool makeDirectories(const std::string& path) {
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
        if (i < path.size()) partial += path[i];
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int extractCommand(const char* path, const char* folder) {
    Directory dir;
    if (!openDirectory(path, dir)) return 1;
    if (!makeDirectories(folder))
        return fail(folder, std::string("cannot make the folder: ") + std::strerror(errno));
    int status = 0;
    for (int i = 0; i < dir.count; ++i) {
        DirectoryRecord r;
        directory_entry(dir.data, dir.size, i, &r);
        if (!isPlainMemberName(r.name)) {
            status = fail(path, std::string("refusing member name \"") + r.name +
                                    "\": not a plain file name");
            continue;
        }
        unsigned char* data = readMember(dir, r);
        if (!data) {
            status = fail(path, std::string(r.name) + ": " + reasonText(lastError));
            continue;
        }
        const std::string target = std::string(folder) + "/" + r.name;
        std::FILE* out = std::fopen(target.c_str(), "wb");
        bool ok = out != nullptr;
        if (out) {
            ok = std::fwrite(data, 1, static_cast<std::size_t>(r.unpackedSize), out) ==
                 static_cast<std::size_t>(r.unpackedSize);
            ok = std::fclose(out) == 0 && ok;
        }
        std::free(data);
        if (!ok) status = fail(target, std::strerror(errno));
    }
    return status;
}

int verifyCommand(const char* path) {
    Directory dir;
    if (!openDirectory(path, dir)) return 1;
    int failed = 0;
    for (int i = 0; i < dir.count; ++i) {
        DirectoryRecord r;
        directory_entry(dir.data, dir.size, i, &r);
        unsigned char* data = readMember(dir, r);
        if (!data) {
            std::printf("%s: %s\n", r.name, reasonText(lastError).c_str());
            ++failed;
        }
        std::free(data);
    }
    std::printf("%d members, %d failed\n", dir.count, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

bool parseMethod(const char* text, int& code) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 0x7FFFFFFF || v % 100 > 3)
        return false;
    code = static_cast<int>(v);
    return true;
}

bool readFile(const char* path, std::vector<unsigned char>& data) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        data.insert(data.end(), buffer, buffer + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

int packCommand(int argc, char** argv) {
    const char* out = argv[0];
    int method = 2;
    std::vector<ArchiveMember> members;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--method") {
            if (i + 1 >= argc || !parseMethod(argv[i + 1], method))
                return fail(out, std::string("bad method code \"") +
                                     (i + 1 < argc ? argv[i + 1] : "") +
                                     "\" (0, 1, 2 or 3, with optional processing selectors)");
            ++i;
            continue;
        }
        ArchiveMember m;
        std::string file = arg;
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            m.name = arg.substr(0, eq);
            file = arg.substr(eq + 1);
        } else {
            const std::size_t slash = arg.find_last_of('/');
            m.name = slash == std::string::npos ? arg : arg.substr(slash + 1);
        }
        if (m.name.empty()) return fail(file, "empty member name");
        if (!readFile(file.c_str(), m.data)) return fail(file, std::strerror(errno));
        if (m.data.size() > 0x7FFFFFFF) return fail(file, "too large for an archive member");
        m.methodCode = method;
        members.push_back(std::move(m));
    }
    if (!write_archive(out, members, 2)) return fail(out, "cannot write the archive");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setTraceHook(keepError);
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(usage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 1 : 0;
    }
    const std::string command = argv[1];
    if (command == "list" && argc == 3) return listCommand(argv[2]);
    if (command == "cat" && argc == 4) return catCommand(argv[2], argv[3]);
    if (command == "extract" && argc == 4) return extractCommand(argv[2], argv[3]);
    if (command == "verify" && argc == 3) return verifyCommand(argv[2]);
    if (command == "pack" && argc >= 3) return packCommand(argc - 2, argv + 2);
    std::fputs(usage, stderr);
    return 1;
}
