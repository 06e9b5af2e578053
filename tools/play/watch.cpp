#include "watch.h"

#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "show_build.h"
#include "show_plan.h"
#include "storage/archive_writer.h"
#include "wall_clock.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t folderEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

void planFiles(const ShowPlan& show, std::vector<std::string>* files) {
    if (show.logo) files->push_back(*show.logo);
    if (show.module) files->push_back(*show.module);
    for (const std::string& p : show.sky) files->push_back(p);
    for (const ScenePlan& s : show.scenes) {
        files->push_back(s.source);
        for (const MaterialPlan& m : s.materials)
            for (const std::optional<std::string>* p : {&m.base, &m.detail, &m.reflection})
                if (*p && !(*p)->empty()) files->push_back(**p);
    }
}

int endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A glTF with its buffers and pictures beside it, or a format whose
// materials live in files of their own: any file of its folder counts.
int namesFilesOfItsOwn(std::string path) {
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !endsWith(path, ".glb") && !endsWith(path, ".jpg") && !endsWith(path, ".jpeg") &&
           !endsWith(path, ".png") && !endsWith(path, ".toml");
}

// Editors' swap and probe files and hidden files are not a save of the show.
int editorScratch(const std::string& name) {
    return name.empty() || name[0] == '.' || endsWith(name, "~") || endsWith(name, ".swp") ||
           endsWith(name, ".swx") || name == "4913";
}

void watchFiles(ShowWatch* watch, const std::vector<std::string>& files) {
    std::vector<WatchedFolder> folders;
    for (const std::string& file : files) {
        std::error_code ec;
        const fs::path full = fs::absolute(file, ec);
        if (ec) continue;
        const std::string folder = full.parent_path().string();
        const std::string name = full.filename().string();
        WatchedFolder* f = nullptr;
        for (WatchedFolder& g : folders)
            if (g.path == folder) f = &g;
        if (!f) {
            folders.push_back(WatchedFolder{-1, folder, {}, 0});
            f = &folders.back();
        }
        f->names.push_back(name);
        if (namesFilesOfItsOwn(name)) f->everyFile = 1;
    }
    // Folders no longer named stop being watched; a folder that was removed
    // and made again gets a new watch.
    for (const WatchedFolder& old : watch->folders) {
        bool kept = false;
        for (const WatchedFolder& f : folders) kept = kept || f.path == old.path;
        if (!kept && old.wd >= 0) inotify_rm_watch(watch->inotifyFd, old.wd);
    }
    for (WatchedFolder& f : folders)
        f.wd = inotify_add_watch(watch->inotifyFd, f.path.c_str(), folderEvents);
    watch->folders = std::move(folders);
}

// 1 when the event names a file the show reads.
int concernsShow(const ShowWatch& watch, const inotify_event& event) {
    for (const WatchedFolder& f : watch.folders) {
        if (f.wd != event.wd) continue;
        // The folder itself went away or was moved: rebuild (and fail) at once.
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) return 1;
        if (event.len == 0) return 0;
        const std::string name = event.name;
        for (const std::string& n : f.names)
            if (n == name) return 1;
        if (f.everyFile && !editorScratch(name)) return 1;
    }
    return 0;
}

// Takes every event waiting; 1 when one of them concerns the show.
int drainEvents(ShowWatch* watch) {
    int any = 0;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(watch->inotifyFd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // An overflow lost events: count it as a change.
            if ((e->mask & IN_Q_OVERFLOW) || concernsShow(*watch, *e)) any = 1;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return any;
}

// Builds into a new archive; 1 with it current, or 0 with the message.
int rebuild(ShowWatch* watch, std::string* error) {
    std::vector<std::string> files;
    const double start = wallSeconds();
    const int fd = buildShowArchive(watch->showPath, &files, error);
    watch->lastBuildSeconds = wallSeconds() - start;
    // What the show names now (a failed read of the show file names nothing:
    // the folders watched stay, with the show file among them).
    if (!files.empty()) watchFiles(watch, files);
    ++watch->builds;
    if (fd < 0) {
        ++watch->failures;
        return 0;
    }
    if (watch->previousFd >= 0) close(watch->previousFd);
    watch->previousFd = watch->archiveFd;
    watch->archiveFd = fd;
    watch->archivePath = "/proc/self/fd/" + std::to_string(fd);
    return 1;
}

}  // namespace

int buildShowArchive(const std::string& showPath, std::vector<std::string>* files,
                     std::string* error) {
    files->clear();
    ShowPlan show;
    if (!readShowPlan(showPath, &show, error)) return -1;
    files->push_back(showPath);
    planFiles(show, files);
    std::vector<ArchiveMember> members;
    BuildReport report;
    if (!buildShowMembers(show, &members, &report, error)) return -1;
    const std::vector<unsigned char> archive = build_archive(members);
    if (archive.empty()) {
        *error = "the show does not fit the archive's 32-bit sizes";
        return -1;
    }
    const int fd = memfd_create("vortimance-show", MFD_CLOEXEC);
    if (fd < 0) {
        *error = std::string("no memory file for the archive: ") + std::strerror(errno);
        return -1;
    }
    size_t done = 0;
    while (done < archive.size()) {
        const ssize_t n = write(fd, archive.data() + done, archive.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error =
                std::string("the archive could not be kept in memory: ") + std::strerror(errno);
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

int watchStart(ShowWatch* watch, const std::string& showPath, std::string* error) {
    watch->showPath = showPath;
    watch->inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->inotifyFd < 0) {
        *error = std::string("cannot watch files (inotify): ") + std::strerror(errno);
        return 0;
    }
    // The show file's folder is watched even before the show file reads.
    watchFiles(watch, {showPath});
    return rebuild(watch, error);
}

int watchPoll(ShowWatch* watch, std::string* archive, std::string* error) {
    // The player has loaded (or given up on) the archive handed out at the
    // last poll; mounting read it whole, so the one before is needed no more.
    if (watch->previousFd >= 0) {
        close(watch->previousFd);
        watch->previousFd = -1;
    }
    if (watch->inotifyFd < 0) return 0;
    const double now = wallSeconds();
    if (drainEvents(watch)) watch->changedAt = now;
    if (watch->changedAt < 0 || now - watch->changedAt < watch->settleSeconds) return 0;
    watch->changedAt = -1;
    if (!rebuild(watch, error)) return -1;
    *archive = watch->archivePath;
    return 1;
}

int watchContent(std::string* archive, std::string* error, void* user) {
    ShowWatch* watch = static_cast<ShowWatch*>(user);
    const int got = watchPoll(watch, archive, error);
    if (got > 0)
        std::fprintf(stderr, "vortimance-play: %s built again in %.2f s\n", watch->showPath.c_str(),
                     watch->lastBuildSeconds);
    return got;
}

void watchStop(ShowWatch* watch) {
    if (watch->inotifyFd >= 0) close(watch->inotifyFd);
    if (watch->archiveFd >= 0) close(watch->archiveFd);
    if (watch->previousFd >= 0) close(watch->previousFd);
    watch->inotifyFd = watch->archiveFd = watch->previousFd = -1;
    watch->folders.clear();
}
