// The codec table: stored bytes, zlib (under two codes) and LZSS.
#include "storage/codec.h"

#include "storage/archive.h"
#include "storage/archive_writer.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr std::int64_t lzssMaxReference = 18;  // 4-bit length + 3

const unsigned char noBytes = 0;

std::int64_t storedUnpackedBound(std::int64_t storedSize) { return storedSize; }
std::int64_t storedPackedBound(std::int64_t length) { return length; }

int storedDecode(const unsigned char* stored, int storedSize, unsigned char* content,
                 int unpackedSize) {
    // A stored size below the content's leaves the rest zero; the checksum
    // test normally rejects such a block.
    const int n = unpackedSize < storedSize ? unpackedSize : storedSize;
    if (n > 0) std::memcpy(content, stored, static_cast<std::size_t>(n));
    return 1;
}

int storedEncode(const unsigned char* data, int length, std::vector<unsigned char>& out) {
    out.insert(out.end(), data, data + length);
    return 1;
}

// Deflate tops out at 1032:1 (a 258-byte match per two 1-bit codes).
std::int64_t zlibUnpackedBound(std::int64_t storedSize) { return storedSize * 1032 + 258; }

std::int64_t zlibPackedBound(std::int64_t length) {
    return static_cast<std::int64_t>(compressBound(static_cast<uLong>(length)));
}

int zlibDecode(const unsigned char* stored, int storedSize, unsigned char* content,
               int unpackedSize) {
    // The length uncompress reports is not compared: the checksum test
    // covers a short result.
    uLongf outLength = static_cast<uLongf>(unpackedSize);
    return uncompress(content, &outLength, stored ? stored : &noBytes,
                      static_cast<uLong>(storedSize)) == Z_OK;
}

int zlibEncode(const unsigned char* data, int length, std::vector<unsigned char>& out) {
    uLongf size = compressBound(static_cast<uLong>(length));
    const std::size_t at = out.size();
    out.resize(at + size);
    if (compress2(out.data() + at, &size, data, static_cast<uLong>(length), Z_BEST_COMPRESSION) !=
        Z_OK) {
        out.resize(at);
        return 0;
    }
    out.resize(at + size);
    return 1;
}

// The densest stream: 8 references of 18 bytes per 17 input bytes; a last,
// shorter group has its flag byte, then references, then at most one literal
// in an odd byte left over.
std::int64_t lzssUnpackedBound(std::int64_t storedSize) {
    const std::int64_t groups = storedSize / 17, rest = storedSize % 17;
    return groups * 8 * lzssMaxReference +
           (rest > 0 ? (rest - 1) / 2 * lzssMaxReference + (rest - 1) % 2 : 0);
}

// At worst every byte is a literal, with a flag byte per eight of them.
std::int64_t lzssPackedBound(std::int64_t length) { return length + (length + 7) / 8; }

int lzssDecode(const unsigned char* stored, int storedSize, unsigned char* content,
               int unpackedSize) {
    // Decoding into the spare byte too: a stream that gives more than
    // unpackedSize must fail rather than pass cut short.
    return lzss_decode(stored, storedSize, content, unpackedSize + 1) == unpackedSize;
}

int lzssEncode(const unsigned char* data, int length, std::vector<unsigned char>& out) {
    return lzss_encode(data, length, out);
}

const BlockCodec codecs[] = {
    {ARCHIVE_STORED, "stored", storedUnpackedBound, storedPackedBound, storedDecode, storedEncode},
    {ARCHIVE_ZLIB, "zlib1", zlibUnpackedBound, zlibPackedBound, zlibDecode, zlibEncode},
    {ARCHIVE_ZLIB_2, "zlib", zlibUnpackedBound, zlibPackedBound, zlibDecode, zlibEncode},
    {ARCHIVE_LZSS, "lzss", lzssUnpackedBound, lzssPackedBound, lzssDecode, lzssEncode},
};
constexpr int codecCount = sizeof(codecs) / sizeof(codecs[0]);

}  // namespace

const BlockCodec* find_codec(int code) {
    for (const BlockCodec& c : codecs)
        if (c.code == code) return &c;
    return nullptr;
}

const BlockCodec* find_codec_by_name(const char* name) {
    if (!name) return nullptr;
    for (const BlockCodec& c : codecs)
        if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

const BlockCodec* block_codecs(int* count) {
    if (count) *count = codecCount;
    return codecs;
}
