// Live preview: the player on a show file, the show file changed on disk
// while it plays (in place, by write-then-rename, in two writes), the change
// seen at the same show time, a broken save kept out, and memory over reloads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "play_fixture.h"
#include "tool_fixture.h"
#include "wall_clock.h"
#include "watch.h"

using namespace playtest;
namespace tf = toolfixture;

namespace {

// Plays a show file offscreen, rewrites the file during the run, and checks what the player then
// draws and reports. Each test writes the show, starts a ShowWatch, hands it to the player through
// watchedSetup(), and stops it once runPlayer() has returned. The script passed to runPlayer() is
// called pass after pass, keeps its place in static locals, and returns 1 to go on or 0 to end. It
// leaves its findings in files in the test's folder, which the test reads and checks after the
// run.
constexpr std::int64_t seekMs = 1200;
// Limit in wall-clock time for one save to be noticed. Show time stands still while the player is
// paused, so it could not end a wait.
constexpr double giveUpSeconds = 60;

// Six cubes of one colour; the first scene firstFrames long, the others 50.
std::string showText(const std::string& colour, int firstFrames = 50) {
    // The colour is pasted into the TOML array as it stands, so it must be three numbers with
    // commas, such as "1, 0, 0". The source is a bare file name, matching the cube that Folder
    // writes beside the show.
    std::string t;
    for (int i = 0; i < 6; ++i)
        t += "[[scene]]\nsource = \"cube.glb\"\nframes = " +
             std::to_string(i == 0 ? firstFrames : 50) + "\n[scene.materials.Skin]\ndiffuse = [" +
             colour + "]\n\n";
    return t;
}

// Owns a test's directory with the cube in it. The show file is not written here: a test does that
// before watchStart(). The directory goes with the object, so results must be read while it is in
// scope.
struct Folder {
    tf::fs::path dir, show;
    explicit Folder(const char* name) {
        dir = tf::freshFolder(name);
        show = dir / "show.toml";
        tf::writeCubeGlb(dir / "cube.glb", tf::CubeGlb{});
    }
    ~Folder() {
        // The error_code overload reports a failed removal without throwing, as a destructor
        // needs.
        std::error_code ec;
        tf::fs::remove_all(dir, ec);
    }
};

// Reads archivePath at once, so the callers start the watch first. The setup also keeps the bare
// pointer, so the watch must live until runPlayer() returns.
PlayerSetup watchedSetup(ShowWatch* watch) {
    PlayerSetup s = offscreenSetup();
    s.options.data = watch->archivePath;
    s.content = watchContent;
    s.contentUser = watch;
    return s;
}

// A file that cannot be opened reads as an empty string. The callers' numbers then keep their
// starting zeros, and the expectations fail.
std::string readText(const tf::fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The second half of a save made in two writes.
std::string& halfRest() {
    // A function-local static, so the text outlives the pass that writes the first half and is
    // there for the next.
    static std::string rest;
    return rest;
}

// The first two fields of statm are total and resident size in pages. With 4096-byte pages each
// counts 4 kB, so 5000 resident pages give 20000. Returns -1 if the file cannot be opened or
// parsed.
long residentKb() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The picture of the show at seekMs, paused there, in a fresh player.
Picture freshPicture(const tf::fs::path& show, const tf::fs::path& out) {
    ShowWatch watch;
    std::string error;
    if (!watchStart(&watch, show.string(), &error)) return Picture{};
    int phase = 0;
    runPlayer(watchedSetup(&watch), [&](const PlayerPass&) {
        if (phase++ == 0) {
            playerSeek(seekMs);
            playerSetPaused(1);
            return 1;
        }
        writeRaw(out.string(), grab());
        return 0;
    });
    watchStop(&watch);
    return readRaw(out.string());
}

}  // namespace

TEST(Watch, ASavedChangeShowsAtTheSameShowTime) {
    Folder f("watch-change");
    tf::writeText(f.show, showText("1, 0, 0"));
    ShowWatch watch;
    std::string error;
    ASSERT_TRUE(watchStart(&watch, f.show.string(), &error)) << error;
    const tf::fs::path before = f.dir / "before.raw", after = f.dir / "after.raw",
                       facts = f.dir / "facts.txt";
    int phase = 0;
    double since = 0;
    const int code = runPlayer(watchedSetup(&watch), [&](const PlayerPass& pass) {
        if (phase == 0) {
            playerSeek(seekMs);
            playerSetPaused(1);
            phase = 1;
            return 1;
        }
        if (phase == 1) {
            writeRaw(before.string(), grab());
            // A new colour and a longer first scene, saved in place.
            tf::writeText(f.show, showText("0, 0, 1", 80));
            since = wallSeconds();
            phase = 2;
            return 1;
        }
        if (playerReloads() == 0 && wallSeconds() - since < giveUpSeconds) return 1;
        std::printf("from the save to the new picture: %.2f s\n", wallSeconds() - since);
        writeRaw(after.string(), grab());
        std::ofstream(facts) << playerReloads() << " " << pass.showMs << " " << pass.paused << " "
                             << playerSceneStartMs(1) << " " << playerStatusLine() << "\n";
        return 0;
    });
    watchStop(&watch);
    ASSERT_EQ(code, 0);
    int reloads = 0, paused = 0;
    long long ms = 0, secondStart = 0;
    std::string status;
    std::istringstream(readText(facts)) >> reloads >> ms >> paused >> secondStart >> status;
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(ms, seekMs);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(secondStart, 80 * 40 + 40);  // the new length of the first scene
    EXPECT_EQ(status, "RELOADED");

    const Picture old = readRaw(before.string()), changed = readRaw(after.string());
    ASSERT_GT(old.w, 0);
    ASSERT_EQ(changed.w, old.w);
    EXPECT_NE(old.rgb, changed.rgb);
    // Just what a player started on the changed show draws there.
    const Picture fresh = freshPicture(f.show, f.dir / "fresh.raw");
    ASSERT_EQ(fresh.w, changed.w);
    EXPECT_TRUE(fresh.rgb == changed.rgb);
    // The old show's blue was none: the cube is blue now.
    long blueOld = 0, blueNew = 0;
    for (size_t i = 0; i + 2 < old.rgb.size(); i += 3) {
        blueOld += old.rgb[i + 2] > old.rgb[i] + 40;
        blueNew += changed.rgb[i + 2] > changed.rgb[i] + 40;
    }
    EXPECT_GT(blueNew, blueOld + 1000);
}

TEST(Watch, ABrokenSaveKeepsTheShowAndSaysWhyUntilFixed) {
    Folder f("watch-broken");
    tf::writeText(f.show, showText("1, 0, 0"));
    const std::string broken = showText("1, 0, 0") + "[[scene]\nsource = \n";
    // The builder's own message for the broken file.
    std::vector<std::string> files;
    std::string message;
    {
        const tf::fs::path probe = f.dir / "probe.toml";
        tf::writeText(probe, broken);
        ASSERT_LT(buildShowArchive(probe.string(), &files, &message), 0);
        message.replace(message.find("probe.toml"), 10, "show.toml");
    }
    ShowWatch watch;
    std::string error;
    ASSERT_TRUE(watchStart(&watch, f.show.string(), &error)) << error;
    const tf::fs::path log = f.dir / "stderr.txt", facts = f.dir / "facts.txt";
    int phase = 0;
    double since = 0;
    Picture firstShown, kept;
    std::string status;
    const int code = runPlayer(
        watchedSetup(&watch),
        [&](const PlayerPass& pass) {
            const bool late = wallSeconds() - since > giveUpSeconds;
            switch (phase) {
                case 0:
                    playerSeek(seekMs);
                    playerSetPaused(1);
                    phase = 1;
                    return 1;
                case 1:
                    firstShown = grab();
                    tf::writeText(f.show, broken);
                    since = wallSeconds();
                    phase = 2;
                    return 1;
                case 2:
                    if (playerFailedReloads() == 0 && !late) return 1;
                    kept = grab();
                    status = playerStatusLine();
                    // Fixed, with another colour: saved by write-then-rename.
                    tf::writeText(f.dir / "show.toml.new", showText("0, 1, 0"));
                    tf::fs::rename(f.dir / "show.toml.new", f.show);
                    since = wallSeconds();
                    phase = 3;
                    return 1;
                default: {
                    if (playerReloads() == 0 && !late) return 1;
                    const Picture fixed = grab();
                    std::ofstream(facts)
                        << playerFailedReloads() << " " << playerReloads() << " " << pass.showMs
                        << " " << (kept.rgb == firstShown.rgb) << " "
                        << (fixed.rgb != firstShown.rgb) << " " << playerStatusLine() << "\n"
                        << status << "\n";
                    return 0;
                }
            }
        },
        [&] { std::freopen(log.c_str(), "w", stderr); });
    watchStop(&watch);
    ASSERT_EQ(code, 0);
    std::istringstream in(readText(facts));
    int failed = 0, reloads = 0, keptSame = 0, fixedDiffers = 0;
    long long ms = 0;
    std::string statusAfter, statusBroken;
    in >> failed >> reloads >> ms >> keptSame >> fixedDiffers >> statusAfter;
    in.ignore(1);
    std::getline(in, statusBroken);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(ms, seekMs);
    EXPECT_EQ(keptSame, 1);
    EXPECT_EQ(fixedDiffers, 1);
    EXPECT_EQ(statusAfter, "RELOADED");
    // The builder's message on stderr, its first line in the status line.
    const std::string err = readText(log);
    EXPECT_NE(err.find("vortimance-play: " + message), std::string::npos) << err;
    std::string first = message.substr(0, message.find('\n'));
    for (char& c : first) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (first.size() > 90) first = first.substr(0, 87) + "...";
    EXPECT_EQ(statusBroken, first);
}

// Memory over reloads, printed: every old scene, texture, sky, logo and song
// is freed when its successor comes in.
TEST(Watch, FiftyReloadsInPlaceAndByRenameAndInTwoWrites) {
    Folder f("watch-fifty");
    tf::writeText(f.show, showText("1, 0, 0"));
    ShowWatch watch;
    std::string error;
    ASSERT_TRUE(watchStart(&watch, f.show.string(), &error)) << error;
    constexpr int rounds = 50;
    const tf::fs::path facts = f.dir / "facts.txt";
    int round = 0, half = 0;
    double since = 0;
    long kbAt[rounds + 1] = {};
    int seen = 0;
    const int code = runPlayer(watchedSetup(&watch), [&](const PlayerPass& pass) {
        if (round == 0 && seen == 0 && !half) {
            playerSeek(seekMs);
            playerSetPaused(1);
            kbAt[0] = residentKb();
        }
        if (half) {
            // The rest of a save in two writes, a pass after its first half.
            std::ofstream(f.show, std::ios::app) << halfRest();
            half = 0;
            return 1;
        }
        if (playerReloads() < seen && wallSeconds() - since < giveUpSeconds) return 1;
        if (round > 0) kbAt[round] = residentKb();
        if (round == rounds || playerReloads() < seen) {
            std::ofstream out(facts);
            out << playerReloads() << " " << playerFailedReloads() << " " << pass.showMs << "\n";
            for (int i = 0; i <= round; ++i) out << kbAt[i] << "\n";
            return 0;
        }
        ++round;
        seen = round;
        const std::string text = showText(round % 2 ? "0, 0, 1" : "1, 0, 0", 50 + round % 7);
        if (round % 3 == 0) {
            tf::writeText(f.dir / "show.toml.new", text);
            tf::fs::rename(f.dir / "show.toml.new", f.show);
        } else if (round % 3 == 1) {
            tf::writeText(f.show, text);
        } else {
            tf::writeText(f.show, text.substr(0, text.size() / 2));
            halfRest() = text.substr(text.size() / 2);
            half = 1;
        }
        since = wallSeconds();
        return 1;
    });
    watchStop(&watch);
    ASSERT_EQ(code, 0);
    std::istringstream in(readText(facts));
    int reloads = 0, failed = 0;
    long long ms = 0;
    in >> reloads >> failed >> ms;
    EXPECT_EQ(reloads, rounds);
    EXPECT_EQ(failed, 0);  // no half-written save was built
    EXPECT_EQ(ms, seekMs);
    std::vector<long> kb;
    for (long v; in >> v;) kb.push_back(v);
    ASSERT_EQ(kb.size(), static_cast<size_t>(rounds + 1));
    std::printf(
        "resident memory: %ld kB before, %ld kB after 1 reload, %ld kB after 10, %ld kB "
        "after 50 (%+ld kB from 10 to 50)\n",
        kb[0], kb[1], kb[10], kb[50], kb[50] - kb[10]);
}

namespace {

// The files open in this process as (device, inode), from /proc/self/fd.
std::vector<std::pair<dev_t, ino_t>> openFiles() {
    std::vector<std::pair<dev_t, ino_t>> files;
    for (const auto& entry : tf::fs::directory_iterator("/proc/self/fd")) {
        struct stat s {};
        if (stat(entry.path().c_str(), &s) == 0) files.push_back({s.st_dev, s.st_ino});
    }
    return files;
}

std::pair<dev_t, ino_t> fileOf(int fd) {
    struct stat s {};
    if (fstat(fd, &s) != 0) return {0, 0};
    return {s.st_dev, s.st_ino};
}

int isOpen(const std::pair<dev_t, ino_t>& file) {
    int n = 0;
    for (const auto& f : openFiles()) n += f == file;
    return n;
}

// Saves the show twice, a reload after each; what is open of each archive
// built: after a reload, and after the next one.
struct ArchivesOpen {
    int firstAfterOne = -1, firstAfterTwo = -1, secondAfterTwo = -1, thirdAfterTwo = -1;
    int reloads = 0;
};

ArchivesOpen reloadTwice(const char* name) {
    Folder f(name);
    tf::writeText(f.show, showText("1, 0, 0"));
    ShowWatch watch;
    std::string error;
    ArchivesOpen seen;
    if (!watchStart(&watch, f.show.string(), &error)) return seen;
    std::vector<std::pair<dev_t, ino_t>> archives = {fileOf(watch.archiveFd)};
    int saved = 0, looked = 0;
    double since = 0;
    runPlayer(watchedSetup(&watch), [&](const PlayerPass&) {
        if (saved == 0) {
            playerSetPaused(1);
            tf::writeText(f.show, showText("0, 0, 1"));
            saved = 1;
            since = wallSeconds();
            return 1;
        }
        if (playerReloads() < saved) return wallSeconds() - since < giveUpSeconds ? 1 : 0;
        // Looked at one turn after the reload: the player has asked the
        // watch once more since it loaded the new archive.
        if (looked < saved) {
            looked = saved;
            return 1;
        }
        archives.push_back(fileOf(watch.archiveFd));
        if (saved == 1) {
            seen.firstAfterOne = isOpen(archives[0]);
            tf::writeText(f.show, showText("0, 1, 0"));
            saved = 2;
            since = wallSeconds();
            return 1;
        }
        seen.firstAfterTwo = isOpen(archives[0]);
        seen.secondAfterTwo = isOpen(archives[1]);
        seen.thirdAfterTwo = isOpen(archives[2]);
        return 0;
    });
    seen.reloads = playerReloads();
    watchStop(&watch);
    return seen;
}

}  // namespace

// Every build is a memory file holding a whole archive: the one a build
// replaces goes once the show playing no longer needs it, so a preview
// saved a thousand times holds at most the archive playing and the one
// just replaced.
TEST(Watch, AnArchiveIsClosedOnceItIsReplacedAndLoadedOver) {
    const ArchivesOpen seen = reloadTwice("watch-fds");
    ASSERT_EQ(seen.reloads, 2);
    EXPECT_EQ(seen.firstAfterTwo, 0) << "the first archive is still open after two reloads";
    EXPECT_EQ(seen.thirdAfterTwo, 1) << "the archive playing";
    EXPECT_LE(seen.secondAfterTwo, 1);
}

// Once the player has loaded a new archive, nothing reads the one it
// replaced (the registry no longer names it): it is closed at the player's
// next look at the watch, not kept until the next build.
TEST(Watch, TheArchiveReplacedIsClosedAsSoonAsTheNewOneIsLoaded) {
    const ArchivesOpen seen = reloadTwice("watch-fds-one");
    ASSERT_EQ(seen.reloads, 2);
    EXPECT_EQ(seen.firstAfterOne, 0);
    EXPECT_EQ(seen.secondAfterTwo, 0);
}
