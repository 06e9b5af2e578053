#pragma once
// Inside the browser's platform layer: what the window layer (window.cpp)
// gives the WebGL 2 back end. The page's canvas is every window's surface.
#include <emscripten/html5.h>

// The WebGL 2 context on the page's canvas, made on the first call with the
// attributes every target relies on (no alpha, depth, stencil or
// anti-aliasing of the canvas's own: targets have theirs); 0 or negative if
// the page offers none. The canvas keeps the first context made on it, so
// there is one for the page's life.
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webCanvasSurface(void);
