// vortimance-play: the show in a window or on the whole display at any size,
// with anti-aliasing, pause, seek and screenshots.
#include <cstdio>
#include <string>

#include "play_options.h"
#include "player.h"
#include "version_option.h"

int main(int argc, char** argv) {
    PlayerSetup setup;
    std::string error;
    if (!parsePlayOptions(argc, argv, &setup.options, &error)) {
        std::fprintf(stderr, "vortimance-play: %s\n%s", error.c_str(), playUsage);
        return 2;
    }
    if (setup.options.help) {
        std::fputs(playUsage, stdout);
        return 0;
    }
    if (setup.options.version) return printVersion("vortimance-play");
    return playerRun(setup);
}
