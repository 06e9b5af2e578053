#pragma once
// Inside the sound layer only: the audio output the mixer plays through. The
// output pulls interleaved 16-bit stereo from soundDeviceMix (device_mix.h)
// whenever it needs more. Native: an SDL2 audio device on its own thread;
// browser: Web Audio on the page's thread.

// Opens and starts the output at rate Hz with about bufferFrames of buffering;
// 1, or 0 when no output could be opened.
int soundOutputOpen(int rate, int bufferFrames);
// Stops the output; when it returns, soundDeviceMix is not running and will
// not be called again.
void soundOutputClose();

// The soundVerbose debug switch in force (useSoundDebugSwitches).
int soundOutputVerbose();
