#include "fixture.h"

#include <zlib.h>

#include <algorithm>

namespace {

// The decoder written the slow, literal way: a real 4096-byte ring.
Bytes ringDecode(const Bytes& in, int limit) {
    unsigned char ring[4096];
    std::memset(ring, 0x20, 4078);
    std::memset(ring + 4078, 0, 18);
    unsigned r = 4078, flags = 0;
    std::size_t i = 0;
    Bytes out;
    for (;;) {
        flags >>= 1;
        if (!(flags & 0x100)) {
            if (i >= in.size()) break;
            flags = in[i++] | 0xFF00u;
        }
        if (flags & 1) {
            if (i >= in.size() || static_cast<int>(out.size()) >= limit) break;
            out.push_back(in[i]);
            ring[r] = in[i++];
            r = (r + 1) & 4095;
        } else {
            if (i + 1 >= in.size()) break;
            unsigned pos = in[i] | ((in[i + 1] & 0xF0u) << 4);
            int len = (in[i + 1] & 0x0F) + 3;
            i += 2;
            for (int k = 0; k < len; ++k) {
                if (static_cast<int>(out.size()) >= limit) return out;
                unsigned char c = ring[(pos + k) & 4095];
                out.push_back(c);
                ring[r] = c;
                r = (r + 1) & 4095;
            }
        }
    }
    return out;
}

Bytes decode(const Bytes& in, int limit) {
    Bytes out(static_cast<std::size_t>(limit) + 1, 0xAB);
    const int n = lzss_decode(in.data(), static_cast<int>(in.size()), out.data(), limit);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, limit);
    EXPECT_EQ(out[limit], 0xAB) << "wrote past the destination";
    out.resize(n);
    return out;
}

Bytes zlibPack(const Bytes& data) {
    uLongf size = compressBound(data.size());
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), 9), Z_OK);
    out.resize(size);
    return out;
}

unsigned char* copyOut(const Bytes& b) {
    unsigned char* p = static_cast<unsigned char*>(std::malloc(b.size() ? b.size() : 1));
    if (!b.empty()) std::memcpy(p, b.data(), b.size());
    return p;
}

// unpack_block over a copy of the stored bytes; the result as bytes, or
// nullopt-like empty + flag.
bool unpack(const Bytes& stored, int unpacked, int code, std::uint32_t sum, Bytes* out = nullptr) {
    unsigned char* c =
        unpack_block(copyOut(stored), static_cast<int>(stored.size()), unpacked, code, sum);
    if (!c) return false;
    if (out) out->assign(c, c + unpacked);
    std::free(c);
    return true;
}

class BlockTest : public StorageTest {};

}  // namespace

TEST(Checksum, KnownValuesAndStringForm) {
    EXPECT_EQ(block_checksum("abc", 3), 0xDD98u);
    EXPECT_EQ(block_checksum("", 0), 0u);
    EXPECT_EQ(block_checksum("abc", -1), 0xDD98u);
    EXPECT_EQ(block_checksum("abc\0def", -1), 0xDD98u);
    // High bytes count as 0..255, and the sum wraps and rotates over 32 bits.
    const unsigned char high[] = {0xFF, 0x80};
    std::uint32_t s = 0xFF;
    s = (s << 3) | (s >> 29);
    s += 0x80;
    s = (s << 3) | (s >> 29);
    EXPECT_EQ(block_checksum(high, 2), s);
    Bytes big = noise(100000, 7);
    std::uint32_t ref = 0;
    for (unsigned char c : big) {
        ref += c;
        ref = (ref << 3) | (ref >> 29);
    }
    EXPECT_EQ(block_checksum(big.data(), static_cast<int>(big.size())), ref);
}

