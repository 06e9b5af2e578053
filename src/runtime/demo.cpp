// Start-up, content loading, the main loop with its scene timeline, and the
// final music fade.
#include "runtime/demo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/device/d3dx.h"
#include "platform/sound/sound.h"
#include "render/render.h"
#include "runtime/globals.h"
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

// The run's own state beside the shared globals: the handles start-up keeps,
// what the host asked for, the frame log, and the mount attempts that the
// show's messages do not name.
struct DemoRun {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    FMUSIC_MODULE* song = nullptr;
    ShowHost host{};
    // Frame-time log, only when VORTIMANCE_FRAME_LOG names a file: one line
    // per present, the milliseconds since the previous present.
    std::FILE* frameLog = nullptr;
    double lastPresentMs = -1;
    char mountAttempts[2 * modulePathSize + 256] = "";
    char mountedArchive[modulePathSize] = "";
};
DemoRun run;

constexpr double msPerSecond = 1000.0;
constexpr double msPerNanosecond = 1e-6;

double monotonicMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * msPerSecond +
           static_cast<double>(t.tv_nsec) * msPerNanosecond;
}

void openFrameLog() {
    const char* path = std::getenv("VORTIMANCE_FRAME_LOG");
    if (path && *path) run.frameLog = std::fopen(path, "we");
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

void notifyPlayback(int event, DWORD tick) {
    if (run.host.playback) run.host.playback(event, tick, run.host.playbackUser);
}

void releaseRenderObjects() {
    if (direct3D) direct3D->Release();
    if (d3dDevice) d3dDevice->Release();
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

}  // namespace

FMUSIC_MODULE* demoSong(void) { return run.song; }

HWND demoWindow(void) { return run.window; }

std::uint32_t demoPendingRehearsals(void) { return sceneRehearsals.pending; }

LRESULT windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        releaseRenderObjects();
        ExitProcess(static_cast<UINT>(wParam));
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void loadContent(void) {
    trace("loadScenes", "DEMO DEBUG");
    for (int i = 0; i < sceneCount; ++i) {
        timeline.scenes[i] = loadScene(sceneFileNames[i], sceneLeafFaceLimit);
        // A missing or damaged scene would crash the show later: report it by name.
        if (!timeline.scenes[i]) {
            char text[128];
            std::snprintf(text, sizeof text, "Unable to load scene %s", sceneFileNames[i]);
            MessageBoxA(nullptr, text, problemCaption, MB_OK);
            ExitProcess(1);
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
}

namespace {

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

}  // namespace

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
    }
    timeline.currentScene = scenes[position];
    IDirectDrawSurface7* oldLogo = logoTexture;
    logoTexture = logo;
    // The device may still hold an old texture: its reference keeps it alive
    // until the next SetTexture on that stage.
    releaseContent(old, oldLogo);

    if (run.song) FMUSIC_FreeSong(run.song);
    run.song = song;
    sceneRehearsals = scheduleRehearsals(sceneCount);
    rehearseScene(&sceneRehearsals, renderTarget(), timeline.scenes, sceneCount, position,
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

DWORD readTickCount(void*) { return GetTickCount(); }

// Returns the exit code when a message ended the loop, or -1 when the show
// reached its end.
int runMainLoop() {
    int ended = 0;
    while (!ended) {
        SetCursor(nullptr);

        const std::int32_t frame = advanceTimeline(&timeline, readTickCount, nullptr, &ended);

        int composed = frame != 0;
        if (composed && run.host.drawFilter) {
            const PassReport report{timelineScenePosition(&timeline), frame, 1};
            composed = run.host.drawFilter(&report, run.host.drawFilterUser) ? 1 : 0;
        }
        if (composed && run.host.moment) {
            drawTimelinePass(renderTarget(), timeline, frame, GetTickCount(), 1,
                             run.host.moment(run.host.momentUser));
        } else if (composed) {
            // Normally prepared passes ago; a scene reached sooner pays here.
            rehearseBeforeComposing(timeline);
            composeFrame(renderTarget(), timeline.currentScene, frame, overlayHook, &timeline);
        }
        if (run.host.pass) {
            PassReport report{timelineScenePosition(&timeline), frame, composed};
            run.host.pass(&report, run.host.passUser);
        }
        d3dxContext->UpdateFrame(0);
        logPresent();
        // After the present, so the picture just drawn is not held back.
        rehearseInTurn(&sceneRehearsals, renderTarget(), timeline.scenes, sceneCount,
                       timelineScenePosition(&timeline), logoTexture);

        MSG message;
        if (PeekMessageA(&message, run.window, 0, 0, PM_REMOVE)) {
            switch (message.message) {
                case WM_DESTROY:
                case WM_QUIT: releaseRenderObjects(); return static_cast<int>(message.wParam);
                case WM_KEYDOWN:
                    if (message.wParam == VK_ESCAPE || message.wParam == VK_F12)
                        PostMessageA(run.window, WM_CLOSE, 0, 0);
                    break;
                default:
                    DefWindowProcA(run.window, message.message, message.wParam, message.lParam);
                    break;
            }
        }
    }
    return -1;
}

void fadeOutMusic() {
    const DWORD t0 = GetTickCount();
    notifyPlayback(PLAYBACK_FADE_STARTED, t0);
    const DWORD end = t0 + DWORD(musicFadeMs);
    for (DWORD now = GetTickCount(); now < end; now = GetTickCount()) {
        const std::int32_t remaining = static_cast<std::int32_t>(end - now);
        FMUSIC_SetMasterVolume(run.song, remaining * fullVolume / musicFadeMs);
    }
    notifyPlayback(PLAYBACK_ENDED, GetTickCount());
}

}  // namespace

void drawPassPulse(const RenderTarget& target, const Timeline& state, std::uint32_t tick) {
    if (run.host.pulse)
        run.host.pulse(target, state, tick, run.host.pulseUser);
    else
        drawTimelineOverlayAt(target, state, tick);
}

ShowHost defaultShowHost(void) {
    ShowHost host{};
    host.display = defaultDisplayHost();
    host.sound = defaultSoundHost();
    return host;
}

namespace {

int startShow(HINSTANCE instance, const char* commandLine, int showCommand) {
    run.instance = instance;

    if (FSOUND_GetVersion() != expectedSoundVersion)
        MessageBoxA(nullptr, "You are using wrong version of FMOD.DLL!", "Warning!", MB_OK);

    if (!mountData()) {
        MessageBoxA(nullptr, "Unable to mount data file storage!", problemCaption, MB_OK);
        std::fprintf(stderr, "  tried %s\n", run.mountAttempts);
        ExitProcess(1);
    }

    if (!FSOUND_Init(musicMixRate, mixChannels, 0)) {
        const int error = FSOUND_GetError();
        // Without a display the show could not be watched even with sound:
        // that message, with its way out, is the one to see first.
        if (!platformHasDisplay()) ExitProcess(displayFailure("no sound device either"));
        MessageBoxA(nullptr, fmodErrorText(error), "DEMO - FMOD error", MB_ICONERROR);
        explainSoundFailure(error);
        ExitProcess(1);
    }
    FSOUND_File_SetCallbacks(musicFileOpen, musicFileClose, musicFileRead, musicFileSeek,
                             musicFileTell);
    run.song = FMUSIC_LoadSong(songMemberName);
    if (!run.song) {
        const int error = FSOUND_GetError();
        MessageBoxA(nullptr, fmodErrorText(error), "DEMO - FMOD LOAD error", MB_ICONERROR);
        explainSongFailure(error);
        ExitProcess(1);
    }

    if (D3DXInitialize() < 0) return displayFailure("the graphics library could not start");

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = windowClassSize;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
    windowClass.lpszClassName = windowName;
    if (!RegisterClassExA(&windowClass))
        return displayFailure("the window class could not be registered");

    run.window = CreateWindowExA(
        0, windowName, windowName, WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
        CW_USEDEFAULT, 0, screenWidth, screenHeight, nullptr, nullptr, instance, nullptr);
    ShowWindow(run.window, showCommand);

    const int interactive = commandLine && std::strlen(commandLine) > 1;
    const int contextResult = createRenderContext(interactive, run.window);
    if (contextResult != 0) {
        if (renderDeviceDeclined()) return 0;  // every device declined: the user's choice
        return displayFailure("no 640 x 480 render context could be made");
    }

    setTextureDevice(d3dDevice);
    loadContent();
    // The driver's compiling for the opening scene's first frame, done now
    // rather than in the frame itself, and each other scene's in a pass
    // before it is shown (runMainLoop); nothing of it is seen.
    sceneRehearsals = scheduleRehearsals(sceneCount);
    rehearseScene(&sceneRehearsals, renderTarget(), timeline.scenes, sceneCount,
                  timelineScenePosition(&timeline), logoTexture);

    if (FMUSIC_PlaySong(run.song) == -1) {
        MessageBoxA(nullptr, fmodErrorText(FSOUND_GetError()), "DEMO - FMOD LOAD error",
                    MB_ICONERROR);
        FSOUND_Close();
        ExitProcess(1);
    }
    FMUSIC_SetMasterVolume(run.song, fullVolume);

    // The opening pulse is at its peak as playback starts.
    timeline.fadeFrames = openingPulseFrames;
    timeline.fadeStartTick = GetTickCount() - DWORD(openingPulseFrames * framePeriodMs);
    overlayHook = drawTimelineOverlay;
    timeline.sceneStartTick = GetTickCount();
    timeline.previousFrame = -1;
    notifyPlayback(PLAYBACK_STARTED, timeline.sceneStartTick);

    openFrameLog();
    const int exitCode = runMainLoop();
    if (exitCode >= 0) return exitCode;

    fadeOutMusic();
    FMUSIC_FreeSong(run.song);
    FSOUND_Close();
    return 0;
}

}  // namespace

namespace {

// The platform follows the host's description, then the show starts.
int startHostedShow(const ShowHost& host, HINSTANCE instance, const char* commandLine,
                    int showCommand) {
    run.host = host;
    useDisplayHost(host.display);
    // Settings the sound library refuses leave its defaults; the show plays on.
    if (!useSoundHost(host.sound))
        std::fprintf(stderr, "vortimance: the sound settings were refused (%s)\n",
                     fmodErrorText(static_cast<unsigned>(FSOUND_GetError())));
    return startShow(instance, commandLine, showCommand);
}

}  // namespace

int runShow(const ShowHost& host, const char* commandLine) {
    return startHostedShow(host, GetModuleHandleA(nullptr), commandLine, SW_SHOWDEFAULT);
}

int demoMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
    return startHostedShow(defaultShowHost(), instance, commandLine, showCommand);
}
