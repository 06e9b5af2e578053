// The importer's main test: our own show exported to .glb files and a show
// file, built again, and both archives captured over every scene.
#include <gtest/gtest.h>

#include "tool_fixture.h"

namespace {

using namespace toolfixture;

// Exports the project's own show, builds the export into a second archive and holds that against
// the first. The steps form a chain: the build reads the exported show.toml, and verify, capture
// and cat read the rebuilt.dat it writes, so a failed export, build or capture ends the test. The
// frames are then compared with a small tolerance, the sound and the module byte for byte.
TEST(RoundTrip, OwnShowComesBackWithTheSamePicturesAndMusic) {
    const fs::path dir = freshFolder("build-round-trip");
    Result r = run({EXPORT_EXE, SHOW_ARCHIVE, "export"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "the generated show needs nothing the .glb files cannot carry";
    for (const char* f : {"kubto.glb", "circles.glb", "supppa.glb", "ladik.glb", "jagby2.glb",
                          "credu.glb", "show.toml"})
        EXPECT_TRUE(fs::exists(dir / "export" / f)) << f;
    r = run({BUILD_EXE, "export/show.toml", "-o", "rebuilt.dat"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({CFL_EXE, "verify", "rebuilt.dat"}, dir);
    EXPECT_EQ(r.code, 0) << r.err;

    // One frame a second of the whole show: a spread in every scene.
    for (const char* which : {"original", "rebuilt"}) {
        fs::create_directories(dir / which);
        const std::string data =
            std::string(which) == "original" ? SHOW_ARCHIVE : (dir / "rebuilt.dat").string();
        r = run({CAPTURE_EXE, "--data", data, "--fps", "1", "--png", which, "--wav",
                 std::string(which) + ".wav"},
                dir);
        ASSERT_EQ(r.code, 0) << which << ": " << r.err;
    }
    int frames = 0;
    // The original's file names drive the loop, so a frame the rebuilt show lacks fails at
    // readPng.
    for (const auto& entry : fs::directory_iterator(dir / "original")) {
        Rgb a, b;
        ASSERT_TRUE(readPng(entry.path(), &a));
        ASSERT_TRUE(readPng(dir / "rebuilt" / entry.path().filename(), &b))
            << entry.path().filename();
        EXPECT_GE(shareWithin(a, b, 1), 0.999) << entry.path().filename();
        ++frames;
    }
    // Without a floor an empty capture would pass the loop above.
    EXPECT_GE(frames, 132);
    const std::vector<unsigned char> wavA = readBytes(dir / "original.wav"),
                                     wavB = readBytes(dir / "rebuilt.wav");
    // The floor, 22,932,000 bytes, keeps two empty files from counting as equal music.
    EXPECT_GT(wavA.size(), 44100u * 4 * 130);
    EXPECT_TRUE(wavA == wavB) << "the music differs";
    Result ma = run({CFL_EXE, "cat", SHOW_ARCHIVE, "music.s3m"}, dir);
    Result mb = run({CFL_EXE, "cat", "rebuilt.dat", "music.s3m"}, dir);
    EXPECT_EQ(ma.code, 0);
    EXPECT_TRUE(ma.out == mb.out) << "the module's bytes differ";
    std::error_code e;
    fs::remove_all(dir, e);
}

}  // namespace
