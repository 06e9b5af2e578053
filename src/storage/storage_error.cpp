/*
 * Keeps the latest failure in one shared record, which the setter overwrites and the getters read
 * without clearing. The text is built when the failure is recorded, so later errno changes don't
 * affect it. A directory failure takes two calls in order, storage_set_error and then the mark,
 * because setting again drops the prefix.
 */
#include "storage/storage_error.h"

#include <cstdio>
#include <cstring>

namespace {

// The reason of the last failed storage call, as a code and as text.
struct LastError {
    int code = STORAGE_OK;
    char text[192] = "no error";
};

LastError last;

const char* baseText(StorageError code) {
    switch (code) {
        case STORAGE_OK: return "no error";
        case STORAGE_CANNOT_OPEN: return "cannot open";
        case STORAGE_IS_FOLDER: return "is a folder";
        case STORAGE_CANNOT_READ: return "cannot read";
        case STORAGE_TOO_SHORT: return "too short for an archive";
        // The show's own trace texts, word for word.
        case STORAGE_NO_BTAG: return "can't find BTAG anywhere";
        case STORAGE_NO_ETAG: return "can't find ETAG anywhere";
        case STORAGE_DIRECTORY_OUTSIDE: return "Directory outside the file";
        case STORAGE_DIRECTORY_CORRUPT: return "Directory corrupt";
        case STORAGE_BLOCK_OUTSIDE: return "Block outside the file";
        case STORAGE_PREPROCESSING: return "Preprocessing failed";
        case STORAGE_DECOMPRESSION: return "Decompression failed";
        case STORAGE_POSTPROCESSING: return "Postprocessing failed";
        case STORAGE_CHECKSUM: return "Checksum failed";
        case STORAGE_NOT_REGISTERED: return "no member of that name";
        case STORAGE_OUT_OF_MEMORY: return "out of memory";
    }
    return "unknown failure";
}

}  // namespace

// Points into the shared record, so the next failure changes the text under a caller that kept the
// pointer.
const char* storage_last_error() { return last.text; }

int storage_last_error_code() { return last.code; }

void storage_set_error(StorageError code, int systemError) {
    last.code = code;
    if (systemError)
        std::snprintf(last.text, sizeof last.text, "%s: %s", baseText(code),
                      std::strerror(systemError));
    else
        std::snprintf(last.text, sizeof last.text, "%s", baseText(code));
}

void storage_mark_directory_error() {
    static const char prefix[] = "directory block: ";
    const std::size_t room = sizeof last.text - (sizeof prefix - 1);
    // The ranges overlap, hence memmove. The prefix is 17 characters, so 192 - 17 = 175 bytes move
    // up; a longer text loses its tail and terminator, which the next line restores.
    std::memmove(last.text + sizeof prefix - 1, last.text, room);
    last.text[sizeof last.text - 1] = '\0';
    std::memcpy(last.text, prefix, sizeof prefix - 1);
}
