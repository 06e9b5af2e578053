#pragma once
// The audio device's fill function, exposed so tests and the benchmark can
// drive the very code the device thread runs without a sound card.

// Fills len bytes of interleaved 16-bit stereo with the playing song (or
// silence). Called by the audio thread; never waits for the demo's thread.
// Returns 1 when a song was mixed, 0 for silence.
int soundDeviceMix(unsigned char* stream, int len);
