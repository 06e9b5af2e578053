#pragma once
// Live preview: a show file and every file it names, built into an archive
// in memory and built again when one of them is saved.
//
// The folders of the files are watched with inotify rather than the files
// themselves or their mtimes: a save by write-then-rename puts a new file
// at the name, which a watch on the old file would not see, and a folder's
// events name the file whatever its inode. A change is acted on once no
// further event has come for the settle time, so a save in several writes
// (or a rename and a touch) builds once, from the finished file.

#include <string>
#include <vector>

struct WatchedFolder {
    int wd = -1;
    std::string path;
    std::vector<std::string> names;  // the files of interest in it
    int everyFile = 0;  // a source that names files of its own (.gltf, .obj): all of them
};

struct ShowWatch {
    std::string showPath;
    double settleSeconds = 0.15;
    int inotifyFd = -1;
    std::vector<WatchedFolder> folders;
    double changedAt = -1;  // wall seconds of the last event not yet built
    // The archive playing, and the one before it (open until the player's
    // next poll, by which time it has loaded the newer one).
    int archiveFd = -1, previousFd = -1;
    std::string archivePath;  // /proc/self/fd/N of archiveFd
    double lastBuildSeconds = 0;
    int builds = 0, failures = 0;
};

// Builds the show for the first time and starts watching its files. 1, or 0
// with the reason (a show that does not build, no inotify).
int watchStart(ShowWatch* watch, const std::string& showPath, std::string* error);

// For the player at every present: 0 nothing new; 1 a change built, the
// archive is at *archive; -1 a change did not build, *error has the
// builder's message.
int watchPoll(ShowWatch* watch, std::string* archive, std::string* error);

// watchPoll as the player's ContentSource (user: the ShowWatch), saying on
// stderr how long each build took.
int watchContent(std::string* archive, std::string* error, void* user);

void watchStop(ShowWatch* watch);

// The show file's archive in a new memory file: its descriptor, or -1 with
// the builder's message; files receives every file the show names (also
// when the build fails after the show file was read).
int buildShowArchive(const std::string& showPath, std::vector<std::string>* files,
                     std::string* error);
