#pragma once
// Output files that appear whole or not at all. The content is written to
// NAME.tmp-XXXXXX in the target's folder, synced, and renamed over the
// target only when complete, so a failed or interrupted run leaves the old
// file (or none) at the target's name, never a part of a new one. Every
// failure, at any step up to the rename, removes the temporary file.
//
// Two kinds of target, one rule each:
// - A path the user typed (atomic_begin): written as asked. A symbolic link
//   there is followed, as the user named it, and the file it leads to is
//   replaced atomically (the link stays a link). Only a device or a pipe
//   (/dev/stdout, a FIFO) is written in place, as it cannot be replaced.
// - A name that comes from an archive or from a tool's own list of files
//   (atomic_begin_at): one plain name inside a folder opened by descriptor.
//   It never follows a link it finds: a link at the name (to a file, to a
//   folder, dangling) is itself replaced by the new file and whatever it
//   pointed at stays untouched; a folder at the name is refused (EISDIR).
//   Devices and pipes there are replaced too, never written into.
// With ATOMIC_KEEP, anything already at the name is kept and the write
// fails with EEXIST, checked again at the rename so nothing that appeared
// meanwhile is lost; devices and pipes at a typed path are still written.
//
// Failures return null or 0 with errno saying why. A new file gets the
// usual mode (0666 less the umask); a file that replaces another keeps the
// old one's mode, so an executable stays executable.
//
// A run that is killed may leave its temporary file behind, unless the
// program calls atomic_clean_up_on_signals first: then an interrupt,
// termination, hang-up or file-size signal removes the unfinished temporary
// files before the signal ends the program as it would have.
//
// Whole files are read here too, for the writers that add to one.

#include <cstddef>
#include <cstdio>
#include <vector>

struct AtomicFile;

// Flags of atomic_begin_path and atomic_begin_at.
enum AtomicFlags {
    ATOMIC_REPLACE = 0,  // an existing file at the target is replaced
    ATOMIC_KEEP = 1,     // an existing entry is kept: EEXIST
};

// For programs that handle none of these signals themselves.
void atomic_clean_up_on_signals();

// A typed path, replacing what stands there; null when target is a folder
// or the temporary file cannot be made.
AtomicFile* atomic_begin(const char* target);
AtomicFile* atomic_begin_path(const char* target, int flags);

// The folder a user named, for atomic_begin_at: a descriptor (close it with
// close()) or -1 with errno set. A link to a folder is followed here.
int atomic_open_folder(const char* path);
// A folder inside folder, by one plain name, made first when make is 1 and
// it is missing; never through a link (ELOOP when one stands at the name,
// ENOTDIR for any other non-folder). A descriptor or -1 with errno set.
int atomic_open_subfolder(int folder, const char* name, int make);
// One plain name (no '/', not "." or ".."; EINVAL otherwise) inside folder,
// by the rule for names above. The folder's descriptor is copied; the
// caller may close its own.
AtomicFile* atomic_begin_at(int folder, const char* name, int flags);

// The stream to write to, and the temporary file's path for writers that
// open a path themselves (the content is whatever that path holds at commit;
// the target itself when it is written in place). For atomic_begin_at the
// path is valid inside this process only.
std::FILE* atomic_stream(AtomicFile* file);
const char* atomic_temp_path(const AtomicFile* file);

// Flushes, syncs and renames the temporary file over the target: 1, or 0
// with the temporary file removed. Releases file either way.
int atomic_commit(AtomicFile* file);

// Removes the temporary file and releases file; errno is kept.
void atomic_abandon(AtomicFile* file);

// The whole content in one call: 1, or 0 with the old target untouched.
int atomic_write_file(const char* target, const void* data, std::size_t size);
int atomic_write_file_at(int folder, const char* name, const void* data, std::size_t size,
                         int flags);

// The target's content (none when there is no target) followed by data, as
// one new whole file: 1, or 0 with the target as it was.
int atomic_append_file(const char* target, const void* data, std::size_t size);

// The whole file at path into out (replacing what it held): 1, or 0 with
// errno set (EISDIR for a folder).
int read_whole_file(const char* path, std::vector<unsigned char>* out);

// Makes the folder path and any missing folders above it: 1, or 0 with errno
// set (ENOTDIR when path or a folder above it is not a folder).
int make_folders(const char* path);