TEST(LzssDecode, StreamsFromTheFormat) {
    struct Case {
        Bytes stream;
        std::string expected;
    } cases[] = {
        {{0x00, 0x00, 0x00}, "   "},           // initial ring is spaces
        {{0x01, 0x41, 0xEE, 0xF2}, "AAAAAA"},  // reference repeats what it writes
        {{0x01, 0x41, 0xEE, 0x02}, "A     "},  // position 0x0EE: unsigned bytes
        {{0x01, 0x41, 0xEE}, "A"},             // cut-off reference is dropped
        // After eight items the next byte is a flag byte, whatever the last one was.
        {{0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'}, "abcdefghi"},
        {{0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFE, 0x00, 0x00, 'i', 'j'},
         "abcdefgh   ij"},
        {{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 0x01, 'y'},
         std::string(21, ' ') + "xy"},
        {{}, ""},
        {{0x00}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.stream, 100), bytesOf(c.expected));
}

TEST(LzssDecode, ReferenceWrapsPastTheRingEnd) {
    // 4094 literals fill ring positions 4078..4095 and then 0..4075; a
    // reference at 4090 of length 18 reads 4090..4095 and goes on at 0, so it
    // repeats output bytes 12..29.
    const Bytes data = noise(4094, 3);
    Bytes stream;
    std::size_t flagAt = 0;
    for (std::size_t i = 0; i <= data.size(); ++i) {
        if (i % 8 == 0) {
            flagAt = stream.size();
            stream.push_back(0);
        }
        if (i < data.size()) {
            stream[flagAt] |= static_cast<unsigned char>(1u << (i % 8));
            stream.push_back(data[i]);
        } else {
            stream.push_back(4090 & 0xFF);
            stream.push_back(static_cast<unsigned char>(((4090 >> 4) & 0xF0) | 15));
        }
    }
    const Bytes out = decode(stream, 10000);
    ASSERT_EQ(out.size(), 4094u + 18u);
    EXPECT_TRUE(std::equal(out.begin() + 4094, out.end(), data.begin() + 12));
}

TEST(LzssDecode, StopsAtTheDestinationSize) {
    Bytes stream = {0x01, 0x41, 0xEE, 0xF2};
    EXPECT_EQ(decode(stream, 4), bytesOf("AAAA"));
    EXPECT_EQ(decode(stream, 1), bytesOf("A"));
    unsigned char out[8];
    EXPECT_EQ(lzss_decode(stream.data(), 4, out, 0), 0);
    EXPECT_EQ(lzss_decode(nullptr, 4, out, 8), 0);
}

TEST(LzssDecode, MatchesTheRingModelOnRandomStreams) {
    // Random streams of every kind (short, long, reference-heavy) against the
    // literal ring decoder, with destinations that cut them anywhere.
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        Bytes stream = noise(1 + seed * 37 % 9000, seed);
        if (seed % 3 == 0)
            for (std::size_t i = 0; i < stream.size(); i += 17)
                stream[i] &= 0x0F;  // mostly references
        const int full = static_cast<int>(ringDecode(stream, 1 << 20).size());
        for (int limit : {full, full / 2 + 1, full + 5, 4096 + 100}) {
            if (limit <= 0) continue;
            ASSERT_EQ(decode(stream, limit), ringDecode(stream, limit))
                << "seed " << seed << " limit " << limit;
        }
    }
}

TEST(LzssEncode, RoundTripsThroughTheDecoder) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "vertex " + std::to_string(i % 97) + " normal " + std::to_string(i % 13) + "\n";
    Bytes mixed = noise(20000, 9);
    for (std::size_t i = 0; i < mixed.size(); ++i)
        if ((i / 300) % 2) mixed[i] = static_cast<unsigned char>(i / 300);
    const Bytes inputs[] = {
        {},
        bytesOf("A"),
        bytesOf("   "),
        Bytes(5000, 0x20),
        Bytes(100000, 0),
        bytesOf("abcabcabcabcabcabcabcabcabcabc"),
        bytesOf(text),
        noise(70000, 5),
        mixed,
    };
    for (const Bytes& in : inputs) {
        Bytes stream;
        ASSERT_EQ(lzss_encode(in.data(), static_cast<int>(in.size()), stream), 1);
        const int size = static_cast<int>(in.size());
        EXPECT_EQ(decode(stream, size), in) << "length " << size;
        // Exactly as long as the content: nothing more comes out of a larger buffer.
        EXPECT_EQ(ringDecode(stream, size + 1000).size(), in.size());
    }
}

