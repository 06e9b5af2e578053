#pragma once
// Why the last storage call failed, as a code and a short text that can be
// shown after the path it concerns ("zivi.dat: Checksum failed").
//
// A failing call sets it; a successful one leaves it as it was, so read it
// right after a failure. The "FLIB ERROR" traces are sent as before: this is
// a second channel beside them, for tools and messages.

enum StorageError {
    STORAGE_OK = 0,
    STORAGE_CANNOT_OPEN,        // "cannot open: <system reason>"
    STORAGE_IS_FOLDER,          // "is a folder"
    STORAGE_CANNOT_READ,        // "cannot read: <system reason>"
    STORAGE_TOO_SHORT,          // "too short for an archive"
    STORAGE_NO_BTAG,            // "can't find BTAG anywhere"
    STORAGE_NO_ETAG,            // "can't find ETAG anywhere"
    STORAGE_DIRECTORY_OUTSIDE,  // "Directory outside the file"
    STORAGE_DIRECTORY_CORRUPT,  // "Directory corrupt"
    STORAGE_BLOCK_OUTSIDE,      // "Block outside the file"
    STORAGE_PREPROCESSING,      // "Preprocessing failed"
    STORAGE_DECOMPRESSION,      // "Decompression failed"
    STORAGE_POSTPROCESSING,     // "Postprocessing failed"
    STORAGE_CHECKSUM,           // "Checksum failed"
    STORAGE_NOT_REGISTERED,     // "no member of that name"
    STORAGE_OUT_OF_MEMORY,      // "out of memory"
};

// The text of the last failure ("no error" before any); never null.
const char* storage_last_error();
// Its StorageError code.
int storage_last_error_code();

// For the storage code itself: records a failure. With systemError non-zero
// the text ends in that errno value's strerror text.
void storage_set_error(StorageError code, int systemError = 0);
// Marks the failure as one of the directory block ("directory block:
// Checksum failed"); the code stays.
void storage_mark_directory_error();
