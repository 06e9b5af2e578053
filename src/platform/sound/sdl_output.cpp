// The audio output over an SDL2 audio device (its own thread).
#include <SDL.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "platform/sound/device_mix.h"
#include "platform/sound/output.h"

namespace {

SDL_AudioDeviceID device = 0;

void SDLCALL audioCallback(void*, Uint8* stream, int len) { soundDeviceMix(stream, len); }

// ALSA's library prints its own errors to stderr while SDL probes for a
// device (eight lines on a machine without a sound card, ahead of our one
// clear message). They are silenced unless the soundVerbose debug switch
// is on (VORTIMANCE_SOUND_VERBOSE=1 in a program's environment). The
// library is reached through dlopen, as SDL reaches it, so nothing new is
// linked; it is the same loaded copy SDL then uses, and it stays loaded so
// the handler lasts when SDL lets go of its own handle.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void quietAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    if (soundOutputVerbose()) return;
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;  // no ALSA here: nothing of it to print either
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(ErrorHandler);
    void* symbol = dlsym(alsa, "snd_lib_error_set_handler");
    if (!symbol) return;
    SetHandler setHandler;
    std::memcpy(&setHandler, &symbol, sizeof setHandler);
    setHandler(quietAlsaError);
}

}  // namespace

int soundOutputOpen(int rate, int bufferFrames) {
    quietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want;
    SDL_AudioSpec have;
    SDL_zero(want);
    SDL_zero(have);
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(bufferFrames);
    want.callback = audioCallback;
    // No allowed changes: SDL converts to whatever the hardware takes, so
    // the mixer always produces exactly what offline rendering does.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    SDL_PauseAudioDevice(device, 0);
    return 1;
}

void soundOutputClose() {
    if (!device) return;
    SDL_CloseAudioDevice(device);  // joins the audio thread
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
