// Start-up, content loading, the steps of the main loop with its scene
// timeline, the final music fade, and the demo's own loop made of them.
#include "runtime/demo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/device/controls.h"
#include "platform/device/d3dx.h"
#include "platform/sound/sound.h"
#include "render/render.h"
#include "runtime/globals.h"
#include "runtime/show.h"
#include "runtime/show_internal.h"
#include "runtime/switches.h"
#include "scene/scene.h"
#include "storage/archive.h"
#include "storage/ramfile.h"
#include "storage/storage_error.h"
#include "storage/trace.h"
#include "texture/texture.h"

namespace {

const char* const windowName = "VORTIMANCE - Qelm 2000";
const char* const problemCaption = "Demo Problem Report";

// Half-lengths of the logo pulses in frames: the one that opens the show,
// and the one around every scene boundary (a second each side).
constexpr std::int32_t openingPulseFrames = 100;
constexpr std::int32_t boundaryPulseFrames = framesPerSecond;
constexpr int fullVolume = 255;

// The sound library this show was made for, and how it mixes.
constexpr float expectedSoundVersion = 3.2f;
constexpr int mixChannels = 32;
// The window class record's size as the 32-bit platform lays it out.
constexpr UINT windowClassSize = 48;

constexpr DWORD modulePathSize = 1024;

constexpr double msPerSecond = 1000.0;
constexpr double msPerNanosecond = 1e-6;

ShowState& run = showRun;

// Set by windowProc when the window is destroyed: the loop ends with it.
int windowEnded = 0;
UINT windowExitCode = 0;
int renderReleased = 1;  // nothing to release before the graphics library starts
int soundStarted = 0;
int windowClassRegistered = 0;

double monotonicMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * msPerSecond +
           static_cast<double>(t.tv_nsec) * msPerNanosecond;
}

void openFrameLog() {
    const std::string& path = debugSwitches().frameLog;
    if (!path.empty()) run.frameLog = std::fopen(path.c_str(), "we");
    run.lastPresentMs = -1;
}

void logPresent() {
    if (!run.frameLog) return;
    const double now = monotonicMs();
    if (run.lastPresentMs >= 0) {
        std::fprintf(run.frameLog, "%.3f\n", now - run.lastPresentMs);
        // Written through at once: the log must survive the process being ended.
        std::fflush(run.frameLog);
    }
    run.lastPresentMs = now;
}

void releaseRenderObjects() {
    if (renderReleased) return;
    renderReleased = 1;
    if (direct3D) direct3D->Release();
    if (d3dDevice) d3dDevice->Release();
    // Nothing may draw through them after this.
    direct3D = nullptr;
    d3dDevice = nullptr;
    D3DXUninitialize();
}

// A failure of the display set-up would otherwise end the show silently with
// exit code 0: say why and report failure.
int displayFailure(const char* what) {
    if (!platformHasDisplay()) {
        std::fprintf(stderr,
                     "vortimance: no display to open the show on (%s). The show needs a "
                     "graphical desktop; to make a video of it instead, run: make video\n",
                     what);
    } else {
        std::fprintf(stderr, "vortimance: %s\n", what);
    }
    return 1;
}

// The show's messages name no file: these say which paths were tried and why
// each failed, and which archive the song was looked for in.
int mountPath(const char* path) {
    if (mount_archive(path, 0)) {
        std::snprintf(run.mountedArchive, sizeof run.mountedArchive, "%s", path);
        return 1;
    }
    const std::size_t used = std::strlen(run.mountAttempts);
    std::snprintf(run.mountAttempts + used, sizeof run.mountAttempts - used, "%s%s: %s",
                  used ? "; " : "", path, storage_last_error());
    return 0;
}