TEST(LzssEncode, UsesTheInitialSpacesAndLongestMatches) {
    Bytes stream;
    ASSERT_EQ(lzss_encode(reinterpret_cast<const unsigned char*>("                  "), 18, stream),
              1);
    EXPECT_EQ(stream.size(), 3u);  // one flag byte and one 18-byte reference into the spaces
    EXPECT_EQ(stream[0] & 1, 0);
    EXPECT_EQ(stream[2] & 0x0F, 15);

    Bytes repeat(1800, 'x');
    stream.clear();
    lzss_encode(repeat.data(), static_cast<int>(repeat.size()), stream);
    // One literal, then 18-byte references: about 2 bytes per 18 plus flags.
    EXPECT_LT(stream.size(), 230u);
    EXPECT_EQ(decode(stream, 1800), repeat);
}

TEST_F(BlockTest, MethodsGiveTheContent) {
    const Bytes content =
        bytesOf("The quick brown fox jumps over the lazy dog, again and again and again.");
    const std::uint32_t sum = block_checksum(content.data(), static_cast<int>(content.size()));
    const int n = static_cast<int>(content.size());
    Bytes lz;
    lzss_encode(content.data(), n, lz);
    const Bytes z = zlibPack(content);
    struct Case {
        const Bytes* stored;
        int code;
    } cases[] = {{&content, 0}, {&z, 1},      {&z, 2},          {&lz, 3},
                 {&z, 10002},   {&lz, 30103}, {&content, 10100}};
    for (const Case& c : cases) {
        Bytes out;
        ASSERT_TRUE(unpack(*c.stored, n, c.code, sum, &out)) << c.code;
        EXPECT_EQ(out, content) << c.code;
    }
    EXPECT_TRUE(TraceLog::calls().empty());
}

TEST_F(BlockTest, FailuresGiveNullAndTheirMessage) {
    const Bytes content =
        bytesOf("some content that is long enough to compress a little bit bit bit");
    const int n = static_cast<int>(content.size());
    const std::uint32_t sum = block_checksum(content.data(), n);
    const Bytes z = zlibPack(content);
    Bytes lz;
    lzss_encode(content.data(), n, lz);
    Bytes badZ = z;
    badZ[z.size() / 2] ^= 0x55;
    struct Case {
        Bytes stored;
        int unpacked, code;
        std::uint32_t sum;
        const char* message;
    } cases[] = {
        {z, n, 4, sum, "Decompression failed"},
        {z, n, 99, sum, "Decompression failed"},
        {z, n, -2, sum, "Decompression failed"},
        {badZ, n, 2, sum, "Decompression failed"},
        {Bytes(z.begin(), z.end() - 6), n, 2, sum, "Decompression failed"},  // truncated stream
        {lz, n + 1, 3, sum, "Decompression failed"},  // stream gives fewer bytes
        {lz, n - 1, 3, sum, "Decompression failed"},  // stream gives more bytes
        {z, n, 2, sum ^ 1, "Checksum failed"},
        {content, n, 0, sum ^ 0x80000000u, "Checksum failed"},
        {content, n + 1, 0, sum, "Decompression failed"},  // stored bytes cannot make more
        {content, -1, 0, sum, "Decompression failed"},
    };
    for (const Case& c : cases) {
        TraceLog::calls().clear();
        EXPECT_FALSE(unpack(c.stored, c.unpacked, c.code, c.sum)) << c.code << " " << c.message;
        ASSERT_EQ(TraceLog::calls().size(), 1u);
        EXPECT_EQ(TraceLog::calls()[0].first, c.message)
            << "code " << c.code << " unpacked " << c.unpacked;
        EXPECT_EQ(TraceLog::calls()[0].second, "FLIB ERROR");
    }
    // Negative stored size: nothing is read and the buffer is still released.
    EXPECT_EQ(unpack_block(copyOut(z), -5, n, 2, sum), nullptr);
}

TEST_F(BlockTest, ChecksumSwitchOff) {
    const Bytes content = bytesOf("checked only while the switch is on");
    verify_checksums = 0;
    Bytes out;
    EXPECT_TRUE(unpack(content, static_cast<int>(content.size()), 0, 12345, &out));
    EXPECT_EQ(out, content);
}

