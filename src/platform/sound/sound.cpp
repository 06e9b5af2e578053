/*
 * Turns a module file into 16-bit stereo through libopenmpt and hands it either to the audio
 * output or to a caller that asks for samples. Loading pulls the file into memory through the five
 * file callbacks, builds a decoder on it and fixes its settings; starting a song then publishes
 * its pointer in one shared state record. The output's callback picks that pointer up and runs the
 * same mixing routine that offline rendering uses. A decoder serves one thread at a time, so the
 * controlling thread takes a song away from the callback before it seeks, pauses, stops or frees
 * it. Output and host options must be chosen before initialisation, and playing needs
 * initialisation first, while loading and rendering do not.
 */
#include "platform/sound/sound.h"

#include "platform/debug_switches.h"
#include "platform/sound/device_mix.h"
#include "platform/sound/output.h"

#include <libopenmpt/libopenmpt.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

struct FMUSIC_MODULE {
    // Owned by the song. The decoder has no lock of its own here: whoever moves it must either be
    // the audio thread or have called detach first.
    openmpt_module* mod = nullptr;
    // Atomic because the demo's thread sets it while the audio thread may be mixing; mixSong
    // rereads it for each chunk.
    std::atomic<int> volume{255};
    // Output frames produced since the start, also the sign that a song was used: FMUSIC_PlaySong
    // rewinds only when it is not 0.
    std::atomic<long long> framesMixed{0};
    // Worked out once at load, so that asking for it never touches a decoder the audio thread may
    // be running.
    double lengthSeconds = 0.0;
    char* warnings = nullptr;  // malloc'd, never null once loaded
    // The log hook in force when the song was loaded; the audio thread may
    // call it, so it never changes afterwards.
    FSOUND_LOGCALLBACK log = nullptr;
    void* logUser = nullptr;
    int paused = 0;  // held by FMUSIC_SetPaused: taken away from the device
};

