#include "music.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "content_math.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kDrumRate = 22050;
// Tonal samples hold whole periods of kPeriod samples; C-4 is 261.63 Hz.
constexpr int kPeriod = 84;
constexpr int kToneRate = 21977;  // 261.6256 Hz * 84

std::vector<std::int16_t> toPcm(const std::vector<double>& s, double peak = 0.92) {
    double m = 1e-9;
    for (double v : s) m = std::max(m, std::fabs(v));
    std::vector<std::int16_t> out(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(s[i] / m * peak * 32767.0));
    return out;
}

// A white-noise source that depends only on its seed.
struct Noise {
    Rng rng;
    explicit Noise(std::uint32_t seed) : rng(seed) {}
    double next() { return rng.unit() * 2.0 - 1.0; }
};

S3mSample kick() {
    const int n = kDrumRate * 32 / 100;
    std::vector<double> s(n);
    double phase = 0;
    Noise noise(1);
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kDrumRate;
        double f = 44.0 + 120.0 * std::exp(-t * 28.0);
        phase += kTwoPi * f / kDrumRate;
        double body = std::sin(phase) * std::exp(-t * 7.5);
        double click = noise.next() * std::exp(-t * 600.0) * 0.4;
        // Soft saturation thickens the body without hard edges.
        s[i] = std::tanh(1.6 * body) + click;
    }
    // Fade the tail to exactly zero to avoid a click at the end.
    for (int i = 0; i < 200; ++i) s[n - 1 - i] *= i / 200.0;
    return {"kick", "kick.smp", toPcm(s), 0, 0, 64, kDrumRate};
}

S3mSample snare() {
    const int n = kDrumRate * 24 / 100;
    std::vector<double> s(n);
    Noise noise(2);
    double prev = 0, lp = 0;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kDrumRate;
        double w = noise.next();
        double hp = w - prev;  // brighter noise
        prev = w;
        lp += (hp - lp) * 0.6;
        double tone = std::sin(kTwoPi * 190.0 * t) * std::exp(-t * 30.0) * 0.7 +
                      std::sin(kTwoPi * 330.0 * t) * std::exp(-t * 40.0) * 0.3;
        s[i] = tone + lp * std::exp(-t * 16.0) * 0.9;
    }
    for (int i = 0; i < 200; ++i) s[n - 1 - i] *= i / 200.0;
    return {"snare", "snare.smp", toPcm(s), 0, 0, 64, kDrumRate};
}

S3mSample hat(bool open) {
    const int n = kDrumRate * (open ? 36 : 7) / 100;
    std::vector<double> s(n);
    Noise noise(open ? 4 : 3);
    double prev = 0, prev2 = 0;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kDrumRate;
        double w = noise.next();
        double hp = w - 2 * prev + prev2;  // second difference: only the top octaves
        prev2 = prev;
        prev = w;
        double metal = std::sin(kTwoPi * 7040.0 * t) * 0.15 + std::sin(kTwoPi * 9830.0 * t) * 0.1;
        s[i] = (hp * 0.5 + metal) * std::exp(-t * (open ? 8.0 : 65.0));
    }
    for (int i = 0; i < 100; ++i) s[n - 1 - i] *= i / 100.0;
    return {open ? "open hat" : "closed hat",
            open ? "ohat.smp" : "chat.smp",
            toPcm(s),
            0,
            0,
            open ? 48 : 44,
            kDrumRate};
}

S3mSample crash() {
    const int n = kDrumRate * 18 / 10;
    std::vector<double> s(n);
    Noise noise(5);
    double prev = 0, lp = 0;
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kDrumRate;
        double w = noise.next();
        double hp = w - prev;
        prev = w;
        lp += (hp - lp) * 0.35;
        s[i] = lp * (std::exp(-t * 2.2) * (1 - std::exp(-t * 300.0)));
    }
    for (int i = 0; i < 400; ++i) s[n - 1 - i] *= i / 400.0;
    return {"crash", "crash.smp", toPcm(s, 0.8), 0, 0, 40, kDrumRate};
}

// A tone of whole periods: harmonics (weights per harmonic, possibly changing
// over the attack) of voices detuned by whole cycles over the loop, so the
// loop [loopStart, loopStart + loopLength) repeats without a seam.
struct Voice {
    double cyclesPerLoop;  // over loopLength samples
    double gain;
};

