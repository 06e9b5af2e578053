// The capture's schedule fed event sequences in milliseconds, without a show:
// which frames are written, how many pictures the fade holds, which samples
// are rendered and kept, and where --to ends the run.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "runtime/virtual_clock.h"
#include "schedule.h"
#include "scene/show_timing.h"

namespace {

enum Kind { PRESENTS, FADE, TICKS, END };
struct Event {
    Kind kind;
    std::int64_t a;  // PRESENTS: how many; FADE, END: ms; TICKS: first ms
    std::int64_t b;  // TICKS: last ms (one tick each millisecond)
};

struct Expect {
    std::vector<std::int64_t> frames;   // presented frames written, in order
    std::int64_t held;                  // pictures the video holds during the fade
    std::int64_t keepFromMs, keepToMs;  // the kept sound, as times
    std::int64_t renderedToMs;          // where rendering stopped
    bool stopped;                       // --to ended the run
};

struct Case {
    const char* name;
    int fps;
    std::int64_t fromMs, toMs;
    std::vector<Event> events;
    Expect expect;
};

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> v;
    for (std::int64_t k = first; k <= last; ++k) v.push_back(k);
    return v;
}

void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    CaptureSchedule s;
    scheduleInit(&s, c.fps, c.fromMs, c.toMs);
    std::vector<std::int64_t> frames;
    std::int64_t held = 0;
    std::int64_t rendered = 0;
    std::int64_t keptFrom = -1, keptTo = -1;
    bool stopped = false;
    auto take = [&](const ScheduleStep& step, const std::string& at) {
        ASSERT_FALSE(stopped) << "an event after the run's end did something at " << at;
        // The song is rendered once through, without gaps or going back.
        ASSERT_EQ(step.renderFrom, rendered) << at;
        ASSERT_GE(step.renderTo, step.renderFrom) << at;
        rendered = step.renderTo;
        if (step.keepTo > step.keepFrom) {
            ASSERT_GE(step.keepFrom, step.renderFrom) << at;
            ASSERT_LE(step.keepTo, step.renderTo) << at;
            if (keptFrom < 0) keptFrom = step.keepFrom;
            ASSERT_TRUE(keptTo < 0 || keptTo == step.keepFrom) << "kept sound has a gap at " << at;
            keptTo = step.keepTo;
        }
        if (step.frame >= 0) {
            frames.push_back(step.frame);
            EXPECT_EQ(step.frameMs, frameStartMs(step.frame, c.fps)) << at;
        }
        held += step.heldFrames;
        stopped = stopped || step.stop;
    };
    for (const Event& e : c.events) {
        if (stopped) break;
        if (e.kind == PRESENTS) {
            for (std::int64_t i = 0; i < e.a && !stopped; ++i)
                take(schedulePresent(&s), "present " + std::to_string(s.presents));
        } else if (e.kind == FADE) {
            take(scheduleFadeStarted(&s, e.a), "fade at " + std::to_string(e.a));
        } else if (e.kind == TICKS) {
            for (std::int64_t ms = e.a; ms <= e.b && !stopped; ++ms) {
                const ScheduleStep step = scheduleTick(&s, ms);
                // Rendering reaches each tick's millisecond before the demo sets
                // that tick's volume, so every volume change lands on its sample.
                const std::int64_t end = std::min(ms, s.fadeEndMs);
                EXPECT_EQ(step.renderTo, sampleAtMs(c.toMs >= 0 ? std::min(end, c.toMs) : end))
                    << "tick " << ms;
                take(step, "tick " + std::to_string(ms));
            }
        } else {
            take(scheduleEnded(&s, e.a), "end at " + std::to_string(e.a));
        }
    }
    EXPECT_EQ(frames, c.expect.frames);
    EXPECT_EQ(held, c.expect.held);
    if (c.expect.keepFromMs < 0) {
        EXPECT_EQ(keptFrom, -1) << "no sound is kept";
    } else {
        EXPECT_EQ(keptFrom, sampleAtMs(c.expect.keepFromMs));
        EXPECT_EQ(keptTo, sampleAtMs(c.expect.keepToMs));
    }
    EXPECT_EQ(rendered, sampleAtMs(c.expect.renderedToMs));
    EXPECT_EQ(stopped, c.expect.stopped);
    // Later events after the end change nothing.
    const ScheduleStep after = schedulePresent(&s);
    if (c.expect.stopped || s.fading) {
        EXPECT_EQ(after.frame, -1);
        EXPECT_EQ(after.renderTo, after.renderFrom);
    }
}

}  // namespace