namespace {

// Fixed decoder settings, the same for the device and for offline rendering,
// so both give identical samples: 8-tap windowed sinc, full stereo separation,
// the library's recommended volume ramping, no dither (floats are converted
// here, deterministically).
constexpr int kInterpolationTaps = 8;
constexpr int kStereoSeparation = 100;
constexpr int kVolumeRamping = -1;
constexpr int kDefaultRate = 44100;
// Frames decoded per pass of mixSong; it sets the size of the stack buffer there and how soon a
// volume change is heard.
constexpr int kChunkFrames = 512;
// At 44100 Hz, 1024 frames are about 23 ms of sound.
constexpr int kDeviceBufferFrames = 1024;

// The default file layer carries a FILE pointer in the integer handle, so a failed fopen becomes
// 0, which the loader reads as file not found.
std::uintptr_t diskOpen(const char* name) {
    return reinterpret_cast<std::uintptr_t>(std::fopen(name, "rb"));
}
void diskClose(std::uintptr_t handle) {
    if (handle) std::fclose(reinterpret_cast<std::FILE*>(handle));
}
// A short count or 0 tells readWholeFile that the file ended or failed; it does not tell the two
// apart.
int diskRead(void* buffer, int size, std::uintptr_t handle) {
    if (!handle || size <= 0) return 0;
    return static_cast<int>(
        std::fread(buffer, 1, static_cast<size_t>(size), reinterpret_cast<std::FILE*>(handle)));
}
// Translates the callback modes 0, 1 and 2 to the C library's constants; another mode gives -1
// without touching the file.
int diskSeek(std::uintptr_t handle, int pos, signed char mode) {
    if (!handle) return -1;
    int whence = mode == 0 ? SEEK_SET : mode == 1 ? SEEK_CUR : mode == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    return std::fseek(reinterpret_cast<std::FILE*>(handle), pos, whence);
}
int diskTell(std::uintptr_t handle) {
    if (!handle) return -1;
    return static_cast<int>(std::ftell(reinterpret_cast<std::FILE*>(handle)));
}

// The one record behind the whole library. The atomic members are those the audio callback shares
// with the demo's thread; the plain ones belong to the demo's thread alone.
struct SoundState {
    bool started = false;
    bool offline = false;
    bool device = false;  // an audio output is open
    std::atomic<int> rate{kDefaultRate};
    // Song the device plays, and the one the audio thread is mixing right now
    // (a hazard pointer: the demo's thread waits for it to clear before it
    // touches or frees that song; the audio thread never waits).
    std::atomic<FMUSIC_MODULE*> active{nullptr};
    std::atomic<FMUSIC_MODULE*> inUse{nullptr};
    // Result of the latest call that reports one. Mixing on the audio thread leaves it alone, so
    // it needs no atomic.
    int error = 0;
    FSOUND_OPENCALLBACK open = diskOpen;
    FSOUND_CLOSECALLBACK close = diskClose;
    FSOUND_READCALLBACK read = diskRead;
    FSOUND_SEEKCALLBACK seek = diskSeek;
    FSOUND_TELLCALLBACK tell = diskTell;
    FSOUND_LOGCALLBACK log = nullptr;
    void* logUser = nullptr;
    // Decoder settings of songs loaded from now on, and the output gain over
    // every song (read by the audio thread).
    int interpolationTaps = kInterpolationTaps;
    int stereoSeparation = kStereoSeparation;
    std::atomic<int> outputGain{100};
};

SoundState state;

template <typename T>
T fail(int code, T result) {
    state.error = code;
    return result;
}

// The decoder passes back the song given at creation, so the hook is found without reading the
// global state, even when the message comes from the audio thread.
void openmptLog(const char* message, void* user) {
    auto* song = static_cast<FMUSIC_MODULE*>(user);
    if (song && song->log && message) song->log(message, song->logUser);
}

// Errors are stored for the result code and logged, so the hook hears why.
int openmptErrorPolicy(int, void*) { return OPENMPT_ERROR_FUNC_RESULT_DEFAULT; }

// Rounds to nearest by adding one half and flooring, then clips before the cast, since converting
// an out-of-range float to short is undefined. With scale 32767, 0.25 gives 8192.25 and so 8192,
// while 1.5 is clipped to 32767.
inline short toSample(float value, float scale) {
    float v = std::floor(value * scale + 0.5f);
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    return static_cast<short>(v);
}

// The one mixing routine, for the device and for offline rendering alike.
void mixSong(FMUSIC_MODULE* song, int rate, short* out, int frames) {
    float buffer[2 * kChunkFrames];
    while (frames > 0) {
        // A request larger than the buffer is split: 1000 frames are mixed as 512 and then 488.
        int n = frames < kChunkFrames ? frames : kChunkFrames;
        size_t got = openmpt_module_read_interleaved_float_stereo(song->mod, rate,
                                                                  static_cast<size_t>(n), buffer);
        if (got > static_cast<size_t>(n)) got = static_cast<size_t>(n);
        // Volume 255 maps a decoder value of 1.0 to about 32767; volume 51 is a fifth of that,
        // about 6553.
        float scale =
            static_cast<float>(song->volume.load(std::memory_order_relaxed)) * (32767.0f / 255.0f);
        const int gain = state.outputGain.load(std::memory_order_relaxed);
        // At the default gain the multiplication is skipped, so the scale stays exactly what the
        // volume alone gives.
        if (gain != 100) scale *= static_cast<float>(gain) / 100.0f;
        for (size_t i = 0; i < 2 * got; ++i) out[i] = toSample(buffer[i], scale);
        // If the decoder delivers fewer frames than asked, the rest of the chunk becomes silence.
        // The count and the output pointer still advance by n, so the caller's buffer is
        // completely written and time keeps running.
        std::memset(out + 2 * got, 0, sizeof(short) * 2 * (static_cast<size_t>(n) - got));
        song->framesMixed.fetch_add(n, std::memory_order_relaxed);
        out += 2 * n;
        frames -= n;
    }
}

// Takes the song away from the device and waits until the audio thread has
// let go of it. Only the demo's thread waits here, and only for one block.
void detach(FMUSIC_MODULE* song) {
    // Clears the slot only if it still holds this song, so stopping or freeing an idle song leaves
    // another one playing. The slot must be cleared before the wait: otherwise the callback could
    // pick the song up again right after the wait ended.
    FMUSIC_MODULE* expected = song;
    state.active.compare_exchange_strong(expected, nullptr);
    while (state.inUse.load() == song) std::this_thread::yield();
}

}  // namespace