S3mSample tone(const char* name, const char* file, int attackLength, int loopPeriods,
               const std::vector<Voice>& voices, int harmonics, bool oddOnly, double brightStart,
               double brightEnd, double attackTime, double decayTo, int volume) {
    const int loopLength = kPeriod * loopPeriods;
    const int n = attackLength + loopLength;
    std::vector<double> s(n);
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(std::min(i, attackLength)) / kToneRate;
        double bright = brightEnd + (brightStart - brightEnd) * std::exp(-t * 12.0);
        double env = attackTime > 0 ? std::min(1.0, t / attackTime) : 1.0;
        env *= decayTo + (1 - decayTo) * std::exp(-t * 8.0);
        double v = 0;
        for (const Voice& voice : voices) {
            double cycles =
                voice.cyclesPerLoop / loopLength * i;  // cycles of the fundamental so far
            for (int k = 1; k <= harmonics; ++k) {
                if (oddOnly && k % 2 == 0) continue;
                double w = 1.0 / k / (1.0 + std::pow(k / bright, 2.0));
                v += voice.gain * w * std::sin(kTwoPi * cycles * k);
            }
        }
        s[i] = v * env;
    }
    return {name, file, toPcm(s, 0.9), attackLength, n, volume, kToneRate};
}

S3mSample bell() {
    const int n = kToneRate * 14 / 10;
    std::vector<double> s(n);
    const double f = kToneRate / static_cast<double>(kPeriod);
    for (int i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / kToneRate;
        double index = 2.2 * std::exp(-t * 5.0);
        double mod = std::sin(kTwoPi * f * 3.5 * t) * index;
        double env = std::exp(-t * 3.2) * std::min(1.0, t * 400.0);
        s[i] = (std::sin(kTwoPi * f * t + mod) +
                0.25 * std::sin(kTwoPi * f * 2.0 * t) * std::exp(-t * 6.0)) *
               env;
    }
    for (int i = 0; i < 400; ++i) s[n - 1 - i] *= i / 400.0;
    return {"bell", "bell.smp", toPcm(s), 0, 0, 56, kToneRate};
}

// ---------------------------------------------------------------- composition

constexpr int kChannels = 10;
enum Channel { chKick, chSnare, chHat, chBass, chPadA, chPadB, chPadC, chLead, chCrash, chBell };

struct Row {
    S3mCell cell[kChannels];
};

struct Chord {
    int root;   // semitone within the octave, C = 0
    int third;  // 3 minor, 4 major
};

constexpr Chord Am{9, 3}, F{5, 4}, C{0, 4}, G{7, 4}, Dm{2, 3}, Bb{10, 4}, E{4, 4}, Em{4, 3};

struct Song {
    std::vector<Row> rows;
    void note(int row, int ch, int semitone, int inst, int vol) {
        S3mCell& c = rows[static_cast<size_t>(row)].cell[ch];
        c.note = s3mNoteFromSemitone(semitone);
        c.instrument = static_cast<unsigned char>(inst);
        c.volume = static_cast<unsigned char>(std::clamp(vol, 0, 64));
    }
    void volume(int row, int ch, int vol) {
        rows[static_cast<size_t>(row)].cell[ch].volume =
            static_cast<unsigned char>(std::clamp(vol, 0, 64));
    }
    void off(int row, int ch) { rows[static_cast<size_t>(row)].cell[ch].note = kS3mNoteOff; }
    void effect(int row, int ch, char letter, int param) {
        S3mCell& c = rows[static_cast<size_t>(row)].cell[ch];
        c.effect = s3mEffect(letter);
        c.param = static_cast<unsigned char>(param);
    }
};

// Chord tone i (0 root, 1 third, 2 fifth, 3 octave...) at the given base octave.
int chordTone(Chord c, int i, int octave) {
    static const int steps[3] = {0, 0, 7};
    int k = i % 3, o = i / 3;
    int off = k == 1 ? c.third : steps[k];
    return (octave + o) * 12 + c.root + off;
}

struct SectionStyle {
    std::vector<Chord> chords;
    int rowsPerChord;
    int kickVol, snareVol, hatVol, bassVol, padVol, leadVol, bellVol;
    int hatStep;       // rows between closed hats (0: none)
    bool fourOnFloor;  // kick every beat, else on 1 and the "and" of 3
    bool bassEighths;  // else one note per half bar
    int buildRows;     // the drums and bass join gradually over this many rows (intro)
};

void padChord(Song& song, int row, Chord c, int vol) {
    song.note(row, chPadA, chordTone(c, 0, 4), kInstPad, vol);
    song.note(row, chPadB, chordTone(c, 1, 4), kInstPad, vol - 4);
    song.note(row, chPadC, chordTone(c, 2, 4), kInstPad, vol - 4);
}

