#pragma once
// The show's music: samples synthesised in code and a composition laid out
// on the scene timeline, written as an S3M module.

#include <vector>

#include "s3m_writer.h"
#include "scene/show_timing.h"

// Tempo 150 at speed 6: one row every 100 ms, two and a half frames.
constexpr int kMusicTempo = 150;
constexpr int kMusicSpeed = 6;
constexpr double kMusicRowSeconds = 2.5 * kMusicSpeed / kMusicTempo;

// Rows of each section: the six scenes (35, 22, 20, 28, 15 and 12 seconds),
// then the coda that carries the three-second fade-out.
constexpr int kMusicSectionCount = sceneCount + 1;
constexpr int kMusicSectionRows[kMusicSectionCount] = {350, 220, 200, 280, 150, 120, 50};

// Instruments, 1-based, in the module's order.
enum MusicInstrument {
    kInstKick = 1,
    kInstSnare,
    kInstClosedHat,
    kInstOpenHat,
    kInstCrash,
    kInstBass,
    kInstPad,
    kInstLead,
    kInstBell,
    kInstCount = kInstBell
};

std::vector<S3mSample> synthesiseMusicSamples();
S3mModule composeMusic();
// composeMusic() written out.
std::vector<unsigned char> makeMusicModule();