int mountData() {
    run.mountAttempts[0] = '\0';
    if (run.host.archive) return mountPath(run.host.archive);
    char* path = static_cast<char*>(std::malloc(modulePathSize));
    if (!path) return 0;
    int mounted = 0;
    if (GetModuleFileNameA(nullptr, path, modulePathSize) > 0) mounted = mountPath(path);
    std::free(path);
    if (!mounted) mounted = mountPath(fallbackArchiveName);
    return mounted;
}

// After the show's box for a failed FSOUND_Init: what a user without a
// sound device can do instead.
void explainSoundFailure(int error) {
    if (error != FSOUND_ERROR_OUTPUT_INIT) return;
    std::fprintf(stderr,
                 "  no sound device could be opened. To watch the show without sound, set "
                 "SDL_AUDIODRIVER=dummy (make run SDL_AUDIODRIVER=dummy); to make a video of "
                 "it instead, run: make video\n");
}

// After the show's box for a song that did not load: which member, where.
void explainSongFailure(int error) {
    // Only a failed open leaves its reason with the storage layer.
    const char* reason = error == FSOUND_ERROR_FILE_NOT_FOUND
                             ? storage_last_error()
                             : "the member is there but is not a module the player can load";
    std::fprintf(stderr, "  %s in %s: %s\n", songMemberName, run.mountedArchive, reason);
}

void releaseTexture(IDirectDrawSurface7* texture) {
    if (texture) texture->Release();
}

// A scene of loadScene with the textures it loaded; the sky is not its own.
void releaseScene(Scene* scene) {
    if (!scene) return;
    for (int i = 0; i < scene->textureCount; ++i) releaseTexture(scene->textures[i].handle);
    scene->skybox = nullptr;
    freeScene(scene);
}

void releaseSky(Skybox* sky) {
    if (!sky) return;
    for (IDirectDrawSurface7* face : sky->faces) releaseTexture(face);
    delete sky;
}

void releaseContent(Scene* const scenes[sceneCount], IDirectDrawSurface7* logo) {
    if (scenes[0]) releaseSky(scenes[0]->skybox);
    for (int i = 0; i < sceneCount; ++i) releaseScene(scenes[i]);
    releaseTexture(logo);
}

// Start-up ends here: the process's code, with nothing left open.
int failOpen(int code) {
    run.exitCode = code;
    closeShow();  // keeps the exit code
    return 0;
}

// Start-up's steps from the sound library's version to the loaded content;
// 1, or 0 with the exit code set.
int startUp(const char* commandLine, int showCommand) {
    if (FSOUND_GetVersion() != expectedSoundVersion)
        MessageBoxA(nullptr, "You are using wrong version of FMOD.DLL!", "Warning!", MB_OK);

    if (!mountData()) {
        MessageBoxA(nullptr, "Unable to mount data file storage!", problemCaption, MB_OK);
        std::fprintf(stderr, "  tried %s\n", run.mountAttempts);
        return failOpen(1);
    }

    if (!FSOUND_Init(musicMixRate, mixChannels, 0)) {
        const int error = FSOUND_GetError();
        // Without a display the show could not be watched even with sound:
        // that message, with its way out, is the one to see first.
        if (!platformHasDisplay()) return failOpen(displayFailure("no sound device either"));
        MessageBoxA(nullptr, fmodErrorText(error), "DEMO - FMOD error", MB_ICONERROR);
        explainSoundFailure(error);
        return failOpen(1);
    }
    soundStarted = 1;
    FSOUND_File_SetCallbacks(musicFileOpen, musicFileClose, musicFileRead, musicFileSeek,
                             musicFileTell);
    run.song = FMUSIC_LoadSong(songMemberName);
    if (!run.song) {
        const int error = FSOUND_GetError();
        MessageBoxA(nullptr, fmodErrorText(error), "DEMO - FMOD LOAD error", MB_ICONERROR);
        explainSongFailure(error);
        return failOpen(1);
    }

    if (D3DXInitialize() < 0)
        return failOpen(displayFailure("the graphics library could not start"));
    renderReleased = 0;

    if (!windowClassRegistered) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = windowClassSize;
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = run.instance;
        windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
        windowClass.lpszClassName = windowName;
        if (!RegisterClassExA(&windowClass))
            return failOpen(displayFailure("the window class could not be registered"));
        // The class lives as long as the process, as a registered class does.
        windowClassRegistered = 1;
    }

    run.window = CreateWindowExA(
        0, windowName, windowName, WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
        CW_USEDEFAULT, 0, screenWidth, screenHeight, nullptr, nullptr, run.instance, nullptr);
    ShowWindow(run.window, showCommand);

    const int interactive = commandLine && std::strlen(commandLine) > 1;
    if (createRenderContext(interactive, run.window) != 0) {
        // Every device declined is the user's choice, not a failure of the display.
        if (renderDeviceDeclined()) return failOpen(0);
        return failOpen(displayFailure("no 640 x 480 render context could be made"));
    }

    setTextureDevice(d3dDevice);
    if (!loadContent()) return failOpen(1);
    // The driver's compiling for the opening scene's first frame, done now
    // rather than in the frame itself, and each other scene's in a pass
    // before it is shown (presentShow); nothing of it is seen.
    run.rehearsals = scheduleRehearsals(sceneCount);
    rehearseScene(&run.rehearsals, renderTarget(), timeline.scenes, sceneCount,
                  timelineScenePosition(&timeline), logoTexture);
    run.phase = SHOW_OPEN;
    return 1;
}

