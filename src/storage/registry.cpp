// Locating archives in files, the checked directory reader, and the registry
// of named members.
#include "storage/archive.h"
#include "storage/trace.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const errorTag = "FLIB ERROR";

Archive* archiveHead = nullptr;
ResourceEntry* resourceHead = nullptr;

constexpr int directoryEntrySize = 24;

std::int32_t readWord(const unsigned char* p) {
    const std::uint32_t v =
        static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<std::int32_t>(v);
}

// Small RAII-free helpers over stdio with 64-bit positions.
std::int64_t fileSize(std::FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(f);
    return size < 0 ? -1 : static_cast<std::int64_t>(size);
}

bool readAt(std::FILE* f, std::int64_t position, void* buffer, std::size_t length) {
    if (position < 0 || fseeko(f, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, length, f) == length;
}

void foldName(char* name) {
    for (char* p = name; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

}  // namespace

char* copy_string(const char* text) {
    if (!text) return nullptr;
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

int file_exists(const char* path) {
    if (!path) return 0;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}

int directory_entry_count(const unsigned char* directory, int directorySize) {
    if (!directory || directorySize < 8) return -1;
    const std::int64_t entriesOffset = readWord(directory);
    const std::int64_t count = readWord(directory + 4);
    if (entriesOffset < 0 || count < 0) return -1;
    const std::int64_t nameArea = entriesOffset + count * directoryEntrySize;
    if (nameArea > directorySize) return -1;
    const std::int64_t nameAreaSize = directorySize - nameArea;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t nameOffset =
            readWord(directory + entriesOffset + i * directoryEntrySize);
        if (nameOffset < 0 || nameOffset >= nameAreaSize) return -1;
        const void* start = directory + nameArea + nameOffset;
        if (!std::memchr(start, 0, static_cast<std::size_t>(nameAreaSize - nameOffset))) return -1;
    }
    return static_cast<int>(count);
}

int directory_entry(const unsigned char* directory, int directorySize, int index,
                    DirectoryRecord* record) {
    if (!record) return 0;
    const int count = directory_entry_count(directory, directorySize);
    if (count < 0 || index < 0 || index >= count) return 0;
    const std::int64_t entriesOffset = readWord(directory);
    const unsigned char* e =
        directory + entriesOffset + static_cast<std::int64_t>(index) * directoryEntrySize;
    const std::int64_t nameArea =
        entriesOffset + static_cast<std::int64_t>(count) * directoryEntrySize;
    record->name = reinterpret_cast<const char*>(directory + nameArea + readWord(e));
    record->dataOffset = readWord(e + 4);
    record->packedSize = readWord(e + 8);
    record->unpackedSize = readWord(e + 12);
    record->methodCode = readWord(e + 16);
    record->checksum = static_cast<std::uint32_t>(readWord(e + 20));
    return 1;
}

unsigned char* open_archive(const char* path, int offset, Archive* archive, int* directorySize) {
    if (!path || !archive) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    const std::int64_t size = fileSize(f);
    unsigned char word[4];
    std::int64_t start = -1;
    if (size >= 0 && offset >= 0 && readAt(f, offset, word, 4) &&
        std::memcmp(word, "CFL2", 4) == 0) {
        start = offset;
    } else {
        // A file that ends in the tag but has no room for the total length
        // still has a tag: its missing total is the ETAG failure below.
        if (size < 4 || !readAt(f, size - 4, word, 4) || std::memcmp(word, "2CFL", 4) != 0) {
            std::fclose(f);
            trace("can't find BTAG anywhere", errorTag);
            return nullptr;
        }
        const std::int64_t total =
            readAt(f, size - 8, word, 4) ? static_cast<std::uint32_t>(readWord(word)) : size + 1;
        if (total > size || !readAt(f, size - total, word, 4) ||
            std::memcmp(word, "CFL2", 4) != 0) {
            std::fclose(f);
            trace("can't find ETAG anywhere", errorTag);
            return nullptr;
        }
        start = size - total;
    }

    // Everything from here on points into the file; what does not stays unread.
    unsigned char descriptor[20];
    bool ok = start <= INT32_MAX && readAt(f, start + 4, word, 4) &&
              readAt(f, start + 8 + readWord(word), descriptor, sizeof descriptor);
    const std::int64_t directoryOffset = ok ? start + readWord(descriptor) : -1;
    const std::int32_t packedSize = ok ? readWord(descriptor + 4) : -1;
    ok = ok && packedSize >= 0 && directoryOffset >= 0 && directoryOffset + packedSize <= size;
    unsigned char* stored = nullptr;
    if (ok) {
        stored = static_cast<unsigned char*>(std::malloc(packedSize > 0 ? packedSize : 1));
        ok = stored && (packedSize == 0 || readAt(f, directoryOffset, stored, packedSize));
    }
    std::fclose(f);
    if (!ok) {
        std::free(stored);
        trace("Directory outside the file", errorTag);
        return nullptr;
    }

    const std::int32_t unpackedSize = readWord(descriptor + 8);
    unsigned char* directory =
        unpack_block(stored, packedSize, unpackedSize, readWord(descriptor + 12),
                     static_cast<std::uint32_t>(readWord(descriptor + 16)));
    if (!directory) return nullptr;
    if (directory_entry_count(directory, unpackedSize) < 0) {
        std::free(directory);
        trace("Directory corrupt", errorTag);
        return nullptr;
    }
    char* pathCopy = copy_string(path);
    if (!pathCopy) {
        std::free(directory);
        return nullptr;
    }
    archive->path = pathCopy;
    archive->start = static_cast<std::int32_t>(start);
    if (directorySize) *directorySize = unpackedSize;
    return directory;
}

Archive* add_archive(const Archive* record) {
    if (!record) return nullptr;
    Archive* archive = static_cast<Archive*>(std::malloc(sizeof(Archive)));
    if (!archive) return nullptr;
    *archive = *record;
    archive->next = archive->previous = nullptr;
    if (!archiveHead) {
        archiveHead = archive;
        return archive;
    }
    Archive* tail = archiveHead;
    for (Archive* a = archiveHead; a; a = a->next) {
        if (a->path && archive->path && std::strcmp(a->path, archive->path) == 0) {
            std::free(archive->path);
            std::free(archive);
            return a;
        }
        tail = a;
    }
    tail->next = archive;
    archive->previous = tail;
    return archive;
}

void add_resource(ResourceEntry* entry) {
    if (!entry) return;
    if (!resourceHead) {
        entry->next = entry->previous = nullptr;
        resourceHead = entry;
        return;
    }
    ResourceEntry* tail = resourceHead;
    for (ResourceEntry* e = resourceHead; e; e = e->next) {
        if (e->nameHash == entry->nameHash && std::strcmp(e->name, entry->name) == 0) {
            entry->next = e->next;
            entry->previous = e->previous;
            if (e->next) e->next->previous = entry;
            if (e->previous)
                e->previous->next = entry;
            else
                resourceHead = entry;
            std::free(e->name);
            std::free(e);
            return;
        }
        tail = e;
    }
    tail->next = entry;
    entry->previous = tail;
    entry->next = nullptr;
}

int mount_archive(const char* path, int offset) {
    if (!file_exists(path)) return 0;
    Archive record{};
    int directorySize = 0;
    unsigned char* directory = open_archive(path, offset, &record, &directorySize);
    if (!directory) {
        trace("OPEN FAILED", errorTag);
        return 0;
    }
    Archive* archive = add_archive(&record);
    if (!archive) {
        std::free(record.path);
        std::free(directory);
        return 0;
    }
    const int count = directory_entry_count(directory, directorySize);
    for (int i = 0; i < count; ++i) {
        DirectoryRecord d;
        directory_entry(directory, directorySize, i, &d);
        ResourceEntry* entry = static_cast<ResourceEntry*>(std::calloc(1, sizeof(ResourceEntry)));
        char* name = copy_string(d.name);
        if (!entry || !name) {
            std::free(entry);
            std::free(name);
            std::free(directory);
            return 0;
        }
        foldName(name);
        entry->archive = archive;
        entry->name = name;
        entry->nameHash = block_checksum(name, -1);
        entry->dataOffset = d.dataOffset;
        entry->packedSize = d.packedSize;
        entry->unpackedSize = d.unpackedSize;
        entry->methodCode = d.methodCode;
        entry->checksum = d.checksum;
        trace(name, "added resource");
        add_resource(entry);
    }
    std::free(directory);
    return 1;
}

ResourceEntry* find_resource(const char* name) {
    char* folded = copy_string(name);
    if (!folded) return nullptr;
    foldName(folded);
    const std::uint32_t hash = block_checksum(folded, -1);
    ResourceEntry* found = nullptr;
    for (ResourceEntry* e = resourceHead; e; e = e->next) {
        if (e->nameHash == hash && std::strcmp(e->name, folded) == 0) {
            found = e;
            break;
        }
    }
    std::free(folded);
    return found;
}

int resource_exists(const char* name) { return find_resource(name) ? 1 : 0; }

int resource_size(const char* name) {
    const ResourceEntry* e = find_resource(name);
    return e ? e->unpackedSize : 0;
}

unsigned char* read_block(const char* path, std::int32_t start, std::int32_t dataOffset,
                          std::int32_t packedSize, std::int32_t unpackedSize,
                          std::int32_t methodCode, std::uint32_t checksum) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        trace("Archive cannot be opened", errorTag);
        return nullptr;
    }
    // The size is checked against the file before anything is allocated.
    const std::int64_t size = fileSize(f);
    const std::int64_t position = static_cast<std::int64_t>(start) + dataOffset;
    unsigned char* stored = nullptr;
    bool ok = size >= 0 && packedSize >= 0 && position >= 0 && position + packedSize <= size;
    if (ok) {
        stored = static_cast<unsigned char*>(std::malloc(packedSize > 0 ? packedSize : 1));
        ok = stored && (packedSize == 0 || readAt(f, position, stored, packedSize));
    }
    std::fclose(f);
    if (!ok) {
        std::free(stored);
        trace("Block outside the file", errorTag);
        return nullptr;
    }
    return unpack_block(stored, packedSize, unpackedSize, methodCode, checksum);
}

unsigned char* read_resource(const char* name) {
    const ResourceEntry* e = find_resource(name);
    if (!e || !e->archive) return nullptr;
    return read_block(e->archive->path, e->archive->start, e->dataOffset, e->packedSize,
                      e->unpackedSize, e->methodCode, e->checksum);
}

Archive* archive_list() { return archiveHead; }
ResourceEntry* resource_list() { return resourceHead; }

void reset_registry() {
    for (ResourceEntry* e = resourceHead; e;) {
        ResourceEntry* next = e->next;
        std::free(e->name);
        std::free(e);
        e = next;
    }
    resourceHead = nullptr;
    for (Archive* a = archiveHead; a;) {
        Archive* next = a->next;
        std::free(a->path);
        std::free(a);
        a = next;
    }
    archiveHead = nullptr;
}
