#pragma once
// The capture's files: WAV sound, PNG frames and the ffmpeg video pipe.

#include <cstdint>
#include <cstdio>
#include <string>

#include "options.h"

// 44100 Hz 16-bit stereo; the sizes in the header are filled in by wavClose.
struct WavWriter {
    std::FILE* file = nullptr;
    std::int64_t frames = 0;
    int failed = 0;
};
int wavOpen(WavWriter* wav, const char* path);  // 1 or 0
void wavWrite(WavWriter* wav, const short* stereo, int frames);
int wavClose(WavWriter* wav);  // 1, or 0 when any write failed

// RGB rows top first; 1 or 0.
int writePngFile(const char* path, const unsigned char* rgb, int width, int height);

// ffmpeg reading raw RGB frames on one pipe and raw sound on another. The
// sound goes through a writer thread of its own, so neither pipe can stall
// the other whatever order ffmpeg reads them in.
struct VideoPipe;
// Starts ffmpeg (an argument vector, never a shell). Null when it cannot start.
VideoPipe* videoOpen(const char* path, VideoKind kind, int width, int height, int fps);
// 1, or 0 once ffmpeg has stopped reading.
int videoWriteFrame(VideoPipe* video, const unsigned char* rgb);
void videoWriteSound(VideoPipe* video, const short* stereo, int frames);
// Closes both pipes and waits for ffmpeg; 1 when it ended with status 0.
int videoClose(VideoPipe* video);
