// cfl extract's member-name check: only plain file names pass.
#include <gtest/gtest.h>

#include "member_name.h"

#include <string>

namespace {

TEST(MemberNames, OnlyPlainFileNamesPass) {
    struct Case {
        const char* name;
        int plain;
    } cases[] = {
        {"music.s3m", 1},   {"Chrome.JPG", 1}, {"...", 1}, {"..x", 1},       {"x..", 1},
        {" ..", 1},         {".hidden", 1},    {"", 0},    {".", 0},         {"..", 0},
        {"/etc/passwd", 0}, {"/", 0},          {"a/b", 0}, {"../up", 0},     {"a/..", 0},
        {"a\\b", 0},        {"..\\up", 0},     {"\\", 0},  {"trailing/", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPlainMemberName(c.name), c.plain) << '"' << c.name << '"';
    EXPECT_EQ(isPlainMemberName(nullptr), 0);
    // The file systems' limit: 255 bytes fit, 256 do not.
    EXPECT_EQ(isPlainMemberName(std::string(255, 'n').c_str()), 1);
    EXPECT_EQ(isPlainMemberName(std::string(256, 'n').c_str()), 0);
}

}  // namespace
