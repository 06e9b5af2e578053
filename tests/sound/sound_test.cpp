/*
 * Checks the FSOUND and FMUSIC calls end to end: loading a module through file callbacks, mixing
 * it offline or on a device, and the error code each failure leaves behind. Tests on the Sound
 * fixture load a generated module from the in-memory file layer in mem, whose globals inject
 * faults and count opens against closes. Sound is judged by numbers: render() collects interleaved
 * stereo samples and rms() measures how loud a time window is. SetUp resets the file layer before
 * installing it, and TearDown closes the library before undoing the other settings. The last test
 * stands apart and runs the output layer in forked children.
 */
#include "platform/debug_switches.h"
#include "platform/sound/device_mix.h"
#include "platform/sound/output.h"
#include "platform/sound/sound.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/ramfile.h"
#include "test_module.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sample frames per second. A frame is one left and one right short, so a second of sound takes 2
// * kRate = 88200 shorts.
constexpr int kRate = 44100;

// A file layer over named byte vectors, with faults to switch on.
namespace mem {
// What a file handle points to. The data pointer refers to a vector inside the files map, so an
// entry must not be removed while a handle on it is open.
struct File {
    const std::vector<unsigned char>* data;
    int pos;
};
std::map<std::string, std::vector<unsigned char>> files;
int opened = 0;
int closed = 0;
int readLimit = INT_MAX;  // most bytes one read returns
bool readFails = false;
bool seekFails = false;
bool tellFails = false;
// With a 4000-byte file and an extra of 100, a seek to the end followed by tell reports 4100, so
// the loader expects bytes that read cannot deliver.
int tellExtra = 0;  // added to the position reported at the end

// Call this with no handle open, because clearing the map destroys the vectors that open handles
// point to. It also removes the song, so callers put music.s3m back afterwards.
void reset() {
    files.clear();
    opened = closed = 0;
    readLimit = INT_MAX;
    readFails = seekFails = tellFails = false;
    tellExtra = 0;
}
// An unknown name returns 0 and is not counted, which keeps opened equal to closed after a failed
// open.
std::uintptr_t open(const char* name) {
    auto it = files.find(name);
    if (it == files.end()) return 0;
    ++opened;
    return reinterpret_cast<std::uintptr_t>(new File{&it->second, 0});
}
void close(std::uintptr_t h) {
    ++closed;
    delete reinterpret_cast<File*>(h);
}
// Returns the smallest of the request, readLimit and what is left. A request for 100 bytes with 20
// left and a limit of 7 gives 7. At the end of the data it returns 0, while an injected failure
// returns -1 and leaves the position alone.
int read(void* buffer, int size, std::uintptr_t h) {
    auto* f = reinterpret_cast<File*>(h);
    if (readFails) return -1;
    int left = static_cast<int>(f->data->size()) - f->pos;
    int n = std::min({size, readLimit, left});
    if (n <= 0) return 0;
    std::memcpy(buffer, f->data->data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}
// Modes 0, 1 and 2 count from the start, the current position and the end; another mode stays
// where it is. The clamp keeps the position within 0 and the size, so read never computes a
// negative remainder.
int seek(std::uintptr_t h, int pos, signed char mode) {
    auto* f = reinterpret_cast<File*>(h);
    if (seekFails) return -1;
    int size = static_cast<int>(f->data->size());
    int p = mode == 0 ? pos : mode == 1 ? f->pos + pos : mode == 2 ? size + pos : f->pos;
    f->pos = std::clamp(p, 0, size);
    return 0;
}
// The extra is added just at the end position, so a loader that measures the file by seeking there
// gets a wrong size while other positions stay true. An empty file is at its end from the start.
int tell(std::uintptr_t h) {
    auto* f = reinterpret_cast<File*>(h);
    if (tellFails) return -1;
    return f->pos + (f->pos == static_cast<int>(f->data->size()) ? tellExtra : 0);
}
// A failed ASSERT leaves only this function, not the test or SetUp that called it.
void install() { ASSERT_EQ(FSOUND_File_SetCallbacks(open, close, read, seek, tell), 1); }
}  // namespace mem

// Gives each test a fresh in-memory file layer holding music.s3m and returns the library's global
// settings to their defaults afterwards, so tests do not depend on the order they run in.
class Sound : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must be set before FSOUND_Init opens the output. The dummy driver lets the device tests
        // run on a machine without a sound card.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        mem::reset();
        mem::files["music.s3m"] = testmodule::build();
        mem::install();
    }
    void TearDown() override {
        // Close comes first because FSOUND_SetOutputOffline is refused with code 1 while the
        // library is initialised, and offline mode would then leak into the next test.
        FSOUND_Close();
        FSOUND_SetOutputOffline(0);
        FSOUND_File_SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        // Tests hand the hook the address of a local variable, so the hook must not stay installed
        // for the next test.
        FSOUND_SetLogCallback(nullptr, nullptr);
        EXPECT_EQ(mem::opened, mem::closed) << "every opened file is closed";
    }
};

