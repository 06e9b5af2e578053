// The show's pictures loaded as start-up loads them (each texture that the
// six scenes list in play order, the logo as 5-6-5, the six sky faces), in
// ms per pass over all of them, median of several passes:
// - decode: decodePicture alone;
// - levels: the texture and its 8 levels made on the CPU (no device);
// - upload: loadTexture with an offscreen device, less decode and levels;
// - total: loadTexture with the device (what start-up pays);
// - first_total: the first such pass of the process, before any other
//   (memory not yet touched, as at start-up).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/device/d3dx.h"
#include "platform/device/controls.h"
#include "runtime/demo.h"
#include "scene/scene_format.h"
#include "storage/archive.h"
#include "storage/ramfile.h"
#include "texture/texture.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct ShowPicture {
    std::string name;
    int flag;
};

// Collects a scene's texture names as its file is read (no texture is made).
IDirectDrawSurface7* listTexture(const char* fileName, void* user) {
    static_cast<std::vector<ShowPicture>*>(user)->push_back({fileName, 1});
    return nullptr;
}

// What start-up loads, in its order; empty when a scene cannot be read.
std::vector<ShowPicture> showPictures() {
    std::vector<ShowPicture> pictures;
    for (const char* sceneName : sceneFileNames) {
        RamFile* file = ramfopen(sceneName);
        Scene* scene = file ? readSceneFile(file, listTexture, &pictures) : nullptr;
        if (file) ramfclose(file);
        if (!scene) return {};
        freeSceneRecords(scene);
    }
    pictures.push_back({"logo.jpg", 0});
    for (ResourceEntry* e = resource_list(); e; e = e->next)
        if (std::string(e->name).rfind("SKYBOX", 0) == 0) pictures.push_back({e->name, 1});
    return pictures;
}

// One pass of decodes; 0 when a picture fails.
int decodeAll(const std::vector<ShowPicture>& pictures) {
    for (const ShowPicture& p : pictures) {
        Picture picture{};
        decodePicture(p.name.c_str(), &picture);
        if (!picture.data) return 0;
        std::free(picture.data);
    }
    return 1;
}

// One pass of texture making from already decoded pictures, without a device.
int levelsAll(const std::vector<ShowPicture>& pictures, const std::vector<Picture>& decoded) {
    for (size_t i = 0; i < pictures.size(); i++) {
        const Picture& picture = decoded[i];
        DWORD w = picture.width, h = picture.height, levels = 0;
        D3DX_SURFACEFORMAT f = pictures[i].flag ? D3DX_SF_R8G8B8 : D3DX_SF_R5G6B5;
        IDirectDrawSurface7* t = nullptr;
        if (FAILED(D3DXCreateTexture(nullptr, nullptr, &w, &h, &f, nullptr, &t, &levels))) return 0;
        const RECT whole = {0, 0, (LONG)picture.width, (LONG)picture.height};
        for (DWORD l = 0; l < 8; l++)
            if (FAILED(D3DXLoadTextureFromMemory(nullptr, t, l, picture.data, nullptr,
                                                 D3DX_SF_X8R8G8B8, D3DX_DEFAULT, &whole,
                                                 D3DX_FT_LINEAR))) {
                t->Release();
                return 0;
            }
        t->Release();
    }
    return 1;
}

// One pass of loadTexture on the texture device; the textures are released
// after the pass is timed.
int loadAll(const std::vector<ShowPicture>& pictures, double* ms) {
    std::vector<IDirectDrawSurface7*> made;
    const Clock::time_point start = Clock::now();
    for (const ShowPicture& p : pictures) made.push_back(loadTexture(p.name.c_str(), p.flag));
    *ms = msSince(start);
    int ok = 1;
    for (IDirectDrawSurface7* t : made)
        if (t)
            t->Release();
        else
            ok = 0;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (mount_archive(VORTIMANCE_SHOW_ARCHIVE, 0) != 1) {
        std::fprintf(stderr, "cannot mount %s\n", VORTIMANCE_SHOW_ARCHIVE);
        return 1;
    }
    const std::vector<ShowPicture> pictures = showPictures();
    if (pictures.empty()) {
        std::fprintf(stderr, "cannot read the show's scenes\n");
        return 1;
    }
    ID3DXContext* context = nullptr;
    if (FAILED(createOffscreenContext(640, 480, &context))) {
        std::fprintf(stderr, "no offscreen context\n");
        return 1;
    }
    setTextureDevice(context->GetD3DDevice());
    double first = 0;
    const int firstOk = loadAll(pictures, &first);
    setTextureDevice(nullptr);
    if (!firstOk) return 1;
    std::vector<Picture> decoded(pictures.size());
    for (size_t i = 0; i < pictures.size(); i++) {
        decodePicture(pictures[i].name.c_str(), &decoded[i]);
        if (!decoded[i].data) return 1;
    }
    std::vector<double> decode, levels, total;
    for (int pass = 0; pass < passes; pass++) {
        Clock::time_point start = Clock::now();
        if (!decodeAll(pictures)) return 1;
        decode.push_back(msSince(start));
        start = Clock::now();
        if (!levelsAll(pictures, decoded)) return 1;
        levels.push_back(msSince(start));
        setTextureDevice(context->GetD3DDevice());
        double ms = 0;
        const int ok = loadAll(pictures, &ms);
        setTextureDevice(nullptr);
        if (!ok) return 1;
        total.push_back(ms);
    }
    for (Picture& p : decoded) std::free(p.data);
    const double d = median(decode), l = median(levels), t = median(total);
    std::printf("texture_pictures %zu\n", pictures.size());
    std::printf("texture_decode_ms %.2f\n", d);
    std::printf("texture_levels_ms %.2f\n", l);
    std::printf("texture_upload_ms %.2f\n", t - d - l);
    std::printf("texture_total_ms %.2f\n", t);
    std::printf("texture_first_total_ms %.2f\n", first);
    context->Release();
    return 0;
}
