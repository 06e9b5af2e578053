// The show's fixed timing, shared by the demo, the capture tool, the content
// generator and the tests: scenes are baked at one key per frame.
#pragma once

constexpr int framePeriodMs = 40;  // one frame, 25 frames a second
constexpr int framesPerSecond = 1000 / framePeriodMs;
constexpr int musicFadeMs = 3000;  // the music's fade after the last scene
constexpr int sceneCount = 6;      // scenes in play order
