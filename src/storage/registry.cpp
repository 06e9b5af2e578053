// Locating archives in files, the checked directory reader, and the registry
// of named members.
#include "storage/archive.h"
#include "storage/storage_error.h"
#include "storage/trace.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* const errorTag = "FLIB ERROR";

// A hash index beside the registry list, so registering and looking up a name
// do not walk the list. The list keeps its order and its one entry per name,
// so the entry the index finds is the one a walk from the head would find.
// The slot is chosen by a 64-bit FNV-1a hash of the folded name rather than
// the name hash: block_checksum gives many equal values for names that differ
// only in their digits ("M10" and "M08"). A match still compares the name
// hash first, then the name.
struct IndexSlot {
    std::uint64_t key;
    ResourceEntry* entry;  // null: free slot
};

struct NameIndex {
    IndexSlot* slots = nullptr;
    std::size_t capacity = 0;  // a power of two, or 0
    std::size_t used = 0;
    // Set when the index could not grow: lookups then walk the list, as they
    // would without an index.
    bool lost = false;
};

// The process-wide lists: mounted archives and registered members in
// registration order, and the registry's name index.
struct RegistryState {
    Archive* archiveHead = nullptr;
    ResourceEntry* resourceHead = nullptr;
    ResourceEntry* resourceTail = nullptr;
    NameIndex index;
};

RegistryState registry;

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

bool readFailed(std::FILE* f) { return std::ferror(f) != 0; }

std::uint64_t indexKey(const char* foldedName) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(foldedName); *p; ++p) {
        h ^= *p;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The slot holding the entry of this name, or the free slot where it would
// go; null when there is no index.
IndexSlot* indexSlot(NameIndex& index, std::uint64_t key, std::uint32_t nameHash,
                     const char* foldedName) {
    if (index.capacity == 0) return nullptr;
    const std::size_t mask = index.capacity - 1;
    for (std::size_t i = static_cast<std::size_t>(key) & mask;; i = (i + 1) & mask) {
        IndexSlot& slot = index.slots[i];
        if (!slot.entry || (slot.key == key && slot.entry->nameHash == nameHash &&
                            std::strcmp(slot.entry->name, foldedName) == 0))
            return &slot;
    }
}

void dropIndex(NameIndex& index) {
    std::free(index.slots);
    index.slots = nullptr;
    index.capacity = index.used = 0;
}

// Room for one more entry at no more than half full; false when the table
// cannot grow.
bool indexReserve(NameIndex& index) {
    if ((index.used + 1) * 2 <= index.capacity) return true;
    const std::size_t capacity = index.capacity ? index.capacity * 2 : 64;
    IndexSlot* slots = static_cast<IndexSlot*>(std::calloc(capacity, sizeof(IndexSlot)));
    if (!slots) return false;
    for (std::size_t i = 0; i < index.capacity; ++i) {
        if (!index.slots[i].entry) continue;
        std::size_t j = static_cast<std::size_t>(index.slots[i].key) & (capacity - 1);
        while (slots[j].entry) j = (j + 1) & (capacity - 1);
        slots[j] = index.slots[i];
    }
    std::free(index.slots);
    index.slots = slots;
    index.capacity = capacity;
    return true;
}

// The packedSize stored bytes at position of the open archive file f, whose
// size is size; f is closed either way. The range is checked against the
// file before anything is allocated. Null when the range does not lie inside
// the file (reason: outside) or cannot be read, with the reason recorded and
// traceText traced.
unsigned char* readStoredBlock(std::FILE* f, std::int64_t size, std::int64_t position,
                               std::int32_t packedSize, StorageError outside,
                               const char* traceText) {
    unsigned char* stored = nullptr;
    bool ok = packedSize >= 0 && position >= 0 && position + packedSize <= size;
    StorageError reason = outside;
    if (ok) {
        stored = static_cast<unsigned char*>(std::malloc(packedSize > 0 ? packedSize : 1));
        if (!stored) reason = STORAGE_OUT_OF_MEMORY;
        ok = stored && (packedSize == 0 || readAt(f, position, stored, packedSize));
    }
    const int readError = readFailed(f) ? (errno ? errno : EIO) : 0;
    std::fclose(f);
    if (ok) return stored;
    std::free(stored);
    if (readError)
        storage_set_error(STORAGE_CANNOT_READ, readError);
    else
        storage_set_error(reason);
    trace(traceText, errorTag);
    return nullptr;
}

// The registry walk of the format, for when the index is lost.
ResourceEntry* walkFor(std::uint32_t nameHash, const char* foldedName) {
    for (ResourceEntry* e = registry.resourceHead; e; e = e->next)
        if (e->nameHash == nameHash && std::strcmp(e->name, foldedName) == 0) return e;
    return nullptr;
}

// The registered entry of this folded name, the one a walk from the head
// finds. slot receives the name's index slot (the entry's, or the free one
// where it would go), null when there is no index.
ResourceEntry* lookup(std::uint64_t key, std::uint32_t nameHash, const char* foldedName,
                      IndexSlot** slot) {
    *slot = registry.index.lost ? nullptr : indexSlot(registry.index, key, nameHash, foldedName);
    if (*slot) return (*slot)->entry;
    return registry.index.lost ? walkFor(nameHash, foldedName) : nullptr;
}

}  // namespace

