#pragma once
// Whole-file output that never leaves a half-written file under the name:
// the bytes go to a new file beside it, reach the disk, and replace the name
// in one rename.

#include <string>
#include <vector>

// 1, or 0 with the reason (the name is then untouched).
int writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, int mode,
                        std::string* error);
