#include "member_name.h"

#include <cstring>

int isPlainMemberName(const char* name) {
    if (!name || !*name || name[0] == '/') return 0;
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return 0;
    return std::strcmp(name, "..") != 0 && std::strcmp(name, ".") != 0;
}
