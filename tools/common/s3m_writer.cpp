/*
 * Builds a Scream Tracker 3 module in memory by appending to one byte vector, so the order of the
 * calls is the file's layout. Multi-byte numbers go low byte first. The pointer tables are first
 * written as zeros and then patched, once each header, pattern or sample has a known position.
 * writeS3m drives this and takes each pattern's bytes from packS3mPattern; a module that fails a
 * limit check gives an empty vector, not a partial file.
 */
#include "s3m_writer.h"

#include <algorithm>
#include <cstring>

namespace {

void put8(std::vector<unsigned char>& b, int v) { b.push_back(static_cast<unsigned char>(v)); }
void put16(std::vector<unsigned char>& b, int v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void put32(std::vector<unsigned char>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
}
// Appends exactly field bytes: longer text is cut and shorter text is padded with zeros. The last
// byte is 0 whatever the length, so a field of 28 holds at most 27 characters.
void putText(std::vector<unsigned char>& b, const std::string& s, size_t field) {
    for (size_t i = 0; i < field; ++i)
        b.push_back(i < s.size() && i + 1 < field ? static_cast<unsigned char>(s[i]) : 0);
}
// Overwrites two bytes already in the buffer and never grows it, so the place must have been
// reserved earlier.
void set16(std::vector<unsigned char>& b, size_t at, int v) {
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
// Pointers in the file count units of 16 bytes, so this must run before a position is divided by
// 16, or the remainder would be lost. A size of 100 grows to 112, which is paragraph 7.
void padToParagraph(std::vector<unsigned char>& b) {
    while (b.size() % 16) b.push_back(0);
}

}  // namespace

std::vector<unsigned char> packS3mPattern(const S3mPattern& pattern, int channelCount) {
    std::vector<unsigned char> out;
    put16(out, 0);  // length, filled below
    for (int row = 0; row < kS3mRows; ++row) {
        for (int ch = 0; ch < channelCount; ++ch) {
            const S3mCell& c = pattern.cells[row][ch];
            // The low five bits hold the channel and the top three say which fields follow.
            // Channel 3 with a note and a volume but no effect gives 0x63, then note, instrument
            // and volume: four bytes.
            unsigned char what = static_cast<unsigned char>(ch);
            // Note and instrument share one flag, so an instrument without a note still writes
            // both bytes, the note as 255.
            bool noteIns = c.note != kS3mNoNote || c.instrument != 0;
            bool vol = c.volume != kS3mNoVolume;
            bool fx = c.effect != 0 || c.param != 0;
            if (!noteIns && !vol && !fx) continue;
            if (noteIns) what |= 0x20;
            if (vol) what |= 0x40;
            if (fx) what |= 0x80;
            out.push_back(what);
            if (noteIns) {
                out.push_back(c.note);
                out.push_back(c.instrument);
            }
            if (vol) out.push_back(std::min<unsigned char>(c.volume, 64));
            if (fx) {
                out.push_back(c.effect);
                out.push_back(c.param);
            }
        }
        // A zero ends the row, even an empty one, so an empty pattern takes 2 + 64 = 66 bytes. It
        // can't be mistaken for channel 0, because a written cell has at least one flag bit set.
        out.push_back(0);
    }
    // The length counts its own two bytes.
    set16(out, 0, static_cast<int>(out.size()));
    return out;
}

std::vector<unsigned char> writeS3m(const S3mModule& m) {
    if (m.samples.size() > 99 || m.patterns.size() > 100 || m.orders.size() > 254 ||
        m.channelCount < 1 || m.channelCount > 16)
        return {};
    // The order list ends with 255 and has an even length.
    std::vector<unsigned char> orders = m.orders;
    orders.push_back(255);
    // Three orders and the end mark make four bytes and need no padding; four orders make five, so
    // a second 255 is added.
    if (orders.size() % 2) orders.push_back(255);

    std::vector<unsigned char> f;
    putText(f, m.title, 28);
    put8(f, 0x1A);
    put8(f, 16);  // type: module
    put16(f, 0);
    put16(f, static_cast<int>(orders.size()));
    put16(f, static_cast<int>(m.samples.size()));
    put16(f, static_cast<int>(m.patterns.size()));
    put16(f, 0);       // flags
    put16(f, 0x1320);  // made with version 3.20
    put16(f, 2);       // samples are unsigned
    f.insert(f.end(), {'S', 'C', 'R', 'M'});
    put8(f, std::clamp(m.globalVolume, 0, 64));
    put8(f, m.initialSpeed);
    put8(f, m.initialTempo);
    put8(f, 0x80 | std::clamp(m.masterVolume, 16, 127));  // stereo
    put8(f, 0);                                           // no click removal
    put8(f, 252);                                         // channel pannings follow the pointers
    for (int i = 0; i < 8; ++i) put8(f, 0);
    put16(f, 0);  // no special data
    // Channel types 0..7 are the left voices, 8..15 the right ones; each
    // enabled channel gets its own.
    int left = 0, right = 0;
    for (int ch = 0; ch < 32; ++ch) {
        if (ch < m.channelCount) {
            int pan = ch < static_cast<int>(m.panning.size()) ? m.panning[ch] : 7;
            // Panning picks the side until that side's eight voices are used up, then the other
            // side takes the rest. The limit of 16 channels keeps both counters in range. Pannings
            // 7, 8, 10, 7 give types 0, 8, 9, 1.
            bool toLeft = (pan < 8 && left < 8) || right >= 8;
            put8(f, toLeft ? left++ : 8 + right++);
        } else {
            put8(f, 255);
        }
    }
    f.insert(f.end(), orders.begin(), orders.end());
    size_t insPtrAt = f.size();
    for (size_t i = 0; i < m.samples.size(); ++i) put16(f, 0);
    size_t patPtrAt = f.size();
    for (size_t i = 0; i < m.patterns.size(); ++i) put16(f, 0);
    for (int ch = 0; ch < 32; ++ch) {
        int pan = ch < static_cast<int>(m.panning.size()) ? m.panning[ch] : 7;
        // Bit 0x20 marks the panning as present, so 7 is stored as 0x27; a disabled channel stores
        // 0.
        put8(f, ch < m.channelCount ? (0x20 | std::clamp(pan, 0, 15)) : 0);
    }

    // Instrument headers, then patterns, then sample data (each paragraph aligned).
    std::vector<size_t> insAt;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        padToParagraph(f);
        insAt.push_back(f.size());
        set16(f, insPtrAt + 2 * i, static_cast<int>(f.size() / 16));
        const S3mSample& s = m.samples[i];
        const int len = static_cast<int>(s.data.size());
        // The end is exclusive, so it may equal the length. An empty loop or one past the data is
        // dropped: both bounds are written as 0 and the loop flag stays clear.
        const bool loop = s.loopEnd > s.loopStart && s.loopEnd <= len;
        put8(f, 1);                  // sample instrument
        putText(f, s.fileName, 13);  // 12 characters and the memory segment's high byte (0)
        f.back() = 0;
        put16(f, 0);  // memory segment, filled when the data is placed
        put32(f, static_cast<std::uint32_t>(len));
        put32(f, static_cast<std::uint32_t>(loop ? s.loopStart : 0));
        put32(f, static_cast<std::uint32_t>(loop ? s.loopEnd : 0));
        put8(f, std::clamp(s.volume, 0, 64));
        put8(f, 0);
        put8(f, 0);                   // not packed
        put8(f, (loop ? 1 : 0) | 4);  // 16-bit
        put32(f, static_cast<std::uint32_t>(s.c4Speed));
        for (int k = 0; k < 12; ++k) put8(f, 0);
        putText(f, s.name, 28);
        f.insert(f.end(), {'S', 'C', 'R', 'S'});
    }
    for (size_t i = 0; i < m.patterns.size(); ++i) {
        padToParagraph(f);
        set16(f, patPtrAt + 2 * i, static_cast<int>(f.size() / 16));
        std::vector<unsigned char> packed = packS3mPattern(m.patterns[i], m.channelCount);
        f.insert(f.end(), packed.begin(), packed.end());
    }
    // Sample data comes last because its pointer has 24 bits, while those of headers and patterns
    // have only 16. Byte 13 of the header takes the high part and bytes 14 and 15 the low word:
    // paragraph 0x12345 is stored as 01, 45, 23.
    for (size_t i = 0; i < m.samples.size(); ++i) {
        padToParagraph(f);
        size_t para = f.size() / 16;
        if (para > 0xFFFFFF) return {};
        f[insAt[i] + 13] = static_cast<unsigned char>((para >> 16) & 0xFF);
        set16(f, insAt[i] + 14, static_cast<int>(para & 0xFFFF));
        // Flipping the top bit turns signed into unsigned samples: -32768 becomes 0, 0 becomes
        // 32768 and 32767 becomes 65535.
        for (std::int16_t v : m.samples[i].data) put16(f, static_cast<std::uint16_t>(v) ^ 0x8000);
    }
    if (f.size() / 16 > 0xFFFF * 16) return {};
    // Parapointers to headers and patterns are 16-bit.
    if (insAt.size() && insAt.back() / 16 > 0xFFFF) return {};
    return f;
}
