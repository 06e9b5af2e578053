// Plays the show offscreen and presses the given keys through the player's own
// key handler, one after another once the one before has taken effect, and
// prints what each left: the picture's show time, pause and the status line,
// one JSON object per line, then the show's length and scene start times.
// The browser test presses the same keys in the page and compares.
//
//   play_key_replay ARCHIVE SCREENSHOT_DIR KEY...
//   KEY: space left right home pgup pgdn s, with shift+ or ctrl+ before it;
//        seek:MS for the page's seek bar.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/win32.h"
#include "player.h"

namespace {

struct Press {
    std::string name;
    int key = 0, modifiers = 0;
    long long seekMs = -1;
};

struct Replay {
    std::vector<Press> presses;
    size_t next = 0;
    int wait = 0;  // driver calls left before the last press is read
};

// Presents (or turns of a pause) a key needs to have run: a frame step runs
// one pass and says its position at the present after it.
constexpr int settleCalls = 4;

int parsePress(const std::string& word, Press* p) {
    p->name = word;
    std::string rest = word;
    for (;;) {
        if (rest.rfind("shift+", 0) == 0) {
            p->modifiers |= KEY_SHIFT;
            rest = rest.substr(6);
        } else if (rest.rfind("ctrl+", 0) == 0) {
            p->modifiers |= KEY_CONTROL;
            rest = rest.substr(5);
        } else {
            break;
        }
    }
    if (rest.rfind("seek:", 0) == 0) {
        char* end = nullptr;
        p->seekMs = std::strtoll(rest.c_str() + 5, &end, 10);
        return end && *end == 0 && p->seekMs >= 0;
    }
    const struct {
        const char* name;
        int key;
    } keys[] = {{"space", VK_SPACE}, {"left", VK_LEFT}, {"right", VK_RIGHT}, {"home", VK_HOME},
                {"pgup", VK_PRIOR},  {"pgdn", VK_NEXT}, {"s", 'S'}};
    for (const auto& k : keys)
        if (rest == k.name) {
            p->key = k.key;
            return 1;
        }
    return 0;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void drive(const PlayerPass& pass, void* user) {
    Replay& r = *static_cast<Replay*>(user);
    if (pass.fading) return;
    if (r.wait > 0 && --r.wait > 0) return;
    if (r.next > 0 && r.wait == 0) {
        const Press& done = r.presses[r.next - 1];
        const PlayerPass now = playerCurrentPass();
        std::printf("{\"key\": %s, \"ms\": %.3f, \"paused\": %d, \"status\": %s}\n",
                    quoted(done.name).c_str(), now.pictureMs, now.paused,
                    quoted(playerStatusLine()).c_str());
        r.wait = -1;
    }
    if (r.next == r.presses.size()) {
        std::printf("{\"length\": %lld, \"scenes\": [", static_cast<long long>(playerShowMs()));
        for (int i = 0; i < 6; ++i)
            std::printf("%s%lld", i ? ", " : "", static_cast<long long>(playerSceneStartMs(i)));
        std::printf("]}\n");
        std::fflush(stdout);
        playerRequestQuit();
        r.next++;
        return;
    }
    if (r.next > r.presses.size()) return;
    const Press& p = r.presses[r.next++];
    if (p.seekMs >= 0)
        playerQueueSeek(p.seekMs);
    else
        playerKey(p.key, p.modifiers, 0);
    r.wait = settleCalls;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: play_key_replay ARCHIVE SCREENSHOT_DIR KEY...\n");
        return 2;
    }
    static Replay replay;
    for (int i = 3; i < argc; ++i) {
        Press p;
        if (!parsePress(argv[i], &p)) {
            std::fprintf(stderr, "play_key_replay: unknown key %s\n", argv[i]);
            return 2;
        }
        replay.presses.push_back(p);
    }
    PlayerSetup setup;
    setup.options.data = argv[1];
    setup.options.screenshotDir = argv[2];
    setup.options.render = RENDER_ORIGINAL;
    setup.options.msaa = 1;
    setup.offscreen = 1;
    setup.offlineSound = 1;
    setup.driver = drive;
    setup.driverUser = &replay;
    const int code = playerRun(setup);
    return replay.next > replay.presses.size() ? code : 1;
}