// Claims the song in inUse, then looks at active again. If detach cleared active before that
// second look, the callback drops the song; if it cleared it later, detach sees the claim and
// waits. Both sides need the default sequentially consistent order, because with weaker ordering
// each could miss the other's store.
int soundDeviceMix(unsigned char* stream, int len) {
    // One frame is two 16-bit samples, 4 bytes. A length of 4096 gives 1024 frames; with 10 bytes,
    // 2 frames are mixed and the last 2 bytes are zeroed.
    int frames = len / 4;
    FMUSIC_MODULE* song = state.active.load();
    if (song) {
        state.inUse.store(song);
        if (state.active.load() != song) song = nullptr;  // taken away meanwhile
    }
    if (song) {
        mixSong(song, state.rate.load(std::memory_order_relaxed), reinterpret_cast<short*>(stream),
                frames);
        std::memset(stream + 4 * frames, 0, static_cast<size_t>(len - 4 * frames));
    } else {
        std::memset(stream, 0, static_cast<size_t>(len));
    }
    // Comes after the last use of the song: from here on detach may return and the song may be
    // freed.
    state.inUse.store(nullptr);
    return song != nullptr;
}

float FSOUND_GetVersion() { return 3.2f; }

signed char FSOUND_SetOutputOffline(int offline) {
    // The choice is read only while initialising, so it is refused once the library has started.
    if (state.started) return fail(FSOUND_ERROR_ALREADY_STARTED, static_cast<signed char>(0));
    state.offline = offline != 0;
    state.error = 0;
    return 1;
}

signed char FSOUND_Init(int mixrate, int maxchannels, unsigned flags) {
    (void)maxchannels;
    (void)flags;
    if (state.started) return fail(FSOUND_ERROR_ALREADY_STARTED, static_cast<signed char>(0));
    // A rate outside the range is refused before an output is opened, so there is nothing to undo.
    if (mixrate < 8000 || mixrate > 192000)
        return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<signed char>(0));
    // The output starts pulling at once: silence until a song plays, so the
    // rate is only read once one does.
    if (!state.offline) {
        // On failure neither device nor started is set, and the caller may try again or switch to
        // offline.
        if (!soundOutputOpen(mixrate, kDeviceBufferFrames))
            return fail(FSOUND_ERROR_OUTPUT_INIT, static_cast<signed char>(0));
        state.device = true;
    }
    state.rate.store(mixrate);
    state.started = true;
    state.error = 0;
    return 1;
}

int FSOUND_GetError() { return state.error; }

void FSOUND_Close() {
    // The song is let go before the output closes, but it is not freed: it remains the caller's.
    if (FMUSIC_MODULE* song = state.active.load()) detach(song);
    if (state.device) {
        soundOutputClose();
        state.device = false;
    }
    state.started = false;
    state.error = 0;
}

signed char FSOUND_File_SetCallbacks(FSOUND_OPENCALLBACK open, FSOUND_CLOSECALLBACK close,
                                     FSOUND_READCALLBACK read, FSOUND_SEEKCALLBACK seek,
                                     FSOUND_TELLCALLBACK tell) {
    // Counts the non-null pointers, so that a handle from one file layer can never reach the
    // functions of another: only 0 or 5 is accepted.
    int given = (open != nullptr) + (close != nullptr) + (read != nullptr) + (seek != nullptr) +
                (tell != nullptr);
    if (given == 0) {
        state.open = diskOpen;
        state.close = diskClose;
        state.read = diskRead;
        state.seek = diskSeek;
        state.tell = diskTell;
    } else if (given == 5) {
        state.open = open;
        state.close = close;
        state.read = read;
        state.seek = seek;
        state.tell = tell;
    } else {
        return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<signed char>(0));
    }
    state.error = 0;
    return 1;
}

