// Block unpacking: checksum, the LZSS decoder, the processing hooks and the
// pipeline that ties them to the codec table.
#include "storage/archive.h"
#include "storage/codec.h"
#include "storage/storage_error.h"
#include "storage/trace.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

int verify_checksums = 1;

namespace {

const char* const errorTag = "FLIB ERROR";

constexpr int ringSize = 4096;
constexpr int ringStart = 4078;   // write position of the first output byte
constexpr int maxReference = 18;  // 4-bit length + 3

// Ring content before any output: spaces below ringStart; the 18 bytes above
// it are only seen by streams that read before writing, and read as 0 here.
inline unsigned char initialRingByte(unsigned position) {
    return position < static_cast<unsigned>(ringStart) ? 0x20 : 0x00;
}

}  // namespace

std::uint32_t block_checksum(const void* data, int length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::uint32_t sum = 0;
    if (!p) return 0;
    if (length == -1) {
        for (; *p; ++p) {
            sum += *p;
            sum = (sum << 3) | (sum >> 29);
        }
        return sum;
    }
    for (int i = 0; i < length; ++i) {
        sum += p[i];
        sum = (sum << 3) | (sum >> 29);
    }
    return sum;
}

namespace {

// A two-byte reference read at in, for an output of out bytes so far: its
// ring position, its length (3..18) and how far back in the output that
// position lies (1..4096).
struct Reference {
    unsigned position;
    int length;
    int distance;
};

inline Reference readReference(const unsigned char* in, int out) {
    const unsigned b1 = in[0], b2 = in[1];
    Reference r;
    r.position = b1 | ((b2 & 0xF0u) << 4);
    r.length = static_cast<int>(b2 & 0x0Fu) + 3;
    r.distance =
        static_cast<int>((static_cast<unsigned>(ringStart + out) - r.position) & (ringSize - 1));
    if (r.distance == 0) r.distance = ringSize;
    return r;
}

}  // namespace

int lzss_decode(const unsigned char* source, int sourceLength, unsigned char* destination,
                int destinationSize) {
    if (!source || !destination || sourceLength <= 0 || destinationSize <= 0) return 0;
    const unsigned char* in = source;
    const unsigned char* const end = source + sourceLength;
    unsigned char* const dst = destination;
    int out = 0;

    // The ring is never kept: its byte at position p is the output byte written
    // d steps back, d = (r - p) mod 4096 (4096 for d = 0), or the initial ring
    // content when the output is not that long yet.
    while (in < end) {
        unsigned flags = *in++;
        if (out >= ringSize && end - in >= 16 && destinationSize - out >= 8 * maxReference) {
            // Fast path: eight items that can neither run out of input nor
            // overrun the output, and whose references all lie in the output.
            for (int item = 0; item < 8; ++item, flags >>= 1) {
                if (flags & 1) {
                    dst[out++] = *in++;
                    continue;
                }
                const Reference ref = readReference(in, out);
                const int length = ref.length, distance = ref.distance;
                in += 2;
                unsigned char* o = dst + out;
                const unsigned char* s = o - distance;
                if (distance >= maxReference) {
                    std::memcpy(
                        o, s,
                        maxReference);  // room is guaranteed; extra bytes are overwritten later
                } else {
                    for (int k = 0; k < length; ++k)
                        o[k] = s[k];  // overlapping: repeats what it writes
                }
                out += length;
            }
            continue;
        }
        for (int item = 0; item < 8; ++item, flags >>= 1) {
            if (flags & 1) {
                if (in >= end || out >= destinationSize) return out;
                dst[out++] = *in++;
                continue;
            }
            if (end - in < 2) return out;  // a cut-off reference is dropped
            const Reference ref = readReference(in, out);
            const int length = ref.length, distance = ref.distance;
            const unsigned position = ref.position;
            in += 2;
            for (int k = 0; k < length; ++k) {
                if (out >= destinationSize) return out;
                const int from = out - distance;
                dst[out] =
                    from >= 0
                        ? dst[from]
                        : initialRingByte((position + static_cast<unsigned>(k)) & (ringSize - 1));
                ++out;
            }
        }
    }
    return out;
}

int transform_block(unsigned char* data, int length, int selector) {
    (void)data;
    (void)length;
    (void)selector;
    return 0;
}

unsigned char* decompress_block(const unsigned char* stored, int storedSize, int unpackedSize,
                                int method) {
    if (storedSize < 0 || unpackedSize < 0 || (!stored && storedSize > 0)) return nullptr;
    const BlockCodec* codec = find_codec(method);
    if (!codec || unpackedSize > codec->unpackedBound(storedSize)) return nullptr;
    // Zeroed, so a short zlib result leaves defined bytes for the checksum;
    // the spare byte is the codec's (see BlockCodec::decode).
    unsigned char* content =
        static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(unpackedSize) + 1, 1));
    if (!content) return nullptr;
    if (!codec->decode(stored, storedSize, content, unpackedSize)) {
        std::free(content);
        return nullptr;
    }
    return content;
}

unsigned char* unpack_block(unsigned char* stored, int storedSize, int unpackedSize, int methodCode,
                            std::uint32_t checksum) {
    const int method = block_compression(methodCode);
    const int preSelector = (methodCode / archivePreSelectorUnit) % archivePreSelectorUnit;
    const int postSelector = methodCode / archivePostSelectorUnit;
    unsigned char* content = nullptr;
    const char* failure = nullptr;
    StorageError reason = STORAGE_OK;

    if (transform_block(stored, storedSize, preSelector) != 0) {
        failure = "Preprocessing failed";
        reason = STORAGE_PREPROCESSING;
    } else if (!(content = decompress_block(stored, storedSize, unpackedSize, method))) {
        failure = "Decompression failed";
        reason = STORAGE_DECOMPRESSION;
    } else if (transform_block(content, unpackedSize, postSelector) != 0) {
        failure = "Postprocessing failed";
        reason = STORAGE_POSTPROCESSING;
    } else if (verify_checksums == 1 && block_checksum(content, unpackedSize) != checksum) {
        failure = "Checksum failed";
        reason = STORAGE_CHECKSUM;
    }
    std::free(stored);
    if (failure) {
        std::free(content);
        storage_set_error(reason);
        trace(failure, errorTag);
        return nullptr;
    }
    return content;
}