// Renders the next frames of the song and returns them as left/right pairs. Successive calls on
// one song continue where the last one stopped. The check is an EXPECT because an ASSERT cannot be
// used in a function that returns a value.
std::vector<short> render(FMUSIC_MODULE* song, int frames) {
    // The non-zero fill makes samples that the renderer failed to write show up, for instance in a
    // test that expects silence.
    std::vector<short> out(2 * static_cast<size_t>(frames), 0x5555);
    EXPECT_EQ(FMUSIC_RenderSong(song, out.data(), frames), frames);
    return out;
}

// Root mean square over both channels between two times in seconds. Times become whole frames
// first and are then doubled, so a window starts on a left sample: 0.5 s is frame 22050, index
// 44100. The end is cut to the buffer, and an empty window gives 0, which would satisfy a "quieter
// than" check without looking at any sample.
double rms(const std::vector<short>& s, double fromSec, double toSec) {
    size_t a = 2 * static_cast<size_t>(fromSec * kRate);
    size_t b = std::min(s.size(), 2 * static_cast<size_t>(toSec * kRate));
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(s[i]) * s[i];
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

TEST(SoundText, ErrorTableIsExact) {
    // The texts are compared byte for byte, including the double blanks in code 1 and the trailing
    // blank in code 12. Codes from 20 up share one text, and the large values check that an
    // unsigned code is not used as an index without a bound.
    const std::pair<unsigned, const char*> table[] = {
        {0, "No errors"},
        {1, "Cannot call this command after FSOUND_Init.  Call FSOUND_Close first."},
        {2, "This command failed because FSOUND_Init was not called"},
        {3, "Error initializing output device."},
        {4, "The output device is already in use and cannot be reused."},
        {5, "Playing the sound failed."},
        {6,
         "Soundcard does not support the features needed for this soundsystem (16bit stereo "
         "output)"},
        {7, "Error setting cooperative level for hardware."},
        {8, "Error creating hardware sound buffer."},
        {9, "File not found"},
        {10, "Unknown file format"},
        {11, "Error loading file"},
        {12, "Not enough memory "},
        {13, "The version number of this file format is not supported"},
        {14, "Incorrect mixer selected"},
        {15, "An invalid parameter was passed to this function"},
        {16, "Tried to use an EAX command on a non EAX enabled channel or output."},
        {17, "Tried to use an advanced EAX2 command on a non EAX2 enabled channel or output."},
        {18, "Failed to allocate a new channel"},
        {19, "Recording not supported on this device"},
        {20, "Unknown error"},
        {255, "Unknown error"},
        {static_cast<unsigned>(-1), "Unknown error"},
        {0x80000000u, "Unknown error"},
    };
    for (const auto& [code, text] : table) EXPECT_STREQ(fmodErrorText(code), text) << code;
    EXPECT_STREQ(fmodErrorText(static_cast<unsigned>(-5)), "Unknown error");
}

// The f suffix matters: 3.2 as a double is a different value from 3.2 as a float, and this
// comparison is exact.
TEST(SoundText, VersionIsExactlyThreePointTwo) { EXPECT_EQ(FSOUND_GetVersion(), 3.2f); }

TEST_F(Sound, LoadsThroughCallbacksWithoutWarnings) {
    std::vector<std::string> log;
    // The hook is a plain function pointer, so the lambda captures nothing and reaches the vector
    // through the user pointer.
    FSOUND_SetLogCallback(
        [](const char* m, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(m); },
        &log);
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(FSOUND_GetError(), 0);
    EXPECT_EQ(mem::opened, 1);
    EXPECT_EQ(mem::closed, 1) << "the file is closed once it is read";
    EXPECT_NEAR(FMUSIC_GetLengthSeconds(song), testmodule::kLengthSeconds, 1e-6);
    EXPECT_STREQ(FMUSIC_GetWarnings(song), "");
    // Reports each logged line as its own failure, so a noisy load shows what it said and not just
    // that it spoke.
    for (const auto& m : log) ADD_FAILURE() << "log: " << m;
    EXPECT_EQ(FMUSIC_GetMasterVolume(song), 255);
    EXPECT_EQ(FMUSIC_FreeSong(song), 1);
}

TEST_F(Sound, ShortReadsAreJoined) {
    // Each read now returns at most 7 bytes, so a loader that took one read for the whole file
    // would fail here.
    mem::readLimit = 7;
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    ASSERT_NE(song, nullptr);
    FMUSIC_FreeSong(song);
}

TEST_F(Sound, LoadFailuresGiveTheirCodes) {
    // One way for a load to fail. The setup function runs after the good song is in place and
    // spoils it or switches on a fault.
    struct Case {
        const char* what;
        const char* name;
        void (*setup)();
        int code;
    };
    // The codes separate three stages: 9 when the name does not open, 11 when seeking, telling or
    // reading goes wrong, and 10 when the bytes arrive but are not a module. An empty file belongs
    // to the last group, because reading nothing from it is not a read error.
    const Case cases[] = {
        {"no such file", "other.s3m", [] {}, 9},
        {"read fails", "music.s3m", [] { mem::readFails = true; }, 11},
        {"file shorter than its size", "music.s3m", [] { mem::tellExtra = 100; }, 11},
        {"seek fails", "music.s3m", [] { mem::seekFails = true; }, 11},
        {"tell fails", "music.s3m", [] { mem::tellFails = true; }, 11},
        {"not a module", "music.s3m", [] { mem::files["music.s3m"].assign(4000, 0x42); }, 10},
        {"empty file", "music.s3m", [] { mem::files["music.s3m"].clear(); }, 10},
        {"header only", "music.s3m", [] { mem::files["music.s3m"].resize(0x30); }, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the fault flags of the previous case, which would otherwise stay on and decide
        // this case's code as well.
        mem::reset();
        mem::files["music.s3m"] = testmodule::build();
        c.setup();
        EXPECT_EQ(FMUSIC_LoadSong(c.name), nullptr);
        EXPECT_EQ(FSOUND_GetError(), c.code);
        EXPECT_STREQ(fmodErrorText(FSOUND_GetError()), fmodErrorText(unsigned(c.code)));
        // A load that fails halfway must still close the file it opened.
        EXPECT_EQ(mem::opened, mem::closed);
    }
    EXPECT_EQ(FMUSIC_LoadSong(nullptr), nullptr);
    EXPECT_EQ(FSOUND_GetError(), 15);
    // The decoder's reason reaches the log hook.
    std::string log;
    FSOUND_SetLogCallback([](const char* m, void* u) { *static_cast<std::string*>(u) += m; }, &log);
    mem::files["music.s3m"].assign(4000, 0x42);
    EXPECT_EQ(FMUSIC_LoadSong("music.s3m"), nullptr);
    EXPECT_NE(log.find("error loading file"), std::string::npos) << log;
    // A later success clears the code.
    mem::reset();
    mem::files["music.s3m"] = testmodule::build();
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(FSOUND_GetError(), 0);
    FMUSIC_FreeSong(song);
}

#if defined(__SANITIZE_ADDRESS__)
// The nested test below is needed because a compiler without __has_feature cannot parse the call
// form, even behind a defined() check on the same line.
#define SOUND_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOUND_UNDER_ASAN 1
#endif
#endif

TEST_F(Sound, OutOfMemoryGivesCode12) {
#ifdef SOUND_UNDER_ASAN
    GTEST_SKIP() << "an address-space limit breaks the sanitizer's own reservations";
#else
    // In this style the child starts the test program afresh instead of continuing a fork of a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The file claims 1.5 GB; under a 512 MB address-space limit the buffer
    // for it cannot be had.
    auto loadUnderLimit = [] {
        // The sum of this and the module's real size has to stay below INT_MAX, 2147483647,
        // because tell returns an int.
        mem::tellExtra = 1500 * 1000 * 1000;
        rlimit limit;
        // The limit holds for the child process alone, so the tests that follow keep their address
        // space.
        limit.rlim_cur = limit.rlim_max = 512u << 20;
        setrlimit(RLIMIT_AS, &limit);
        FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
        // The exit status carries the result to the parent: the error code on failure, or 100,
        // which is no code in the table, if the load succeeded after all.
        _exit(song ? 100 : FSOUND_GetError());
    };
    EXPECT_EXIT(loadUnderLimit(), ::testing::ExitedWithCode(12), "");
#endif
}

TEST_F(Sound, CallbacksReplaceTheDisk) {
    // mkstemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/sound_test_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> module = testmodule::build();
    ASSERT_EQ(write(fd, module.data(), module.size()), ssize_t(module.size()));
    ::close(fd);

    // Installed callbacks: the path on disk is not seen.
    EXPECT_EQ(FMUSIC_LoadSong(path), nullptr);
    EXPECT_EQ(FSOUND_GetError(), 9);

    // A mix of null and real callbacks is refused and changes nothing.
    EXPECT_EQ(FSOUND_File_SetCallbacks(mem::open, nullptr, mem::read, mem::seek, mem::tell), 0);
    EXPECT_EQ(FSOUND_GetError(), 15);
    // If the refused call had removed the in-memory callbacks, this path would be found on disk
    // and the load would succeed.
    EXPECT_EQ(FMUSIC_LoadSong(path), nullptr);

    // All null: back to files on disk.
    EXPECT_EQ(FSOUND_File_SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    FMUSIC_MODULE* song = FMUSIC_LoadSong(path);
    EXPECT_NE(song, nullptr);
    FMUSIC_FreeSong(song);
    EXPECT_EQ(FMUSIC_LoadSong("/nonexistent/dir/music.s3m"), nullptr);
    EXPECT_EQ(FSOUND_GetError(), 9);
    std::remove(path);
}

// Writes the song into an archive once per storage method, mounts it and loads through the
// musicFile adaptors, so that seeking and reading are tried on each kind of member.
TEST_F(Sound, LoadsFromAnArchiveThroughTheStreamAdaptors) {
    char path[] = "/tmp/sound_archive_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::vector<unsigned char> module = testmodule::build();
    const int methods[] = {ARCHIVE_STORED, default_block_method, ARCHIVE_LZSS};
    for (int method : methods) {
        SCOPED_TRACE(method);
        reset_registry();
        // The small member stands ahead of the song, so the song is not the first entry, and it
        // serves below as a file that opens but is no module.
        std::vector<ArchiveMember> members = {{"kubto.sol", {1, 2, 3}, default_block_method},
                                              {"music.s3m", module, method}};
        ASSERT_EQ(write_archive(path, members), 1);
        ASSERT_EQ(mount_archive(path, 0), 1);
        // These replace the callbacks that SetUp installed, so the open and close counters in mem
        // do not watch this test.
        ASSERT_EQ(FSOUND_File_SetCallbacks(musicFileOpen, musicFileClose, musicFileRead,
                                           musicFileSeek, musicFileTell),
                  1);
        // The second spelling checks that the lookup ignores case.
        for (const char* name : {"music.s3m", "MUSIC.S3M"}) {
            FMUSIC_MODULE* song = FMUSIC_LoadSong(name);
            ASSERT_NE(song, nullptr) << name;
            EXPECT_NEAR(FMUSIC_GetLengthSeconds(song), testmodule::kLengthSeconds, 1e-6);
            // The stream must also decode to audible sound, since a right length alone would not
            // show damaged sample data.
            EXPECT_GT(rms(render(song, kRate / 2), 0.0, 0.5), 500.0);
            FMUSIC_FreeSong(song);
        }
        EXPECT_EQ(FMUSIC_LoadSong("missing.s3m"), nullptr);
        EXPECT_EQ(FSOUND_GetError(), 9);
        EXPECT_EQ(FMUSIC_LoadSong("kubto.sol"), nullptr);
        EXPECT_EQ(FSOUND_GetError(), 10);
    }
    reset_registry();
    std::remove(path);
}

// Rendering needs no FSOUND_Init, and the result must depend on how many frames were drawn in
// total, not on how the calls divided them.
TEST_F(Sound, RendersOfflineDeterministicallyWithoutInit) {
    FMUSIC_MODULE* a = FMUSIC_LoadSong("music.s3m");
    FMUSIC_MODULE* b = FMUSIC_LoadSong("music.s3m");
    ASSERT_TRUE(a && b);
    std::vector<short> whole = render(a, 2 * kRate);
    // The same song in uneven pieces gives the same samples.
    std::vector<short> pieces(whole.size());
    int done = 0;
    // The steps add up to 25118 frames, and the call after the loop draws the remaining 63082 of
    // 88200. Single frames and odd sizes make the calls end at places unlikely to match an
    // internal block boundary.
    for (int step : {1, 7, 500, 513, 4096, 1, 20000}) {
        ASSERT_EQ(FMUSIC_RenderSong(b, pieces.data() + 2 * done, step), step);
        done += step;
    }
    ASSERT_EQ(FMUSIC_RenderSong(b, pieces.data() + 2 * done, 2 * kRate - done), 2 * kRate - done);
    EXPECT_TRUE(whole == pieces);
    EXPECT_GT(rms(whole, 0.0, 0.9), 1000.0);
    // Time follows the frames rendered: 88200 frames at 44100 per second are 2000 ms.
    EXPECT_EQ(FMUSIC_GetTime(a), 2000);
    // Zero frames is a valid request that yields 0, unlike a negative count, which is an error.
    EXPECT_EQ(FMUSIC_RenderSong(a, whole.data(), 0), 0);
    FMUSIC_FreeSong(a);
    FMUSIC_FreeSong(b);
}

TEST_F(Sound, MasterVolumeIsALinearGain) {
    const int frames = kRate;
    FMUSIC_MODULE* full = FMUSIC_LoadSong("music.s3m");
    ASSERT_NE(full, nullptr);
    std::vector<short> ref = render(full, frames);
    for (int volume : {128, 64, 1, 0}) {
        SCOPED_TRACE(volume);
        // A new song for each volume starts at the first frame, so its samples line up with ref
        // one by one.
        FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
        ASSERT_EQ(FMUSIC_SetMasterVolume(song, volume), 1);
        std::vector<short> out = render(song, frames);
        // Largest distance from the ideal value ref * volume / 255. For a reference sample of 1000
        // at volume 64 that is 250.98, so 250 and 251 both pass and the limit of 1.0 leaves the
        // rounding direction open.
        double worst = 0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - ref[i] * volume / 255.0));
        EXPECT_LE(worst, 1.0);
        FMUSIC_FreeSong(song);
    }
    // Guards the comparison above, which would hold trivially if the reference were silent.
    EXPECT_GT(rms(ref, 0.0, 0.9), 1000.0);
    // Out-of-range values are clamped; a change is in force for the next block.
    FMUSIC_SetMasterVolume(full, 300);
    EXPECT_EQ(FMUSIC_GetMasterVolume(full), 255);
    FMUSIC_SetMasterVolume(full, -4);
    EXPECT_EQ(FMUSIC_GetMasterVolume(full), 0);
    std::vector<short> silent = render(full, 1000);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](short s) { return s == 0; }));
    FMUSIC_FreeSong(full);
}

