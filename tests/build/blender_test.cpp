// A scene made in Blender (headless, from a script kept beside this test):
// the show built from its glTF export frames the cube where Blender's own
// projection of the same camera puts it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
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

// The colour chart: Blender's own Cycles render (Standard view transform)
// against the show's capture of the same scene, patch by patch.
// Tolerances: 3 levels where the show draws a colour as it stands (factors
// and pictures lit head-on, the flat glow): 8-bit rounding of the sRGB
// curve, the JPEG of each picture and Cycles' 16 samples each give about a
// level. The red patch turned 60 degrees from the sun is lit in linear
// light by Blender and in display values by the fixed-function picture:
// the show's red is cos 60 = 0.5 of full (128), Blender's is sRGB(0.5) =
// 188; the test checks each against its own rule.
double patchMean(const Rgb& p, double fx, double fy, int channel) {
    const int cx = static_cast<int>(fx * p.width), cy = static_cast<int>(fy * p.height);
    const int r = std::max(2, p.height / 40);
    double sum = 0;
    int n = 0;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r / 2; x <= cx + r / 2; ++x, ++n)
            sum += p.pixels[(size_t(y) * p.width + x) * 3 + channel];
    return sum / n;
}

double linearOf(double level) {
    const double c = level / 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

TEST(Blender, ColourChartMatchesBlendersStandardRender) {
    const fs::path dir = freshFolder("build-blender-chart");
    Result r = run({"blender", "-b", "--factory-startup", "--python", BLENDER_CHART_SCRIPT, "--",
                    dir.string()},
                   dir);
    ASSERT_EQ(r.code, 0) << "blender: " << r.err << r.out;
    r = run({BUILD_EXE, "show.toml", "-o", "chart.dat"}, dir);
    ASSERT_EQ(r.code, 0) << r.err;
    fs::create_directories(dir / "show");
    r = run({CAPTURE_EXE, "--data", "chart.dat", "--png", "show", "--from", "0.4", "--to", "0.42"},
            dir);
    ASSERT_EQ(r.code, 0) << r.err;
    Rgb blender, show;
    ASSERT_TRUE(readPng(dir / "blender.png", &blender));
    ASSERT_TRUE(readPng(dir / "show" / "frame-000000.png", &show));
    const nlohmann::json patches = nlohmann::json::parse(std::ifstream(dir / "patches.json"));
    ASSERT_EQ(patches.size(), 6u);
    for (const auto& patch : patches) {
        const std::string name = patch["name"];
        const double fx = patch["x"], fy = patch["y"];
        for (int c = 0; c < 3; ++c) {
            const double b = patchMean(blender, fx, fy, c), s = patchMean(show, fx, fy, c);
            std::printf("%-13s channel %d: Blender %6.1f, show %6.1f\n", name.c_str(), c, b, s);
            if (name == "LitRed") {
                // Both see the patch turned 60 degrees: Blender in linear light,
                // the show in display values.
                if (c == 0) {
                    EXPECT_NEAR(linearOf(b), 0.5, 0.03) << name;
                    EXPECT_NEAR(s / 255, 0.5, 0.03) << name;
                } else {
                    EXPECT_LE(b, 3) << name;
                    EXPECT_LE(s, 3) << name;
                }
            } else {
                EXPECT_NEAR(s, b, 3.0) << name << " channel " << c;
            }
        }
    }
    std::error_code e;
    fs::remove_all(dir, e);
}

}  // namespace
