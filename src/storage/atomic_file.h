#pragma once
// Output files that appear whole or not at all. The content is written to
// TARGET.tmp-XXXXXX in the target's folder, synced, and renamed over the
// target only when complete, so a failed or interrupted run leaves the old
// file (or none) at the target's name, never a part of a new one.
//
// Failures return null or 0 with errno saying why. A new file gets the
// usual mode (0666 less the umask); a file that replaces another keeps the
// old one's mode, so an executable stays executable. A target that exists
// and is not a plain file (a device such as /dev/stdout, a pipe, a symbolic
// link) cannot be replaced by renaming and is written in place.
//
// A run that is killed may leave its TARGET.tmp-XXXXXX behind, unless the
// program calls atomic_clean_up_on_signals first: then an interrupt,
// termination, hang-up or file-size signal removes the unfinished temporary
// files before the signal ends the program as it would have.
//
// Whole files are read here too, for the writers that add to one.

#include <cstddef>
#include <cstdio>
#include <vector>

struct AtomicFile;

// For programs that handle none of these signals themselves.
void atomic_clean_up_on_signals();

// Starts a new content for target; null when target is a folder or the
// temporary file cannot be made.
AtomicFile* atomic_begin(const char* target);

// The stream to write to, and the temporary file's path for writers that
// open a path themselves (the content is whatever that path holds at commit;
// the target itself when it is written in place).
std::FILE* atomic_stream(AtomicFile* file);
const char* atomic_temp_path(const AtomicFile* file);

// Flushes, syncs and renames the temporary file over the target: 1, or 0
// with the temporary file removed. Releases file either way.
int atomic_commit(AtomicFile* file);

// Removes the temporary file and releases file; errno is kept.
void atomic_abandon(AtomicFile* file);

// The whole content in one call: 1, or 0 with the old target untouched.
int atomic_write_file(const char* target, const void* data, std::size_t size);

// The target's content (none when there is no target) followed by data, as
// one new whole file: 1, or 0 with the target as it was.
int atomic_append_file(const char* target, const void* data, std::size_t size);

// The whole file at path into out (replacing what it held): 1, or 0 with
// errno set (EISDIR for a folder).
int read_whole_file(const char* path, std::vector<unsigned char>* out);

// Makes the folder path and any missing folders above it: 1, or 0 with errno
// set (ENOTDIR when path or a folder above it is not a folder).
int make_folders(const char* path);
