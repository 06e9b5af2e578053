#pragma once
// The music library the demo talks to: module playback with file callbacks,
// master volume and numbered errors, over libopenmpt (decoding) and SDL2 audio
// (output). This header pulls in neither of them.
//
// Threading: every function here is called from one thread (the demo's). The
// audio device mixes on its own thread and never waits for the caller; the
// caller holds no lock of ours between calls.
//
// Rendering: every song renders at the mix rate (44100 Hz unless FSOUND_Init
// was given another), stereo, with the same filter settings on the device and
// in FMUSIC_RenderSong, and without dither, so the two give identical samples.

#include <cstdint>

// Error codes, as FSOUND_GetError reports them.
enum {
    FSOUND_ERROR_NONE = 0,
    FSOUND_ERROR_ALREADY_STARTED = 1,  // not allowed after FSOUND_Init
    FSOUND_ERROR_NOT_STARTED = 2,      // needs FSOUND_Init
    FSOUND_ERROR_OUTPUT_INIT = 3,      // output device failed to open
    FSOUND_ERROR_DEVICE_IN_USE = 4,
    FSOUND_ERROR_PLAY = 5,
    FSOUND_ERROR_OUTPUT_FORMAT = 6,
    FSOUND_ERROR_COOPERATIVE_LEVEL = 7,
    FSOUND_ERROR_HARDWARE_BUFFER = 8,
    FSOUND_ERROR_FILE_NOT_FOUND = 9,
    FSOUND_ERROR_FILE_FORMAT = 10,
    FSOUND_ERROR_FILE_LOAD = 11,
    FSOUND_ERROR_MEMORY = 12,
    FSOUND_ERROR_FILE_VERSION = 13,
    FSOUND_ERROR_MIXER = 14,
    FSOUND_ERROR_INVALID_PARAMETER = 15,
    FSOUND_ERROR_NO_EAX = 16,
    FSOUND_ERROR_NO_EAX2 = 17,
    FSOUND_ERROR_CHANNEL_ALLOC = 18,
    FSOUND_ERROR_RECORDING = 19,
};

// File layer. The handle is pointer-sized; 0 from open means "no such file".
// Seek modes: 0 from the start, 1 from the current position, 2 from the end.
typedef std::uintptr_t (*FSOUND_OPENCALLBACK)(const char* name);
typedef void (*FSOUND_CLOSECALLBACK)(std::uintptr_t handle);
typedef int (*FSOUND_READCALLBACK)(void* buffer, int size, std::uintptr_t handle);
typedef int (*FSOUND_SEEKCALLBACK)(std::uintptr_t handle, int pos, signed char mode);
typedef int (*FSOUND_TELLCALLBACK)(std::uintptr_t handle);

// Receives every message libopenmpt logs while loading or playing a song
// (loader warnings among them). Called on the thread that loads or renders.
typedef void (*FSOUND_LOGCALLBACK)(const char* message, void* user);

struct FMUSIC_MODULE;  // a loaded song

float FSOUND_GetVersion();  // 3.2f

// 1 (offline) or 0 (the default): with 1, FSOUND_Init opens no audio device
// and succeeds without one; songs are then heard only through
// FMUSIC_RenderSong. Only before FSOUND_Init (else 0, error 1).
signed char FSOUND_SetOutputOffline(int offline);

// Opens audio output at mixrate Hz (8000..192000), 16-bit stereo. maxchannels
// and flags are accepted and not needed (the decoder mixes every channel).
// 1, or 0 with error 3 (device) or 15 (bad rate) or 1 (already started).
signed char FSOUND_Init(int mixrate, int maxchannels, unsigned flags);

// The code of the last failed call; each call that succeeds resets it to 0.
int FSOUND_GetError();

// Stops playback, closes the device. Songs stay loaded and may still be
// rendered offline or played again after another FSOUND_Init.
void FSOUND_Close();

// From this call on every file is read through these five; 1. All five null
// restores the default (files on disk, paths as given); a mix of null and
// non-null is refused (0, error 15).
signed char FSOUND_File_SetCallbacks(FSOUND_OPENCALLBACK open, FSOUND_CLOSECALLBACK close,
                                     FSOUND_READCALLBACK read, FSOUND_SEEKCALLBACK seek,
                                     FSOUND_TELLCALLBACK tell);

// Songs keep the hook in force when they were loaded (the audio thread may
// call it). Null hook: messages are dropped.
void FSOUND_SetLogCallback(FSOUND_LOGCALLBACK callback, void* user);