// Affects songs loaded later; those already loaded carry their own copy of the hook and its user
// pointer.
void FSOUND_SetLogCallback(FSOUND_LOGCALLBACK callback, void* user) {
    state.log = callback;
    state.logUser = user;
}

namespace {

// Reads the whole file through the callbacks into a malloc'd buffer; the
// result is an error code (0 on success).
int readWholeFile(const char* name, unsigned char** data, int* size) {
    std::uintptr_t handle = state.open(name);
    if (!handle) return FSOUND_ERROR_FILE_NOT_FOUND;
    int code = 0;
    int length = -1;
    // The size comes from seeking to the end and asking for the position; length stays -1 if the
    // seek fails, which the next test catches.
    if (state.seek(handle, 0, 2) == 0) length = state.tell(handle);
    unsigned char* buffer = nullptr;
    if (length < 0 || state.seek(handle, 0, 0) != 0) {
        code = FSOUND_ERROR_FILE_LOAD;
    } else if (!(buffer = static_cast<unsigned char*>(std::malloc(length ? length : 1)))) {
        code = FSOUND_ERROR_MEMORY;
    } else {
        int total = 0;
        while (total < length) {
            int got = state.read(buffer + total, length - total, handle);
            // Partial reads are accepted and continued. A callback that claims more than was asked
            // for ends the loop, so total cannot pass length and the next write stays inside the
            // buffer.
            if (got <= 0 || got > length - total) break;
            total += got;
        }
        if (total != length) code = FSOUND_ERROR_FILE_LOAD;
    }
    state.close(handle);
    if (code) {
        std::free(buffer);
        return code;
    }
    *data = buffer;
    *size = length;
    return 0;
}

}  // namespace

FMUSIC_MODULE* FMUSIC_LoadSong(const char* name) {
    if (!name) return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<FMUSIC_MODULE*>(nullptr));
    unsigned char* data = nullptr;
    int size = 0;
    if (int code = readWholeFile(name, &data, &size))
        return fail(code, static_cast<FMUSIC_MODULE*>(nullptr));

    // The non-throwing form lets lack of memory be reported as an error code like the other
    // failures.
    auto* song = new (std::nothrow) FMUSIC_MODULE;
    if (!song) {
        std::free(data);
        return fail(FSOUND_ERROR_MEMORY, static_cast<FMUSIC_MODULE*>(nullptr));
    }
    // Set before the decoder is created, since openmptLog already uses the song for messages that
    // arrive during loading.
    song->log = state.log;
    song->logUser = state.logUser;
    // The list of initial settings ends at the null pair; dither is switched off here, before
    // anything is rendered.
    const openmpt_module_initial_ctl ctls[] = {{"dither", "0"}, {nullptr, nullptr}};
    int error = 0;
    song->mod =
        openmpt_module_create_from_memory2(data, static_cast<size_t>(size), openmptLog, song,
                                           openmptErrorPolicy, nullptr, &error, nullptr, ctls);
    std::free(data);  // the decoder keeps its own copy
    if (!song->mod) {
        delete song;
        return fail(
            error == OPENMPT_ERROR_OUT_OF_MEMORY ? FSOUND_ERROR_MEMORY : FSOUND_ERROR_FILE_FORMAT,
            static_cast<FMUSIC_MODULE*>(nullptr));
    }
    // In libopenmpt -1 means repeat forever, so rendering does not run out at the end of the order
    // list.
    openmpt_module_set_repeat_count(song->mod, -1);
    openmpt_module_set_render_param(song->mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                    state.interpolationTaps);
    openmpt_module_set_render_param(song->mod, OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT,
                                    state.stereoSeparation);
    openmpt_module_set_render_param(song->mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                    kVolumeRamping);
    song->lengthSeconds = openmpt_module_get_duration_seconds(song->mod);
    const char* warnings = openmpt_module_get_metadata(song->mod, "warnings");
    size_t warningsLength = warnings ? std::strlen(warnings) : 0;
    // One extra byte for the terminator also means that a song without warnings gets an empty
    // string instead of a null pointer.
    song->warnings = static_cast<char*>(std::malloc(warningsLength + 1));
    if (!song->warnings) {
        openmpt_free_string(warnings);
        openmpt_module_destroy(song->mod);
        delete song;
        return fail(FSOUND_ERROR_MEMORY, static_cast<FMUSIC_MODULE*>(nullptr));
    }
    if (warningsLength) std::memcpy(song->warnings, warnings, warningsLength);
    song->warnings[warningsLength] = '\0';
    openmpt_free_string(warnings);
    state.error = 0;
    return song;
}

