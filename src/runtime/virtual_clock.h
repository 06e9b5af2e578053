#pragma once
// The virtual clock of frame-exact runs (the capture tool, the page's held
// frames): it moves only when a frame is presented, by exactly 1000/fps
// milliseconds on average (the fraction is kept over the whole run), so every
// reading between two presents sees the same time. While the final music fade
// busy-waits, every reading moves it on by 1 ms instead, so the wait ends.

#include <cstdint>

#include "scene/show_timing.h"

struct VirtualClock {
    std::uint32_t anchorTick;  // reading at the anchor
    std::int64_t presents;     // presents since the anchor
    int fps;
    int fading;         // 1: every reading advances 1 ms
    std::uint32_t now;  // the current reading
};

void clockInit(VirtualClock* clock, std::uint32_t startTick, int fps);
// The reading the demo sees (advances 1 ms first while fading).
std::uint32_t clockRead(VirtualClock* clock);
// One present: the clock moves to the start of the next frame.
void clockPresent(VirtualClock* clock);
// Counts frames from here (the start of playback): frame k begins at
// anchorTick + frameStartMs(k).
void clockAnchor(VirtualClock* clock);
void clockStartFade(VirtualClock* clock);

// Milliseconds from the anchor to the start of frame k: floor(k * 1000 / fps).
std::int64_t frameStartMs(std::int64_t frame, int fps);
// The first frame that starts at or after ms.
std::int64_t firstFrameAtOrAfter(std::int64_t ms, int fps);
// Stereo sample frames at the music's mix rate before ms:
// floor(ms * musicMixRate / 1000).
std::int64_t sampleAtMs(std::int64_t ms);
