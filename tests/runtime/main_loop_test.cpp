// The show's start-up, main loop and timeline: the demo's own loop run in
// this process on a recording device with a virtual clock that moves on at
// every present (show_run.h), one show after another.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/sound/sound.h"
#include "runtime/demo.h"
#include "show_run.h"
#include "support/fresh_process.h"

namespace {

using showrun::Outcome;
using showrun::Pass;
using showrun::Script;

TEST(MainLoop, PlaysEverySceneForItsFramesThenFadesAndEnds) {
    const showfixture::Options fixture;
    const Outcome run = showrun::play(fixture);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.endPhase, SHOW_ENDED);
    EXPECT_FALSE(run.songLeft) << "the end frees the song";
    const std::vector<Pass>& passes = run.passes;
    ASSERT_FALSE(passes.empty());

    // Frame numbers follow the clock: one frame per 40 ms present; frame 0 of
    // every scene (and the switching pass) is presented but not composed.
    std::vector<int> framesSeen(sceneCount, 0);
    int sceneSwitches = 0;
    for (size_t i = 0; i < passes.size(); ++i) {
        const PassReport& p = passes[i].report;
        EXPECT_EQ(p.composed, p.frame != 0 ? 1 : 0) << "pass " << i;
        EXPECT_EQ(p.ended, i + 1 == passes.size() ? 1 : 0) << "pass " << i;
        if (p.composed) ++framesSeen[p.scenePosition];
        if (i > 0 && p.scenePosition != passes[i - 1].report.scenePosition) {
            ++sceneSwitches;
            EXPECT_EQ(p.frame, 0);
            EXPECT_EQ(p.scenePosition, (passes[i - 1].report.scenePosition + 1) % sceneCount);
        }
    }
    EXPECT_EQ(sceneSwitches, sceneCount);  // the last switch wraps to position 0 and ends the loop
    EXPECT_EQ(passes.back().report.scenePosition, 0);
    EXPECT_EQ(passes.back().report.frame, 0);
    for (int s = 0; s < sceneCount; ++s) EXPECT_EQ(framesSeen[s], fixture.frameCounts[s] - 1) << s;

    // Fade trigger: scene 0 twice (100 and 25 frames before its end), the
    // others once, 25 frames before theirs.
    std::vector<std::pair<int, int>> triggers;  // scene, frame
    for (size_t i = 1; i < passes.size(); ++i)
        if (passes[i].fadeStartTick != passes[i - 1].fadeStartTick)
            triggers.push_back({passes[i].report.scenePosition, passes[i].report.frame});
    const std::vector<std::pair<int, int>> expected = {{0, 30}, {0, 105}, {1, 5}, {2, 5},
                                                       {3, 5},  {4, 5},   {5, 5}};
    EXPECT_EQ(triggers, expected);

    // The fade: volumes start at 255 or below, never rise, and reach 0 within
    // musicFadeMs of virtual time.
    ASSERT_TRUE(run.fadeSeen);
    const std::vector<int>& volumes = run.volumes;
    ASSERT_FALSE(volumes.empty());
    EXPECT_LE(volumes.front(), 255);
    for (size_t i = 1; i < volumes.size(); ++i) EXPECT_LE(volumes[i], volumes[i - 1]);
    EXPECT_EQ(volumes.back(), 0);
    EXPECT_LE(volumes.size(), std::size_t(musicFadeMs) + 2);
}

struct KeyCase {
    WPARAM key;
    bool ends;
};
// By its fields: gtest would print the record's padding bytes too.
void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << "key " << c.key << (c.ends ? " ends" : "");
}

class ExitKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ExitKeys, EscapeAndF12EndAtOnceOtherKeysAreSwallowed) {
    showfixture::Options fixture;
    fixture.frameCounts = {40, 10, 10, 10, 10, 10};
    Script s;
    s.keyAtPass = 5;
    s.key = GetParam().key;
    const Outcome run = showrun::play(fixture, s);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.endPhase, SHOW_ENDED);
    if (GetParam().ends) {
        // WM_CLOSE is posted, taken on a later pass, destroys the window, and
        // the window procedure's WM_DESTROY ends the loop with code 0: no
        // fade, the song neither faded nor freed.
        EXPECT_GE(run.passes.size(), 6u);
        EXPECT_LE(run.passes.size(), 8u);
        EXPECT_FALSE(run.fadeSeen);
        EXPECT_TRUE(run.songLeft);
        EXPECT_EQ(run.volumeLeft, 255);
    } else {
        EXPECT_TRUE(run.fadeSeen);
        EXPECT_FALSE(run.songLeft);
        EXPECT_EQ(run.passes.size(), showrun::plannedPasses(fixture).size());
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ExitKeys,
                         ::testing::Values(KeyCase{VK_ESCAPE, true}, KeyCase{VK_F12, true},
                                           KeyCase{'A', false}, KeyCase{0x20, false}));

