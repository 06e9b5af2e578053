// The desktop's side of the player's host: sleeping on the system's clock,
// screenshots written as PNG files.
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "player_host.h"
#include "tool_files.h"

void playerSleep(double s) {
    if (s <= 0) return;
    timespec t;
    t.tv_sec = static_cast<time_t>(s);
    t.tv_nsec = static_cast<long>((s - static_cast<double>(t.tv_sec)) * 1e9);
    nanosleep(&t, nullptr);
}

namespace {

// The nth name for a screenshot of this frame.
std::string screenshotName(int scenePosition, int frame, int n) {
    char base[64];
    std::snprintf(base, sizeof base, "vortimance-scene%d-frame%04d", scenePosition, frame);
    std::string name = base;
    if (n) name += "-" + std::to_string(n);
    return name + ".png";
}

int isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The user's pictures folder as the desktop names it (XDG_PICTURES_DIR in the
// environment or in user-dirs.dirs), when it exists; else "".
std::string picturesFolder() {
    const char* env = std::getenv("XDG_PICTURES_DIR");
    if (env && isFolder(env)) return env;
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string dirs;
    if (config && *config)
        dirs = std::string(config) + "/user-dirs.dirs";
    else if (home && *home)
        dirs = std::string(home) + "/.config/user-dirs.dirs";
    else
        return "";
    std::ifstream in(dirs);
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // The file's one substitution: a leading $HOME.
        if (value.compare(0, 5, "$HOME") == 0) {
            if (!home || !*home) return "";
            value = std::string(home) + value.substr(5);
        }
        // A pictures folder that is the home folder itself means none was set.
        if (home && value == home) return "";
        return isFolder(value) ? value : "";
    }
    return "";
}

// Where screenshots go: --screenshots (made when missing), else the pictures
// folder, else the current one. "" with the reason said when DIR cannot be made.
std::string screenshotFolder(const std::string& asked) {
    if (asked.empty()) {
        const std::string pictures = picturesFolder();
        return pictures.empty() ? "." : pictures;
    }
    if (!isFolder(asked) && mkdir(asked.c_str(), 0777) != 0 && !isFolder(asked)) {
        std::fprintf(stderr, "vortimance-play: cannot make the screenshot folder %s: %s\n",
                     asked.c_str(), std::strerror(errno));
        return "";
    }
    return asked;
}

}  // namespace

std::string savePlayerPicture(const std::vector<unsigned char>& rgb, int w, int h,
                              int scenePosition, int frame, const std::string& asked) {
    // Never over an existing file, nor through a link standing at the name
    // (a dangling one included): such a name is taken, and the next one tried.
    const std::string folder = screenshotFolder(asked);
    if (folder.empty()) return "";
    std::string name;
    for (int n = 0; n < 1000 && name.empty(); ++n) {
        const std::string candidate = screenshotName(scenePosition, frame, n);
        std::string path = folder;
        path += "/";
        path += candidate;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0) continue;
        if (writePngInFolder(folder.c_str(), candidate.c_str(), rgb.data(), w, h, ATOMIC_KEEP))
            name = path;
        else if (errno != EEXIST)
            return "";
    }
    if (name.empty()) return "";
    char* real = realpath(name.c_str(), nullptr);
    std::string path = real ? real : name;
    std::free(real);
    return path;
}
