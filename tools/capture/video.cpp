#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "interrupt.h"
#include "outputs.h"
#include "scene/show_timing.h"

extern char** environ;

namespace {

int writeAll(int fd, const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd, p, bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return 1;
}

// The frame pipe, fed by a thread of its own from a short queue, so drawing
// the next frame overlaps ffmpeg taking the last one.
struct PipeWriter {
    int fd = -1;
    size_t limit = 8;  // frames queued at most
    int broken = 0;
    bool closing = false;
    std::deque<std::vector<unsigned char>> pending;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
};

void pipeWriterRun(PipeWriter* w) {
    for (;;) {
        std::vector<unsigned char> block;
        {
            std::unique_lock<std::mutex> guard(w->lock);
            w->changed.wait(guard, [w] { return w->closing || !w->pending.empty(); });
            if (w->pending.empty()) break;
            block = std::move(w->pending.front());
            w->pending.pop_front();
        }
        w->changed.notify_all();
        // After a failed write the rest is dropped: ffmpeg has gone.
        if (!w->broken && !writeAll(w->fd, block.data(), block.size())) {
            std::lock_guard<std::mutex> guard(w->lock);
            w->broken = 1;
        }
        w->changed.notify_all();
    }
    ::close(w->fd);
    w->fd = -1;
}

// 1, 0 once the pipe is broken, -1 when the run is asked to stop meanwhile.
int pipeWriterPush(PipeWriter* w, const unsigned char* data, size_t bytes) {
    std::vector<unsigned char> block(data, data + bytes);
    std::unique_lock<std::mutex> guard(w->lock);
    while (!w->broken && w->pending.size() >= w->limit) {
        if (stopSignal()) return -1;
        w->changed.wait_for(guard, std::chrono::milliseconds(100));
    }
    if (w->broken) return 0;
    w->pending.push_back(std::move(block));
    guard.unlock();
    w->changed.notify_all();
    return 1;
}

// 1 when every block was written.
int pipeWriterClose(PipeWriter* w) {
    if (!w->thread.joinable()) return 0;
    {
        std::lock_guard<std::mutex> guard(w->lock);
        w->closing = true;
    }
    w->changed.notify_all();
    w->thread.join();
    return !w->broken;
}

// posix_spawnp with stdin from /dev/null, SIGPIPE back to its default (we
// ignore it), and none of our descriptors beyond 0..2 (and fd 3 when given).
// SIGINT and SIGTERM are as the capture found them: a handler becomes the
// default, an ignored signal (a background job) stays ignored.
pid_t spawnFfmpeg(std::vector<std::string> args, int inputFd) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (inputFd >= 0) posix_spawn_file_actions_adddup2(&actions, inputFd, 3);
    // Nothing else of ours (the graphics libraries' descriptors among them)
    // goes to ffmpeg.
    posix_spawn_file_actions_addclosefrom_np(&actions, inputFd >= 0 ? 4 : 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// Waits for the child; its exit status, or -1 when it did not exit normally.
int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string statusText(int status) {
    return status < 0 ? "was killed" : "ended with status " + std::to_string(status);
}

const std::vector<std::string> commonArgs = {"ffmpeg",    "-nostdin", "-hide_banner",
                                             "-loglevel", "error",    "-y"};

}  // namespace

struct VideoOutput {
    std::string path;
    VideoKind kind = VIDEO_NONE;
    AtomicFile* picture = nullptr;   // the encoded pictures, without sound
    AtomicFile* sound = nullptr;     // raw 16-bit stereo
    std::FILE* soundFile = nullptr;  // the stream of sound
    AtomicFile* joined = nullptr;    // picture and sound together: renamed over the target
    pid_t pid = -1;
    size_t frameBytes = 0;
    PipeWriter frames;
};

int programOnPath(const char* name) {
    auto runnable = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (std::strchr(name, '/')) return runnable(name);
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/bin:/usr/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (dir.empty()) dir = ".";
        if (runnable(dir + "/" + name)) return 1;
        if (end == std::string::npos) return 0;
        start = end + 1;
    }
}

VideoOutput* videoPrepare(const char* path, VideoKind kind, int flags, std::string* error) {
    if (!programOnPath("ffmpeg")) {
        *error = "ffmpeg was not found on PATH; it is needed for --video";
        return nullptr;
    }
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = std::string("--video wants a regular file: ") + path + " is not one";
        return nullptr;
    }
    // A link to a file would be written through in place, and then all three
    // files below would be the one target: they go beside the linked file.
    std::string base = path;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
        char* real = realpath(path, nullptr);
        if (!real) {
            *error = std::string("--video wants a regular file: ") + path + " links to nothing";
            return nullptr;
        }
        base = real;
        std::free(real);
    }
    VideoOutput* v = new VideoOutput;
    v->path = path;
    v->kind = kind;
    // All three beside the target: a folder that is missing or cannot be
    // written shows here, before the show is drawn. ffmpeg writes the picture
    // and the joined file by name; ours only hold their names for it.
    if (!(v->joined = beginOutput(base, flags)) ||
        !(v->picture = beginOutput(base, ATOMIC_REPLACE)) ||
        !(v->sound = beginOutput(base, ATOMIC_REPLACE))) {
        *error = errno == EEXIST
                     ? std::string(path) + " already exists; give --force to replace it"
                     : std::string("cannot write ") + path + ": " + std::strerror(errno);
        videoAbort(v);
        return nullptr;
    }
    v->soundFile = atomic_stream(v->sound);
    return v;
}