signed char FMUSIC_PlaySong(FMUSIC_MODULE* song) {
    if (!song) return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<signed char>(-1));
    if (!state.started) return fail(FSOUND_ERROR_NOT_STARTED, static_cast<signed char>(-1));
    // Also covers restarting the song that is playing: its decoder has to be free before the
    // rewind below.
    if (FMUSIC_MODULE* current = state.active.load()) detach(current);
    // A fresh song starts as loaded; only a used one is rewound, so the first
    // play of a song is exactly what rendering it straight after loading gives.
    if (song->framesMixed.load() != 0) {
        openmpt_module_set_position_seconds(song->mod, 0.0);
        song->framesMixed.store(0);
    }
    // Offline there is no audio thread: the song is marked as the playing
    // one and is heard through FMUSIC_RenderSong.
    song->paused = 0;
    // Publishing is the last step. From this store on the audio thread may use the decoder, so
    // position, count and pause mark must be settled already.
    state.active.store(song);
    state.error = 0;
    return 1;
}

signed char FMUSIC_StopSong(FMUSIC_MODULE* song) {
    if (!song) return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<signed char>(0));
    // The position is kept; the rewind happens when the song is next started.
    detach(song);
    state.error = 0;
    return 1;
}

signed char FMUSIC_SetMasterVolume(FMUSIC_MODULE* song, int volume) {
    if (!song) return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<signed char>(0));
    if (volume < 0) volume = 0;
    if (volume > 255) volume = 255;
    song->volume.store(volume, std::memory_order_relaxed);
    state.error = 0;
    return 1;
}

int FMUSIC_GetMasterVolume(FMUSIC_MODULE* song) {
    return song ? song->volume.load(std::memory_order_relaxed) : -1;
}

// The detach must come first, or the callback could still be decoding from memory being released.
// The decoder goes before the song because the song is its log target.
signed char FMUSIC_FreeSong(FMUSIC_MODULE* song) {
    if (!song) return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<signed char>(0));
    detach(song);
    openmpt_module_destroy(song->mod);
    std::free(song->warnings);
    delete song;
    state.error = 0;
    return 1;
}

int FMUSIC_RenderSong(FMUSIC_MODULE* song, short* interleavedStereo, int frames) {
    if (!song || !interleavedStereo || frames < 0) return fail(FSOUND_ERROR_INVALID_PARAMETER, -1);
    // Two readers of one decoder would each get half of the song.
    if (state.device && state.active.load() == song) return fail(FSOUND_ERROR_PLAY, -1);
    mixSong(song, state.rate.load(), interleavedStereo, frames);
    state.error = 0;
    return frames;
}

double FMUSIC_GetLengthSeconds(FMUSIC_MODULE* song) { return song ? song->lengthSeconds : -1.0; }

int FMUSIC_GetTime(FMUSIC_MODULE* song) {
    if (!song) return -1;
    // The count is a long long, so it is multiplied before dividing without losing the
    // milliseconds: 66150 frames at 44100 Hz give 1500.
    return static_cast<int>(song->framesMixed.load(std::memory_order_relaxed) * 1000 /
                            state.rate.load());
}

const char* FMUSIC_GetWarnings(FMUSIC_MODULE* song) { return song ? song->warnings : ""; }

