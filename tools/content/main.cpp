// Generates the show's archive. Usage:
//   vortimance-content ARCHIVE [--look DIR]
// With --look every picture is also written as PNG and the module as
// music.s3m into DIR, for inspection.
#include <cstdio>
#include <cstring>
#include <string>

#include "music.h"
#include "picture.h"

int main(int argc, char** argv) {
    const char* look = nullptr;
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--look") && i + 1 < argc) look = argv[++i];
    if (look) {
        std::string d = look;
        writePng((d + "/chrome.png").c_str(), makeChromeEnvironment(256));
        writePng((d + "/aurora.png").c_str(), makeAuroraEnvironment(128));
        writePng((d + "/plates.png").c_str(), makePlates(256));
        writePng((d + "/grain.png").c_str(), makeGrain(128));
        writePng((d + "/tube.png").c_str(), makeTubeWall(256));
        writePng((d + "/facade.png").c_str(), makeFacade(256));
        writePng((d + "/logo.png").c_str(), makeLogo(256));
        for (int k = 0; k < 6; ++k)
            writePng((d + "/sky" + std::to_string(k) + ".png").c_str(), makeSkyFace(k, 256));
        std::vector<unsigned char> mod = makeMusicModule();
        FILE* f = std::fopen((d + "/music.s3m").c_str(), "wb");
        if (f) { std::fwrite(mod.data(), 1, mod.size(), f); std::fclose(f); }
    }
    return 0;
}
