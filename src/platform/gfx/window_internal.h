// Inside the platform layer only: what a window handle holds.
#pragma once

#include <SDL.h>

#include "platform/gfx/win32.h"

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
