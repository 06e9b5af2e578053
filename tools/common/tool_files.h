#pragma once
// Files the tools write, each under a temporary name beside its target and
// renamed when complete (the storage layer's atomic file).

#include <string>

#include "storage/atomic_file.h"

// The storage layer's atomic file for a typed path (flags as
// atomic_begin_path), its descriptor kept from child processes (the capture
// tool starts ffmpeg while its outputs are open); null with errno set.
AtomicFile* beginOutput(const std::string& target, int flags);

// RGB rows top first, written whole or not at all as the plain name inside
// folder (opened by path; a link for the folder itself is followed, one at
// the name is replaced, or with ATOMIC_KEEP refused with EEXIST); 1, or 0
// with errno set.
int writePngInFolder(const char* folder, const char* name, const unsigned char* rgb, int width,
                     int height, int flags);
