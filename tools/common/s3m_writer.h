#pragma once
// Writes Scream Tracker 3 modules: header, order list, sample instruments
// with their data, packed patterns, channel pannings.

#include <cstdint>
#include <string>
#include <vector>

constexpr int kS3mRows = 64;
constexpr int kS3mChannels = 32;
constexpr unsigned char kS3mNoNote = 255;
constexpr unsigned char kS3mNoteOff = 254;  // "^^": cuts the note
constexpr unsigned char kS3mNoVolume = 255;

// Effect letters as numbers: 'A' = 1 ... 'Z' = 26.
constexpr unsigned char s3mEffect(char letter) {
    return static_cast<unsigned char>(letter - 'A' + 1);
}

// Note byte: octave in the high nibble, semitone 0..11 in the low one; the
// note 4 * 16 + 0 (C-4) plays the sample at its c4 speed.
constexpr unsigned char s3mNote(int octave, int semitone) {
    return static_cast<unsigned char>(octave * 16 + semitone);
}
// From a semitone number counted from C-0.
constexpr unsigned char s3mNoteFromSemitone(int n) { return s3mNote(n / 12, n % 12); }

struct S3mCell {
    unsigned char note = kS3mNoNote;
    unsigned char instrument = 0;  // 1-based; 0 = none
    unsigned char volume = kS3mNoVolume;
    unsigned char effect = 0;
    unsigned char param = 0;
};

struct S3mPattern {
    S3mCell cells[kS3mRows][kS3mChannels];
};

struct S3mSample {
    std::string name;                // up to 27 characters
    std::string fileName;            // up to 12 characters
    std::vector<std::int16_t> data;  // signed 16-bit, stored as 16-bit unsigned
    int loopStart = 0;
    int loopEnd = 0;  // 0: no loop
    int volume = 64;  // 0..64
    int c4Speed = 8363;
};

struct S3mModule {
    std::string title;      // up to 27 characters
    int globalVolume = 64;  // 0..64
    int initialSpeed = 6;
    int initialTempo = 125;
    int masterVolume = 48;              // 16..127; stored with the stereo bit set
    int channelCount = 8;               // channels 0..channelCount-1 are enabled
    std::vector<int> panning;           // per enabled channel, 0 (left) .. 15 (right)
    std::vector<unsigned char> orders;  // pattern numbers (254 marker allowed)
    std::vector<S3mSample> samples;
    std::vector<S3mPattern> patterns;
};

// The packed bytes of one pattern (length word included).
std::vector<unsigned char> packS3mPattern(const S3mPattern& pattern, int channelCount);

// The whole file; an empty vector when the module exceeds the format's
// limits (more than 99 samples, 100 patterns or 255 orders, a pattern over
// 64 KiB, the file over 1 MiB of paragraphs).
std::vector<unsigned char> writeS3m(const S3mModule& module);
