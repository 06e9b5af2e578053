// vortimance-play: the show in a window or on the whole display at any size,
// with anti-aliasing, pause, seek and screenshots.
#include <cstdio>
#include <string>

#include "play_options.h"
#include "player.h"
#include "runtime/switches.h"
#include "version_option.h"
#ifdef VORTIMANCE_PLAY_WATCH
#include "watch.h"
#endif

// Turns the command line into a PlayerSetup and hands it to playerRun, whose result becomes the
// exit code. Help and version are answered before a show is built or opened. A watched show file
// must build once before the player starts: a failure there ends with 1, a refused command line
// with 2.
int main(int argc, char** argv) {
    useDebugSwitches(readDebugSwitches());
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
    if (!setup.options.watch.empty()) {
#ifdef VORTIMANCE_PLAY_WATCH
        static ShowWatch watch;
        if (!watchStart(&watch, setup.options.watch, &error)) {
            std::fprintf(stderr, "vortimance-play: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "vortimance-play: %s built in %.2f s; watching its files\n",
                     setup.options.watch.c_str(), watch.lastBuildSeconds);
        // Replaces whatever archive the options named, so playerRun opens the one just built;
        // later builds reach it through watchContent, which it polls during playback.
        setup.options.data = watch.archivePath;
        setup.content = watchContent;
        setup.contentUser = &watch;
        // The code is kept so that the watch stops only after the player has made its last call to
        // watchContent.
        const int code = playerRun(setup);
        watchStop(&watch);
        return code;
#else
        std::fprintf(stderr,
                     "vortimance-play: --watch needs the show builder, which this build lacks "
                     "(scripts/install-deps.sh installs its libraries)\n");
        return 2;
#endif
    }
    return playerRun(setup);
}