int videoStart(VideoOutput* v, int width, int height, int fps, std::string* error) {
    // A write to a pipe ffmpeg has closed must fail, not end the process.
    signal(SIGPIPE, SIG_IGN);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = std::string("no pipe for ffmpeg: ") + std::strerror(errno);
        return 0;
    }
    // The read end moves above 9 first, so placing it on 3 cannot overwrite
    // another descriptor the child is given.
    const int high = fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
    if (high >= 0) {
        ::close(ends[0]);
        ends[0] = high;
    }
    std::vector<std::string> args = commonArgs;
    for (const std::string& a :
         {std::string("-f"), std::string("rawvideo"), std::string("-pix_fmt"), std::string("rgb24"),
          std::string("-s"), std::to_string(width) + "x" + std::to_string(height),
          std::string("-framerate"), std::to_string(fps), std::string("-i"), std::string("pipe:3"),
          std::string("-map"), std::string("0:v")})
        args.push_back(a);
    if (v->kind == VIDEO_MKV) {
        for (const char* a : {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-f", "matroska"})
            args.push_back(a);
    } else {
        for (const char* a : {"-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", "-f", "mp4"})
            args.push_back(a);
    }
    // "file:" keeps ffmpeg from reading the name as an option or a protocol.
    args.push_back(std::string("file:") + atomic_temp_path(v->picture));
    v->pid = spawnFfmpeg(args, ends[0]);
    const int spawnError = errno;
    ::close(ends[0]);
    if (v->pid < 0) {
        ::close(ends[1]);
        *error = std::string("ffmpeg could not be started: ") + std::strerror(spawnError);
        return 0;
    }
    v->frameBytes = static_cast<size_t>(width) * height * 3;
    v->frames.fd = ends[1];
    v->frames.thread = std::thread(pipeWriterRun, &v->frames);
    return 1;
}

int videoWriteFrame(VideoOutput* v, const unsigned char* rgb, std::string* error) {
    const int pushed = pipeWriterPush(&v->frames, rgb, v->frameBytes);
    if (pushed < 0) {
        *error = "stopped";
        return 0;
    }
    // An ffmpeg that has ended before its input did has failed: it is reaped
    // now and the run stops with its reason.
    int status = 0;
    int code = 0;
    if (waitpid(v->pid, &status, WNOHANG) == v->pid) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else if (!pushed) {
        kill(v->pid, SIGTERM);
        code = reap(v->pid);
    } else {
        return 1;
    }
    v->pid = -1;
    *error = "ffmpeg " + statusText(code) + " before the video " + v->path + " was complete";
    return 0;
}

int videoWriteSound(VideoOutput* v, const short* stereo, int frames, std::string* error) {
    if (writeStereoSamples(v->soundFile, stereo, frames)) return 1;
    *error = "cannot write the sound of " + v->path + ": " + std::strerror(errno);
    return 0;
}

int videoFinish(VideoOutput* v, std::string* error) {
    const int framesOk = pipeWriterClose(&v->frames);
    const int status = v->pid >= 0 ? reap(v->pid) : -1;
    v->pid = -1;
    if (!framesOk || status != 0) {
        *error = "ffmpeg " + statusText(status) + " while encoding " + v->path;
        videoAbort(v);
        return 0;
    }
    // The sound file stays open (and its temporary name taken) until the
    // join has read it.
    if (std::fflush(v->soundFile) != 0) {
        *error = "cannot write the sound of " + v->path + ": " + std::strerror(errno);
        videoAbort(v);
        return 0;
    }
    std::vector<std::string> args = commonArgs;
    for (const std::string& a :
         {std::string("-i"), std::string("file:") + atomic_temp_path(v->picture), std::string("-f"),
          std::string("s16le"), std::string("-ar"), std::to_string(musicMixRate),
          std::string("-ac"), std::string("2"), std::string("-i"),
          std::string("file:") + atomic_temp_path(v->sound), std::string("-map"),
          std::string("0:v"), std::string("-map"), std::string("1:a"), std::string("-c:v"),
          std::string("copy")})
        args.push_back(a);
    if (v->kind == VIDEO_MKV) {
        for (const char* a : {"-c:a", "flac", "-f", "matroska"}) args.push_back(a);
    } else {
        for (const char* a :
             {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"})
            args.push_back(a);
    }
    args.push_back(std::string("file:") + atomic_temp_path(v->joined));
    v->pid = spawnFfmpeg(args, -1);
    if (v->pid < 0) {
        *error = std::string("ffmpeg could not be started: ") + std::strerror(errno);
        videoAbort(v);
        return 0;
    }
    // The join is short; a stop request waits for it and then removes it all.
    const int joined = reap(v->pid);
    v->pid = -1;
    if (joined != 0) {
        *error =
            "ffmpeg " + statusText(joined) + " while joining picture and sound into " + v->path;
        videoAbort(v);
        return 0;
    }
    atomic_abandon(v->picture);
    v->picture = nullptr;
    atomic_abandon(v->sound);
    v->sound = nullptr;
    v->soundFile = nullptr;
    AtomicFile* target = v->joined;
    v->joined = nullptr;
    if (!atomic_commit(target)) {
        *error = "cannot rename the finished video to " + v->path + ": " + std::strerror(errno);
        videoAbort(v);
        return 0;
    }
    delete v;
    return 1;
}

void videoAbort(VideoOutput* v) {
    if (!v) return;
    if (v->pid >= 0) {
        kill(v->pid, SIGTERM);
        reap(v->pid);
        v->pid = -1;
    }
    // With ffmpeg gone a blocked write fails, so the writer can be joined.
    pipeWriterClose(&v->frames);
    v->soundFile = nullptr;
    atomic_abandon(v->picture);
    atomic_abandon(v->sound);
    atomic_abandon(v->joined);
    delete v;
}
