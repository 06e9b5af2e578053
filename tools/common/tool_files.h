#pragma once
// Files the tools write, each under a temporary name beside its target and
// renamed when complete (the storage layer's atomic file).

#include <string>

#include "storage/atomic_file.h"

// The atomic file with its descriptor kept from child processes (the capture
// tool starts ffmpeg while its outputs are open); null with errno set.
AtomicFile* beginOutput(const std::string& target);

// RGB rows top first as a PNG, written whole or not at all; 1 or 0.
int writePngFile(const char* path, const unsigned char* rgb, int width, int height);