TEST(CaptureSchedule, EventSequencesGiveTheFramesAndSoundToWrite) {
    const std::int64_t fade = musicFadeMs;
    const Case cases[] = {
        // Five presents, the fade from 200 ms: the video holds the last picture
        // for every frame that starts before the fade's end.
        {"whole run at 25",
         25,
         0,
         -1,
         {{PRESENTS, 5, 0}, {FADE, 200, 0}, {TICKS, 201, 200 + fade}, {END, 200 + fade + 1, 0}},
         {range(0, 4), fade / 40, 0, 200 + fade, 200 + fade, false}},
        // --to between presents: the present whose next step reaches it ends
        // the run, with the sound cut at --to exactly.
        {"--to among the presents",
         25,
         0,
         100,
         {{PRESENTS, 10, 0}},
         {range(0, 2), 0, 0, 100, 100, true}},
        // --from between frames at a fractional step: sound starts with the
        // first written frame (66 ms), not at --from.
        {"--from between frames at 30",
         30,
         50,
         -1,
         {{PRESENTS, 6, 0}, {FADE, 200, 0}, {TICKS, 201, 200 + fade}, {END, 200 + fade + 1, 0}},
         {range(2, 5), 90, 66, 200 + fade, 200 + fade, false}},
        // --to inside the fade: held pictures up to it, nothing after.
        {"--to inside the fade",
         25,
         0,
         1000,
         {{PRESENTS, 2, 0}, {FADE, 80, 0}, {TICKS, 81, 5000}},
         {range(0, 1), (1000 - 80) / 40, 0, 1000, 1000, true}},
        // --from inside the fade: only held pictures, and the sound from there.
        {"--from inside the fade",
         10,
         1000,
         -1,
         {{PRESENTS, 3, 0}, {FADE, 300, 0}, {TICKS, 301, 300 + fade}, {END, 300 + fade + 1, 0}},
         {{}, (300 + fade - 1000) / 100, 1000, 300 + fade, 300 + fade, false}},
        // The highest rate: a millisecond a frame, so every present renders
        // 44 or 45 samples and --to lands on a frame's start.
        {"1000 a second", 1000, 0, 20, {{PRESENTS, 50, 0}}, {range(0, 19), 0, 0, 20, 20, true}},
        // Readings after the fade's end (the end report's) render nothing more.
        {"readings past the fade",
         25,
         0,
         -1,
         {{PRESENTS, 1, 0}, {FADE, 40, 0}, {TICKS, 41, 40 + fade + 50}, {END, 9999, 0}},
         {range(0, 0), fade / 40, 0, 40 + fade, 40 + fade, false}},
        // A window with no frame in it keeps no picture and no sound.
        {"window between two frames", 1, 100, 900, {{PRESENTS, 3, 0}}, {{}, 0, -1, -1, 900, true}},
    };
    for (const Case& c : cases) runCase(c);
}

TEST(CaptureSchedule, RunEndFollowsTheScenesAtTheCaptureRate) {
    struct EndCase {
        std::vector<int> frames;
        int fps;
        std::int64_t lastPresent, endMs;
    };
    const EndCase cases[] = {
        // The shipped show at its own rate: 132 s, one step, the fade.
        {{875, 550, 500, 700, 375, 300}, 25, 3300, 132000 + 40 + 3000},
        // A step that does not divide 40 ms: each scene starts on the first
        // present at or after the previous one's end (10 000 ms, then 11 200, ...).
        {{250, 30, 30, 30, 30, 30}, 30, 480, 16000 + 33 + 3000},
        {{1, 1, 1, 1, 1, 1}, 7, 6, 1000 + 3000},
        {{10, 10, 10, 10, 10, 10}, 1000, 2400, 2401 + 3000},
        // A scene that never ends: the run has no end.
        {{10, 0, 10, 10, 10, 10}, 25, -1, -1},
    };
    for (const EndCase& c : cases) {
        EXPECT_EQ(scheduleLastPresent(c.frames.data(), sceneCount, c.fps), c.lastPresent) << c.fps;
        EXPECT_EQ(scheduleRunEndMs(c.frames.data(), sceneCount, c.fps), c.endMs) << c.fps;
    }
}
