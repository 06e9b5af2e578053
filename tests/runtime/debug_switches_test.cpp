// The debug switches: what readDebugSwitches makes of each variable, and
// that the layers follow the record they are handed, not the environment.
// This program's main reads nothing, and its run starts with
// VORTIMANCE_LITERAL_ORDER=1 (tests/runtime/CMakeLists.txt): a switch once
// read when the program was loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/device/host.h"
#include "platform/device/testing.h"
#include "render/render.h"
#include "runtime/switches.h"

namespace {

const char* const switchNames[] = {"VORTIMANCE_SOUND_VERBOSE", "VORTIMANCE_TEXTURE_NARROW",
                                   "VORTIMANCE_DIALOGS",       "VORTIMANCE_GFX_STATE_CACHE",
                                   "VORTIMANCE_LITERAL_ORDER", "VORTIMANCE_FRAME_LOG"};

// Sets the variables as the test's run has them again when it ends.
class Environment : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : switchNames) {
            const char* v = std::getenv(name);
            saved.push_back(v ? std::string(v) : std::string());
            wasSet.push_back(v != nullptr);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < saved.size(); ++i) {
            if (wasSet[i])
                setenv(switchNames[i], saved[i].c_str(), 1);
            else
                unsetenv(switchNames[i]);
        }
        useDebugSwitches(DebugSwitches{});
    }
    static void clearAll() {
        for (const char* name : switchNames) unsetenv(name);
    }
    std::vector<std::string> saved;
    std::vector<bool> wasSet;
};

// Each variable alone, with the values that turn its switch on and those
// that leave it off, exactly as the README and the man pages describe them.
TEST_F(Environment, EachVariableTurnsOnlyItsOwnSwitch) {
    struct Case {
        const char* name;
        const char* value;  // null: unset
        int soundVerbose, textureNarrow, consoleDialogs, stateCacheOff, literalOrder;
        const char* frameLog;
    } cases[] = {
        {"VORTIMANCE_SOUND_VERBOSE", nullptr, 0, 0, 0, 0, 0, ""},
        {"VORTIMANCE_SOUND_VERBOSE", "1", 1, 0, 0, 0, 0, ""},
        {"VORTIMANCE_SOUND_VERBOSE", "yes", 1, 0, 0, 0, 0, ""},
        {"VORTIMANCE_SOUND_VERBOSE", "0", 0, 0, 0, 0, 0, ""},
        {"VORTIMANCE_SOUND_VERBOSE", "", 0, 0, 0, 0, 0, ""},
        // Set at all: even empty or "0" asks for the narrow kernels.
        {"VORTIMANCE_TEXTURE_NARROW", "1", 0, 1, 0, 0, 0, ""},
        {"VORTIMANCE_TEXTURE_NARROW", "0", 0, 1, 0, 0, 0, ""},
        {"VORTIMANCE_TEXTURE_NARROW", "", 0, 1, 0, 0, 0, ""},
        {"VORTIMANCE_DIALOGS", "console", 0, 0, 1, 0, 0, ""},
        {"VORTIMANCE_DIALOGS", "Console", 0, 0, 0, 0, 0, ""},
        {"VORTIMANCE_DIALOGS", "1", 0, 0, 0, 0, 0, ""},
        {"VORTIMANCE_GFX_STATE_CACHE", "0", 0, 0, 0, 1, 0, ""},
        {"VORTIMANCE_GFX_STATE_CACHE", "1", 0, 0, 0, 0, 0, ""},
        {"VORTIMANCE_GFX_STATE_CACHE", "", 0, 0, 0, 0, 0, ""},
        {"VORTIMANCE_LITERAL_ORDER", "1", 0, 0, 0, 0, 1, ""},
        {"VORTIMANCE_LITERAL_ORDER", "0", 0, 0, 0, 0, 0, ""},
        {"VORTIMANCE_LITERAL_ORDER", "true", 0, 0, 0, 0, 0, ""},
        {"VORTIMANCE_FRAME_LOG", "/tmp/frames.txt", 0, 0, 0, 0, 0, "/tmp/frames.txt"},
        {"VORTIMANCE_FRAME_LOG", "", 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        clearAll();
        if (c.value) setenv(c.name, c.value, 1);
        const DebugSwitches s = readDebugSwitches();
        const std::string label = std::string(c.name) + "=" + (c.value ? c.value : "(unset)");
        EXPECT_EQ(s.soundVerbose, c.soundVerbose) << label;
        EXPECT_EQ(s.textureNarrow, c.textureNarrow) << label;
        EXPECT_EQ(s.consoleDialogs, c.consoleDialogs) << label;
        EXPECT_EQ(s.stateCacheOff, c.stateCacheOff) << label;
        EXPECT_EQ(s.literalOrder, c.literalOrder) << label;
        EXPECT_EQ(s.frameLog, c.frameLog) << label;
    }
}

// The environment turns every switch on (the literal order from the start
// of the run), yet until a record says so the layers draw, filter and cache
// as the show is made; then they follow the record, and a default record
// puts them back.
TEST_F(Environment, LayersFollowTheRecordNotTheEnvironment) {
    ASSERT_TRUE(readDebugSwitches().literalOrder)
        << "the run starts with VORTIMANCE_LITERAL_ORDER=1";
    setenv("VORTIMANCE_SOUND_VERBOSE", "1", 1);
    setenv("VORTIMANCE_TEXTURE_NARROW", "1", 1);
    setenv("VORTIMANCE_DIALOGS", "console", 1);
    setenv("VORTIMANCE_GFX_STATE_CACHE", "0", 1);
    setenv("VORTIMANCE_FRAME_LOG", "/dev/null", 1);
    const DebugSwitches fromEnvironment = readDebugSwitches();

#if defined(__x86_64__) && defined(__GNUC__)
    const int widest = __builtin_cpu_supports("avx2") ? 8 : 4;
#else
    const int widest = 4;
#endif
    struct Layers {
        int literal, width, consoleDialogs, stateCacheOff, soundVerbose;
        std::string frameLog;
    };
    auto now = [] {
        return Layers{literalDrawOrder(),
                      textureFilterWidth(),
                      gfxDebugSwitches().consoleDialogs,
                      gfxDebugSwitches().stateCacheOff,
                      debugSwitches().soundVerbose,
                      debugSwitches().frameLog};
    };
    const Layers before = now();
    EXPECT_EQ(before.literal, 0);
    EXPECT_EQ(before.width, widest);
    EXPECT_EQ(before.consoleDialogs, 0);
    EXPECT_EQ(before.stateCacheOff, 0);
    EXPECT_EQ(before.soundVerbose, 0);
    EXPECT_EQ(before.frameLog, "");

    useDebugSwitches(fromEnvironment);
    const Layers on = now();
    EXPECT_EQ(on.literal, 1);
    EXPECT_EQ(on.width, 4);
    EXPECT_EQ(on.consoleDialogs, 1);
    EXPECT_EQ(on.stateCacheOff, 1);
    EXPECT_EQ(on.soundVerbose, 1);
    EXPECT_EQ(on.frameLog, fromEnvironment.frameLog);

    useDebugSwitches(DebugSwitches{});
    const Layers off = now();
    EXPECT_EQ(off.literal, 0);
    EXPECT_EQ(off.width, widest);
    EXPECT_EQ(off.consoleDialogs, 0);
    EXPECT_EQ(off.stateCacheOff, 0);
    EXPECT_EQ(off.frameLog, "");
}

}  // namespace
