// The input as an archive file: mount it, look up and read every member
// through the registry and the streams, and walk its directory the way cfl
// does.
#include "storage/archive.h"
#include "storage/ramfile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// One in-memory file per process, rewritten for every input.
const char* inputPath() {
    static char path[64];
    if (!path[0]) {
        const int fd = memfd_create("fuzz_mount_archive", 0);
        if (fd < 0) std::abort();
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    return path;
}

void setInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(inputPath(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    setInput(data, size);
    const char* path = inputPath();
    const int offset = size > 0 ? data[0] % 16 : 0;  // mostly 0, sometimes elsewhere
    // Checksums off for some inputs, so damaged members reach the decoders.
    verify_checksums = (size > 1 && (data[1] & 0x80)) ? 0 : 1;

    if (mount_archive(path, offset)) {
        for (ResourceEntry* e = resource_list(); e; e = e->next) {
            // One entry per name, so the lookup (through the index) must find
            // the very entry the walk is at.
            if (find_resource(e->name) != e) std::abort();
            unsigned char* content = read_resource(e->name);
            if (content) {
                volatile unsigned sum = block_checksum(content, e->unpackedSize);
                (void)sum;
            }
            std::free(content);
            if (RamFile* f = ramfopen(e->name)) {
                unsigned char buffer[64];
                ramfseek(f, -7, 2);
                while (ramfread(buffer, 3, 10, f) > 0) {
                }
                ramfclose(f);
            }
        }
    }
    reset_registry();

    Archive record{};
    int directorySize = 0;
    unsigned char* directory = open_archive(path, 0, &record, &directorySize);
    if (directory) {
        const int count = directory_entry_count(directory, directorySize);
        if (count < 0) std::abort();  // open_archive only hands out checked directories
        for (int i = 0; i < count; ++i) {
            DirectoryRecord r;
            if (!directory_entry(directory, directorySize, i, &r)) std::abort();
            unsigned char* content =
                read_block(record.path, record.start, r.dataOffset, r.packedSize, r.unpackedSize,
                           r.methodCode, r.checksum);
            std::free(content);
        }
    }
    std::free(directory);
    std::free(record.path);
    verify_checksums = 1;
    return 0;
}
