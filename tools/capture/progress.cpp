/*
 * Builds the progress text for a given width and finds that width; the figures take priority, and
 * the bar gets the room they leave.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

std::string progressLine(std::int64_t done, std::int64_t total, double fps, int columns) {
    const int room = columns - 1;
    if (room <= 0) return "";
    char text[128];
    if (total > 0) {
        // Raising total keeps the time left from going negative and the bar from overfilling.
        if (done > total) total = done;
        const double left = fps > 0 ? static_cast<double>(total - done) / fps : 0;
        std::snprintf(text, sizeof text, " %" PRId64 "/%" PRId64 " frames  %.1f fps  %.0f s left",
                      done, total, fps, left);
    } else {
        std::snprintf(text, sizeof text, "%" PRId64 " frames  %.1f fps", done, fps);
    }
    std::string line = text;
    // The bar takes what the figures leave, up to 30 columns; under 5 it goes.
    const int barWidth = total > 0 ? std::min(30, room - static_cast<int>(line.size()) - 2) : 0;
    // With 50 of 100 frames at 25 fps the figures take 34 characters: 42 columns leave exactly 5
    // for the bar between its brackets, while 41 leave 4 and drop it.
    if (barWidth >= 5) {
        const int filled = static_cast<int>(barWidth * done / total);
        std::string bar = "[";
        for (int i = 0; i < barWidth; ++i) bar += i < filled ? '#' : '.';
        line = bar + "]" + line;
    } else if (!line.empty() && line[0] == ' ') {
        line.erase(0, 1);
    }
    if (static_cast<int>(line.size()) > room) line.resize(static_cast<size_t>(room));
    return line;
}

int terminalColumns(int fd) {
    winsize size{};
    // The call fails when fd is no terminal, and a width of 0 means unknown; both fall through to
    // COLUMNS.
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}