TEST(MainLoop, ExitKeysDuringTheFadeHaveNoEffect) {
    showfixture::Options fixture;
    fixture.frameCounts = {10, 10, 10, 10, 10, 10};
    Script s;
    s.keyAtFade = true;
    const Outcome run = showrun::play(fixture, s);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.endPhase, SHOW_ENDED);
    EXPECT_FALSE(run.songLeft) << "the show's own end, after the whole fade";
    ASSERT_FALSE(run.volumes.empty());
    EXPECT_EQ(run.volumes.back(), 0);
}

// Before the first present only the opening scene is prepared for; every
// other scene is prepared before its first composed frame: in turns, one
// scene at a time and rehearsalPassSpacing passes apart, while the opening
// scene plays long enough, else at once when the scene is reached.
TEST(MainLoop, EachSceneIsPreparedBeforeItsFirstComposedFrame) {
    const struct Case {
        const char* name;
        std::vector<int> frameCounts;
        bool allInTurns;
    } cases[] = {
        {"a long opening scene", {130, 30, 30, 30, 30, 30}, true},
        {"scenes shorter than a turn", {4, 4, 4, 4, 4, 4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showfixture::Options fixture;
        fixture.frameCounts = c.frameCounts;
        const Outcome run = showrun::play(fixture);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<Pass>& passes = run.passes;
        ASSERT_FALSE(passes.empty());
        EXPECT_EQ(passes.front().pending, 0x3Eu) << "only the opening scene before the show";
        std::vector<size_t> changes;
        for (size_t i = 0; i < passes.size(); ++i) {
            const unsigned pending = passes[i].pending;
            if (passes[i].report.composed) {
                EXPECT_FALSE(pending & (1u << passes[i].report.scenePosition))
                    << "scene " << passes[i].report.scenePosition << " composed unprepared at pass "
                    << i;
            }
            if (i > 0) {
                const unsigned before = passes[i - 1].pending;
                EXPECT_EQ(pending & ~before, 0u) << "pass " << i;
                if (pending != before) {
                    changes.push_back(i);
                    const unsigned gone = before & ~pending;
                    EXPECT_EQ(gone & (gone - 1), 0u) << "more than one scene at pass " << i;
                }
            }
        }
        EXPECT_EQ(passes.back().pending, 0u);
        if (c.allInTurns) {
            ASSERT_EQ(changes.size(), size_t(sceneCount - 1));
            for (size_t k = 1; k < changes.size(); ++k)
                EXPECT_EQ(changes[k] - changes[k - 1], size_t(rehearsalPassSpacing));
            EXPECT_EQ(passes[changes.back()].report.scenePosition, 0)
                << "all done within the opening scene";
        }
    }
}

TEST(MainLoop, SceneWithoutFramesNeverEndsAndComposesNothing) {
    showfixture::Options fixture;
    fixture.frameCounts = {0, 10, 10, 10, 10, 10};
    Script s;
    s.keyAtPass = 300;
    const Outcome run = showrun::play(fixture, s);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_GE(run.passes.size(), 300u);
    EXPECT_FALSE(run.fadeSeen);
    for (const Pass& p : run.passes) {
        EXPECT_EQ(p.report.scenePosition, 0);
        EXPECT_EQ(p.report.composed, 0);
    }
}

TEST(MainLoop, SlowPresentsSkipFramesButKeepTheSceneLength) {
    showfixture::Options fixture;
    fixture.frameCounts = {130, 30, 30, 30, 30, 30};
    Script s;
    s.stepMs = 130;  // three and a bit frames per pass
    const Outcome run = showrun::play(fixture, s);
    ASSERT_EQ(run.exitCode, 0);
    const std::vector<Pass>& passes = run.passes;
    // Each scene switch happens on the first pass at or past frameCount x 40 ms.
    int switches = 0;
    for (size_t i = 1; i < passes.size(); ++i) {
        if (passes[i].report.scenePosition == passes[i - 1].report.scenePosition) continue;
        ++switches;
        const int ended = passes[i - 1].report.scenePosition;
        // The previous composed pass was the last one before the scene's length.
        EXPECT_LT(passes[i - 1].report.frame, fixture.frameCounts[ended]);
        EXPECT_GE(passes[i - 1].report.frame + 4, fixture.frameCounts[ended]);
    }
    EXPECT_EQ(switches, sceneCount);
}

// One show after another in one process: closeShow leaves nothing that
// changes the next one, whatever ended the show before it.
TEST(Reopen, ShowsPlayedOneAfterAnotherGiveTheSamePassesAndCalls) {
    showfixture::Options fixture;
    fixture.frameCounts = {30, 8, 8, 8, 8, 8};
    Script reference;
    reference.keepCallLog = true;
    // A key the loop takes and swallows: a message taken in a show must be
    // judged by that show's window alone.
    reference.keyAtPass = 10;
    reference.key = 'A';
    const Outcome first = showrun::play(fixture, reference);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(first.passes.size(), showrun::plannedPasses(fixture).size());
    ASSERT_FALSE(first.calls.empty());
    const std::vector<std::string> firstCalls = showrun::callTexts(first.calls);

    Script escape;
    escape.keyAtPass = 20;
    Script noContext;
    noContext.contextFailures = 1000;
    showfixture::Options noSong = fixture;
    noSong.withMusic = false;
    const struct Between {
        const char* name;
        showfixture::Options fixture;
        Script script;
        int exitCode;
    } cases[] = {
        {"a show that played to its end", fixture, reference, 0},
        {"a show that Escape ended", fixture, escape, 0},
        {"a start-up without its song", noSong, Script{}, 1},
        {"a start-up without a render context", fixture, noContext, 1},
    };
    for (const Between& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showrun::play(c.fixture, c.script).exitCode, c.exitCode);
        const Outcome again = showrun::play(fixture, reference);
        ASSERT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.playbackTick, first.playbackTick);
        EXPECT_TRUE(again.passes == first.passes);
        EXPECT_EQ(again.volumes, first.volumes);
        EXPECT_EQ(showrun::callTexts(again.calls), firstCalls);
    }
}

