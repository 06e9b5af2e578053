#pragma once
// What the capture writes and when, as a function of the show's events alone:
// the demo's presents, the clock's moves during the final fade and the ends of
// playback go in; which frames to write and which samples of the song to render
// and keep come out. All times are milliseconds from the start of playback.
//
// Every fade volume change lands at its virtual millisecond because the sound
// is rendered up to each tick before the demo sets the volume of that tick: a
// tick event is where a volume event happens, so the schedule needs no other.

#include <cstdint>

struct CaptureSchedule {
    int fps;
    std::int64_t fromMs;
    std::int64_t toMs;  // -1: to the end of the fade

    std::int64_t presents;       // presented frames so far
    int fading;                  // the final fade has begun
    int ended;                   // playback has ended (or --to was reached)
    std::int64_t fadeEndMs;      // -1 before the fade
    std::int64_t heldNext;       // next video frame index during the fade
    std::int64_t samplesDone;    // song samples rendered so far
    std::int64_t keepFrom;       // first kept sample: the first written frame's time
    std::int64_t keepTo;         // end of the kept samples (INT64_MAX: none given)
    std::int64_t framesWritten;  // presented frames in the window
    std::int64_t heldWritten;    // held video frames in the window
};

// One event's answer.
struct ScheduleStep {
    std::int64_t frame;    // presented frame to write (PNG, log, video), or -1
    std::int64_t frameMs;  // its time
    int heldFrames;        // copies of the last picture the video gets (fade)
    // Render the song from sample renderFrom up to renderTo (from where it is),
    // and give the samples in [keepFrom, keepTo) to the outputs.
    std::int64_t renderFrom, renderTo;
    std::int64_t keepFrom, keepTo;
    int stop;  // --to reached: the run ends after this step
};

void scheduleInit(CaptureSchedule* s, int fps, std::int64_t fromMs, std::int64_t toMs);
// A present of the main loop (frame `presents` at its start time); the clock
// then moves to the next frame.
ScheduleStep schedulePresent(CaptureSchedule* s);
// The final fade begins at ms (the clock's time then).
ScheduleStep scheduleFadeStarted(CaptureSchedule* s, std::int64_t ms);
// The clock moved to ms during the fade.
ScheduleStep scheduleTick(CaptureSchedule* s, std::int64_t ms);
// Playback ended at ms (the fade's busy wait is over).
ScheduleStep scheduleEnded(CaptureSchedule* s, std::int64_t ms);

// The time of the run's end (the end of the fade) for scenes of these lengths
// at this capture rate, or -1 when a scene never ends (a length of 0 or less).
// Each scene starts at the first present at or after the previous one's end.
std::int64_t scheduleRunEndMs(const int* frameCounts, int count, int fps);
// The last presented frame's index (the pass that ends the last scene), or -1.
std::int64_t scheduleLastPresent(const int* frameCounts, int count, int fps);
