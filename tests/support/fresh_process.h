#pragma once
// For a case that only a process's first show can meet (state the platform
// keeps for the life of a process: a registered window class, whether there
// is a display). The test runs itself again in a fresh process of the same
// program; there inFreshProcess is true and the test goes on with its case,
// here it is false once the fresh run's result has been checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_process.h"

inline bool inFreshProcess(const std::vector<std::string>& env = {}) {
    static const char* const marker = "VORTIMANCE_TEST_FRESH_PROCESS";
    if (std::getenv(marker)) return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) {
        ADD_FAILURE() << "cannot find this test program";
        return false;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vortimance-fresh-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<std::string> childEnv = env;
    childEnv.push_back(std::string(marker) + "=1");
    const testprocess::Result r = testprocess::run(
        {self, std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()}, dir,
        childEnv);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // A filter that matched nothing would pass without running the case.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    std::error_code e;
    std::filesystem::remove_all(dir, e);
    return false;
}