TEST(StartUp, MissingArchiveSaysSoAndExitsWithOne) {
    Script s;
    s.archive = "/nonexistent/show.dat";
    const Outcome run = showrun::play(showfixture::Options{}, s);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Demo Problem Report: Unable to mount data file storage!"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.passes.empty());
}

TEST(StartUp, MissingOrDamagedSceneIsReportedByName) {
    struct Case {
        const char* omit;
        const char* damage;
        const char* message;
    };
    const Case cases[] = {
        {"circles.sol", nullptr, "Demo Problem Report: Unable to load scene circles.sol"},
        {nullptr, "kubto.sol", "Demo Problem Report: Unable to load scene kubto.sol"},
    };
    for (const Case& c : cases) {
        showfixture::Options fixture;
        if (c.omit) fixture.omitScenes.push_back(c.omit);
        if (c.damage) fixture.damageScenes.push_back(c.damage);
        const Outcome run = showrun::play(fixture);
        EXPECT_EQ(run.exitCode, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.passes.empty());
    }
}

TEST(StartUp, MissingMusicIsAnFmodLoadError) {
    showfixture::Options fixture;
    fixture.withMusic = false;
    const Outcome run = showrun::play(fixture);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("DEMO - FMOD LOAD error: File not found"), std::string::npos) << run.err;
}

TEST(StartUp, DisplaySetUpFailuresSayWhyAndExitWithOne) {
    struct Case {
        bool initialize;
        int contextFailures;
        const char* reason;
    };
    const Case cases[] = {
        {true, 0, "the graphics library could not start"},
        {false, 1000, "no 640 x 480 render context could be made"},
    };
    for (const Case& c : cases) {
        Script s;
        s.failInitialize = c.initialize;
        s.contextFailures = c.contextFailures;
        const Outcome run = showrun::play(showfixture::Options{}, s);
        EXPECT_EQ(run.exitCode, 1) << c.reason;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_TRUE(run.passes.empty());
    }
}

// The window class lives as long as the process once registered: only a
// process's first show registers it.
TEST(StartUp, WindowClassThatCannotBeRegisteredSaysWhyAndExitsWithOne) {
    if (!inFreshProcess()) return;
    Script s;
    s.failRegisterClass = true;
    const Outcome run = showrun::play(showfixture::Options{}, s);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("the window class could not be registered"), std::string::npos)
        << run.err;
    EXPECT_TRUE(run.passes.empty());
    // The next show registers it and plays.
    showfixture::Options brief;
    brief.frameCounts = {4, 4, 4, 4, 4, 4};
    EXPECT_EQ(showrun::play(brief).exitCode, 0);
}

TEST(StartUp, InteractiveSelectionDeclinedKeepsExitCodeZero) {
    // Standard input is empty: every device is answered No.
    const Outcome run = showrun::play(showfixture::Options{}, Script{}, "-select");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.err.find("Sorry: No device selected"), std::string::npos) << run.err;
    EXPECT_TRUE(run.passes.empty());
}

}  // namespace
