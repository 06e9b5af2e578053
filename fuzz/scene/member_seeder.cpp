// Writes the seed corpus of one member fuzzer (chosen at build time) into the
// folder given as the only argument: the matching members of the show's own
// archive when it was found at configure time, and always those of a small
// show archive built here in code, plus a few cases of the fuzzer's own.
#include "support/show_fixture.h"
#include "support/test_jpeg.h"
#include "../../tests/sound/test_module.h"
#include "storage/archive.h"
#include "../seed_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

SeedFolder* seeds = nullptr;

bool save(const Bytes& b) { return seeds->save(b); }

[[maybe_unused]] bool endsWith(std::string name, const char* suffix) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

// Turns one member into the fuzzer's input form; false to skip it.
bool seedFromMember(const std::string& name, const Bytes& content, Bytes& seed) {
#if defined(SEED_SCENE)
    if (!endsWith(name, ".sol")) return false;
    seed = content;
#elif defined(SEED_PICTURE)
    if (!endsWith(name, ".jpg")) return false;
    seed = content;
    seed.push_back(static_cast<unsigned char>(seeds->count()));  // the mode byte
#elif defined(SEED_MUSIC)
    if (!endsWith(name, ".s3m")) return false;
    seed = {0};  // a whole module
    seed.insert(seed.end(), content.begin(), content.end());
#elif defined(SEED_CFL)
    (void)content;
    seed.assign(name.begin(), name.end());
#else
#error "choose the fuzzer to seed"
#endif
    return true;
}

bool seedFromArchive(const char* path) {
    reset_registry();
    if (!mount_archive(path, 0)) return false;
    bool ok = true;
    for (ResourceEntry* e = resource_list(); e; e = e->next) {
        unsigned char* data = read_resource(e->name);
        if (!data) continue;
        const Bytes content(data, data + resource_size(e->name));
        std::free(data);
        Bytes seed;
        if (seedFromMember(e->name, content, seed)) ok = save(seed) && ok;
    }
    reset_registry();
    return ok;
}

bool ownCases() {
    bool ok = true;
#if defined(SEED_PICTURE)
    for (int size : {128, 64, 256})
        for (unsigned char mode : {0, 2, 3}) {
            Bytes seed = testsupport::gradientJpeg(size, size + mode);
            seed.push_back(mode);
            ok = save(seed) && ok;
        }
#elif defined(SEED_MUSIC)
    auto whole = [](const Bytes& module) {
        Bytes seed = {0};
        seed.insert(seed.end(), module.begin(), module.end());
        return seed;
    };
    testmodule::Options o;
    ok = save(whole(testmodule::build(o))) && ok;
    o.truncateSample = true;
    ok = save(whole(testmodule::build(o))) && ok;
    o = {};
    o.speed = 1;
    o.tempo = 255;
    o.sampleLength = 2;
    ok = save(whole(testmodule::build(o))) && ok;
    // Edits of the fuzzer's own module: none, the order list, the sample's
    // length, the pattern's packed length.
    ok = save({1}) && ok;
    ok = save({1, 0x60, 0, 7, 0x20, 0, 200}) && ok;
    ok = save({1, 0x80, 0, 0xFF, 0x81, 0, 0xFF, 0x82, 0, 0x7F}) && ok;
    ok = save({1, 0x30, 1, 0x00, 0x31, 1, 0x40}) && ok;
#elif defined(SEED_CFL)
    for (const char* name : {"", "/etc/passwd", "..", ".", "a/../b", "..\\up", "sub/x.jpg", "...",
                             "..x", "x..", " ..", "music.s3m"})
        ok = save(Bytes(name, name + std::strlen(name))) && ok;
#endif
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    const std::string folder = argv[1];
    SeedFolder folderSeeds(folder);
    seeds = &folderSeeds;
    bool ok = ownCases();
#ifdef SEED_ARCHIVE
    if (access(SEED_ARCHIVE, R_OK) == 0) ok = seedFromArchive(SEED_ARCHIVE) && ok;
#endif
    const std::string fixture = folder + "/../" + std::to_string(getpid()) + "-show.dat";
    showfixture::Options options;
    options.frameCounts = {40, 12, 12, 12, 12, 12};
    ok = showfixture::writeShowArchive(fixture, options) && seedFromArchive(fixture.c_str()) && ok;
    std::remove(fixture.c_str());
    return ok ? 0 : 1;
}
