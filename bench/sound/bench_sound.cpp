// How fast the module player runs: offline rendering against real time, the
// cost of one device buffer against its duration, and the process CPU share
// while the device (SDL's dummy driver unless SDL_AUDIODRIVER says otherwise)
// plays. Prints one "key: value" line per figure.
//
//   bench_sound [module-file]   default: the show's module, else a test module

#include "platform/sound/device_mix.h"
#include "platform/sound/sound.h"
#include "test_module.h"

#ifdef BENCH_SOUND_HAS_CONTENT
#include "music.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

// The callbacks below share these bytes and this single read position, so only one file can be
// open at a time.
std::vector<unsigned char> module;
int position = 0;

// The name is ignored: whatever the player asks for, it gets the module from its first byte. The
// handle is nonzero because zero would mean a failed open.
std::uintptr_t memOpen(const char*) {
    position = 0;
    return 1;
}
void memClose(std::uintptr_t) {}
// Returns fewer bytes than asked near the end, then 0: with 1000 bytes and position 900, a read of
// 200 gives 100.
int memRead(void* buffer, int size, std::uintptr_t) {
    int n = std::min(size, static_cast<int>(module.size()) - position);
    if (n <= 0) return 0;
    std::memcpy(buffer, module.data() + position, static_cast<size_t>(n));
    position += n;
    return n;
}
// Mode 0 counts from the start, 1 from the current position, others from the end. The result is
// clamped to the module: with 1000 bytes, mode 2 and -100 gives 900, and +50 gives 1000.
int memSeek(std::uintptr_t, int pos, signed char mode) {
    int size = static_cast<int>(module.size());
    int p = mode == 0 ? pos : mode == 1 ? position + pos : size + pos;
    position = std::clamp(p, 0, size);
    return 0;
}
int memTell(std::uintptr_t) { return position; }

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// Counts the CPU time of all threads in the process, so the audio thread's work shows up although
// the main thread asks.
double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// True means only that the file could be opened; the module may still be empty.
bool readFile(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        module.insert(module.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* source = "test module";
    if (argc > 1) {
        if (!readFile(argv[1])) {
            std::fprintf(stderr, "bench_sound: cannot read %s\n", argv[1]);
            return 1;
        }
        source = argv[1];
    } else {
#ifdef BENCH_SOUND_HAS_CONTENT
        module = makeMusicModule();
        source = "show module";
#endif
        // Reached with an empty module both when no show module is built in and when it came back
        // empty, so the label is set again.
        if (module.empty()) {
            module = testmodule::build();
            source = "test module";
        }
    }
    // The last argument, 0, keeps a driver already chosen in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Has to come before the first FMUSIC_LoadSong, which reads the module through these
    // callbacks.
    FSOUND_File_SetCallbacks(memOpen, memClose, memRead, memSeek, memTell);
    const int rate = 44100;

    // Offline: the capture tool's path, one 40 ms frame of audio per call.
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    if (!song) {
        std::fprintf(stderr, "bench_sound: %s\n", fmodErrorText(FSOUND_GetError()));
        return 1;
    }
    double length = FMUSIC_GetLengthSeconds(song);
    std::printf("module: %s (%zu bytes, %.2f s)\n", source, module.size(), length);
    const int frameBlock = rate / 25;
    // Keeps the rendered length between 30 and 140 seconds: a 12 second module is rendered for 30,
    // a 200 second one for 140.
    const double renderSeconds = std::max(30.0, std::min(length, 140.0));
    const int blocks = static_cast<int>(renderSeconds * 25);
    // Two shorts, left and right, per sample: 44100 / 25 = 1764 samples need 3528.
    std::vector<short> out(2 * static_cast<size_t>(frameBlock));
    double best = 1e30;
    double bestLoad = 1e30;
    // The shortest of three runs is the one least disturbed by other load. Each run loads a fresh
    // song, so all of them render the same stretch from the beginning.
    for (int run = 0; run < 3; ++run) {
        double l0 = seconds();
        FMUSIC_MODULE* fresh = FMUSIC_LoadSong("music.s3m");
        bestLoad = std::min(bestLoad, seconds() - l0);
        double t0 = seconds();
        for (int i = 0; i < blocks; ++i) FMUSIC_RenderSong(fresh, out.data(), frameBlock);
        best = std::min(best, seconds() - t0);
        FMUSIC_FreeSong(fresh);
    }
    std::printf("load_ms: %.2f\n", bestLoad * 1e3);
    std::printf("offline_seconds_rendered: %.1f\n", blocks / 25.0);
    std::printf("offline_wall_s: %.3f\n", best);
    std::printf("offline_realtime_factor: %.1f\n", (blocks / 25.0) / best);

    // The device's fill function on its own: 1024-frame buffers, as opened.
    FSOUND_SetOutputOffline(1);
    FSOUND_Init(rate, 32, 0);
    FMUSIC_PlaySong(song);
    // 1024 frames of two 16-bit channels, 4 bytes each.
    std::vector<unsigned char> buffer(4 * 1024);
    const int buffers = static_cast<int>(renderSeconds * rate / 1024);
    double t0 = seconds();
    for (int i = 0; i < buffers; ++i)
        soundDeviceMix(buffer.data(), static_cast<int>(buffer.size()));
    double perBuffer = (seconds() - t0) / buffers;
    double bufferDuration = 1024.0 / rate;
    std::printf("device_buffer_us: %.1f\n", perBuffer * 1e6);
    std::printf("device_buffer_duration_us: %.1f\n", bufferDuration * 1e6);
    // A buffer lasts 1024 / 44100 s, about 23220 us, so mixing one in 232 us would take about 1
    // percent of a core.
    std::printf("device_core_share_percent: %.2f\n", 100.0 * perBuffer / bufferDuration);
    FSOUND_Close();
    FSOUND_SetOutputOffline(0);

    // Real playback: process CPU time over wall time while only the audio
    // thread works.
    if (!FSOUND_Init(rate, 32, 0)) {
        // A failed device costs only the playback figures; those already printed stand, and the
        // exit code stays 0.
        std::printf("playback: %s\n", fmodErrorText(FSOUND_GetError()));
    } else {
        FMUSIC_PlaySong(song);
        const double playSeconds = 4.0;
        double w0 = seconds();
        double c0 = cpuSeconds();
        // The song's clock need not start at 0, so only its advance during the sleep counts. Set
        // beside the wall time, it shows whether mixing kept pace.
        int t0ms = FMUSIC_GetTime(song);
        std::this_thread::sleep_for(std::chrono::duration<double>(playSeconds));
        double wall = seconds() - w0;
        double cpu = cpuSeconds() - c0;
        int played = FMUSIC_GetTime(song) - t0ms;
        std::printf("playback_wall_s: %.2f\n", wall);
        std::printf("playback_mixed_s: %.2f\n", played / 1000.0);
        std::printf("playback_core_share_percent: %.2f\n", 100.0 * cpu / wall);
        FSOUND_Close();
    }
    FMUSIC_FreeSong(song);
    return 0;
}
