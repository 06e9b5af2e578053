// Archive building for the tools: the LZSS encoder, block packing through the
// codec table and the archive layout.
#include "storage/archive_writer.h"

#include "storage/archive.h"
#include "storage/atomic_file.h"
#include "storage/codec.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Turns a list of named byte blocks into one archive image in memory and hands that image to the
// atomic file functions. build_archive appends each packed member to the image while collecting
// its entry and name on the side, then packs the finished directory behind the members and patches
// the descriptor near the front. Packing goes through pack_block, which picks the codec from the
// method code. Failures travel up as 0 or an empty vector, and write_archive and append_archive
// turn the empty vector into EINVAL.
constexpr int ringSize = 4096;
// 4096 - 18. References carry absolute ring positions, so the encoder and lzss_decode must agree
// on this start.
constexpr int ringStart = 4078;
constexpr int minReference = 3;
// A length is stored in four bits as length - 3, so 3..18 is the whole range that fits.
constexpr int maxReference = 18;
constexpr int hashBits = 15;

// Low byte first whatever the host's byte order.
void putWord(std::vector<unsigned char>& out, std::uint32_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v >> 16));
    out.push_back(static_cast<unsigned char>(v >> 24));
}

// Overwrites four bytes that must already exist; used to fill in the descriptor.
void setWord(std::vector<unsigned char>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<unsigned char>(v);
    out[at + 1] = static_cast<unsigned char>(v >> 8);
    out[at + 2] = static_cast<unsigned char>(v >> 16);
    out[at + 3] = static_cast<unsigned char>(v >> 24);
}

// Reads three bytes, so callers make sure that many remain. The shift keeps the top 15 bits of the
// product, an index into the 32768 chain heads.
inline unsigned hash3(const unsigned char* p) {
    const unsigned v = static_cast<unsigned>(p[0]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[2];
    return (v * 2654435761u) >> (32 - hashBits);
}

}  // namespace

// Empty input succeeds and appends nothing, not even a flag byte. For "abcabc" the output is 07 61
// 62 63 EE F0: three literals, then a reference to ring position 4078 (0xFEE) of length 3.
int lzss_encode(const unsigned char* src, int srcLen, std::vector<unsigned char>& out) {
    if (srcLen < 0 || (!src && srcLen > 0)) return 0;
    // Matches are searched in a virtual text of the ring's initial spaces
    // followed by the data: the byte at virtual index v sits at ring position
    // v mod 4096, and a match may start 1..4096 bytes back (4096 reads the byte
    // the decoder is about to overwrite, which still holds the old one).
    std::vector<unsigned char> text(static_cast<std::size_t>(ringStart) + srcLen, 0x20);
    if (srcLen > 0) std::memcpy(text.data() + ringStart, src, static_cast<std::size_t>(srcLen));
    const int total = static_cast<int>(text.size());
    std::vector<int> head(1u << hashBits, -1);
    // One link per ring position: inserting position v reuses the slot of v - 4096.
    std::vector<int> prev(ringSize, -1);
    int inserted = 0;
    // Enters positions below limit into the hash chains, including those a reference skipped over.
    // Stopping short of cur keeps cur from matching itself and leaves the link of cur - 4096
    // intact.
    auto insertUpTo = [&](int limit) {
        for (; inserted < limit && inserted + 2 < total; ++inserted) {
            const unsigned h = hash3(&text[inserted]);
            prev[inserted & (ringSize - 1)] = head[h];
            head[h] = inserted;
        }
    };

    // An index rather than a pointer, since out may reallocate while the group's items are
    // appended.
    std::size_t flagAt = 0;
    int items = 8;
    for (int cur = ringStart; cur < total;) {
        if (items == 8) {
            flagAt = out.size();
            out.push_back(0);
            items = 0;
        }
        insertUpTo(cur);
        // Capping at the bytes left keeps every comparison inside text.
        const int longest = total - cur < maxReference ? total - cur : maxReference;
        int bestLength = 0, bestStart = 0;
        if (longest >= minReference) {
            const int oldest = cur - ringSize;
            // Chains run from newest to oldest. A match may run past cur into bytes it produces
            // itself, as in a run of one letter.
            for (int s = head[hash3(&text[cur])]; s >= 0 && s >= oldest;) {
                int length = 0;
                while (length < longest && text[s + length] == text[cur + length]) ++length;
                // Strictly greater, so among equal lengths the nearest start wins.
                if (length > bestLength) {
                    bestLength = length;
                    bestStart = s;
                    if (length == longest) break;
                }
                const int next = prev[s & (ringSize - 1)];
                if (next >= s) break;
                s = next;
            }
        }
        if (bestLength >= minReference) {
            const unsigned position = static_cast<unsigned>(bestStart) & (ringSize - 1);
            out.push_back(static_cast<unsigned char>(position & 0xFF));
            // High four bits: position bits 8..11; low four bits: length - 3.
            out.push_back(
                static_cast<unsigned char>(((position >> 4) & 0xF0) | (bestLength - minReference)));
            cur += bestLength;
        } else {
            // A set bit marks a literal, a clear one a reference; the first item takes the lowest
            // bit.
            out[flagAt] |= static_cast<unsigned char>(1u << items);
            out.push_back(text[cur]);
            ++cur;
        }
        ++items;
    }
    return 1;
}

