#pragma once
// The archive container ("CFL2"): block unpacking, checksums, mounting and the
// process-wide registry of named members.
//
// Every buffer these functions return is allocated with malloc and released
// with free by its owner; a buffer passed to unpack_block is released by it.
// A call that fails leaves its reason in storage_last_error().

#include "storage/codec.h"
#include "storage/storage_error.h"

#include <cstdint>

struct Archive {
    Archive* next;
    Archive* previous;
    char* path;          // owned; exactly as passed to mount_archive
    std::int32_t start;  // file position of the leading magic
};

struct ResourceEntry {
    ResourceEntry* next;
    ResourceEntry* previous;
    Archive* archive;  // shared, not owned
    std::uint32_t nameHash;
    char* name;  // owned, upper-cased
    std::int32_t dataOffset;
    std::int32_t packedSize;
    std::int32_t unpackedSize;
    std::int32_t methodCode;
    std::uint32_t checksum;
};

// While 1, unpack_block rejects content that does not match its checksum.
extern int verify_checksums;

// Add-then-rotate-left-by-3 sum; length -1 runs over a zero-terminated string.
std::uint32_t block_checksum(const void* data, int length);

// Ring-buffer LZSS (4096-byte ring, references of 3..18 bytes). Returns the
// number of bytes written; never writes past destinationSize.
int lzss_decode(const unsigned char* source, int sourceLength, unsigned char* destination,
                int destinationSize);

// Returns 0 on success. No processing step is defined: data stays unchanged.
int transform_block(unsigned char* data, int length, int selector);

// New buffer of unpackedSize bytes, or null. Does not release stored.
unsigned char* decompress_block(const unsigned char* stored, int storedSize, int unpackedSize,
                                int method);

// Takes ownership of stored and releases it in every case. New buffer of
// unpackedSize bytes, or null (with a "FLIB ERROR" trace).
unsigned char* unpack_block(unsigned char* stored, int storedSize, int unpackedSize, int methodCode,
                            std::uint32_t checksum);

int file_exists(const char* path);

// Locates the archive (magic at offset, else through the trailer), fills the
// record's path (a new copy) and start, and returns the unpacked directory, or
// null. When directorySize is given it receives the directory's length.
unsigned char* open_archive(const char* path, int offset, Archive* archive,
                            int* directorySize = nullptr);

// 1 when the archive was found, its directory checked and every member
// registered; 0 otherwise, with nothing registered.
int mount_archive(const char* path, int offset);

// Puts a copy of the record into the list of mounted archives (taking over its
// path string) and returns the Archive that stands for the path from then on.
Archive* add_archive(const Archive* archive);

// Takes ownership of the entry (and its name); an entry of the same name is
// replaced in place.
void add_resource(ResourceEntry* entry);

ResourceEntry* find_resource(const char* name);
int resource_exists(const char* name);
unsigned char* read_resource(const char* name);
int resource_size(const char* name);
char* copy_string(const char* text);

// Folds a name in place the way the registry does: ASCII letters to capitals,
// every other byte unchanged. Names equal after folding are one member.
void fold_name(char* name);

// Reads and unpacks one block of an archive file: packedSize bytes at
// start + dataOffset. Null (with a "FLIB ERROR" trace) when the block does not
// lie inside the file or fails to unpack.
unsigned char* read_block(const char* path, std::int32_t start, std::int32_t dataOffset,
                          std::int32_t packedSize, std::int32_t unpackedSize,
                          std::int32_t methodCode, std::uint32_t checksum);

// One entry of an unpacked directory; name points into the directory buffer.
struct DirectoryRecord {
    const char* name;
    std::int32_t dataOffset;
    std::int32_t packedSize;
    std::int32_t unpackedSize;
    std::int32_t methodCode;
    std::uint32_t checksum;
};

// Checks the whole directory (entries and names inside it, every name
// terminated inside the name area); returns the entry count, or -1.
int directory_entry_count(const unsigned char* directory, int directorySize);

// Entry index of a directory that directory_entry_count accepted; 1 or 0.
// Checks only that entry (and that its name ends inside the directory), so a
// walk over all entries stays linear.
int directory_entry(const unsigned char* directory, int directorySize, int index,
                    DirectoryRecord* record);

// Heads of the two process-wide lists, for walking them.
Archive* archive_list();
ResourceEntry* resource_list();

// Frees both lists and empties them (tests, tools).
void reset_registry();