// Renders two full passes and one more second, then compares windows at the same offset in each
// pass.
TEST_F(Sound, PlaybackRepeatsTheOrderList) {
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    ASSERT_NE(song, nullptr);
    const double len = testmodule::kLengthSeconds;
    std::vector<short> out = render(song, static_cast<int>((2 * len + 1) * kRate));
    // Time in the song at which the note is released. The windows around it keep a margin of 0.1 s
    // after the release and 0.02 s before the restart, so neither edge spoils the silence check.
    double keyedOff = testmodule::kKeyOffRow * testmodule::kRowSeconds;
    EXPECT_GT(rms(out, 0.1, 0.8), 1000.0);
    EXPECT_LT(rms(out, keyedOff + 0.1, len - 0.02), 5.0) << "silent after the key-off";
    EXPECT_GT(rms(out, len + 0.1, len + 0.8), 1000.0) << "the song starts again";
    EXPECT_GT(rms(out, 2 * len + 0.1, 2 * len + 0.8), 1000.0) << "and again";
    EXPECT_NEAR(rms(out, len + 0.1, len + 0.8), rms(out, 0.1, 0.8), 0.05 * rms(out, 0.1, 0.8));
    FMUSIC_FreeSong(song);
}

// The device mixer and FMUSIC_RenderSong must produce identical samples. Two copies of the song
// advance in step, one through each path, with the volume changed at the same frame in both.
TEST_F(Sound, DeviceFillMatchesOfflineRendering) {
    ASSERT_EQ(FSOUND_SetOutputOffline(1), 1);
    ASSERT_EQ(FSOUND_Init(kRate, 32, 0), 1);
    FMUSIC_MODULE* played = FMUSIC_LoadSong("music.s3m");
    FMUSIC_MODULE* rendered = FMUSIC_LoadSong("music.s3m");
    ASSERT_TRUE(played && rendered);
    ASSERT_EQ(FMUSIC_PlaySong(played), 1);
    // Offline the started song may be rendered (the capture tool's path).
    std::vector<short> viaDevice;
    std::vector<short> viaRender;
    // 4096 bytes are 1024 stereo frames of 16-bit samples. Twenty blocks make 20480 frames per
    // volume, the count rendered in one call further down.
    std::vector<unsigned char> block(4096);
    for (int volume : {255, 200, 37}) {
        FMUSIC_SetMasterVolume(played, volume);
        FMUSIC_SetMasterVolume(rendered, volume);
        for (int i = 0; i < 20; ++i) {
            soundDeviceMix(block.data(), int(block.size()));
            const short* s = reinterpret_cast<const short*>(block.data());
            viaDevice.insert(viaDevice.end(), s, s + block.size() / 2);
        }
        std::vector<short> r = render(rendered, int(20 * block.size() / 4));
        viaRender.insert(viaRender.end(), r.begin(), r.end());
    }
    EXPECT_TRUE(viaDevice == viaRender);
    // This window lies in the part at volume 255, which lasts about 0.46 s, and rules out two
    // equal but silent results.
    EXPECT_GT(rms(viaDevice, 0.0, 0.2), 500.0);
    // A stopped song leaves the device silent.
    FMUSIC_StopSong(played);
    // The block still holds the last mix, so the zeros must be written by this call.
    soundDeviceMix(block.data(), int(block.size()));
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](unsigned char c) { return c == 0; }));
    // Playing it again starts it from the beginning.
    FMUSIC_SetMasterVolume(played, 255);
    ASSERT_EQ(FMUSIC_PlaySong(played), 1);
    EXPECT_EQ(FMUSIC_GetTime(played), 0);
    FMUSIC_MODULE* fresh = FMUSIC_LoadSong("music.s3m");
    std::vector<short> again = render(played, kRate / 2);
    std::vector<short> first = render(fresh, kRate / 2);
    // The restarted song is compared by loudness within one percent, not sample by sample.
    EXPECT_NEAR(rms(again, 0.0, 0.5), rms(first, 0.0, 0.5), 0.01 * rms(first, 0.0, 0.5));
    FMUSIC_FreeSong(fresh);
    FMUSIC_FreeSong(played);
    FMUSIC_FreeSong(rendered);
}