int pack_block(const unsigned char* data, int length, int methodCode,
               std::vector<unsigned char>& out) {
    if (length < 0 || (!data && length > 0)) return 0;
    const BlockCodec* codec = find_codec(block_compression(methodCode));
    if (!codec) return 0;
    // Gives the codec a non-null pointer for an empty block, whose vector may have null data.
    static const unsigned char empty = 0;
    return codec->encode(data ? data : &empty, length, out);
}

std::vector<unsigned char> build_archive(const std::vector<ArchiveMember>& members,
                                         int directoryMethod) {
    std::vector<unsigned char> archive;
    archive.insert(archive.end(), {'C', 'F', 'L', '2'});
    putWord(archive, 0);                  // the descriptor follows right away
    // Head and descriptor take 28 bytes, so the first member's offset is 28.
    archive.resize(archive.size() + 20);  // descriptor, filled in below

    std::vector<unsigned char> entries, names;
    for (const ArchiveMember& m : members) {
        // Names are stored zero-terminated, so an embedded zero would cut one short.
        if (m.name.find('\0') != std::string::npos || m.data.size() > INT32_MAX) return {};
        const std::size_t dataOffset = archive.size();
        if (!pack_block(m.data.data(), static_cast<int>(m.data.size()), m.methodCode, archive))
            return {};
        // Six words per entry; this one is the name's offset within the name area.
        putWord(entries, static_cast<std::uint32_t>(names.size()));
        putWord(entries, static_cast<std::uint32_t>(dataOffset));
        putWord(entries, static_cast<std::uint32_t>(archive.size() - dataOffset));
        putWord(entries, static_cast<std::uint32_t>(m.data.size()));
        putWord(entries, static_cast<std::uint32_t>(m.methodCode));
        putWord(entries, block_checksum(m.data.data(), static_cast<int>(m.data.size())));
        names.insert(names.end(), m.name.begin(), m.name.end());
        names.push_back(0);
    }

    std::vector<unsigned char> directory;
    putWord(directory, 12);  // entries offset, past one unused word
    putWord(directory, static_cast<std::uint32_t>(members.size()));
    putWord(directory, 0);
    directory.insert(directory.end(), entries.begin(), entries.end());
    directory.insert(directory.end(), names.begin(), names.end());
    // Checked separately because a well-packed directory can be small in the archive and still
    // exceed the limit unpacked.
    if (directory.size() > INT32_MAX) return {};

    const std::size_t directoryOffset = archive.size();
    if (!pack_block(directory.data(), static_cast<int>(directory.size()), directoryMethod, archive))
        return {};
    // The descriptor can only be written now that the directory's place and packed size are known.
    setWord(archive, 8, static_cast<std::uint32_t>(directoryOffset));
    setWord(archive, 12, static_cast<std::uint32_t>(archive.size() - directoryOffset));
    setWord(archive, 16, static_cast<std::uint32_t>(directory.size()));
    setWord(archive, 20, static_cast<std::uint32_t>(directoryMethod));
    setWord(archive, 24, block_checksum(directory.data(), static_cast<int>(directory.size())));

    // Every offset and packed size written above is at most the archive's size, so this one check
    // covers them all.
    if (archive.size() + 8 > INT32_MAX) return {};
    // The size counts the trailer itself: a 200-byte archive ending a 1200-byte file starts at
    // 1200 - 200 = 1000.
    putWord(archive, static_cast<std::uint32_t>(archive.size() + 8));
    archive.insert(archive.end(), {'2', 'C', 'F', 'L'});
    return archive;
}

int write_archive(const char* path, const std::vector<ArchiveMember>& members,
                  int directoryMethod) {
    if (!path) {
        errno = EINVAL;
        return 0;
    }
    const std::vector<unsigned char> archive = build_archive(members, directoryMethod);
    // A built archive always has its head and trailer, so empty can only mean failure.
    if (archive.empty()) {
        errno = EINVAL;
        return 0;
    }
    return atomic_write_file(path, archive.data(), archive.size());
}

// The existence check matters because atomic_append_file treats a missing target as empty and
// would create it.
int append_archive(const char* path, const std::vector<ArchiveMember>& members,
                   int directoryMethod) {
    // The file must already exist: appending is for adding an archive to
    // something, never for making a new file by accident.
    if (!file_exists(path)) {
        if (!path) errno = EINVAL;
        return 0;
    }
    const std::vector<unsigned char> archive = build_archive(members, directoryMethod);
    if (archive.empty()) {
        errno = EINVAL;
        return 0;
    }
    // The old content and the archive go out as one new file, so a failed
    // append leaves the file as it was.
    return atomic_append_file(path, archive.data(), archive.size());
}
