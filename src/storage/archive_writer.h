#pragma once
// Builds archives in the layout the reader expects: head, descriptor right
// after it, member blocks in order, the directory block, then the trailer.

#include "storage/archive.h"

#include <string>
#include <vector>

// Greedy longest-match LZSS over the 4096-byte ring (initial spaces usable),
// in the stream form lzss_decode reads. Appends to out; returns 1, or 0 for
// bad arguments.
int lzss_encode(const unsigned char* src, int srcLen, std::vector<unsigned char>& out);

// The stored bytes of one block under a method code, by the codec of its
// compression part (processing selectors are accepted and, as no processing is
// defined, change nothing). Appends to out; 1, or 0 for a compression method
// no codec has.
int pack_block(const unsigned char* data, int length, int methodCode,
               std::vector<unsigned char>& out);

struct ArchiveMember {
    std::string name;
    std::vector<unsigned char> data;
    int methodCode = default_block_method;
};

// The whole archive in memory, or an empty vector when a method is unknown or
// the archive would not fit its 32-bit fields.
std::vector<unsigned char> build_archive(const std::vector<ArchiveMember>& members,
                                         int directoryMethod = default_block_method);

// Writes the archive as the whole file at path, whole or not at all (see
// atomic_file.h); 1, or 0 with errno set (EINVAL: the archive cannot be built).
int write_archive(const char* path, const std::vector<ArchiveMember>& members,
                  int directoryMethod = default_block_method);

// Appends the archive to the end of an existing file (offsets count from the
// archive's own start, found again through the trailer). The file is
// replaced whole, keeping its mode; 1, or 0 with errno set and the file as it
// was.
int append_archive(const char* path, const std::vector<ArchiveMember>& members,
                   int directoryMethod = default_block_method);
