// Opens and closes the display through SDL's video layer many times in a
// row, as the window tests do from one test to the next in one program, and
// prints how many of the openings found no X server.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    int failed = 0;
    for (int i = 0; i < rounds; ++i) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            ++failed;
            continue;
        }
        // Without the X server SDL falls back to a driver with no windows.
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!driver || std::strcmp(driver, "x11") != 0) ++failed;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    std::printf("%d of %d openings failed\n", failed, rounds);
    return failed == 0 ? 0 : 1;
}