// Each wrong call must return its failure value and leave the matching code. The library is
// uninitialised in the first half and initialised in offline mode in the second.
TEST_F(Sound, CallsOutOfOrderOrWithBadArguments) {
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    ASSERT_NE(song, nullptr);
    short buffer[8];
    EXPECT_EQ(FMUSIC_PlaySong(song), -1);
    EXPECT_EQ(FSOUND_GetError(), 2);
    // The library is still uninitialised here, so code 15 instead of 2 shows that the null song is
    // reported in preference to the missing Init.
    EXPECT_EQ(FMUSIC_PlaySong(nullptr), -1);
    EXPECT_EQ(FSOUND_GetError(), 15);
    EXPECT_EQ(FSOUND_Init(100, 32, 0), 0);
    EXPECT_EQ(FSOUND_GetError(), 15);
    EXPECT_EQ(FMUSIC_RenderSong(nullptr, buffer, 4), -1);
    EXPECT_EQ(FMUSIC_RenderSong(song, nullptr, 4), -1);
    EXPECT_EQ(FMUSIC_RenderSong(song, buffer, -1), -1);
    EXPECT_EQ(FSOUND_GetError(), 15);
    EXPECT_EQ(FMUSIC_SetMasterVolume(nullptr, 10), 0);
    EXPECT_EQ(FMUSIC_StopSong(nullptr), 0);
    EXPECT_EQ(FMUSIC_FreeSong(nullptr), 0);
    EXPECT_EQ(FSOUND_GetError(), 15);
    EXPECT_EQ(FMUSIC_GetLengthSeconds(nullptr), -1.0);
    EXPECT_EQ(FMUSIC_GetTime(nullptr), -1);

    ASSERT_EQ(FSOUND_SetOutputOffline(1), 1);
    ASSERT_EQ(FSOUND_Init(kRate, 32, 0), 1);
    // A second Init is refused without disturbing the first one, as the successful FMUSIC_PlaySong
    // below shows.
    EXPECT_EQ(FSOUND_Init(kRate, 32, 0), 0);
    EXPECT_EQ(FSOUND_GetError(), 1);
    EXPECT_EQ(FSOUND_SetOutputOffline(0), 0);
    EXPECT_EQ(FSOUND_GetError(), 1);
    EXPECT_EQ(FMUSIC_PlaySong(song), 1);
    EXPECT_EQ(FSOUND_GetError(), 0);
    FSOUND_Close();
    // After Close the song is still there and still renders.
    EXPECT_EQ(FMUSIC_RenderSong(song, buffer, 4), 4);
    FMUSIC_FreeSong(song);
}