TEST_F(BlockTest, StoredBlockLongerThanItsContent) {
    const Bytes stored = bytesOf("abcdefgh");
    Bytes out;
    EXPECT_TRUE(unpack(stored, 3, 0, block_checksum("abc", 3), &out));
    EXPECT_EQ(out, bytesOf("abc"));
}

TEST_F(BlockTest, ImpossibleSizesFailWithoutAllocating) {
    // Sizes beyond what the stored bytes could ever give. An attempt to
    // allocate them would take gigabytes; the call must fail at once.
    const Bytes z = zlibPack(Bytes(1000, 0));
    Bytes lz;
    Bytes zeros(1000, 0);
    lzss_encode(zeros.data(), 1000, lz);
    EXPECT_FALSE(unpack(z, 0x7FFFFFFF, 2, 0));
    EXPECT_FALSE(unpack(z, static_cast<int>(z.size()) * 1033 + 300, 2, 0));
    EXPECT_FALSE(unpack(lz, 0x7FFFFFF0, 3, 0));
    EXPECT_FALSE(unpack(bytesOf("x"), 0x40000000, 0, 0));
    // The bounds are not tighter than the methods themselves: the densest
    // LZSS stream (8 references of 18 bytes per 17 bytes) still unpacks.
    Bytes dense;
    for (int g = 0; g < 10; ++g) {
        dense.push_back(0x00);
        for (int i = 0; i < 8; ++i) {
            dense.push_back(0x00);
            dense.push_back(0x0F);
        }
    }
    Bytes out;
    EXPECT_TRUE(unpack(dense, 1440, 3, block_checksum(Bytes(1440, 0x20).data(), 1440), &out));
    EXPECT_EQ(out, Bytes(1440, 0x20));
    // And zlib's best case (a long run) stays inside its bound.
    const Bytes run(1 << 20, 'z');
    const Bytes zr = zlibPack(run);
    EXPECT_TRUE(unpack(zr, static_cast<int>(run.size()), 2, block_checksum(run.data(), 1 << 20)));
}

TEST_F(BlockTest, SizeBoundAdmitsEveryShortLzssStream) {
    // For every stream length, the densest stream of that length (references of
    // 18 bytes, a literal in an odd byte left over) and the encoder's own stream
    // of a short input must unpack: the size bound may refuse nothing real.
    for (int n = 1; n <= 60; ++n) {
        Bytes dense;
        std::size_t flagAt = 0;
        for (int item = 0; static_cast<int>(dense.size()) < n; ++item) {
            if (item % 8 == 0) {
                flagAt = dense.size();
                dense.push_back(0);
                if (static_cast<int>(dense.size()) == n) break;
            }
            if (n - static_cast<int>(dense.size()) >= 2) {
                dense.push_back(0x00);
                dense.push_back(0x0F);
            } else {
                dense[flagAt] |= static_cast<unsigned char>(1u << (item % 8));
                dense.push_back('x');
            }
        }
        const Bytes content = ringDecode(dense, 1 << 20);
        Bytes out;
        EXPECT_TRUE(unpack(dense, static_cast<int>(content.size()), 3,
                           block_checksum(content.data(), static_cast<int>(content.size())), &out))
            << "dense stream of " << n << " bytes";
        EXPECT_EQ(out, content);

        const Bytes input = noise(static_cast<std::size_t>(n), static_cast<std::uint32_t>(n));
        Bytes stream;
        ASSERT_EQ(lzss_encode(input.data(), n, stream), 1);
        EXPECT_TRUE(unpack(stream, n, 3, block_checksum(input.data(), n), &out))
            << "input of " << n << " bytes";
        EXPECT_EQ(out, input);
    }
}

TEST(TransformBlock, EverySelectorLeavesDataUnchanged) {
    unsigned char data[] = {1, 2, 3};
    for (int selector : {0, 1, 3, 99, -1}) {
        EXPECT_EQ(transform_block(data, 3, selector), 0);
        EXPECT_EQ(data[0], 1);
        EXPECT_EQ(data[2], 3);
    }
}
