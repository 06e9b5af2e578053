#pragma once
// The libjpeg side of picture decoding: a data source over an in-memory
// archive stream and the error exit that returns into the decoder.

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

struct RamFile;

constexpr int ramFileSourceBufferSize = 4096;

struct RamFileSource {
    jpeg_source_mgr pub;
    RamFile* file;   // not owned
    JOCTET* buffer;  // ramFileSourceBufferSize bytes
    boolean startOfFile;
};

// The error manager decodePicture installs: jpegErrorExit jumps to jump.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    const char* name = nullptr;  // the member being decoded, named in its messages
};

// Installs (or, for a decompressor that already has one, re-arms) a
// RamFileSource reading from file. The record and its buffer come from the
// decompressor's permanent pool.
void setRamFileSource(j_decompress_ptr decompressor, RamFile* file);

// error_exit of JpegErrorManager: prints the library's message, then jumps
// back into the decoder with the value 1. Never returns.
[[noreturn]] void jpegErrorExit(j_common_ptr decompressor);