void writeSection(Song& song, int start, int length, const SectionStyle& st, std::uint32_t seed) {
    Rng rng(seed);
    int leadPrev = 2;
    for (int r = 0; r < length; ++r) {
        int row = start + r;
        int bar = r / st.rowsPerChord;
        Chord c = st.chords[static_cast<size_t>(bar) % st.chords.size()];
        int inChord = r % st.rowsPerChord;
        int inBeat = r % 4;
        bool buildKick = r >= st.buildRows / 4, buildBass = r >= st.buildRows / 2,
             buildHat = r >= st.buildRows * 3 / 4, buildSnare = r >= st.buildRows;
        bool fill = r >= length - 8;  // the corner into the next section

        if (inChord == 0 && st.padVol > 0) padChord(song, row, c, st.padVol);

        if (st.kickVol > 0 && buildKick) {
            bool hit = st.fourOnFloor ? inBeat == 0 : (r % 16 == 0 || r % 16 == 10);
            if (hit && !(fill && r % 2)) song.note(row, chKick, 48, kInstKick, st.kickVol);
        }
        if (st.snareVol > 0 && buildSnare) {
            if (fill) {
                if (r % 2 == 0 || r >= length - 4)
                    song.note(row, chSnare, 48, kInstSnare, st.snareVol - 2 * (length - r));
            } else if (r % 16 == 4 || r % 16 == 12) {
                song.note(row, chSnare, 48, kInstSnare, st.snareVol);
            }
        }
        if (st.hatVol > 0 && st.hatStep > 0 && buildHat && !fill) {
            if (r % 8 == 6) {
                song.note(row, chHat, 48, kInstOpenHat, st.hatVol - 6);
            } else if (r % st.hatStep == 0) {
                int accent = (r % 4 == 2) ? 0 : -10;
                song.note(row, chHat, 48, kInstClosedHat, st.hatVol + accent);
            }
        }
        if (st.bassVol > 0 && buildBass) {
            int root = chordTone(c, 0, 2);
            if (st.bassEighths) {
                if (r % 2 == 0) {
                    int n = (r % 8 == 6) ? root + 12 : root;
                    song.note(row, chBass, n, kInstBass, st.bassVol - ((r % 4) ? 8 : 0));
                } else {
                    song.off(row, chBass);
                }
            } else if (inChord == 0 || inChord == st.rowsPerChord / 2) {
                song.note(row, chBass, root, kInstBass, st.bassVol);
            }
        }
        if (st.leadVol > 0 && !fill) {
            // A syncopated figure per bar; pitches walk over the chord tones.
            static const int rhythm[16] = {1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0};
            if (rhythm[r % 16]) {
                int step = static_cast<int>(rng.next() % 3) - 1;
                leadPrev = std::clamp(leadPrev + step, 0, 6);
                song.note(row, chLead, chordTone(c, leadPrev, 5), kInstLead, st.leadVol);
            } else if (r % 16 == 2 || r % 16 == 15) {
                song.off(row, chLead);
            }
        }
        if (st.bellVol > 0) {
            // Up-and-down arpeggio over two octaves.
            static const int arp[8] = {0, 1, 2, 3, 4, 3, 2, 1};
            if (r % 2 == 0)
                song.note(row, chBell, chordTone(c, arp[(r / 2) % 8], 5), kInstBell,
                          st.bellVol - ((r / 2) % 4 ? 10 : 0));
        }
    }
    // Every section opens with a crash except the quiet ones.
    if (st.kickVol > 0) song.note(start, chCrash, 48, kInstCrash, 44);
}

}  // namespace

std::vector<S3mSample> synthesiseMusicSamples() {
    std::vector<S3mSample> s;
    s.push_back(kick());
    s.push_back(snare());
    s.push_back(hat(false));
    s.push_back(hat(true));
    s.push_back(crash());
    // Bass: bright pluck settling to a round saw.
    s.push_back(tone("bass", "bass.smp", kToneRate / 5, 16, {{16, 1.0}}, 24, false, 14.0, 4.0,
                     0.004, 0.6, 60));
    // Pad: three saws over a whole-cycle detune, slow attack.
    s.push_back(tone("pad", "pad.smp", kToneRate * 3 / 10, 128,
                     {{128, 1.0}, {129, 0.8}, {127, 0.8}}, 16, false, 5.0, 5.0, 0.3, 1.0, 52));
    // Lead: hollow square pair.
    s.push_back(tone("lead", "lead.smp", kToneRate / 8, 64, {{64, 1.0}, {65, 0.6}}, 15, true, 9.0,
                     6.0, 0.005, 0.65, 50));
    s.push_back(bell());
    return s;
}

