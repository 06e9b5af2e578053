#pragma once
// An output file written under a temporary name beside its target
// (TARGET.tmp-XXXXXX) and renamed over the target only when it is complete,
// so a failed or interrupted run leaves the previous file or nothing, never a
// part of one. A target that exists and is not a regular file (/dev/null, a
// FIFO) cannot be replaced and is written directly.

#include <string>

struct AtomicFile {
    std::string target;
    std::string temp;  // empty when writing directly
    int fd = -1;
};

// Makes the temporary file (or opens a special target); 1, or 0 with errno set.
int atomicOpen(AtomicFile* file, const std::string& target);
// The name to write to: the temporary file, or the target itself.
const std::string& atomicPath(const AtomicFile* file);
// Closes the descriptor if still open (ownership may have passed to a FILE*:
// then set fd to -1 first) and renames over the target; 1, or 0 with errno set
// (the temporary file is then removed).
int atomicCommit(AtomicFile* file);
// Closes and removes the temporary file; the target stays as it was.
void atomicDiscard(AtomicFile* file);
