// The codec table: every codec packs what it unpacks, keeps its size bounds,
// and a damaged stream fails without leaving anything behind.
#include "fixture.h"

#include "storage/codec.h"

#include <set>
#include <string>

namespace {

// One content to pack, with a label that SCOPED_TRACE prints when a check on it fails.
struct Sample {
    const char* what;
    Bytes data;
};

// The sizes aim at the bounds: 70000 noise bytes give a codec nothing to shorten, which strains
// packedBound, while 300000 zeros shrink the most, which strains unpackedBound. Empty and one-byte
// contents cover the smallest lengths.
std::vector<Sample> samples() {
    Bytes text = bytesOf(
        "The quick brown fox jumps over the lazy dog, again and again and again and again.");
    Bytes mixed = noise(3000, 7);
    // This makes 8000 bytes, so one stream has to carry 3000 bytes with no pattern and then switch
    // to a run of 5000.
    mixed.insert(mixed.end(), 5000, 'r');
    return {{"empty", {}},
            {"one byte", {0x80}},
            {"text", text},
            {"incompressible", noise(70000, 3)},
            {"long run", Bytes(300000, 0)},
            {"noise then a run", mixed}};
}

// The result points into the table itself instead of copying its rows, so the tests can compare
// these pointers with what find_codec returns.
std::vector<const BlockCodec*> allCodecs() {
    int count = 0;
    const BlockCodec* table = block_codecs(&count);
    std::vector<const BlockCodec*> out;
    for (int i = 0; i < count; ++i) out.push_back(&table[i]);
    return out;
}

// unpack_block over a copy of stored; the content, or false.
bool unpack(const Bytes& stored, int unpacked, int code, std::uint32_t sum, Bytes* out) {
    // The extra byte keeps the request above zero when stored is empty. After the call this helper
    // frees only the block it gets back, never copy, so the buffer has to come from malloc.
    unsigned char* copy = static_cast<unsigned char*>(std::malloc(stored.size() + 1));
    // data() of an empty vector may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (!stored.empty()) std::memcpy(copy, stored.data(), stored.size());
    unsigned char* c = unpack_block(copy, static_cast<int>(stored.size()), unpacked, code, sum);
    if (!c) return false;
    out->assign(c, c + unpacked);
    std::free(c);
    return true;
}

class CodecTest : public StorageTest {};

}  // namespace

TEST(CodecTable, CodesAndNamesFindTheirCodec) {
    std::set<int> codes;
    std::set<std::string> names;
    for (const BlockCodec* c : allCodecs()) {
        SCOPED_TRACE(c->name);
        // insert reports false in second when the value is already in the set, which is how a
        // duplicate shows up.
        EXPECT_TRUE(codes.insert(c->code).second) << "code given twice";
        EXPECT_TRUE(names.insert(c->name).second) << "name given twice";
        // This compares addresses: the lookup has to return this very row, not another one with
        // equal fields.
        EXPECT_EQ(find_codec(c->code), c);
        EXPECT_EQ(find_codec_by_name(c->name), c);
        ASSERT_TRUE(c->unpackedBound && c->packedBound && c->decode && c->encode);
    }
    // Exactly the archive's compression methods 0..3 unpack; nothing else does.
    for (int code = -100; code < 200; ++code)
        EXPECT_EQ(find_codec(code) != nullptr, code >= ARCHIVE_STORED && code <= ARCHIVE_LZSS)
            << code;
    // A name has to match exactly: a different case, a trailing space, or the code written as text
    // finds nothing.
    for (const char* unknown : {"", "ZLIB", "zlib ", "deflate", "2"})
        EXPECT_EQ(find_codec_by_name(unknown), nullptr) << unknown;
    EXPECT_EQ(find_codec_by_name(nullptr), nullptr);
    // The default is the show's own method: zlib, under code 2.
    ASSERT_NE(find_codec(default_block_method), nullptr);
    EXPECT_STREQ(find_codec(default_block_method)->name, "zlib");
    // The two zlib codes read each other's streams.
    EXPECT_EQ(find_codec(ARCHIVE_ZLIB)->decode, find_codec(ARCHIVE_ZLIB_2)->decode);
    // The compression part of a code, truncating as the reader does.
    EXPECT_EQ(block_compression(30103), ARCHIVE_LZSS);
    EXPECT_EQ(block_compression(10002), ARCHIVE_ZLIB_2);
    // A truncating remainder keeps the sign, so -2 stays negative and cannot turn into one of the
    // codes 0 to 3.
    EXPECT_EQ(find_codec(block_compression(-2)), nullptr);
}

