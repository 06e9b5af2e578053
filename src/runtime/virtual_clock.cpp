/*
 * Each present recomputes the reading from the anchor and the number of presents instead of adding
 * a step, so rounding never builds up; anchoring again restarts that count from the current
 * reading.
 */
#include "runtime/virtual_clock.h"

void clockInit(VirtualClock* clock, std::uint32_t startTick, int fps) {
    clock->anchorTick = startTick;
    clock->presents = 0;
    clock->fps = fps;
    clock->fading = 0;
    clock->now = startTick;
}

std::uint32_t clockRead(VirtualClock* clock) {
    if (clock->fading) clock->now += 1u;
    return clock->now;
}

void clockPresent(VirtualClock* clock) {
    clock->presents += 1;
    clock->now =
        clock->anchorTick + static_cast<std::uint32_t>(frameStartMs(clock->presents, clock->fps));
}

void clockAnchor(VirtualClock* clock) {
    clock->anchorTick = clock->now;
    clock->presents = 0;
}

void clockStartFade(VirtualClock* clock) { clock->fading = 1; }

namespace {
constexpr std::int64_t msPerSecond = 1000;
}  // namespace

std::int64_t frameStartMs(std::int64_t frame, int fps) { return frame * msPerSecond / fps; }

std::int64_t firstFrameAtOrAfter(std::int64_t ms, int fps) {
    if (ms <= 0) return 0;
    // Rounds up: at 60 fps, 17 ms gives (1020 + 999) / 1000 = 2, because frame 1 starts at 16 ms.
    return (ms * fps + msPerSecond - 1) / msPerSecond;
}

std::int64_t sampleAtMs(std::int64_t ms) { return ms * musicMixRate / msPerSecond; }