DWORD readTickCount(void*) { return GetTickCount(); }

}  // namespace

const ShowState& showState(void) { return run; }

FMUSIC_MODULE* demoSong(void) { return run.song; }

HWND demoWindow(void) { return run.window; }

std::uint32_t demoPendingRehearsals(void) { return run.rehearsals.pending; }

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        releaseRenderObjects();
        // The show ends with this code at once: the loop that took the
        // message returns it, the music untouched.
        windowEnded = 1;
        windowExitCode = static_cast<UINT>(wParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int loadContent(void) {
    trace("loadScenes", "DEMO DEBUG");
    for (int i = 0; i < sceneCount; ++i) {
        timeline.scenes[i] = loadScene(sceneFileNames[i], sceneLeafFaceLimit);
        // A missing or damaged scene would crash the show later: report it by name.
        if (!timeline.scenes[i]) {
            char text[128];
            std::snprintf(text, sizeof text, "Unable to load scene %s", sceneFileNames[i]);
            MessageBoxA(nullptr, text, problemCaption, MB_OK);
            return 0;
        }
    }
    trace("find Objects", "DEMO DEBUG");
    trace("load particle textures", "DEMO DEBUG");
    logoTexture = loadTexture(logoPictureName, 0);
    trace("init particle effects", "DEMO DEBUG");
    trace("loadSkybox", "DEMO DEBUG");
    loadSkybox(timeline.scenes[0], 1, skyFaceNames);
    for (int i = 1; i < sceneCount; ++i) timeline.scenes[i]->skybox = timeline.scenes[0]->skybox;
    timeline.currentScene = timeline.scenes[0];
    return 1;
}

int reloadContent(const char* path, char* why, int whySize) {
    reset_registry();
    if (!mount_archive(path, 0)) {
        std::snprintf(why, static_cast<size_t>(whySize), "%s", storage_last_error());
        return 0;
    }
    Scene* scenes[sceneCount] = {};
    for (int i = 0; i < sceneCount; ++i) {
        scenes[i] = loadScene(sceneFileNames[i], sceneLeafFaceLimit);
        if (!scenes[i]) {
            std::snprintf(why, static_cast<size_t>(whySize), "Unable to load scene %s",
                          sceneFileNames[i]);
            releaseContent(scenes, nullptr);
            return 0;
        }
    }
    FMUSIC_MODULE* song = FMUSIC_LoadSong(songMemberName);
    if (!song) {
        std::snprintf(why, static_cast<size_t>(whySize), "%s: %s", songMemberName,
                      fmodErrorText(FSOUND_GetError()));
        releaseContent(scenes, nullptr);
        return 0;
    }
    IDirectDrawSurface7* logo = loadTexture(logoPictureName, 0);
    loadSkybox(scenes[0], 1, skyFaceNames);
    for (int i = 1; i < sceneCount; ++i) scenes[i]->skybox = scenes[0]->skybox;

    const int position = timelineScenePosition(&timeline);
    Scene* old[sceneCount];
    for (int i = 0; i < sceneCount; ++i) {
        old[i] = timeline.scenes[i];
        timeline.scenes[i] = scenes[i];
        run.playbackStart.scenes[i] = scenes[i];
    }
    timeline.currentScene = scenes[position];
    run.playbackStart.currentScene = scenes[0];
    IDirectDrawSurface7* oldLogo = logoTexture;
    logoTexture = logo;
    // The device may still hold an old texture: its reference keeps it alive
    // until the next SetTexture on that stage.
    releaseContent(old, oldLogo);

    if (run.song) FMUSIC_FreeSong(run.song);
    run.song = song;
    run.rehearsals = scheduleRehearsals(sceneCount);
    rehearseScene(&run.rehearsals, renderTarget(), timeline.scenes, sceneCount, position,
                  logoTexture);
    FMUSIC_PlaySong(run.song);
    FMUSIC_SetMasterVolume(run.song, fullVolume);
    return 1;
}

int timelineScenePosition(const Timeline* state) {
    for (int i = 0; i < sceneCount; ++i)
        if (state->scenes[i] == state->currentScene) return i;
    return 0;
}

std::int32_t advanceTimeline(Timeline* state, TickReader readTick, void* user, int* ended) {
    Scene* scene = state->currentScene;
    if (scene->frameCount <= 0) return 0;
    std::int32_t frame = static_cast<std::int32_t>((readTick(user) - state->sceneStartTick) /
                                                   std::uint32_t(framePeriodMs));
    const std::int32_t threshold = scene->frameCount - state->fadeFrames;
    if (frame >= threshold && state->previousFrame < threshold) {
        state->fadeFrames = boundaryPulseFrames;
        state->fadeStartTick = readTick(user);
    }
    state->previousFrame = frame;
    if (frame >= scene->frameCount) {
        state->sceneStartTick = readTick(user);
        const int p = timelineScenePosition(state);
        state->currentScene = state->scenes[(p + 1) % sceneCount];
        frame = 0;
        if (p == sceneCount - 1 && ended) *ended = 1;
    }
    return frame;
}

namespace {

DWORD constantTick(void* user) { return *static_cast<const std::uint32_t*>(user); }

}  // namespace

std::int32_t advanceTimelineTo(Timeline* state, std::uint32_t tick, int* ended) {
    return advanceTimeline(state, constantTick, &tick, ended);
}

ShowHost defaultShowHost(void) {
    ShowHost host{};
    host.display = defaultDisplayHost();
    host.sound = defaultSoundHost();
    return host;
}

// --- The steps -------------------------------------------------------------------

int openShowFrom(const ShowHost& host, HINSTANCE instance, const char* commandLine,
                 int showCommand) {
    if (run.phase != SHOW_CLOSED) closeShow();
    run = ShowState{};
    run.host = host;
    run.instance = instance;
    windowEnded = 0;
    windowExitCode = 0;
    useDisplayHost(host.display);
    // Settings the sound library refuses leave its defaults; the show plays on.
    if (!useSoundHost(host.sound))
        std::fprintf(stderr, "vortimance: the sound settings were refused (%s)\n",
                     fmodErrorText(static_cast<unsigned>(FSOUND_GetError())));
    return startUp(commandLine, showCommand);
}

int openShow(const ShowHost& host, const char* commandLine) {
    return openShowFrom(host, GetModuleHandleA(nullptr), commandLine, SW_SHOWDEFAULT);
}

int startPlayback(void) {
    if (FMUSIC_PlaySong(run.song) == -1) {
        MessageBoxA(nullptr, fmodErrorText(FSOUND_GetError()), "DEMO - FMOD LOAD error",
                    MB_ICONERROR);
        FSOUND_Close();
        soundStarted = 0;
        return failOpen(1);
    }
    FMUSIC_SetMasterVolume(run.song, fullVolume);

    // The opening pulse is at its peak as playback starts.
    timeline.fadeFrames = openingPulseFrames;
    timeline.fadeStartTick = GetTickCount() - DWORD(openingPulseFrames * framePeriodMs);
    overlayHook = drawTimelineOverlay;
    timeline.sceneStartTick = GetTickCount();
    timeline.previousFrame = -1;
    run.playbackStart = timeline;
    run.pass = PassReport{};
    run.phase = SHOW_PLAYING;
    openFrameLog();
    return 1;
}

PassReport advanceShowWith(TickReader readTick, void* user) {
    int ended = 0;
    const std::int32_t frame = advanceTimeline(&timeline, readTick, user, &ended);
    run.pass = PassReport{timelineScenePosition(&timeline), frame, frame != 0, ended};
    return run.pass;
}

PassReport advanceShow(std::uint32_t tick) { return advanceShowWith(constantTick, &tick); }

void composeShow(void) {
    // Normally prepared passes ago; a scene reached sooner pays here.
    rehearseBeforeComposing(timeline);
    composeFrame(renderTarget(), timeline.currentScene, run.pass.frame, overlayHook, &timeline);
}

void composeShowAt(std::uint32_t tick, double momentMs, int pulse) {
    drawTimelinePass(renderTarget(), timeline, run.pass.frame, tick, momentMs >= 0 ? 1 : 0,
                     momentMs >= 0 ? momentMs : 0.0, pulse);
}

void presentShow(void) {
    d3dxContext->UpdateFrame(0);
    logPresent();
    // After the present, so the picture just drawn is not held back.
    rehearseInTurn(&run.rehearsals, renderTarget(), timeline.scenes, sceneCount,
                   timelineScenePosition(&timeline), logoTexture);
}

void presentShowPicture(void) { d3dxContext->UpdateFrame(0); }

int takeShowMessage(void) {
    MSG message;
    if (!PeekMessageA(&message, run.window, 0, 0, PM_REMOVE)) return -1;
    switch (message.message) {
        case WM_DESTROY:
        case WM_QUIT:
            releaseRenderObjects();
            run.phase = SHOW_ENDED;
            run.exitCode = static_cast<int>(message.wParam);
            return run.exitCode;
        case WM_KEYDOWN:
            if (message.wParam == VK_ESCAPE || message.wParam == VK_F12)
                PostMessageA(run.window, WM_CLOSE, 0, 0);
            break;
        default: DefWindowProcA(run.window, message.message, message.wParam, message.lParam); break;
    }
    if (windowEnded) {
        run.phase = SHOW_ENDED;
        run.exitCode = static_cast<int>(windowExitCode);
        return run.exitCode;
    }
    return -1;
}

void beginFadeOut(std::uint32_t tick) {
    run.fadeStartTick = tick;
    run.phase = SHOW_FADING;
}

int fadeOutAt(std::uint32_t tick) {
    const DWORD end = run.fadeStartTick + DWORD(musicFadeMs);
    if (!(tick < end)) {
        run.phase = SHOW_ENDED;
        return 0;
    }
    const std::int32_t remaining = static_cast<std::int32_t>(end - tick);
    FMUSIC_SetMasterVolume(run.song, remaining * fullVolume / musicFadeMs);
    return 1;
}

int endShow(void) {
    if (run.song) FMUSIC_FreeSong(run.song);
    run.song = nullptr;
    if (soundStarted) FSOUND_Close();
    soundStarted = 0;
    run.phase = SHOW_ENDED;
    return run.exitCode;
}

int closeShow(void) {
    const int code = endShow();
    releaseContent(timeline.scenes, logoTexture);
    timeline = Timeline{};
    logoTexture = nullptr;
    overlayHook = nullptr;
    if (d3dxContext) {
        if (meshVertexBuffer) meshVertexBuffer->Release();
        if (skyVertexBuffer) skyVertexBuffer->Release();
        releaseRenderObjects();
        d3dxContext->Release();
    }
    meshVertexBuffer = skyVertexBuffer = nullptr;
    d3dxContext = nullptr;
    d3dDevice = nullptr;
    direct3D = nullptr;
    directDraw = nullptr;
    setTextureDevice(nullptr);
    if (run.window && !windowEnded) DestroyWindow(run.window);
    reset_registry();
    if (run.frameLog) std::fclose(run.frameLog);
    run = ShowState{};
    run.exitCode = code;
    windowEnded = 0;
    return code;
}

// --- Reaching a show time ----------------------------------------------------------

void drawComposedPass(const ComposedPass& pass) {
    drawTimelinePass(renderTarget(), pass.state, pass.frame, pass.tick, pass.moment >= 0 ? 1 : 0,
                     pass.moment >= 0 ? pass.moment : 0.0, 1);
}

UndrawnPasses beginUndrawnPasses(const ComposedPass& shown) {
    UndrawnPasses passes{};
    passes.last = shown;
    passes.lastScene = timelineScenePosition(&timeline);
    return passes;
}

PassReport advanceUndrawn(UndrawnPasses* passes, std::uint32_t tick, double moment) {
    const PassReport pass = advanceShow(tick);
    // What the scene that just ended left in the device lasts into this one.
    if (passes->last.valid && pass.scenePosition != passes->lastScene)
        drawComposedPass(passes->last);
    passes->lastScene = pass.scenePosition;
    if (pass.frame != 0) passes->last = ComposedPass{1, timeline, tick, pass.frame, moment};
    // Nothing of this pass was drawn.
    run.pass.composed = 0;
    return run.pass;
}

PassReport reachShowTick(std::uint32_t target, ComposedPass* last) {
    resetDeviceState(d3dDevice);
    setStandingStates(d3dDevice);
    timeline = run.playbackStart;
    UndrawnPasses passes = beginUndrawnPasses(ComposedPass{});
    PassReport pass = run.pass;
    const std::uint32_t start = run.playbackStart.sceneStartTick;
    for (std::uint32_t t = start; static_cast<std::int32_t>(target - t) >= 0; t += framePeriodMs)
        pass = advanceUndrawn(&passes, t, -1);
    pass.composed = pass.frame != 0;
    run.pass = pass;
    if (last) *last = passes.last;
    return pass;
}

// --- The demo's own loop -----------------------------------------------------------

namespace {

// The main loop as the show was made: returns the exit code when a message
// ended it, or -1 when the show reached its end.
int runMainLoop() {
    for (;;) {
        SetCursor(nullptr);
        const PassReport pass = advanceShowWith(readTickCount, nullptr);
        if (pass.frame != 0) composeShow();
        presentShow();
        const int code = takeShowMessage();
        if (code >= 0) return code;
        if (pass.ended) return -1;
    }
}

int playShow(const ShowHost& host, HINSTANCE instance, const char* commandLine, int showCommand) {
    if (!openShowFrom(host, instance, commandLine, showCommand) || !startPlayback())
        return showState().exitCode;
    const int exitCode = runMainLoop();
    if (exitCode >= 0) return exitCode;

    beginFadeOut(GetTickCount());
    for (DWORD now = GetTickCount(); fadeOutAt(now); now = GetTickCount()) {
    }
    return endShow();
}

}  // namespace

int runShow(const ShowHost& host, const char* commandLine) {
    return playShow(host, GetModuleHandleA(nullptr), commandLine, SW_SHOWDEFAULT);
}

int demoMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
    return playShow(defaultShowHost(), instance, commandLine, showCommand);
}