TEST_F(CodecTest, EveryCodecRoundTripsWithinItsBounds) {
    for (const BlockCodec* c : allCodecs()) {
        for (const Sample& s : samples()) {
            SCOPED_TRACE(std::string(c->name) + ", " + s.what);
            const int n = static_cast<int>(s.data.size());
            Bytes stream = {0xEE};  // encode appends: what was there stays
            ASSERT_EQ(c->encode(s.data.data(), n, stream), 1);
            ASSERT_EQ(stream[0], 0xEE);
            // With the marker byte gone, the rest is the bare stream, so its length can be held
            // against the bounds.
            stream.erase(stream.begin());
            EXPECT_LE(static_cast<std::int64_t>(stream.size()), c->packedBound(n));
            // The decode bound admits every real stream.
            EXPECT_GE(c->unpackedBound(static_cast<std::int64_t>(stream.size())), n);

            // The codec alone, into a zeroed buffer with its spare byte.
            Bytes content(static_cast<std::size_t>(n) + 1, 0);
            // decode is told the exact content length n, while the buffer has n + 1 bytes.
            EXPECT_EQ(c->decode(stream.data(), static_cast<int>(stream.size()), content.data(), n),
                      1);
            // The spare byte is not content, and the comparison below would fail on length if it
            // stayed.
            content.pop_back();
            EXPECT_EQ(content, s.data);

            // And through the whole pipeline, plain and with processing selectors.
            const std::uint32_t sum = block_checksum(s.data.data(), n);
            for (int code : {c->code, c->code + archivePreSelectorUnit + archivePostSelectorUnit}) {
                Bytes out;
                Bytes packed;
                ASSERT_EQ(pack_block(s.data.data(), n, code, packed), 1) << code;
                // The selectors must not alter the packed bytes, and packing the same content
                // twice has to give the same stream.
                EXPECT_EQ(packed, stream) << code;
                ASSERT_TRUE(unpack(packed, n, code, sum, &out)) << code;
                EXPECT_EQ(out, s.data) << code;
            }
        }
    }
    // None of the successful round trips above may send a trace.
    EXPECT_TRUE(TraceLog::calls().empty());
}

TEST_F(CodecTest, DamagedStreamsFailCleanly) {
    // The 62 characters of text repeat themselves and the 2000 noise bytes after them do not, 2062
    // in all. The noise keeps the streams long enough to cut 7 bytes off or to change one in the
    // middle.
    const Bytes content = [] {
        Bytes b = bytesOf("a text that every codec can pack; a text that repeats itself. ");
        const Bytes n = noise(2000, 11);
        b.insert(b.end(), n.begin(), n.end());
        return b;
    }();
    const int n = static_cast<int>(content.size());
    // This is the sum of the intact content. A stored block with one changed byte still has the
    // right length, so only this sum can expose it.
    const std::uint32_t sum = block_checksum(content.data(), n);
    for (const BlockCodec* c : allCodecs()) {
        SCOPED_TRACE(c->name);
        Bytes stream;
        ASSERT_EQ(c->encode(content.data(), n, stream), 1);
        // The bytes handed to unpack_block and the content length claimed for them; either one can
        // be the false part.
        struct Damage {
            const char* what;
            Bytes stored;
            int unpacked;
        };
        Bytes flipped = stream;
        // XOR with a nonzero value is certain to change the byte, whatever it was.
        flipped[flipped.size() / 2] ^= 0x41;
        const Damage cases[] = {
            {"cut short", Bytes(stream.begin(), stream.end() - 7), n},
            {"cut to one byte", Bytes(stream.begin(), stream.begin() + 1), n},
            {"a byte changed", flipped, n},
            {"claims one byte more", stream, n + 1},
            {"claims far more than any stream gives", stream, 0x7FFFFFF0},
        };
        for (const Damage& d : cases) {
            SCOPED_TRACE(d.what);
            // The size check below expects exactly one trace, so those of the previous case have
            // to go first.
            TraceLog::calls().clear();
            Bytes out;
            EXPECT_FALSE(unpack(d.stored, d.unpacked, c->code, sum, &out));
            ASSERT_EQ(TraceLog::calls().size(), 1u);
            EXPECT_EQ(TraceLog::calls()[0].second, "FLIB ERROR");
        }
        // A stream cut short fails in the codec itself, checksum or not: the
        // content it claims cannot all come out.
        verify_checksums = 0;
        const Bytes cut(stream.begin(), stream.end() - 7);
        // A direct call instead of the unpack helper lets the test check for the null result
        // itself.
        unsigned char* copy = static_cast<unsigned char*>(std::malloc(cut.size()));
        std::memcpy(copy, cut.data(), cut.size());
        TraceLog::calls().clear();
        EXPECT_EQ(unpack_block(copy, static_cast<int>(cut.size()), n, c->code, sum), nullptr);
        ASSERT_EQ(TraceLog::calls().size(), 1u);
        EXPECT_EQ(TraceLog::calls()[0].first, "Decompression failed");
        // The switch is global, so it goes back on before the next codec runs its damage cases,
        // which count on the checksum. If an ASSERT leaves the test early, the SetUp of the next
        // StorageTest puts it back.
        verify_checksums = 1;
    }
}

TEST(CodecTable, PackingAnUnknownMethodAppendsNothing) {
    const Bytes data = bytesOf("content");
    // 10004 shows that a selector in front does not help: its compression part is 4, which no
    // codec has.
    for (int code : {4, 99, -1, 10004, 0x7FFFFFFF}) {
        // Starting with three bytes shows both that nothing is appended and that nothing already
        // there is cleared.
        Bytes out = {1, 2, 3};
        EXPECT_EQ(pack_block(data.data(), static_cast<int>(data.size()), code, out), 0) << code;
        EXPECT_EQ(out, (Bytes{1, 2, 3})) << code;
    }
}