// The table is indexed by the code itself, so its order must follow the error enum in sound.h. The
// parameter is unsigned, so a negative code turns into a huge number and ends as unknown. The
// strings are static and must not be freed.
const char* fmodErrorText(unsigned int code) {
    static const char* const texts[] = {
        "No errors",
        "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first.",
        "This command failed because FSOUND_Init was not called",
        "Error initializing output device.",
        "The output device is already in use and cannot be reused.",
        "Playing the sound failed.",
        "Soundcard does not support the features needed for this soundsystem (16bit stereo output)",
        "Error setting cooperative level for hardware.",
        "Error creating hardware sound buffer.",
        "File not found",
        "Unknown file format",
        "Error loading file",
        "Not enough memory ",
        "The version number of this file format is not supported",
        "Incorrect mixer selected",
        "An invalid parameter was passed to this function",
        "Tried to use an EAX command on a non EAX enabled channel or output.",
        "Tried to use an advanced EAX2 command on a non EAX2 enabled channel or output.",
        "Failed to allocate a new channel",
        "Recording not supported on this device",
    };
    return code < sizeof(texts) / sizeof(texts[0]) ? texts[code] : "Unknown error";
}

signed char FSOUND_SetRenderOptions(int taps, int separation) {
    // Both values are checked before either is stored, so a refused call changes neither setting.
    // Songs already loaded keep the settings they were given.
    if ((taps != 1 && taps != 2 && taps != 4 && taps != 8) || separation < 0 || separation > 200)
        return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<signed char>(0));
    state.interpolationTaps = taps;
    state.stereoSeparation = separation;
    state.error = 0;
    return 1;
}

void FSOUND_SetOutputGain(int percent) {
    // Atomic, so it may change during playback; mixSong applies it from the next chunk. Gain 50
    // halves the scale that the song's own volume gave.
    state.outputGain.store(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

namespace {
int outputVerbose = 0;
}  // namespace

// Has to run before the first output opens: the SDL output looks at the switch once, on its first
// open, to decide whether ALSA's messages are silenced.
void useSoundDebugSwitches(const DebugSwitches& switches) { outputVerbose = switches.soundVerbose; }

int soundOutputVerbose() { return outputVerbose; }

SoundHost defaultSoundHost(void) {
    return SoundHost{0, kInterpolationTaps, kStereoSeparation, 100};
}

// The steps that can refuse come first and the gain last, as it is clamped and cannot fail. A bad
// decoder setting therefore returns before the offline choice or the gain is touched.
signed char useSoundHost(const SoundHost& host) {
    if (state.started) return fail(FSOUND_ERROR_ALREADY_STARTED, static_cast<signed char>(0));
    const int savedTaps = state.interpolationTaps, savedSeparation = state.stereoSeparation;
    if (!FSOUND_SetRenderOptions(host.interpolationTaps, host.stereoSeparation)) return 0;
    if (!FSOUND_SetOutputOffline(host.offline)) {
        FSOUND_SetRenderOptions(savedTaps, savedSeparation);
        return 0;
    }
    FSOUND_SetOutputGain(host.gainPercent);
    return 1;
}

signed char FMUSIC_SetPaused(FMUSIC_MODULE* song, int paused) {
    if (!song) return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<signed char>(0));
    if (paused && !song->paused) {
        // Only the playing song is held; it goes back to the device on resume.
        if (state.active.load() == song) {
            detach(song);
            song->paused = 1;
        }
    } else if (!paused && song->paused) {
        song->paused = 0;
        // Another song may have been started during the pause; it is taken off the device first,
        // as there is only one playing slot.
        if (FMUSIC_MODULE* current = state.active.load()) detach(current);
        state.active.store(song);
    }
    state.error = 0;
    return 1;
}

signed char FMUSIC_SetTime(FMUSIC_MODULE* song, int ms) {
    if (!song || ms < 0) return fail(FSOUND_ERROR_INVALID_PARAMETER, static_cast<signed char>(0));
    // Remembered before the detach clears the slot, so that only a song that was playing goes back
    // to the device; a stopped or held one is just moved.
    const bool playing = state.active.load() == song;
    if (playing) detach(song);
    openmpt_module_set_position_seconds(song->mod, ms / 1000.0);
    // Keeps the reported time in step with the decoder: 2000 ms at 44100 Hz is 88200 frames. The
    // product is formed as long long because one minute already gives 2646000000, more than a
    // 32-bit int holds.
    song->framesMixed.store(static_cast<long long>(ms) * state.rate.load() / 1000);
    if (playing) state.active.store(song);
    state.error = 0;
    return 1;
}
