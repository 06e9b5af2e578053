// The page's side of the player's host: waiting gives the page its turns
// (a sleeping page would stop drawing and starve the audio), and a
// screenshot is a PNG the browser downloads, made by the page's own encoder.
#include <emscripten.h>

#include <cstdio>

#include "player_host.h"

namespace {

// clang-format off
// The RGB rows as the page's picture; 1 once handed to the page's download.
EM_JS(int, pageDownloadPicture, (const unsigned char* rgb, int w, int h, const char* name), {
    if (!Module.downloadPicture) return 0;
    var n = w * h;
    var rgba = new Uint8ClampedArray(4 * n);
    var src = HEAPU8.subarray(rgb, rgb + 3 * n);
    for (var i = 0, j = 0; i < n; i++, j += 3) {
        rgba[4 * i] = src[j];
        rgba[4 * i + 1] = src[j + 1];
        rgba[4 * i + 2] = src[j + 2];
        rgba[4 * i + 3] = 255;
    }
    Module.downloadPicture(new ImageData(rgba, w, h), UTF8ToString(name));
    return 1;
});
// clang-format on

}  // namespace

void playerSleep(double s) {
    if (s <= 0) return;
    emscripten_sleep(static_cast<unsigned>(s * 1000.0 + 0.5));
}

// The page has no folder to write to: the picture is downloaded under the
// player's own name for it.
std::string savePlayerPicture(const std::vector<unsigned char>& rgb, int w, int h,
                              int scenePosition, int frame, const std::string&) {
    if (w < 1 || h < 1 || rgb.size() < static_cast<size_t>(w) * h * 3) return "";
    char name[64];
    std::snprintf(name, sizeof name, "vortimance-scene%d-frame%04d.png", scenePosition, frame);
    return pageDownloadPicture(rgb.data(), w, h, name) ? name : "";
}
