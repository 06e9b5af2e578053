// Writes the seed corpus of one storage fuzzer (chosen at build time) into
// the folder given as the only argument.
#include "fuzz_input.h"
#include "storage/archive.h"
#include "../seed_folder.h"
#include "storage/archive_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Set by main to a SeedFolder on its own stack before the first save; save must not run earlier
// than that.
SeedFolder* seeds = nullptr;

bool save(const Bytes& b) { return seeds->save(b); }

// Appends v as four bytes, least significant first, whatever the host's byte order: 0x258 becomes
// 58 02 00 00. Only the block-unpacking seeds call it, hence the attribute.
[[maybe_unused]] void putWord(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Members of the show's own archive small enough to fuzz quickly, with the
// method codes they are stored under; none when the archive is missing.
struct ShowMember {
    std::string name;
    Bytes data;
    int methodCode;
};
[[maybe_unused]] std::vector<ShowMember> showMembers() {
    std::vector<ShowMember> out;
#ifdef SEED_ARCHIVE
    if (!mount_archive(SEED_ARCHIVE, 0)) return out;
    for (ResourceEntry* e = resource_list(); e; e = e->next) {
        // Exactly 65536 bytes still passes; only larger members are left out.
        if (e->unpackedSize > 64 * 1024) continue;
        unsigned char* data = read_resource(e->name);
        if (!data) continue;
        out.push_back({e->name, Bytes(data, data + e->unpackedSize), e->methodCode});
        std::free(data);
    }
    // Names and data have been copied into out by now, so the result does not depend on the
    // registry staying mounted.
    reset_registry();
#endif
    return out;
}

// The order of the six contents matters to main: its archive branch pairs content i with codes[i]
// and takes all[3], the text, for the logo member. A seventh content needs a seventh code there.
std::vector<Bytes> contents() {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "mesh " + std::to_string(i) + " faces " + std::to_string(i * 7 % 13) + "\n";
    Bytes mixed;
    unsigned x = 12345;
    // Each run of 64 bytes is 32 generated ones followed by 32 equal ones, so a packer meets both
    // poor and good matches. At i = 100, 100 % 64 is 36, so the byte is 100 / 64 = 1. The fixed
    // start value gives the same bytes on every run.
    for (int i = 0; i < 600; ++i) {
        x = x * 1103515245u + 12345u;
        mixed.push_back(static_cast<unsigned char>(i % 64 < 32 ? x >> 16 : i / 64));
    }
    return {{}, bytes("A"), bytes("    spaces first"), bytes(text), mixed, Bytes(300, 0)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    const std::string folder = argv[1];
    SeedFolder folderSeeds(folder);
    seeds = &folderSeeds;
    bool ok = true;
    const std::vector<Bytes> all = contents();
#if defined(SEED_UNPACK_BLOCK)
    for (const Bytes& c : all) {
        for (int m = 0; m < fuzzinput::methodCount; ++m) {
            Bytes stored;
            // If the chosen method reports failure, the content is packed with code 2 instead,
            // while the seed's first byte still carries m.
            if (!pack_block(c.data(), static_cast<int>(c.size()), fuzzinput::methodCodes[m],
                            stored))
                pack_block(c.data(), static_cast<int>(c.size()), 2, stored);
            // Ten bytes come before the packed data: the method's index (not its code), a zero,
            // then the unpacked size and the checksum of the unpacked content.
            Bytes seed = {static_cast<unsigned char>(m), 0};
            putWord(seed, static_cast<std::uint32_t>(c.size()));
            putWord(seed, block_checksum(c.data(), static_cast<int>(c.size())));
            seed.insert(seed.end(), stored.begin(), stored.end());
            // save stands on the left of && so that it still runs after an earlier failure; one
            // failed save makes the exit code 1.
            ok = save(seed) && ok;
        }
    }
#elif defined(SEED_LZSS_DECODE)
    for (const Bytes& c : all) {
        // The unpacked size takes two bytes, low one first: the 600 bytes of mixed give 0x58,
        // 0x02.
        Bytes seed = {static_cast<unsigned char>(c.size()),
                      static_cast<unsigned char>(c.size() >> 8)};
        lzss_encode(c.data(), static_cast<int>(c.size()), seed);
        ok = save(seed) && ok;
    }
    ok = save({0x06, 0x00, 0x01, 0x41, 0xEE, 0xF2}) && ok;
    ok = save({0x10, 0x00, 0x00, 0x00, 0x00}) && ok;
#elif defined(SEED_MOUNT_ARCHIVE)
    std::vector<ArchiveMember> members;
    const int codes[] = {2, 3, 0, 1, 10002, 3};
    for (std::size_t i = 0; i < all.size(); ++i)
        members.push_back(
            {"member" + std::to_string(i) + (i % 2 ? ".JPG" : ".sol"), all[i], codes[i]});
    ok = save(build_archive(members)) && ok;
    ok = save(build_archive(members, 0)) && ok;
    ok = save(build_archive(members, 3)) && ok;
    ok = save(build_archive({})) && ok;
    ok = save(build_archive({{"music.s3m", bytes("tune"), 3}, {"MUSIC.S3M", bytes("again"), 0}},
                            0)) &&
         ok;
    Bytes appended = bytes("a program comes first");
    const Bytes archive = build_archive({{"logo.jpg", all[3], 2}});
    appended.insert(appended.end(), archive.begin(), archive.end());
    ok = save(appended) && ok;
    // The show's own members, one small archive each, stored as the show stores them.
    for (const ShowMember& m : showMembers())
        ok = save(build_archive({{m.name, m.data, m.methodCode}})) && ok;
#else
#error "choose the fuzzer to seed"
#endif
    return ok ? 0 : 1;
}
