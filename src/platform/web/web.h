#pragma once
// The browser build's own additions to the platform layer, for its entry
// point (web_main.cpp): how presenting is paced and the held-frame mode.

// Presenting waits for the page's next animation frame (the default, 1), or
// only gives the page a turn now and then (0: fast-forward to a held frame).
void webSetPresentPacing(int waitForAnimationFrame);
// While on, the device transforms, lights and sets its states as always but
// rasterises nothing (frames on the way to a held frame are never seen).
void webSetDrawsSkipped(int on);

// The show has ended with this exit code: the page is told, and the
// program stays suspended from then on (a page has no process to end).
[[noreturn]] void webEndShow(int code);

// Inside the platform layer: the show presented (and the page had a turn
// within the last 100 ms), so reading the clock need not give it one.
void webPresented(void);
