// The audio output over an SDL2 audio device (its own thread).
#include <SDL.h>

#include "platform/sound/device_mix.h"
#include "platform/sound/output.h"

namespace {

SDL_AudioDeviceID device = 0;

void SDLCALL audioCallback(void*, Uint8* stream, int len) { soundDeviceMix(stream, len); }

}  // namespace

int soundOutputOpen(int rate, int bufferFrames) {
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
