// What the player reports and keeps over its passes, with the shipped show at
// a small size: which passes composed (played and sought), the scenes still
// to be rehearsed around the first present and after a reload, and a failed
// reload after a good one (its message stays, the show plays on, and the
// next good one clears it).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "play_fixture.h"
#include "runtime/demo.h"
#include "wall_clock.h"

using namespace playtest;

namespace {

PlayerSetup smallSetup() {
    PlayerSetup s = offscreenSetup();
    s.options.render = RENDER_SIZE;
    s.options.renderWidth = 64;
    s.options.renderHeight = 48;
    s.options.smooth = 0;
    return s;
}

// Scenes 1 to 5 less the first `turns` of them in the order given.
std::uint32_t pendingAfter(const std::vector<int>& order, std::uint32_t start, size_t turns) {
    for (size_t i = 0; i < turns && i < order.size(); ++i) start &= ~(1u << order[i]);
    return start;
}

std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x", v);
    return text;
}

// Content changes, scripted: at each call the next answer of the list once
// the show has reached its time.
struct Change {
    std::int64_t atMs;  // show time from which it is given
    int answer;         // 1: the archive at path; -1: a failed build saying error
    std::string path, error;
    double afterSeconds = 0;  // and this long after the change before it
};
struct Changes {
    std::vector<Change> list;
    size_t next = 0;
    std::int64_t showMs = 0;
    double lastWall = 0;
};

int scriptedContent(std::string* archive, std::string* error, void* user) {
    Changes& c = *static_cast<Changes*>(user);
    if (c.next >= c.list.size()) return 0;
    const Change& change = c.list[c.next];
    if (c.showMs < change.atMs || wallSeconds() - c.lastWall < change.afterSeconds) return 0;
    ++c.next;
    c.lastWall = wallSeconds();
    if (change.answer > 0)
        *archive = change.path;
    else
        *error = change.error;
    return change.answer;
}

}  // namespace

// A pass composes unless it is a scene's frame 0: the first pass, the pass
// that switches scenes. A seek reports the pass it reaches the same way.
TEST(PlayerReports, APassComposesUnlessItIsASceneFrameZero) {
    std::vector<std::string> played, sought;
    std::int64_t s1 = 0;
    const int code = runPlayer(smallSetup(), [&](const PlayerPass& pass) {
        if (s1 == 0) s1 = playerSceneStartMs(1);
        if (pass.showMs <= 80 || (pass.showMs >= s1 - 80 && pass.showMs <= s1 + 40))
            played.push_back(std::to_string(pass.showMs) + (pass.composed ? "c" : "-"));
        if (pass.showMs == 80) playerSeek(s1 - 120);
        if (pass.showMs < s1 + 40) return 1;
        for (const std::int64_t t : {s1 - 40, std::int64_t{0}, s1, std::int64_t{40}, s1 - 80}) {
            playerSeek(t);
            const PlayerPass now = playerCurrentPass();
            sought.push_back(std::to_string(now.showMs) + (now.composed ? "c" : "-"));
        }
        return 0;
    });
    ASSERT_EQ(code, 0);
    const std::string a = std::to_string(s1 - 80), b = std::to_string(s1 - 40),
                      c = std::to_string(s1), d = std::to_string(s1 + 40);
    EXPECT_EQ(played,
              (std::vector<std::string>{"0-", "40c", "80c", a + "c", b + "-", c + "c", d + "c"}));
    EXPECT_EQ(sought, (std::vector<std::string>{b + "-", "0-", c + "c", "40c", a + "c"}));
}

