// A scene made in Blender (headless, from a script kept beside this test):
// the show built from its glTF export frames the cube where Blender's own
// projection of the same camera puts it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "tool_fixture.h"

namespace {

using namespace toolfixture;

// The centre of the glowing marker: the pixels white in every channel.
bool markerCentre(const Rgb& frame, double* x, double* y) {
    double sx = 0, sy = 0;
    long n = 0;
    for (int py = 0; py < frame.height; ++py)
        for (int px = 0; px < frame.width; ++px) {
            const unsigned char* p = &frame.pixels[(size_t(py) * frame.width + px) * 3];
            if (p[0] >= 250 && p[1] >= 250 && p[2] >= 250) sx += px + 0.5, sy += py + 0.5, ++n;
        }
    if (n < 4) return false;
    *x = sx / n, *y = sy / n;
    return true;
}

TEST(Blender, CubeCentreLandsWhereBlendersCameraProjectsIt) {
    const fs::path dir = freshFolder("build-blender");
    Result r =
        run({"blender", "-b", "--factory-startup", "--python", BLENDER_SCRIPT, "--", dir.string()},
            dir);
    ASSERT_EQ(r.code, 0) << "blender (installed by scripts/install-deps.sh): " << r.err << r.out;
    ASSERT_TRUE(fs::exists(dir / "cube.glb")) << r.out;
    r = run({BUILD_EXE, "show.toml", "-o", "cube.dat"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    // Blender's picture is 64 x 64: the builder says it resized it.
    EXPECT_NE(r.err.find("cube_checker"), std::string::npos) << r.err;

    nlohmann::json reference = nlohmann::json::parse(std::ifstream(dir / "reference.json"));
    ASSERT_EQ(reference.size(), 2u);
    for (const auto& point : reference) {
        const int frame = point["frame"];
        const std::string folder = "frame" + std::to_string(frame);
        fs::create_directories(dir / folder);
        const std::string from = std::to_string(frame * 0.04),
                          to = std::to_string(frame * 0.04 + 0.02);
        r = run({CAPTURE_EXE, "--data", "cube.dat", "--png", folder, "--from", from, "--to", to},
                dir);
        ASSERT_EQ(r.code, 0) << r.err;
        Rgb picture;
        ASSERT_TRUE(readPng(dir / folder / "frame-000000.png", &picture)) << folder;
        double x = 0, y = 0;
        ASSERT_TRUE(markerCentre(picture, &x, &y)) << "no marker in frame " << frame;
        std::printf("frame %d: marker at (%.2f, %.2f), Blender projects (%.2f, %.2f)\n", frame, x,
                    y, point["x"].get<double>(), point["y"].get<double>());
        EXPECT_NEAR(x, point["x"].get<double>(), 2.0) << "frame " << frame;
        EXPECT_NEAR(y, point["y"].get<double>(), 2.0) << "frame " << frame;
    }
    std::error_code e;
    fs::remove_all(dir, e);
}

}  // namespace
