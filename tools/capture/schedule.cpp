#include "schedule.h"

#include <algorithm>
#include <climits>

#include "runtime/virtual_clock.h"
#include "scene/show_timing.h"

namespace {

bool inWindow(const CaptureSchedule* s, std::int64_t ms) {
    return ms >= s->fromMs && (s->toMs < 0 || ms < s->toMs);
}

ScheduleStep emptyStep(const CaptureSchedule* s) {
    ScheduleStep step{};
    step.frame = -1;
    step.frameMs = -1;
    step.renderFrom = step.renderTo = s->samplesDone;
    step.keepFrom = step.keepTo = s->samplesDone;
    return step;
}

// The song is rendered up to ms; the part inside the kept range is written.
void renderTo(CaptureSchedule* s, ScheduleStep* step, std::int64_t ms) {
    const std::int64_t target = std::max(s->samplesDone, sampleAtMs(ms));
    step->renderFrom = s->samplesDone;
    step->renderTo = target;
    step->keepFrom = std::max(step->renderFrom, s->keepFrom);
    step->keepTo = std::min(step->renderTo, s->keepTo);
    if (step->keepTo < step->keepFrom) step->keepTo = step->keepFrom;
    s->samplesDone = target;
}

// The screen keeps its last picture while the music fades: the video holds it
// for every frame that starts up to ms and before the fade's end.
void holdUpTo(CaptureSchedule* s, ScheduleStep* step, std::int64_t ms) {
    while (frameStartMs(s->heldNext, s->fps) <= ms &&
           frameStartMs(s->heldNext, s->fps) < s->fadeEndMs) {
        if (inWindow(s, frameStartMs(s->heldNext, s->fps))) {
            ++step->heldFrames;
            ++s->heldWritten;
        }
        ++s->heldNext;
    }
}

}  // namespace

void scheduleInit(CaptureSchedule* s, int fps, std::int64_t fromMs, std::int64_t toMs) {
    *s = CaptureSchedule{};
    s->fps = fps;
    s->fromMs = fromMs;
    s->toMs = toMs;
    s->fadeEndMs = -1;
    // Sound and picture start together: at the first written frame's time.
    s->keepFrom = sampleAtMs(frameStartMs(firstFrameAtOrAfter(fromMs, fps), fps));
    s->keepTo = toMs >= 0 ? sampleAtMs(toMs) : INT64_MAX;
}

ScheduleStep schedulePresent(CaptureSchedule* s) {
    ScheduleStep step = emptyStep(s);
    if (s->ended || s->fading) return step;
    const std::int64_t k = s->presents;
    const std::int64_t ms = frameStartMs(k, s->fps);
    if (inWindow(s, ms)) {
        step.frame = k;
        step.frameMs = ms;
        ++s->framesWritten;
    }
    ++s->presents;
    const std::int64_t next = frameStartMs(k + 1, s->fps);
    step.stop = s->toMs >= 0 && next >= s->toMs;
    renderTo(s, &step, step.stop ? s->toMs : next);
    if (step.stop) s->ended = 1;
    return step;
}

ScheduleStep scheduleFadeStarted(CaptureSchedule* s, std::int64_t ms) {
    ScheduleStep step = emptyStep(s);
    if (s->ended || s->fading) return step;
    s->fading = 1;
    s->fadeEndMs = ms + musicFadeMs;
    s->heldNext = s->presents;
    holdUpTo(s, &step, ms);
    return step;
}

ScheduleStep scheduleTick(CaptureSchedule* s, std::int64_t ms) {
    ScheduleStep step = emptyStep(s);
    if (s->ended || !s->fading) return step;
    // Readings after the fade (the end report's) add nothing.
    ms = std::min(ms, s->fadeEndMs);
    step.stop = s->toMs >= 0 && ms >= s->toMs;
    renderTo(s, &step, step.stop ? s->toMs : ms);
    if (step.stop) {
        s->ended = 1;
        return step;
    }
    holdUpTo(s, &step, ms);
    return step;
}

ScheduleStep scheduleEnded(CaptureSchedule* s, std::int64_t ms) {
    ScheduleStep step = emptyStep(s);
    if (s->ended) return step;
    renderTo(s, &step, s->fading ? std::min(ms, s->fadeEndMs) : ms);
    s->ended = 1;
    return step;
}

std::int64_t scheduleLastPresent(const int* frameCounts, int count, int fps) {
    std::int64_t start = 0;
    std::int64_t k = 0;
    for (int i = 0; i < count; ++i) {
        if (frameCounts[i] <= 0) return -1;
        k = firstFrameAtOrAfter(start + static_cast<std::int64_t>(frameCounts[i]) * framePeriodMs,
                                fps);
        start = frameStartMs(k, fps);
    }
    return k;
}

std::int64_t scheduleRunEndMs(const int* frameCounts, int count, int fps) {
    const std::int64_t last = scheduleLastPresent(frameCounts, count, fps);
    if (last < 0) return -1;
    // The fade starts when the clock has moved on from the last present.
    return frameStartMs(last + 1, fps) + musicFadeMs;
}
