// The player in a window, run under Xvfb: the window's size, keys reaching
// the player within one frame, a full-HD screenshot with its bars (with and
// without anti-aliasing), 640x480 scaled by nearest filtering showing each
// pixel doubled on screen, the full-screen keys and Q.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "play_fixture.h"
#include "runtime/demo.h"
#include "runtime/globals.h"

using namespace playtest;

namespace {

PlayerSetup windowSetup(int w, int h) {
    PlayerSetup s;
    s.offlineSound = 1;
    s.options.data = SHOW_ARCHIVE;
    s.options.windowWidth = w;
    s.options.windowHeight = h;
    s.options.msaa = 0;
    // Asked for, as on the command line: kept whatever the frame rate.
    s.options.msaaGiven = 1;
    s.options.renderGiven = 1;
    return s;
}

void pushKey(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window ? SDL_GetWindowID(window) : 0;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return s;
}

}  // namespace

TEST(PlayerWindow, OpensAtTheAskedSizeAndDrawsAtIt) {
    const std::string dir = tempDir("size");
    const int code = runPlayer(windowSetup(1024, 768), [&](const PlayerPass&) {
        int w = 0, h = 0, tw = 0, th = 0;
        windowDrawableSize(demoWindow(), &w, &h);
        contextTargetSize(d3dxContext, &tw, &th);
        std::FILE* f = std::fopen((dir + "/size.txt").c_str(), "w");
        std::fprintf(f, "%d %d %d %d\n", w, h, tw, th);
        std::fclose(f);
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(readText(dir + "/size.txt"), "1024 768 1024 768\n");
}

TEST(PlayerWindow, KeysReachThePlayerWithinOneFrame) {
    const std::string dir = tempDir("keys");
    double pressedAt = -1;
    const int code = runPlayer(windowSetup(640, 480), [&](const PlayerPass& pass) {
        if (pass.showMs < 400) return 1;
        if (pressedAt < 0) {
            pressedAt = pass.pictureMs;
            pushKey(SDLK_SPACE);
            return 1;
        }
        // The very next present or turn of the pause: the key is taken
        // before another pass is drawn, so the pause holds the picture that
        // showed when it was pressed.
        std::FILE* f = std::fopen((dir + "/keys.txt").c_str(), "w");
        std::fprintf(f, "%d %d\n", (int)(pass.pictureMs == pressedAt), pass.paused);
        std::fclose(f);
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(readText(dir + "/keys.txt"), "1 1\n");
}

// Also with 4 samples: the resolve must cover the whole target, bars and
// all, not the 4:3 view alone.
TEST(PlayerWindow, FullHdScreenshotHasBarsAndThePictureBetween) {
    for (const int samples : {0, 4}) {
        SCOPED_TRACE(samples);
        const std::string dir = tempDir(samples ? "bars4" : "bars");
        PlayerSetup setup = windowSetup(1920, 1080);
        setup.options.msaa = samples;
        setup.options.screenshotDir = dir + "/shots";
        int pressed = 0;
        const int code = runPlayer(setup, [&](const PlayerPass& pass) {
            if (pass.showMs < 2000) return 1;
            if (!pressed) {
                pressed = 1;
                pushKey(SDLK_s);  // taken at the next present
                return 1;
            }
            std::FILE* f = std::fopen((dir + "/status.txt").c_str(), "w");
            std::fprintf(f, "%s\n", playerStatusLine().c_str());
            std::fclose(f);
            return 0;
        });
        ASSERT_EQ(code, 0);
        std::string name;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/shots"))
            if (entry.path().filename().string().rfind("vortimance-scene0-frame", 0) == 0)
                name = entry.path().string();
        ASSERT_FALSE(name.empty()) << "no screenshot in " << dir << "/shots";
        // The status line names the file alone.
        EXPECT_EQ(readText(dir + "/status.txt"),
                  "SCREENSHOT " + std::filesystem::path(name).filename().string() + "\n");
        const Picture shot = readPng(name);
        ASSERT_EQ(shot.w, 1920);
        ASSERT_EQ(shot.h, 1080);
        long long barLight = 0, middleLight = 0;
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x) {
                const unsigned char* p = shot.at(x, y);
                const int light = p[0] + p[1] + p[2];
                (x < 240 || x >= 1680 ? barLight : middleLight) += light;
            }
        EXPECT_EQ(barLight, 0);
        EXPECT_GT(middleLight, 1440LL * 1080 * 30);  // the logo over the first scene
        // The picture reaches the bars' edges, and every part of it is drawn
        // (a resolve of part of the target leaves the rest black).
        for (const int x : {240, 600, 960, 1320, 1679}) {
            int lit = 0;
            for (int y = 0; y < 1080; ++y) lit += shot.at(x, y)[0] + shot.at(x, y)[1] > 0;
            EXPECT_GT(lit, 500) << "column " << x;
        }
        for (const int y : {0, 270, 540, 810, 1079}) {
            int lit = 0;
            for (int x = 240; x < 1680; ++x) lit += shot.at(x, y)[0] + shot.at(x, y)[1] > 0;
            EXPECT_GT(lit, 700) << "row " << y;
        }
    }
}

TEST(PlayerWindow, NearestScalingShowsEachPixelDoubled) {
    const std::string dir = tempDir("nearest");
    PlayerSetup setup = windowSetup(1280, 960);
    setup.options.render = RENDER_ORIGINAL;
    setup.options.scaleFilter = SCALE_NEAREST;
    setup.options.smooth = 0;  // the held picture is then a capture's frame
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    int phase = 0;
    const int code = runPlayer(setup, [&](const PlayerPass& pass) {
        if (pass.showMs < 2000) return 1;
        if (phase == 0) {
            playerSetPaused(1);
            phase = 1;
            return 1;
        }
        if (phase < 30) {  // the status line shows for two seconds: wait it out
            usleep(100000);
            ++phase;
            return 1;
        }
        writeRaw(dir + "/target.raw", grab());
        // The pass held (a loaded machine may have run past 2000 ms undrawn).
        std::FILE* f = std::fopen((dir + "/held.txt").c_str(), "w");
        std::fprintf(f, "%lld\n", (long long)playerCurrentPass().showMs);
        std::fclose(f);
        int x = 0, y = 0;
        SDL_GetWindowPosition(SDL_GL_GetCurrentWindow(), &x, &y);
        // The screen as X shows it.
        char where[64];
        std::snprintf(where, sizeof where, "%s+%d,%d", display, x, y);
        const int grabbed =
            runProgram({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", "1280x960",
                        "-i", where, "-frames:v", "1", dir + "/screen.png"});
        return grabbed == 0 ? 0 : (std::fprintf(stderr, "x11grab failed\n"), 0);
    });
    ASSERT_EQ(code, 0);
    const Picture target = readRaw(dir + "/target.raw");
    const Picture screen = readPng(dir + "/screen.png");
    ASSERT_EQ(target.w, 640);
    ASSERT_EQ(screen.w, 1280);
    ASSERT_EQ(screen.h, 960);
    int differ = 0;
    for (int y = 0; y < 960; ++y)
        for (int x = 0; x < 1280; ++x)
            differ += std::memcmp(screen.at(x, y), target.at(x / 2, y / 2), 3) != 0;
    EXPECT_EQ(differ, 0);
    // And the target is the capture's frame at that time.
    const std::int64_t held = std::atoll(readText(dir + "/held.txt").c_str());
    ASSERT_GE(held, 2000);
    const Picture captured = captureAt(dir + "/capture", held);
    EXPECT_TRUE(captured.rgb == target.rgb);
}

TEST(PlayerWindow, NativeTargetFollowsResizesAndFullScreen) {
    const std::string dir = tempDir("resize");
    int phase = 0;
    int code = runPlayer(windowSetup(800, 600), [&](const PlayerPass&) {
        if (phase++ == 0) {
            SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 1000, 500);
            return 1;
        }
        int tw = 0, th = 0, x = 0, y = 0, pw = 0, ph = 0;
        contextTargetSize(d3dxContext, &tw, &th);
        if ((tw != 1000 || th != 500) && phase < 50) return 1;
        contextPictureRect(d3dxContext, &x, &y, &pw, &ph);
        std::FILE* f = std::fopen((dir + "/resize.txt").c_str(), "w");
        std::fprintf(f, "%d %d %d %d %d %d\n", tw, th, x, y, pw, ph);
        std::fclose(f);
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(readText(dir + "/resize.txt"), "1000 500 167 0 666 500\n");

    PlayerSetup full = windowSetup(640, 480);
    full.options.fullScreen = 1;
    code = runPlayer(full, [&](const PlayerPass&) {
        int tw = 0, th = 0;
        contextTargetSize(d3dxContext, &tw, &th);
        std::FILE* f = std::fopen((dir + "/full.txt").c_str(), "w");
        std::fprintf(f, "%d %d\n", tw, th);
        std::fclose(f);
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(readText(dir + "/full.txt"), "1920 1080\n");  // the screen's own size
}

// F, F11 and Alt+Enter each put the window on the whole display and back.
TEST(PlayerWindow, FullScreenKeysToggleAndQEnds) {
    const std::string dir = tempDir("fullkeys");
    struct Key {
        SDL_Keycode key;
        Uint16 mod;
    };
    static const Key keys[] = {
        {SDLK_f, KMOD_NONE}, {SDLK_F11, KMOD_NONE}, {SDLK_RETURN, KMOD_LALT}};
    int step = 0, waited = 0;
    std::string seen;
    const int code = runPlayer(windowSetup(800, 600), [&](const PlayerPass& pass) {
        int w = 0, h = 0;
        windowDrawableSize(demoWindow(), &w, &h);
        const int want = step % 2;  // after press 2k+1: full screen; 2k+2: back
        if (step > 0 && (windowFullScreen(demoWindow()) != want ||
                         (want ? w != 1920 || h != 1080 : w != 800 || h != 600))) {
            if (++waited < 100) return 1;  // the window manager's time
        }
        if (step > 0) seen += std::to_string(w) + "x" + std::to_string(h) + " ";
        waited = 0;
        if (step == 6) {
            std::FILE* f = std::fopen((dir + "/sizes.txt").c_str(), "w");
            std::fprintf(f, "%s\n", seen.c_str());
            std::fclose(f);
            pushKey(SDLK_q);  // ends the show: the script never does
            ++step;
            return 1;
        }
        if (step > 6) {
            // Q should have ended the run by now.
            if (pass.showMs > 8000) {
                std::FILE* f = std::fopen((dir + "/still.txt").c_str(), "w");
                std::fclose(f);
                return 0;
            }
            return 1;
        }
        const Key& k = keys[step / 2];
        pushKey(k.key, k.mod);
        ++step;
        return 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/still.txt")) << "Q did not end the show";
    EXPECT_EQ(readText(dir + "/sizes.txt"),
              "1920x1080 800x600 1920x1080 800x600 1920x1080 800x600 \n");
}

// In a window at native size with frames made late (the driver takes 60 ms
// of each) and no samples to give up: the picture is drawn smaller, 75 % and
// then 50 % of the window's size, and scaled up.
TEST(PlayerWindow, LateFramesLowerTheRenderSize) {
    const std::string dir = tempDir("heldsize");
    PlayerSetup setup = windowSetup(640, 480);
    setup.options.renderGiven = 0;
    std::string seen;
    int lastW = 0;
    int presents = 0;
    const int code = runPlayer(setup, [&](const PlayerPass&) {
        int w = 0, h = 0;
        contextTargetSize(d3dxContext, &w, &h);
        if (w != lastW) {
            lastW = w;
            seen += " " + std::to_string(w) + "x" + std::to_string(h);
        }
        usleep(60000);
        if (++presents < 70) return 1;
        std::FILE* f = std::fopen((dir + "/seen.txt").c_str(), "w");
        std::fprintf(f, "%s\n", seen.c_str());
        std::fclose(f);
        return 0;
    });
    ASSERT_EQ(code, 0);
    EXPECT_EQ(readText(dir + "/seen.txt"), " 640x480 480x360 320x240\n");
}

namespace {

// The whole screen as RGB rows, top first (empty without ffmpeg).
Picture grabScreen(int w, int h, const std::string& dir) {
    Picture p;
    const char* display = std::getenv("DISPLAY");
    if (!display || std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return p;
    const std::string raw = dir + "/screen.rgb";
    const std::string cmd = "ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size " +
                            std::to_string(w) + "x" + std::to_string(h) + " -i " + display +
                            " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + raw;
    if (std::system(cmd.c_str()) != 0) return p;
    const std::string bytes = readText(raw);
    if (bytes.size() != (size_t)w * h * 3) return p;
    p.w = w;
    p.h = h;
    p.rgb.assign(bytes.begin(), bytes.end());
    return p;
}

}  // namespace

// At the window's own size with 4 samples the opening pulse is laid over the
// presented picture instead of into the target: the screen shows what the
// frame with its pulse drawn in (a seek back to that pass) reads back, but for
// rounding, while the target itself holds the picture without it.
TEST(PlayerWindow, ThePulseOverTheNativePictureIsTheFramesOwn) {
    const std::string dir = tempDir("pulse");
    PlayerSetup setup = windowSetup(1920, 1080);
    setup.options.msaa = 4;
    // Keyed: a seek draws a pass at its key, as it was shown.
    setup.options.smooth = 0;
    std::int64_t shownMs = -1;
    Picture bareTarget;
    const int code = runPlayer(setup, [&](const PlayerPass& pass) {
        if (pass.showMs < 600) return 1;
        if (shownMs < 0) {
            // This pass's frame, composed and not yet presented.
            shownMs = pass.showMs;
            int w = 0, h = 0;
            contextTargetSize(d3dxContext, &w, &h);
            bareTarget.w = w;
            bareTarget.h = h;
            bareTarget.rgb.resize((size_t)w * h * 3);
            if (readFrameRGB(d3dxContext, bareTarget.rgb.data(), (int)bareTarget.rgb.size()) < 0)
                bareTarget.w = 0;
            return 1;
        }
        // The screen still shows that pass: the next one is not presented yet.
        const Picture screen = grabScreen(1920, 1080, dir);
        playerSeek(shownMs);
        const Picture drawnIn = grab();
        writeRaw(dir + "/screen.raw", screen);
        writeRaw(dir + "/bare.raw", bareTarget);
        writeRaw(dir + "/drawn_in.raw", drawnIn);
        return 0;
    });
    ASSERT_EQ(code, 0);
    const Picture screen = readRaw(dir + "/screen.raw");
    const Picture bare = readRaw(dir + "/bare.raw");
    const Picture drawnIn = readRaw(dir + "/drawn_in.raw");
    if (screen.w == 0) GTEST_SKIP() << "no ffmpeg to grab the screen";
    ASSERT_EQ(bare.w, 1920);
    ASSERT_EQ(drawnIn.w, 1920);
    int worst = 0;
    long long pulse = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 240; x < 1680; ++x)
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(screen.at(x, y)[k] - drawnIn.at(x, y)[k]));
                pulse += std::abs(drawnIn.at(x, y)[k] - bare.at(x, y)[k]);
            }
    // Blending the resolved picture instead of each sample rounds once more.
    EXPECT_LE(worst, 2);
    EXPECT_GT(pulse, 1440LL * 1080 * 10) << "the target should not hold the pulse";
}
