/*
 * Tests a member name in a fixed order and returns the first problem as a phrase to follow the
 * name in a message; the 1-or-0 form rests on the same tests.
 */
#include "member_name.h"

#include <cstring>

const char* memberNameProblem(const char* name) {
    if (!name || !*name) return "is empty";
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return "names a folder, not a file";
    // Read as unsigned so that UTF-8 bytes do not count as below 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        if (*p == '/' || *p == '\\') return "holds a path separator ('/' or '\\')";
        if (*p < 0x20 || *p == 0x7F) return "holds a control character";
    }
    // The longest file name Linux file systems take; extract could not write more.
    if (std::strlen(name) > maxMemberNameBytes) return "is longer than 255 bytes";
    return nullptr;
}

int isPlainMemberName(const char* name) { return memberNameProblem(name) ? 0 : 1; }