S3mModule composeMusic() {
    int total = 0;
    for (int r : kMusicSectionRows) total += r;
    Song song;
    song.rows.resize(static_cast<size_t>(total));

    const SectionStyle styles[kMusicSectionCount] = {
        // 0: the sculpture assembles: pad first, the beat builds.
        {{Am, F, C, G}, 16, 42, 32, 30, 40, 34, 0, 0, 2, true, true, 256},
        // 1: rings: full beat with the lead.
        {{Dm, Bb, F, C}, 16, 52, 46, 38, 50, 36, 36, 0, 2, true, true, 0},
        // 2: the tube ride: everything, hats on every row.
        {{Am, G, F, E}, 16, 62, 60, 46, 60, 42, 48, 0, 1, true, true, 0},
        // 3: the city: half time, bells over the pad, no lead.
        {{F, Am, C, G}, 32, 34, 0, 26, 36, 40, 0, 40, 4, false, false, 0},
        // 4: crystals: hard and bright.
        {{Dm, F, G, E}, 16, 64, 62, 48, 62, 44, 52, 30, 1, true, true, 0},
        // 5: credits: pad and bells only.
        {{F, G, Em, Am}, 32, 0, 0, 0, 30, 36, 0, 40, 0, true, false, 0},
        // coda: one chord dying away.
        {{Am}, 64, 0, 0, 0, 0, 16, 0, 0, 0, true, false, 0},
    };
    int start = 0;
    for (int s = 0; s < kMusicSectionCount; ++s) {
        writeSection(song, start, kMusicSectionRows[s], styles[s],
                     1000u + static_cast<std::uint32_t>(s));
        start += kMusicSectionRows[s];
    }
    // Coda: the pad fades over its rows and the last row cuts everything.
    const int codaStart = total - kMusicSectionRows[kMusicSectionCount - 1];
    song.note(codaStart, chBass, chordTone(Am, 0, 2), kInstBass, 30);
    for (int r = codaStart + 2; r < total; ++r)
        for (int ch : {chPadA, chPadB, chPadC})
            song.volume(r, ch, 16 - (r - codaStart) * 16 / (total - codaStart));
    for (int ch = 0; ch < kChannels; ++ch) song.off(total - 1, ch);

    // Cut the timeline into patterns of at most 64 rows, never across a
    // section boundary; a short pattern ends with a break.
    S3mModule m;
    m.title = "vortimance";
    m.initialSpeed = kMusicSpeed;
    m.initialTempo = kMusicTempo;
    m.globalVolume = 64;
    m.masterVolume = 56;
    m.channelCount = kChannels;
    m.panning = {7, 8, 10, 7, 4, 11, 7, 9, 6, 5};
    m.samples = synthesiseMusicSamples();
    start = 0;
    for (int s = 0; s < kMusicSectionCount; ++s) {
        for (int r = 0; r < kMusicSectionRows[s]; r += kS3mRows) {
            int len = std::min(kS3mRows, kMusicSectionRows[s] - r);
            S3mPattern p{};
            for (int k = 0; k < len; ++k)
                for (int ch = 0; ch < kChannels; ++ch)
                    p.cells[k][ch] = song.rows[static_cast<size_t>(start) + r + k].cell[ch];
            if (start + r == 0) {
                // Speed and tempo again on the first row, for players that
                // do not take them from the header.
                p.cells[0][chKick].effect = s3mEffect('A');
                p.cells[0][chKick].param = kMusicSpeed;
                p.cells[0][chSnare].effect = s3mEffect('T');
                p.cells[0][chSnare].param = kMusicTempo;
            }
            if (len < kS3mRows) {
                p.cells[len - 1][chKick].effect = s3mEffect('C');
                p.cells[len - 1][chKick].param = 0;
            }
            // Identical patterns are stored once.
            size_t index = m.patterns.size();
            for (size_t i = 0; i < m.patterns.size(); ++i)
                if (std::memcmp(&m.patterns[i], &p, sizeof p) == 0) index = i;
            if (index == m.patterns.size()) m.patterns.push_back(p);
            m.orders.push_back(static_cast<unsigned char>(index));
        }
        start += kMusicSectionRows[s];
    }
    return m;
}

std::vector<unsigned char> makeMusicModule() { return writeS3m(composeMusic()); }
