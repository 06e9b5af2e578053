#pragma once
// In-memory streams over archive members, in the shapes of the standard file
// functions, plus the music library's five file callbacks over them.

#include <cstdint>

struct RamFile {
    unsigned char* data;    // owned; the member's whole content
    std::int32_t position;  // 0..size
    std::int32_t size;
    std::int32_t endFlag;  // -1 after a clamped seek, else 0
};

RamFile* ramfopen(const char* name);
int ramfread(void* destination, int elementSize, int count, RamFile* file);
int ramfseek(RamFile* file, int offset, int mode);
int ramftell(RamFile* file);
int ramfclose(RamFile* file);

// The music library's file layer. The handle is pointer-sized (a RamFile*
// cast), not 32 bits, because pointers are 64 bits here; 0 means not opened.
std::uintptr_t musicFileOpen(const char* name);
void musicFileClose(std::uintptr_t handle);
int musicFileRead(void* buffer, int size, std::uintptr_t handle);
int musicFileSeek(std::uintptr_t handle, int pos, signed char mode);
int musicFileTell(std::uintptr_t handle);
