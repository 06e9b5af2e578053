#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outputs.h"

extern char** environ;

namespace {

// One pipe fed by a thread of its own from a queue, so the caller blocks only
// when a bounded queue is full, never on ffmpeg reading the other pipe first.
struct PipeWriter {
    int fd = -1;
    size_t limit = 0;  // most blocks queued; 0: no limit
    int broken = 0;
    bool closing = false;
    std::deque<std::vector<unsigned char>> pending;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
};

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
    }
    ::close(w->fd);
    w->fd = -1;
}

void pipeWriterStart(PipeWriter* w, int fd, size_t limit) {
    w->fd = fd;
    w->limit = limit;
    w->thread = std::thread(pipeWriterRun, w);
}

// 0 once the pipe is broken.
int pipeWriterPush(PipeWriter* w, const void* data, size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> block(p, p + bytes);
    {
        std::unique_lock<std::mutex> guard(w->lock);
        if (w->limit)
            w->changed.wait(guard, [w] { return w->broken || w->pending.size() < w->limit; });
        if (w->broken) return 0;
        w->pending.push_back(std::move(block));
    }
    w->changed.notify_all();
    return 1;
}

// 1 when every block was written.
int pipeWriterClose(PipeWriter* w) {
    {
        std::lock_guard<std::mutex> guard(w->lock);
        w->closing = true;
    }
    w->changed.notify_all();
    w->thread.join();
    return !w->broken;
}

}  // namespace

struct VideoPipe {
    pid_t pid = -1;
    size_t frameBytes = 0;
    PipeWriter video;
    PipeWriter sound;
};

VideoPipe* videoOpen(const char* path, VideoKind kind, int width, int height, int fps) {
    // A write to a pipe ffmpeg has closed must fail, not end the process.
    signal(SIGPIPE, SIG_IGN);
    int videoPipe[2], soundPipe[2];
    if (pipe2(videoPipe, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(soundPipe, O_CLOEXEC) != 0) {
        ::close(videoPipe[0]);
        ::close(videoPipe[1]);
        return nullptr;
    }
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string rate = std::to_string(fps);
    // "file:" keeps ffmpeg from reading the name as an option or a protocol.
    const std::string output = std::string("file:") + path;
    // Both inputs say their format, so ffmpeg need not read ahead to probe them
    // (it would wait for seconds of sound that only come with later frames).
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "rawvideo",
                                     "-pix_fmt",
                                     "rgb24",
                                     "-s",
                                     size,
                                     "-framerate",
                                     rate,
                                     "-thread_queue_size",
                                     "512",
                                     "-probesize",
                                     "32",
                                     "-analyzeduration",
                                     "0",
                                     "-i",
                                     "pipe:3",
                                     "-f",
                                     "s16le",
                                     "-ar",
                                     "44100",
                                     "-ac",
                                     "2",
                                     "-thread_queue_size",
                                     "512",
                                     "-probesize",
                                     "32",
                                     "-analyzeduration",
                                     "0",
                                     "-i",
                                     "pipe:4",
                                     "-map",
                                     "0:v",
                                     "-map",
                                     "1:a"};
    if (kind == VIDEO_MKV) {
        for (const char* a :
             {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-c:a", "flac", "-f", "matroska"})
            args.push_back(a);
    } else {
        for (const char* a : {"-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac",
                              "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"})
            args.push_back(a);
    }
    args.push_back(output);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The read ends move above 9 first, so placing them on 3 and 4 cannot
    // overwrite one with the other.
    for (int* end : {&videoPipe[0], &soundPipe[0]}) {
        const int high = fcntl(*end, F_DUPFD_CLOEXEC, 10);
        if (high >= 0) {
            ::close(*end);
            *end = high;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, videoPipe[0], 3);
    posix_spawn_file_actions_adddup2(&actions, soundPipe[0], 4);
    // Nothing else of ours (the graphics libraries' descriptors among them) goes
    // to ffmpeg.
    posix_spawn_file_actions_addclosefrom_np(&actions, 5);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(videoPipe[0]);
    ::close(soundPipe[0]);
    if (rc != 0) {
        ::close(videoPipe[1]);
        ::close(soundPipe[1]);
        return nullptr;
    }
    VideoPipe* v = new VideoPipe;
    v->pid = pid;
    v->frameBytes = static_cast<size_t>(width) * height * 3;
    // A few frames may wait; the sound (small) never does, so ffmpeg always has
    // the sound of every frame it has been given.
    pipeWriterStart(&v->video, videoPipe[1], 8);
    pipeWriterStart(&v->sound, soundPipe[1], 0);
    return v;
}

int videoWriteFrame(VideoPipe* v, const unsigned char* rgb) {
    return pipeWriterPush(&v->video, rgb, v->frameBytes);
}

void videoWriteSound(VideoPipe* v, const short* stereo, int frames) {
    if (frames > 0) pipeWriterPush(&v->sound, stereo, static_cast<size_t>(frames) * 4);
}

int videoClose(VideoPipe* v) {
    if (!v) return 0;
    const int videoOk = pipeWriterClose(&v->video);
    const int soundOk = pipeWriterClose(&v->sound);
    int status = 0;
    while (waitpid(v->pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int ok = videoOk && soundOk && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    delete v;
    return ok;
}
