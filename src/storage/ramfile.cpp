/*
 * Opening a member unpacks it whole into memory, and reads, seeks and tells then work on that
 * buffer without touching the archive again. Every stream owns its own buffer and position, so two
 * streams on one name do not disturb each other. The music callbacks pass their handle straight to
 * the same functions, so a zero handle gets the null answers.
 */
#include "storage/ramfile.h"

#include "storage/archive.h"
#include "storage/storage_error.h"
#include "storage/trace.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

RamFile* ramfopen(const char* name) {
    if (!resource_exists(name)) {
        storage_set_error(STORAGE_NOT_REGISTERED);
        trace(name, "ramfopen - not a file");
        return nullptr;
    }
    RamFile* file = static_cast<RamFile*>(std::malloc(sizeof(RamFile)));
    if (!file) {
        storage_set_error(STORAGE_OUT_OF_MEMORY);
        return nullptr;
    }
    file->data = read_resource(name);
    file->position = 0;
    file->size = resource_size(name);
    file->endFlag = 0;
    // The reader has already recorded why it failed, so only the stream record is released here.
    if (!file->data) {
        std::free(file);
        return nullptr;
    }
    return file;
}

int ramfread(void* destination, int elementSize, int count, RamFile* file) {
    if (!file) return 0;
    file->endFlag = 0;
    // Widened before multiplying, so a large size times count cannot overflow int.
    std::int64_t n = static_cast<std::int64_t>(elementSize) * count;
    if (elementSize <= 0 || n <= 0 || !destination) return 0;
    const std::int64_t left = static_cast<std::int64_t>(file->size) - file->position;
    if (n > left) n = left;
    if (n <= 0) return 0;
    std::memcpy(destination, file->data + file->position, static_cast<std::size_t>(n));
    file->position += static_cast<std::int32_t>(n);
    // Only whole elements count, though a partial tail is copied and passed: with 10 bytes left, 3
    // elements of 4 return 2 and leave the position at the end.
    return static_cast<int>(n / elementSize);
}

int ramfseek(RamFile* file, int offset, int mode) {
    if (!file) return 1;
    file->endFlag = 0;
    std::int64_t position = file->position;
    switch (mode) {
        case 0: position = offset; break;
        case 1: position += offset; break;
        case 2: position = static_cast<std::int64_t>(file->size) + offset; break;
        default: break;
    }
    // Clamping still returns 0; with size 100, mode 2 and offset 5 give position 100 and endFlag
    // -1.
    if (position > file->size) {
        position = file->size;
        file->endFlag = -1;
    }
    if (position < 0) {
        position = 0;
        file->endFlag = -1;
    }
    file->position = static_cast<std::int32_t>(position);
    return 0;
}

int ramftell(RamFile* file) { return file ? file->position : -1; }

int ramfclose(RamFile* file) {
    if (!file) return -1;
    std::free(file->data);
    std::free(file);
    return 0;
}

std::uintptr_t musicFileOpen(const char* name) {
    return reinterpret_cast<std::uintptr_t>(ramfopen(name));
}

void musicFileClose(std::uintptr_t handle) { ramfclose(reinterpret_cast<RamFile*>(handle)); }

// With elements of one byte, the count returned is the bytes read.
int musicFileRead(void* buffer, int size, std::uintptr_t handle) {
    return ramfread(buffer, 1, size, reinterpret_cast<RamFile*>(handle));
}

int musicFileSeek(std::uintptr_t handle, int pos, signed char mode) {
    return ramfseek(reinterpret_cast<RamFile*>(handle), pos, mode);
}

int musicFileTell(std::uintptr_t handle) { return ramftell(reinterpret_cast<RamFile*>(handle)); }