TEST_F(Sound, InitWithoutAnOutputDeviceGivesCode3) {
    // Overrides the driver chosen in SetUp. It needs no undoing, because SetUp sets the dummy
    // driver again for the next test of this fixture.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(FSOUND_Init(kRate, 32, 0), 0);
    EXPECT_EQ(FSOUND_GetError(), 3);
    EXPECT_STREQ(fmodErrorText(FSOUND_GetError()), "Error initializing output device.");
    // The song loads and renders all the same.
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    ASSERT_NE(song, nullptr);
    EXPECT_GT(rms(render(song, kRate / 2), 0.0, 0.5), 500.0);
    FMUSIC_FreeSong(song);
    // Offline mode needs no device.
    ASSERT_EQ(FSOUND_SetOutputOffline(1), 1);
    EXPECT_EQ(FSOUND_Init(kRate, 32, 0), 1);
}

TEST_F(Sound, PlaysOnTheDummyDevice) {
    ASSERT_EQ(FSOUND_Init(kRate, 32, 0), 1) << fmodErrorText(FSOUND_GetError());
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(FMUSIC_PlaySong(song), 1);
    EXPECT_EQ(FMUSIC_SetMasterVolume(song, 255), 1);
    auto start = std::chrono::steady_clock::now();
    // The position advances on the device thread, so the test polls for it. The deadline of 10 s
    // turns a device that never mixes into a failure instead of a hang.
    while (FMUSIC_GetTime(song) < 300 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(FMUSIC_GetTime(song), 300) << "the device thread mixes the song";
    short buffer[8];
    // While a live device plays the song, the caller may not render it too, since both would
    // advance the same position. In offline mode the same call is allowed.
    EXPECT_EQ(FMUSIC_RenderSong(song, buffer, 4), -1);
    EXPECT_EQ(FSOUND_GetError(), 5);
    // A fade from the demo's thread while the device plays.
    for (int v = 255; v >= 0; --v) EXPECT_EQ(FMUSIC_SetMasterVolume(song, v), 1);
    EXPECT_EQ(FMUSIC_StopSong(song), 1);
    // Read after the stop has returned. An unchanged value 100 ms later shows that the device
    // thread no longer advances the song.
    int stoppedAt = FMUSIC_GetTime(song);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(FMUSIC_GetTime(song), stoppedAt);
    EXPECT_EQ(FMUSIC_RenderSong(song, buffer, 4), 4) << "a stopped song renders offline";
    EXPECT_EQ(FMUSIC_FreeSong(song), 1);
}

// Exercises the handover between the caller's thread and the device thread: songs are replaced,
// freed and finally freed while still playing.
TEST_F(Sound, SongsCanBeSwappedAndFreedWhileTheDevicePlays) {
    ASSERT_EQ(FSOUND_Init(kRate, 32, 0), 1);
    FMUSIC_MODULE* previous = nullptr;
    for (int i = 0; i < 40; ++i) {
        FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(FMUSIC_PlaySong(song), 1);  // takes over from the previous one
        // Waits of 0, 1 and 2 ms in turn move the swap to different points of the device's mixing
        // cycle.
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        // Freed after the new song has taken over, so inside the loop the freed song is no longer
        // the current one.
        if (previous) FMUSIC_FreeSong(previous);
        previous = song;
    }
    FMUSIC_FreeSong(previous);  // freed while playing
    FSOUND_Close();
    // The library starts again after Close.
    ASSERT_EQ(FSOUND_Init(kRate, 32, 0), 1);
}

}  // namespace

