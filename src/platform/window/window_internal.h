// Inside the platform layer only: what a window handle holds.
#pragma once

#include <SDL.h>

#include "platform/window/win32.h"

struct HWND__ {
    SDL_Window* sdl;
    WNDPROC proc;
    int destroyed;
    int contextUses;  // render contexts presenting into this window
    // Where the window was before it covered the display (0 x 0: unknown).
    int restoreX, restoreY, restoreW, restoreH;
};

SDL_Window* sdlWindowOf(HWND w);
void windowContextAttached(HWND w, int delta);

// The window layer owns how a window's GL surface is made; the GL back end
// asks it for that and only makes its contexts on it.
// The attributes every GL context on a window is made with (GL 3.3 core,
// double-buffered, no depth of its own: targets have theirs).
void setWindowGLAttributes();
// A hidden 1 x 1 surface of those attributes, for asking the display's
// driver its name (null: no display).
SDL_Window* openProbeSurface();
void closeProbeSurface(SDL_Window* probe);
// Full screen for a window whose picture is width x height: a real display
// mode of exactly that size where the display offers one and exactMode is
// set (1: presenting copies unscaled and the monitor scales), else the
// desktop's full screen (0).
int enterFullScreen(HWND w, int width, int height, int exactMode);
