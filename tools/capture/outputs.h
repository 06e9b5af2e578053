#pragma once
// The capture's files: WAV sound, PNG frames and the ffmpeg video. Each is
// written under a temporary name beside its target and renamed when complete.
// The video and the WAV are paths the user typed (a link there is followed)
// and replace an existing file only when asked (ATOMIC_REPLACE, from
// --force); frames are names of the capture's own in a folder the user named,
// and a link found at a frame's name is replaced, never written through.

#include <cstdint>
#include <cstdio>
#include <string>

#include "options.h"
#include "storage/atomic_file.h"
#include "tool_files.h"

// 44100 Hz 16-bit stereo; the sizes in the header are filled in by wavClose,
// and only then does the file take its name.
struct WavWriter {
    AtomicFile* out = nullptr;
    std::FILE* file = nullptr;  // the stream of out
    std::int64_t frames = 0;
    int failed = 0;
};
int wavOpen(WavWriter* wav, const char* path, int flags);  // 1, or 0 with errno set
void wavWrite(WavWriter* wav, const short* stereo, int frames);
int wavClose(WavWriter* wav);     // 1, or 0 when any write failed (nothing is left then)
void wavDiscard(WavWriter* wav);  // the target stays as it was
// The samples as the WAV and the video's sound file hold them (16-bit
// little-endian, left then right); 1, or 0 when a write failed.
int writeStereoSamples(std::FILE* file, const short* stereo, int frames);

// Where posix_spawnp would find this program: 1 or 0.
int programOnPath(const char* name);

// The video: ffmpeg encodes the frames from a pipe into a temporary file while
// the sound goes to a temporary file of its own; when both are complete a
// second ffmpeg joins them (the pictures copied as they are) under a temporary
// name, which is then renamed over the target. ffmpeg only ever waits on the
// one pipe the capture writes, so no frame rate can stall it.
struct VideoOutput;
// Finds ffmpeg and makes the temporary files beside path; null with a reason
// (among them an existing file at path, unless flags is ATOMIC_REPLACE).
VideoOutput* videoPrepare(const char* path, VideoKind kind, int flags, std::string* error);
// Starts the encoder for frames of this size; 1, or 0 with a reason.
int videoStart(VideoOutput* video, int width, int height, int fps, std::string* error);
// 1, or 0 with a reason once ffmpeg has stopped (it is reaped then) or the run
// is asked to stop.
int videoWriteFrame(VideoOutput* video, const unsigned char* rgb, std::string* error);
// 1, or 0 with a reason when the sound file cannot be written.
int videoWriteSound(VideoOutput* video, const short* stereo, int frames, std::string* error);
// Ends the encoder, joins picture and sound, renames; 1, or 0 with a reason
// (nothing is left then). Frees the video.
int videoFinish(VideoOutput* video, std::string* error);
// Stops ffmpeg, reaps it, removes every temporary file; frees the video.
void videoAbort(VideoOutput* video);
