#pragma once
// The compression methods of archive blocks, in one table: every reader and
// writer of blocks (unpacking, packing, the tools) finds a method here, so a
// method is added or changed in this one place.

#include <cstdint>
#include <vector>

// Compression methods: a method code's compression part (code % 100). The
// pre- and post-processing selectors are (code / 100) % 100 and code / 10000.
enum ArchiveMethod {
    ARCHIVE_STORED = 0,  // the content is the stored bytes
    ARCHIVE_ZLIB = 1,    // zlib stream
    ARCHIVE_ZLIB_2 = 2,  // zlib stream too, treated exactly like 1; the show's own
    ARCHIVE_LZSS = 3,    // LZSS stream (lzss_decode)
};
constexpr int archivePreSelectorUnit = 100;
constexpr int archivePostSelectorUnit = 10000;

// The method code every block is stored under unless told otherwise: the
// shipped archive has nothing else, its directory included.
constexpr int default_block_method = ARCHIVE_ZLIB_2;

// The compression method of a method code (truncating, so a negative code
// gives a negative method, which no codec has).
constexpr int block_compression(int methodCode) { return methodCode % archivePreSelectorUnit; }

struct BlockCodec {
    int code;          // compression method, 0..99
    const char* name;  // how the tools name it
    // Most content a stream of storedSize bytes can decode to. A block that
    // claims more cannot be real and is refused before its buffer exists.
    std::int64_t (*unpackedBound)(std::int64_t storedSize);
    // Most bytes encode writes for length bytes of content.
    std::int64_t (*packedBound)(std::int64_t length);
    // Decodes the stream into content, which has room for unpackedSize + 1
    // bytes, all zero: the spare byte lets a stream that would give more than
    // unpackedSize show itself. 1 when the stream gave the content, else 0.
    int (*decode)(const unsigned char* stored, int storedSize, unsigned char* content,
                  int unpackedSize);
    // Appends the stream for length bytes of data to out; 1, or 0 with out
    // as it was.
    int (*encode)(const unsigned char* data, int length, std::vector<unsigned char>& out);
};

// The codec of a compression method (not a whole method code: see
// block_compression), or null when no codec has that code.
const BlockCodec* find_codec(int code);

// The codec of a name as the tools write it (exact, lower case), or null.
const BlockCodec* find_codec_by_name(const char* name);

// Every codec, in code order; count receives how many there are.
const BlockCodec* block_codecs(int* count);
