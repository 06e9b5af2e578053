#pragma once
// A small Scream Tracker 3 module built in code: one looped 8-bit sine sample,
// one packed pattern of 64 rows at speed 3 / tempo 125 (0.06 s a row, 3.84 s
// in all). Channel 0 (left) plays from row 0, channel 1 (right) from row 16;
// both are keyed off at row 48, so the last 0.96 s are silent.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testmodule {

constexpr double kRowSeconds = 0.06;
constexpr int kRows = 64;
constexpr int kKeyOffRow = 48;
constexpr double kLengthSeconds = kRows * kRowSeconds;

struct Options {
    int speed = 3;
    int tempo = 125;
    int sampleLength = 1024;
    bool truncateSample = false;  // cut the file inside the sample data
};

inline void put16(std::vector<unsigned char>& b, size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
inline void put32(std::vector<unsigned char>& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
inline void padTo16(std::vector<unsigned char>& b) {
    while (b.size() % 16) b.push_back(0);
}

inline std::vector<unsigned char> build(const Options& o = Options()) {
    std::vector<unsigned char> b(0x60, 0);
    std::memcpy(&b[0], "sound test", 10);
    b[0x1C] = 0x1A;
    b[0x1D] = 16;            // module type: ST3
    put16(b, 0x20, 2);       // orders (kept even)
    put16(b, 0x22, 1);       // instruments
    put16(b, 0x24, 1);       // patterns
    put16(b, 0x26, 0);       // flags
    put16(b, 0x28, 0x1320);  // made with ST 3.20
    put16(b, 0x2A, 2);       // samples are unsigned
    std::memcpy(&b[0x2C], "SCRM", 4);
    b[0x30] = 64;  // global volume
    b[0x31] = static_cast<unsigned char>(o.speed);
    b[0x32] = static_cast<unsigned char>(o.tempo);
    b[0x33] = 0x80 | 48;  // stereo, master volume 48
    b[0x34] = 16;         // ultra-click removal
    b[0x35] = 0;          // no pan table
    for (int c = 0; c < 32; ++c) b[0x40 + c] = 255;
    b[0x40] = 0;  // channel 0: left 1
    b[0x41] = 8;  // channel 1: right 1

    b.push_back(0);    // order 0: pattern 0
    b.push_back(255);  // end of the order list
    size_t insPtr = b.size();
    b.resize(b.size() + 2);
    size_t patPtr = b.size();
    b.resize(b.size() + 2);
    padTo16(b);

    size_t ins = b.size();
    put16(b, insPtr, static_cast<unsigned>(ins / 16));
    b.resize(ins + 0x50, 0);
    b[ins] = 1;  // PCM sample
    std::memcpy(&b[ins + 1], "SINE.RAW", 8);
    size_t memsegAt = ins + 0x0D;
    put32(b, ins + 0x10, static_cast<std::uint32_t>(o.sampleLength));
    put32(b, ins + 0x14, 0);
    put32(b, ins + 0x18, static_cast<std::uint32_t>(o.sampleLength));
    b[ins + 0x1C] = 64;  // default volume
    b[ins + 0x1E] = 0;   // not packed
    b[ins + 0x1F] = 1;   // looped, mono, 8-bit
    put32(b, ins + 0x20, 8363);
    std::memcpy(&b[ins + 0x30], "sine", 4);
    std::memcpy(&b[ins + 0x4C], "SCRS", 4);

    size_t pat = b.size();
    put16(b, patPtr, static_cast<unsigned>(pat / 16));
    std::vector<unsigned char> rows;
    for (int r = 0; r < kRows; ++r) {
        if (r == 0) rows.insert(rows.end(), {0x20 | 0x40 | 0, 0x40, 1, 64});   // C-4, sample 1
        if (r == 16) rows.insert(rows.end(), {0x20 | 0x40 | 1, 0x47, 1, 48});  // G-4
        if (r == kKeyOffRow) {
            rows.insert(rows.end(), {0x20 | 0, 254, 0});
            rows.insert(rows.end(), {0x20 | 1, 254, 0});
        }
        rows.push_back(0);  // end of row
    }
    b.resize(pat + 2);
    put16(b, pat, static_cast<unsigned>(rows.size() + 2));
    b.insert(b.end(), rows.begin(), rows.end());
    padTo16(b);

    size_t smp = b.size();
    b[memsegAt] = static_cast<unsigned char>((smp / 16) >> 16);
    put16(b, memsegAt + 1, static_cast<unsigned>((smp / 16) & 0xFFFF));
    for (int i = 0; i < o.sampleLength; ++i) {
        double v = 128.0 + 100.0 * std::sin(2.0 * 3.14159265358979 * i / 64.0);
        b.push_back(static_cast<unsigned char>(std::lround(v)));
    }
    if (o.truncateSample) b.resize(smp + static_cast<size_t>(o.sampleLength / 2));
    return b;
}

}  // namespace testmodule
