// A module file read through the five file callbacks (over an exact-size
// copy, so ASan sees reads past its end), then rendered for a few thousand
// frames the way the show's offline mode does. First input byte even: the
// rest is the whole module. Odd: the rest is a list of 3-byte edits (offset
// low, offset high, value) made to a valid module built here — the decoder is
// not instrumented, so coverage cannot steer whole-file mutations into its
// depths, but damage to a module that loads reaches them.
#include "../../tests/sound/test_module.h"
#include "platform/sound/sound.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Input {
    unsigned char* data;
    int size;
    int position;
    int open;
};
Input input;

std::uintptr_t openInput(const char* name) {
    if (std::strcmp(name, "music.s3m") != 0 || input.open) return 0;
    input.open = 1;
    input.position = 0;
    return reinterpret_cast<std::uintptr_t>(&input);
}

void closeInput(std::uintptr_t handle) {
    if (handle != reinterpret_cast<std::uintptr_t>(&input) || !input.open)
        std::abort();  // closed twice, or a handle we never gave
    input.open = 0;
}

int readInput(void* buffer, int size, std::uintptr_t) {
    if (!input.open || size < 0) std::abort();
    const int n = size < input.size - input.position ? size : input.size - input.position;
    if (n > 0) std::memcpy(buffer, input.data + input.position, std::size_t(n));
    input.position += n > 0 ? n : 0;
    return n > 0 ? n : 0;
}

int seekInput(std::uintptr_t, int pos, signed char mode) {
    const long long base = mode == 0 ? 0 : mode == 1 ? input.position : input.size;
    const long long target = base + pos;
    if (target < 0 || target > input.size) return -1;
    input.position = static_cast<int>(target);
    return 0;
}

int tellInput(std::uintptr_t) { return input.position; }

void dropMessage(const char*, void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FSOUND_SetOutputOffline(1);
    FSOUND_File_SetCallbacks(openInput, closeInput, readInput, seekInput, tellInput);
    FSOUND_SetLogCallback(dropMessage, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 24)) return 0;
    if (size < 1) return 0;
    std::vector<unsigned char> module;
    if (data[0] & 1) {
        static const std::vector<unsigned char> base = [] {
            testmodule::Options o;
            o.sampleLength = 256;
            return testmodule::build(o);
        }();
        module = base;
        for (std::size_t i = 1; i + 2 < size; i += 3)
            module[(data[i] | data[i + 1] << 8) % module.size()] = data[i + 2];
    } else {
        module.assign(data + 1, data + size);
    }
    input.size = static_cast<int>(module.size());
    input.data = static_cast<unsigned char*>(std::malloc(module.empty() ? 1 : module.size()));
    if (!module.empty()) std::memcpy(input.data, module.data(), module.size());
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    if (input.open) std::abort();  // the file must be closed whether the load worked or not
    if (song) {
        static short samples[2 * 1024];
        for (int block = 0; block < 4; ++block)
            if (FMUSIC_RenderSong(song, samples, 1024) != 1024) std::abort();
        FMUSIC_SetMasterVolume(song, 300);
        FMUSIC_RenderSong(song, samples, 512);
        volatile int t = FMUSIC_GetTime(song);
        (void)t;
        FMUSIC_FreeSong(song);
    }
    std::free(input.data);
    return 0;
}