// The opening scene is rehearsed before the first present; the others
// follow one every eight presents in play order. A reload starts over with
// the new scenes: the scene it plays in (and those a seek there draws on
// the way) at once, the rest in turn after it.
TEST(PlayerReports, RehearsalsComeInTurnFromTheFirstPresentAndAgainAfterAReload) {
    const struct Case {
        const char* name;
        std::int64_t startMs;  // a seek at the first pass; 0: none
        std::int64_t reloadMs;
        std::uint32_t pendingAtReload;
        std::vector<int> order;
    } cases[] = {
        {"in the opening scene", 0, 2000, 0x3e, {1, 2, 3, 4, 5}},
        {"in the fourth scene", -1, -1, 0x30, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Changes changes;
        PlayerSetup setup = smallSetup();
        setup.content = scriptedContent;
        setup.contentUser = &changes;
        std::vector<std::uint32_t> fromStart, fromReload;
        std::int64_t reloadMs = c.reloadMs;
        int seeked = 0;
        const int code = runPlayer(setup, [&](const PlayerPass& pass) {
            changes.showMs = pass.showMs;
            if (!seeked && c.startMs < 0) {
                // Into the fourth scene; the reload comes once every scene
                // has had its turn.
                seeked = 1;
                const std::int64_t at = playerSceneStartMs(3) + 400;
                playerSeek(at);
                reloadMs = at + 48 * 40;
                changes.list.push_back({reloadMs, 1, SHOW_ARCHIVE, ""});
                return 1;
            }
            if (changes.list.empty()) changes.list.push_back({reloadMs, 1, SHOW_ARCHIVE, ""});
            if (playerReloads() == 0) {
                if (c.startMs == 0) fromStart.push_back(demoPendingRehearsals());
                return 1;
            }
            fromReload.push_back(demoPendingRehearsals());
            return fromReload.size() < 50 ? 1 : 0;
        });
        ASSERT_EQ(code, 0);
        if (c.startMs == 0) {
            ASSERT_GE(fromStart.size(), 49u);
            for (size_t i = 0; i < 49; ++i)
                EXPECT_EQ(hex(fromStart[i]), hex(pendingAfter(c.order, 0x3e, i / 8)))
                    << "before present " << i;
        }
        ASSERT_EQ(fromReload.size(), 50u);
        for (size_t i = 0; i < fromReload.size(); ++i)
            EXPECT_EQ(hex(fromReload[i]), hex(pendingAfter(c.order, c.pendingAtReload, i / 8)))
                << "present " << i << " after the reload";
    }
}

// A change that fails after a good one keeps the show playing and its
// message in the status line for as long as it stands, beyond the good
// one's two seconds; the next good one clears it and says so once. A build
// that fails and an archive that does not load are alike.
TEST(PlayerReports, AFailedReloadAfterAGoodOneStaysSaidUntilTheNextGoodOne) {
    const std::string dir = tempDir("brokenafter");
    const struct Case {
        const char* name;
        Change failure;
        const char* said;  // the status line's start while it stands
    } cases[] = {
        {"a build",
         {0, -1, "", "show.toml:3: a scene needs a source\nsecond line"},
         "SHOW.TOML:3: A SCENE NEEDS A SOURCE"},
        {"a load", {0, 1, dir + "/missing.dat", ""}, "THE NEW SHOW COULD NOT BE LOADED: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Changes changes;
        changes.list.push_back({400, 1, SHOW_ARCHIVE, ""});
        changes.list.push_back(c.failure);
        Change fixed{0, 1, SHOW_ARCHIVE, ""};
        fixed.afterSeconds = 2.5;
        changes.list.push_back(fixed);
        PlayerSetup setup = smallSetup();
        setup.paced = 1;
        setup.content = scriptedContent;
        setup.contentUser = &changes;
        std::vector<std::string> lines;  // while the failure stands
        std::int64_t failedAt = -1, lastBeforeFix = -1;
        std::string afterFix;
        const std::string err = dir + "/err.txt";
        const int code = runPlayer(
            setup,
            [&](const PlayerPass& pass) {
                changes.showMs = pass.showMs;
                if (playerFailedReloads() == 0) return 1;
                if (playerReloads() < 2) {
                    if (failedAt < 0) failedAt = pass.showMs;
                    lastBeforeFix = pass.showMs;
                    lines.push_back(playerStatusLine());
                    return 1;
                }
                afterFix = playerStatusLine();
                return 0;
            },
            [&] { std::freopen(err.c_str(), "w", stderr); });
        ASSERT_EQ(code, 0);
        ASSERT_FALSE(lines.empty());
        int standing = 0;
        for (const std::string& l : lines) standing += l.rfind(c.said, 0) == 0;
        EXPECT_EQ(standing, static_cast<int>(lines.size())) << "last: " << lines.back();
        EXPECT_GE(lastBeforeFix - failedAt, 2000) << "the show played on";
        EXPECT_EQ(afterFix, "RELOADED");
        std::ifstream in(err);
        std::stringstream text;
        text << in.rdbuf();
        const std::string said = text.str();
        int again = 0;
        for (size_t at = said.find("the show builds again"); at != std::string::npos;
             at = said.find("the show builds again", at + 1))
            ++again;
        EXPECT_EQ(again, 1) << said;
    }
}
