#pragma once
// vortimance-play: the show's own steps (runtime/show.h) in the player's own
// loop, on a clock that steps 40 ms per pass as the capture's does, paced to
// the wall clock, with pause, seek, screenshots and an on-screen status line.
// Each pass: the show advances to the pass's tick and composes it, the
// player does what was asked of it (keys, seeks, a pause that holds here),
// lays its status line, presents, and takes the window's messages.
//
// Seeking rebuilds the playback state for the target time exactly as playing
// there from the start builds it (reachShowTick: the timeline from every
// pass up to it, the device's lasting state from the last frame of every
// scene passed on the way), the picture by drawing the last composed pass
// again, and the music by moving it to the same time at the same volume.

#include <cstdint>
#include <string>
#include <vector>

#include "play_options.h"

// Ticks that the passes of a run read, from the start of playback.
constexpr std::uint32_t playClockStartTick = 1000000;

// What a driver (tests) sees at every present, before the player paces it,
// and once more as the final fade begins.
struct PlayerPass {
    std::int64_t showMs;  // of this pass, from the start of playback
    int scenePosition;
    int frame;
    int composed;
    int paused;
    double pictureMs;  // the moment the picture shows: showMs, or between keys (smooth)
    int fading;        // 1 once: the final fade has begun and shows this picture
};
typedef void (*PlayerDriver)(const PlayerPass& pass, void* user);

// Live preview: asked at every present and every turn of a pause whether the
// show's content changed. 0: no; 1: it is now the archive at *archive (the
// player loads it and goes on at the same show time); -1: a change could not
// be built, *error says why (the show playing goes on).
typedef int (*ContentSource)(std::string* archive, std::string* error, void* user);

// The playback events a host is told of: playback has begun (the music
// starts), the final fade has begun, and it has ended.
enum : int { PLAYBACK_STARTED = 0, PLAYBACK_FADE_STARTED = 1, PLAYBACK_ENDED = 2 };

struct PlayerSetup {
    PlayOptions options;
    int offscreen = 0;  // no window and no pacing (tests)
    int paced = 0;      // offscreen, but paced to the wall clock as a window is
    // Offscreen without pacing: the show time each present moves on. Smooth
    // motion draws the moments between keys at steps below 40.
    int stepMs = 40;
    int offlineSound = 0;
    PlayerDriver driver = nullptr;
    void* driverUser = nullptr;
    // null: the content loaded at the start plays to the end.
    ContentSource content = nullptr;
    void* contentUser = nullptr;
    // How many ms after it is mixed the music is heard (a page's audio
    // output buffers it for a visible while; NOTES.md has the figure), -1
    // while not known yet; null: at once.
    double (*audibleLagMs)(void* user) = nullptr;
    void* lagUser = nullptr;
    // Told of the playback events (PLAYBACK_* below) after
    // the player has taken them.
    void (*playback)(int event, std::uint32_t tick, void* user) = nullptr;
    void* playbackUser = nullptr;
    // How the host's user names the two settings stepping down keeps as asked
    // (the page takes them from its address).
    const char* keptSettings = "--msaa and --render";
    // 1: the logo pulse is drawn into the frame as the show draws it, never
    // over the presented picture (for comparisons).
    int overlayInFrame = 0;
};

// Runs the show; returns the process exit code. A process may run it again:
// each run starts from a fresh player. Asked to end before the final fade
// (an exit key, the window's close, playerRequestQuit), it closes everything
// it opened (closeShow); at or after the fade, it leaves the render context
// and the window as the show leaves them, and the next run's open closes
// them.
int playerRun(const PlayerSetup& setup);

// --- Controls, for the keys and for drivers ----------------------------------
void playerSeek(std::int64_t showMs);  // next pass at this time (clamped to the show)
void playerSetPaused(int paused);
void playerStepFrames(int frames);  // while paused: one pass on (1) or back (-1)
// Ends the run as Escape does: nothing more is drawn or presented once the
// caller (a driver, a turn of a pause, the final fade) hands back.
void playerRequestQuit();
// 1 once the run was asked to end (an exit key, the window's close,
// playerRequestQuit) rather than playing to its end.
int playerQuitAsked();
// A key as the window would hand it (virtual key, KEY_SHIFT / KEY_CONTROL
// bits, 1 for an auto-repeat); 1 when it is one of the player's. What it
// does happens at the next present or turn of a pause.
int playerKey(int virtualKey, int modifiers, int repeat);
// A seek to this show time at the next present or turn of a pause, said in
// the status line as a key's seek is (the page's seek bar).
void playerQueueSeek(std::int64_t showMs);
// 1: the passes composed from now on draw the logo pulse into the frame; 0:
// over the presented picture (the default unless overlayInFrame was set).
void playerSetPulseInFrame(int inFrame);
// The picture as it is now (without the status line), RGB rows top first.
int playerReadPicture(std::vector<unsigned char>* rgb, int* width, int* height);
// Writes the picture as a PNG in the screenshot folder (--screenshots, else
// the pictures folder, else the current one), named with the scene and frame;
// the path written, or empty.
std::string playerScreenshot();
// The pass whose picture shows now (after a seek: the target's).
PlayerPass playerCurrentPass();
// The status line as it reads now ("" when none shows).
std::string playerStatusLine();
// Content changes loaded, and changes that failed (build or load).
int playerReloads();
int playerFailedReloads();
// Milliseconds of the music mixed (its position), -1 without music.
int playerMusicMs();

// The play-order position and the show time (ms) at which each scene's frame 1
// is drawn; the show's length in ms (the pass that ends it). For the shipped
// timeline these come from the loaded scenes' frame counts.
std::int64_t playerSceneStartMs(int position);
std::int64_t playerShowMs();