// ALSA's own error lines (what it prints while SDL probes it on a machine
// without a sound card) come only with the soundVerbose debug switch; the
// layer follows the record it is handed, not VORTIMANCE_SOUND_VERBOSE in its
// environment (only a program's main reads that). Each run is a child with
// ALSA as SDL's driver and its stderr caught in a file.
TEST(SoundOutput, AlsaSpeaksOnlyWhenTheSwitchSaysSo) {
    char templ[] = "/tmp/sound-alsa-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const std::string dir = templ;
    // One child run. The second entry sets the variable but not the switch and must stay quiet,
    // which shows that the layer ignores its environment.
    struct Run {
        const char* environment;  // VORTIMANCE_SOUND_VERBOSE (null: unset)
        int verbose;              // the record's switch
        std::string err;
        int opened = -1;
    } runs[] = {{nullptr, 0, "", -1}, {"1", 0, "", -1}, {nullptr, 1, "", -1}};
    for (Run& run : runs) {
        const std::string errPath = dir + "/err.txt";
        // The environment, the switches and the redirected stderr change in the child alone, so
        // each run starts from the parent's untouched state.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("SDL_AUDIODRIVER", "alsa", 1);
            if (run.environment)
                setenv("VORTIMANCE_SOUND_VERBOSE", run.environment, 1);
            else
                unsetenv("VORTIMANCE_SOUND_VERBOSE");
            DebugSwitches switches{};
            switches.soundVerbose = run.verbose;
            useSoundDebugSwitches(switches);
            const int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Descriptor 2 has to be replaced before the output is opened, or ALSA's lines would
            // go to the parent's stderr. Status 10 marks a broken redirect and cannot be mistaken
            // for the 0 or 1 reported below.
            if (fd < 0 || dup2(fd, 2) < 0) _exit(10);
            const int opened = soundOutputOpen(44100, 1024);
            soundOutputClose();
            // The status is the answer, not a success code: 1 means the device opened and 0 means
            // it did not. _exit also keeps the child from running the parent's exit handlers.
            _exit(opened ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 10);
        run.opened = WEXITSTATUS(status);
        std::FILE* f = std::fopen(errPath.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) run.err.append(buffer, n);
        std::fclose(f);
    }
    EXPECT_EQ(runs[0].err.find("ALSA lib"), std::string::npos) << runs[0].err;
    EXPECT_EQ(runs[1].err.find("ALSA lib"), std::string::npos) << runs[1].err;
    // Without a card ALSA has something to say, and then says it when asked.
    if (runs[2].opened == 0) {
        EXPECT_NE(runs[2].err.find("ALSA lib"), std::string::npos);
    }
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
