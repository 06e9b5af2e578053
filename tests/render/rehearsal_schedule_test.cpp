// The scenes' rehearsals spread over the show's passes: which scene is
// rehearsed when, and that a scene is rehearsed once.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "fixture.h"

namespace {

class RehearsalScheduleTest : public ::testing::TestWithParam<ContextMode> {
  protected:
    void SetUp() override {
        if (!openRenderContext(GetParam())) GTEST_SKIP() << "no context of this mode here";
        for (int i = 0; i < count; ++i) {
            FixtureScene& f = fixtures.emplace_back();
            f.cameras.push_back(makeCamera(placement(0, 10, 0)));
            f.materials.push_back(makeMaterial(1.0f));
            f.objectDescs.push_back({placement(0, 0, 0), 1, {}, {}});
            addBox(f.objectDescs.back(), 1.0f, 0);
            scenes.push_back(f.wire());
            scenes.back()->skybox = &sky;
        }
    }
    void TearDown() override { closeRenderContext(); }
    // 1 where the device draws a rehearsal (an offscreen one), 0 where it has
    // nothing to prepare (a recording one).
    int draws() const { return GetParam() == CONTEXT_OFFSCREEN ? 1 : 0; }

    static constexpr int count = 6;
    Skybox sky{};
    std::deque<FixtureScene> fixtures;
    std::vector<Scene*> scenes;
};

// The opening scene before the show, then one scene every spacing passes in
// play order after the current one, each once; nothing more once all are done.
TEST_P(RehearsalScheduleTest, OneSceneAtATurnInPlayOrderEachOnce) {
    RehearsalSchedule s = scheduleRehearsals(count);
    EXPECT_EQ(s.pending, 0x3Fu);
    EXPECT_EQ(rehearseScene(&s, testTarget, scenes.data(), count, 0, nullptr), draws());
    EXPECT_EQ(s.pending, 0x3Eu);
    EXPECT_EQ(rehearseScene(&s, testTarget, scenes.data(), count, 0, nullptr), 0)
        << "a scene already rehearsed is not rehearsed again";

    std::vector<int> turns;  // the passes at which a scene was rehearsed
    std::vector<std::uint32_t> pendingAfter;
    for (int pass = 1; pass <= rehearsalPassSpacing * (count + 2); ++pass) {
        const std::uint32_t before = s.pending;
        const int drew = rehearseInTurn(&s, testTarget, scenes.data(), count, 0, nullptr);
        EXPECT_EQ(drew, before != s.pending ? draws() : 0) << "pass " << pass;
        if (before != s.pending) {
            turns.push_back(pass);
            pendingAfter.push_back(s.pending);
        }
    }
    const std::vector<int> wantTurns = {rehearsalPassSpacing, 2 * rehearsalPassSpacing,
                                        3 * rehearsalPassSpacing, 4 * rehearsalPassSpacing,
                                        5 * rehearsalPassSpacing};
    EXPECT_EQ(turns, wantTurns);
    EXPECT_EQ(pendingAfter, (std::vector<std::uint32_t>{0x3C, 0x38, 0x30, 0x20, 0x00}));
}

// A scene reached before its turn (rehearsed at once by the show) leaves the
// turns to the others; the next turn takes the first pending scene after the
// current one, past the end of the play order back to its start.
TEST_P(RehearsalScheduleTest, TurnsSkipWhatIsDoneAndWrapAround) {
    RehearsalSchedule s = scheduleRehearsals(count);
    rehearseScene(&s, testTarget, scenes.data(), count, 0, nullptr);
    rehearseScene(&s, testTarget, scenes.data(), count, 5, nullptr);
    rehearseScene(&s, testTarget, scenes.data(), count, 2, nullptr);
    ASSERT_EQ(s.pending, 0x1Au);  // 1, 3, 4
    const struct Step {
        int current;
        std::uint32_t pendingAfter;
    } steps[] = {{4, 0x18}, {4, 0x10}, {0, 0x00}};
    for (const Step& step : steps) {
        for (int pass = 1; pass < rehearsalPassSpacing; ++pass)
            rehearseInTurn(&s, testTarget, scenes.data(), count, step.current, nullptr);
        EXPECT_EQ(rehearseInTurn(&s, testTarget, scenes.data(), count, step.current, nullptr),
                  draws());
        EXPECT_EQ(s.pending, step.pendingAfter) << "current scene " << step.current;
    }
}

TEST_P(RehearsalScheduleTest, IndicesOutsideTheScenesAreRefused) {
    RehearsalSchedule s = scheduleRehearsals(count);
    for (int index : {-1, count, 40})
        EXPECT_EQ(rehearseScene(&s, testTarget, scenes.data(), count, index, nullptr), 0);
    EXPECT_EQ(s.pending, 0x3Fu);
    EXPECT_EQ(scheduleRehearsals(0).pending, 0u);
    RehearsalSchedule none = scheduleRehearsals(0);
    for (int pass = 0; pass < 2 * rehearsalPassSpacing; ++pass)
        EXPECT_EQ(rehearseInTurn(&none, testTarget, scenes.data(), 0, 0, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RehearsalScheduleTest,
                         ::testing::Values(CONTEXT_OFFSCREEN, CONTEXT_RECORDING),
                         [](const ::testing::TestParamInfo<ContextMode>& i) {
                             return std::string(i.param == CONTEXT_OFFSCREEN ? "Offscreen"
                                                                             : "Recording");
                         });

}  // namespace
