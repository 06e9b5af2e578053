/*
 * Writes 16-bit stereo samples as a WAV stream into an atomic output. wavOpen puts down a header
 * with sizes of 0, wavWrite appends samples and counts frames, and wavClose goes back to fill in
 * the real sizes before it commits. A write error only sets the failed flag, and wavClose then
 * abandons the output and returns 0. Finish each opened writer with either wavClose or wavDiscard.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "outputs.h"
#include "scene/show_timing.h"

namespace {

void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// A chunk's four-letter tag (no terminating zero in the file).
void putTag(unsigned char* p, const char (&tag)[5]) { std::copy_n(tag, 4, p); }

// A frame is two 16-bit samples, so 4 bytes. The RIFF size leaves out its own tag and size field,
// hence 44 - 8 = 36 plus the data: 1000 frames give 4000 and 4036.
void header(unsigned char* h, std::int64_t frames) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * 4);
    putTag(h, "RIFF");
    put32(h + 4, 36 + dataBytes);
    putTag(h + 8, "WAVE");
    putTag(h + 12, "fmt ");
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 2);
    put32(h + 24, musicMixRate);
    put32(h + 28, musicMixRate * 4);
    put16(h + 32, 4);
    put16(h + 34, 16);
    putTag(h + 36, "data");
    put32(h + 40, dataBytes);
}

}  // namespace

int wavOpen(WavWriter* wav, const char* path, int flags) {
    *wav = WavWriter();
    wav->out = beginOutput(path, flags);
    if (!wav->out) return 0;
    wav->file = atomic_stream(wav->out);
    unsigned char h[44];
    header(h, 0);
    // A failed header write still returns 1; the caller learns of it from wavClose.
    if (std::fwrite(h, 1, sizeof h, wav->file) != sizeof h) wav->failed = 1;
    return 1;
}

int writeStereoSamples(std::FILE* file, const short* stereo, int frames) {
    // Little-endian samples whatever the host's order.
    unsigned char buffer[4096];
    int done = 0;
    while (done < frames) {
        // The buffer holds 4096 / 4 = 1024 frames, so 2500 frames go out as 1024, 1024 and 452.
        const int n = frames - done < 1024 ? frames - done : 1024;
        for (int i = 0; i < n * 2; ++i)
            put16(buffer + 2 * i, static_cast<unsigned short>(stereo[done * 2 + i]));
        if (std::fwrite(buffer, 4, static_cast<size_t>(n), file) != static_cast<size_t>(n))
            return 0;
        done += n;
    }
    return 1;
}

void wavWrite(WavWriter* wav, const short* stereo, int frames) {
    if (!wav->file || frames <= 0) return;
    if (!writeStereoSamples(wav->file, stereo, frames)) wav->failed = 1;
    wav->frames += frames;
}

int wavClose(WavWriter* wav) {
    if (!wav->file) return 0;
    // The RIFF sizes are 32-bit: past 4 GiB (about 6.7 hours) the header cannot say it.
    if (wav->frames * 4 > 0xFFFFFFFFll - 36) wav->failed = 1;
    unsigned char h[44];
    header(h, wav->frames);
    // A special target (a pipe) cannot go back; its header keeps the sizes of 0.
    struct stat st;
    const bool seekable = fstat(fileno(wav->file), &st) == 0 && S_ISREG(st.st_mode);
    if (seekable && (std::fseek(wav->file, 0, SEEK_SET) != 0 ||
                     std::fwrite(h, 1, sizeof h, wav->file) != sizeof h))
        wav->failed = 1;
    AtomicFile* out = wav->out;
    // Cleared before the output is given up, so a second wavClose returns 0 and a late wavWrite
    // does nothing.
    wav->out = nullptr;
    wav->file = nullptr;
    if (wav->failed) {
        atomic_abandon(out);
        return 0;
    }
    return atomic_commit(out);
}

void wavDiscard(WavWriter* wav) {
    atomic_abandon(wav->out);
    wav->out = nullptr;
    wav->file = nullptr;
}
