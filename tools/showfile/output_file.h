#pragma once
// Whole-file output that never leaves a half-written file under the name:
// the bytes go to a new file beside it, reach the disk, and replace the name
// in one rename.

#include <string>
#include <vector>

// 1, or 0 with the reason (the name is then untouched).
int writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes, int mode,
                        std::string* error);

// One file of a tool's own list, by plain name inside an open folder
// (storage/atomic_file.h: a link at the name is replaced, never followed;
// with ATOMIC_KEEP an existing entry is kept and this fails). shown is the
// name the reason gives. 1, or 0 with the reason.
int writeFileInFolder(int folder, const std::string& name, const std::string& shown,
                      const std::vector<unsigned char>& bytes, int mode, int flags,
                      std::string* error);