// Reads the whole file through the callbacks and decodes it (every format
// libopenmpt loads). Works with or without FSOUND_Init. Null on failure:
// error 9 (open gave 0), 11 (size, seek or read failed), 10 (not a module),
// 12 (out of memory), 15 (null name).
FMUSIC_MODULE* FMUSIC_LoadSong(const char* name);

// Starts the song from its beginning (a song not yet rendered or played starts
// where loading left it, which is the beginning); it repeats its order list
// forever. One song plays at a time: starting another stops the first. In
// offline mode nothing is heard; FMUSIC_RenderSong then gives the samples.
// 1, or -1 on failure (error 15 for a null song, 2 before FSOUND_Init).
signed char FMUSIC_PlaySong(FMUSIC_MODULE* song);

// Stops the song if it is playing; 1, or 0 (error 15) for a null song.
signed char FMUSIC_StopSong(FMUSIC_MODULE* song);

// Linear gain volume / 255 on the song's output, in force from the next
// mixed block; values outside 0..255 are clamped. 1, or 0 for a null song.
signed char FMUSIC_SetMasterVolume(FMUSIC_MODULE* song, int volume);
int FMUSIC_GetMasterVolume(FMUSIC_MODULE* song);  // -1 for a null song

// Stops and releases the song; 1, or 0 for a null song.
signed char FMUSIC_FreeSong(FMUSIC_MODULE* song);

// Renders the next frames of the song (interleaved stereo, 16-bit, at the mix
// rate, master volume in force) as the device would play them, and moves the
// song on by as much. Needs no FSOUND_Init. Returns frames (the song repeats,
// so always all of them), or -1: null song or buffer, negative count (error
// 15), or the song is being played by an audio device (error 5).
int FMUSIC_RenderSong(FMUSIC_MODULE* song, short* interleavedStereo, int frames);

// Length of one pass through the order list, in seconds; -1 for a null song.
double FMUSIC_GetLengthSeconds(FMUSIC_MODULE* song);

// Milliseconds of the song mixed since it was loaded or last started
// (counting repeats); safe while it plays. -1 for a null song.
int FMUSIC_GetTime(FMUSIC_MODULE* song);

// The loader's own warnings about the file (empty when there were none).
const char* FMUSIC_GetWarnings(FMUSIC_MODULE* song);

// Words for an error code; "Unknown error" outside 0..19.
const char* fmodErrorText(unsigned int code);

// --- For a host ------------------------------------------------------------

// What a program that hosts the show asks of the sound layer, handed over
// once before the sound library starts.
struct SoundHost {
    int offline;            // 1: nothing is heard (FSOUND_SetOutputOffline)
    int interpolationTaps;  // decoder settings (FSOUND_SetRenderOptions)
    int stereoSeparation;
    int gainPercent;  // output gain over every song (FSOUND_SetOutputGain)
};
// Heard, windowed-sinc interpolation, 100 % separation and gain.
SoundHost defaultSoundHost(void);
// 1, or 0 (error 15: a decoder setting out of range; error 1: after
// FSOUND_Init) with nothing changed.
signed char useSoundHost(const SoundHost& host);

// The debug switches this layer follows from here on (soundVerbose: ALSA's
// own messages while an output opens). A program's main hands them over
// once; the default record until then.
struct DebugSwitches;
void useSoundDebugSwitches(const DebugSwitches& switches);

// --- For a player ----------------------------------------------------------

// Decoder settings of songs loaded from now on: interpolation taps (1 none,
// 2 linear, 4 cubic, 8 windowed sinc: the default) and stereo separation in
// percent (0..200, default 100). 1, or 0 (error 15) for other values.
signed char FSOUND_SetRenderOptions(int interpolationTaps, int stereoSeparation);

// Output gain in percent (0..100, default 100) over every song's master
// volume; clamped.
void FSOUND_SetOutputGain(int percent);

// Holds (1) or resumes (0) a playing song where it is: while held the device
// plays silence and the song does not move on. 1, or 0 (error 15) for a null song.
signed char FMUSIC_SetPaused(FMUSIC_MODULE* song, int paused);

// Moves the song to ms milliseconds from its start (the decoder's own seek:
// notes that began before it sound as the decoder reconstructs them), so that
// FMUSIC_GetTime reads ms. 1, or 0 (error 15) for a null song or ms < 0.
signed char FMUSIC_SetTime(FMUSIC_MODULE* song, int ms);