void fold_name(char* name) {
    for (char* p = name; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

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

namespace {

// The directory's head, checked: where its entries and its name area lie.
struct DirectoryShape {
    std::int64_t entriesOffset, count, nameArea, nameAreaSize;
};

bool directoryShape(const unsigned char* directory, int directorySize, DirectoryShape* shape) {
    if (!directory || directorySize < 8) return false;
    shape->entriesOffset = readWord(directory);
    shape->count = readWord(directory + 4);
    if (shape->entriesOffset < 0 || shape->count < 0) return false;
    shape->nameArea = shape->entriesOffset + shape->count * directoryEntrySize;
    if (shape->nameArea > directorySize) return false;
    shape->nameAreaSize = directorySize - shape->nameArea;
    return true;
}

}  // namespace

int directory_entry_count(const unsigned char* directory, int directorySize) {
    DirectoryShape shape;
    if (!directoryShape(directory, directorySize, &shape)) return -1;
    // A name is terminated inside the name area exactly when it starts at or
    // before the area's last zero byte: one search for the whole directory.
    const unsigned char* area = directory + shape.nameArea;
    std::int64_t lastZero = shape.nameAreaSize - 1;
    while (lastZero >= 0 && area[lastZero] != 0) --lastZero;
    for (std::int64_t i = 0; i < shape.count; ++i) {
        const std::int64_t nameOffset =
            readWord(directory + shape.entriesOffset + i * directoryEntrySize);
        if (nameOffset < 0 || nameOffset > lastZero) return -1;
    }
    return static_cast<int>(shape.count);
}

int directory_entry(const unsigned char* directory, int directorySize, int index,
                    DirectoryRecord* record) {
    if (!record) return 0;
    DirectoryShape shape;
    if (!directoryShape(directory, directorySize, &shape) || index < 0 || index >= shape.count)
        return 0;
    // Only this entry is checked; the whole directory was checked once by
    // directory_entry_count, and checking it again per entry made every walk
    // of a large directory quadratic.
    const unsigned char* e =
        directory + shape.entriesOffset + static_cast<std::int64_t>(index) * directoryEntrySize;
    const std::int64_t nameOffset = readWord(e);
    if (nameOffset < 0 || nameOffset >= shape.nameAreaSize) return 0;
    const unsigned char* name = directory + shape.nameArea + nameOffset;
    if (!std::memchr(name, 0, static_cast<std::size_t>(shape.nameAreaSize - nameOffset))) return 0;
    record->name = reinterpret_cast<const char*>(name);
    record->dataOffset = readWord(e + 4);
    record->packedSize = readWord(e + 8);
    record->unpackedSize = readWord(e + 12);
    record->methodCode = readWord(e + 16);
    record->checksum = static_cast<std::uint32_t>(readWord(e + 20));
    return 1;
}

unsigned char* open_archive(const char* path, int offset, Archive* archive, int* directorySize) {
    if (!path || !archive) {
        storage_set_error(STORAGE_CANNOT_OPEN, EINVAL);
        return nullptr;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        storage_set_error(STORAGE_CANNOT_OPEN, errno);
        return nullptr;
    }
    // A folder opens for reading here but holds no bytes: it fails as a file
    // without the tag would, with its own reason.
    struct stat st;
    const bool folder = fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
    const std::int64_t size = folder ? -1 : fileSize(f);
    // Why the tag search failed, beside the show's own trace text.
    auto searchFailed = [&](StorageError reason, const char* traceText) {
        if (folder)
            storage_set_error(STORAGE_IS_FOLDER);
        else if (readFailed(f))
            storage_set_error(STORAGE_CANNOT_READ, errno ? errno : EIO);
        else if (size < 8)
            storage_set_error(STORAGE_TOO_SHORT);  // room for neither a head nor a trailer
        else
            storage_set_error(reason);
        std::fclose(f);
        trace(traceText, errorTag);
        return nullptr;
    };
    unsigned char word[4];
    std::int64_t start = -1;
    if (size >= 0 && offset >= 0 && readAt(f, offset, word, 4) &&
        std::memcmp(word, "CFL2", 4) == 0) {
        start = offset;
    } else {
        std::clearerr(f);  // reading past the end at offset is no read error
        // A file that ends in the tag but has no room for the total length
        // still has a tag: its missing total is the ETAG failure below.
        if (size < 4 || !readAt(f, size - 4, word, 4) || std::memcmp(word, "2CFL", 4) != 0)
            return searchFailed(STORAGE_NO_BTAG, "can't find BTAG anywhere");
        const std::int64_t total =
            readAt(f, size - 8, word, 4) ? static_cast<std::uint32_t>(readWord(word)) : size + 1;
        if (total > size || !readAt(f, size - total, word, 4) || std::memcmp(word, "CFL2", 4) != 0)
            return searchFailed(STORAGE_NO_ETAG, "can't find ETAG anywhere");
        start = size - total;
    }

    // Everything from here on points into the file; what does not stays unread.
    unsigned char descriptor[20] = {};
    bool ok = start <= INT32_MAX && readAt(f, start + 4, word, 4) &&
              readAt(f, start + 8 + readWord(word), descriptor, sizeof descriptor);
    const std::int64_t directoryOffset = ok ? start + readWord(descriptor) : -1;
    const std::int32_t packedSize = ok ? readWord(descriptor + 4) : -1;
    unsigned char* stored =
        readStoredBlock(f, size, directoryOffset, packedSize, STORAGE_DIRECTORY_OUTSIDE,
                        "Directory outside the file");
    if (!stored) return nullptr;

    const std::int32_t unpackedSize = readWord(descriptor + 8);
    unsigned char* directory =
        unpack_block(stored, packedSize, unpackedSize, readWord(descriptor + 12),
                     static_cast<std::uint32_t>(readWord(descriptor + 16)));
    if (!directory) {
        storage_mark_directory_error();
        return nullptr;
    }
    if (directory_entry_count(directory, unpackedSize) < 0) {
        std::free(directory);
        storage_set_error(STORAGE_DIRECTORY_CORRUPT);
        trace("Directory corrupt", errorTag);
        return nullptr;
    }
    char* pathCopy = copy_string(path);
    if (!pathCopy) {
        std::free(directory);
        storage_set_error(STORAGE_OUT_OF_MEMORY);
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
    if (!registry.archiveHead) {
        registry.archiveHead = archive;
        return archive;
    }
    Archive* tail = registry.archiveHead;
    for (Archive* a = registry.archiveHead; a; a = a->next) {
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
    if (!entry->name) {  // nothing could ever find it
        std::free(entry);
        return;
    }
    const std::uint64_t key = indexKey(entry->name);
    IndexSlot* slot;
    ResourceEntry* e = lookup(key, entry->nameHash, entry->name, &slot);
    if (e) {
        // The same name again: the new entry takes the old one's place.
        entry->next = e->next;
        entry->previous = e->previous;
        if (e->next)
            e->next->previous = entry;
        else
            registry.resourceTail = entry;
        if (e->previous)
            e->previous->next = entry;
        else
            registry.resourceHead = entry;
        if (slot) slot->entry = entry;
        std::free(e->name);
        std::free(e);
        return;
    }
    entry->next = nullptr;
    entry->previous = registry.resourceTail;
    if (registry.resourceTail)
        registry.resourceTail->next = entry;
    else
        registry.resourceHead = entry;
    registry.resourceTail = entry;
    if (registry.index.lost) return;
    if (!indexReserve(registry.index)) {
        dropIndex(registry.index);
        registry.index.lost = true;
        return;
    }
    // A free slot: the name is new.
    slot = indexSlot(registry.index, key, entry->nameHash, entry->name);
    slot->key = key;
    slot->entry = entry;
    ++registry.index.used;
}

int mount_archive(const char* path, int offset) {
    if (!file_exists(path)) {
        storage_set_error(STORAGE_CANNOT_OPEN, path ? errno : EINVAL);
        return 0;
    }
    Archive record{};
    int directorySize = 0;
    unsigned char* directory = open_archive(path, offset, &record, &directorySize);
    if (!directory) {
        trace("OPEN FAILED", errorTag);
        return 0;
    }
    Archive* archive = add_archive(&record);
    if (!archive) {
        storage_set_error(STORAGE_OUT_OF_MEMORY);
        std::free(record.path);
        std::free(directory);
        return 0;
    }
    const int count = directory_entry_count(directory, directorySize);
    for (int i = 0; i < count; ++i) {
        DirectoryRecord d;
        // Every entry below the count of a checked directory reads; the test
        // keeps a record that did not from being used.
        if (!directory_entry(directory, directorySize, i, &d)) break;
        ResourceEntry* entry = static_cast<ResourceEntry*>(std::calloc(1, sizeof(ResourceEntry)));
        char* name = copy_string(d.name);
        if (!entry || !name) {
            storage_set_error(STORAGE_OUT_OF_MEMORY);
            std::free(entry);
            std::free(name);
            std::free(directory);
            return 0;
        }
        fold_name(name);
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
    fold_name(folded);
    const std::uint32_t hash = block_checksum(folded, -1);
    IndexSlot* slot;
    ResourceEntry* found = lookup(indexKey(folded), hash, folded, &slot);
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
        storage_set_error(STORAGE_CANNOT_OPEN, path ? errno : EINVAL);
        trace("Archive cannot be opened", errorTag);
        return nullptr;
    }
    const std::int64_t position = static_cast<std::int64_t>(start) + dataOffset;
    unsigned char* stored = readStoredBlock(f, fileSize(f), position, packedSize,
                                            STORAGE_BLOCK_OUTSIDE, "Block outside the file");
    if (!stored) return nullptr;
    return unpack_block(stored, packedSize, unpackedSize, methodCode, checksum);
}

unsigned char* read_resource(const char* name) {
    const ResourceEntry* e = find_resource(name);
    if (!e || !e->archive) {
        storage_set_error(STORAGE_NOT_REGISTERED);
        return nullptr;
    }
    return read_block(e->archive->path, e->archive->start, e->dataOffset, e->packedSize,
                      e->unpackedSize, e->methodCode, e->checksum);
}

Archive* archive_list() { return registry.archiveHead; }
ResourceEntry* resource_list() { return registry.resourceHead; }

void reset_registry() {
    for (ResourceEntry* e = registry.resourceHead; e;) {
        ResourceEntry* next = e->next;
        std::free(e->name);
        std::free(e);
        e = next;
    }
    registry.resourceHead = registry.resourceTail = nullptr;
    dropIndex(registry.index);
    registry.index.lost = false;
    for (Archive* a = registry.archiveHead; a;) {
        Archive* next = a->next;
        std::free(a->path);
        std::free(a);
        a = next;
    }
    registry.archiveHead = nullptr;
}
