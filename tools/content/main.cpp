// Generates the show's archive.
//   vortimance-content ARCHIVE [--look DIR]
//       writes every member into ARCHIVE; with --look also each picture as
//       PNG and the module as music.s3m into DIR, for inspection.
//   vortimance-content --append ARCHIVE FILE
//       appends the archive file's bytes to FILE (the reader finds an
//       appended archive through its trailer).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "music.h"
#include "picture.h"
#include "show.h"

namespace {

int readFile(const char* path, std::vector<unsigned char>& out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    int ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

int writeFile(const char* path, const std::vector<unsigned char>& data, const char* mode) {
    FILE* f = std::fopen(path, mode);
    if (!f) return 0;
    int ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

int appendArchive(const char* archive, const char* target) {
    std::vector<unsigned char> bytes;
    if (!readFile(archive, bytes) || bytes.size() < 36 ||
        std::memcmp(bytes.data(), "CFL2", 4) != 0 ||
        std::memcmp(&bytes[bytes.size() - 4], "2CFL", 4) != 0) {
        std::fprintf(stderr, "vortimance-content: %s is not an archive\n", archive);
        return 1;
    }
    if (!writeFile(target, bytes, "ab")) {
        std::fprintf(stderr, "vortimance-content: cannot append to %s\n", target);
        return 1;
    }
    return 0;
}

void writeLook(const std::string& dir) {
    for (const ShowPicture& p : makeShowPictures()) {
        std::string name = p.memberName.substr(0, p.memberName.find('.'));
        writePng((dir + "/" + name + ".png").c_str(), p.picture);
    }
    writeFile((dir + "/music.s3m").c_str(), makeMusicModule(), "wb");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "--append")) return appendArchive(argv[2], argv[3]);
    const char* out = nullptr;
    const char* look = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--look") && i + 1 < argc)
            look = argv[++i];
        else if (!out && argv[i][0] != '-')
            out = argv[i];
    }
    if (!out) {
        std::fprintf(stderr,
                     "usage: vortimance-content ARCHIVE [--look DIR]\n"
                     "       vortimance-content --append ARCHIVE FILE\n");
        return 2;
    }
    std::vector<ArchiveMember> members = makeShowMembers();
    // Write beside the target and rename, so a failed run leaves no half archive.
    std::string tmp = std::string(out) + ".tmp";
    if (!write_archive(tmp.c_str(), members) || std::rename(tmp.c_str(), out) != 0) {
        std::fprintf(stderr, "vortimance-content: cannot write %s\n", out);
        std::remove(tmp.c_str());
        return 1;
    }
    if (look) writeLook(look);
    return 0;
}
