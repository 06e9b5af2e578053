#pragma once
// Shared by the show-file tool tests: running the tools, reading their
// PNG frames, and small glTF scenes written in code.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/run_process.h"

struct GlbWriter;

namespace toolfixture {

namespace fs = std::filesystem;

// Runs argv (no shell) in dir with stdout and stderr kept.
using testprocess::Result;
using testprocess::run;

// A fresh folder under the temporary directory, removed by the caller.
fs::path freshFolder(const std::string& name);

void writeText(const fs::path& path, const std::string& text);
std::vector<unsigned char> readBytes(const fs::path& path);

struct Rgb {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // 3 per pixel
};
int readPng(const fs::path& path, Rgb* out);
int writePng(const fs::path& path, const Rgb& picture);

// Share of pixels whose channels all lie within `levels` of the other's.
double shareWithin(const Rgb& a, const Rgb& b, int levels);

// A cube scene as a .glb: the mesh "Box" (24 vertices, material "Skin"),
// a camera "Eye" looking at it from +z and a point light "Lamp".
struct CubeGlb {
    std::vector<unsigned char> basePicture;  // empty: no texture
    int extraVertices = 0;                   // more vertices on the mesh
    std::string nodeName = "Box";
    // Indices the index accessor claims beyond those its view holds.
    int overlongIndices = 0;
    // Optional translation channel of the box: interpolation name, key
    // times and values (3 per key; cubic: in-tangent, value, out-tangent).
    std::string interpolation;
    std::vector<float> times, values;
    // Changes to the document before it is written (materials, extensions,
    // more accessors); the mesh's accessors are 0 positions, 1 normals, 2 uvs.
    std::function<void(GlbWriter&)> edit;
};
void writeCubeGlb(const fs::path& path, const CubeGlb& cube);

// A show file naming `scene` six times (or `count` times), with extra TOML
// inside every [[scene]] table and before the first one.
std::string showToml(const std::string& sceneSource, const std::string& sceneExtra = "",
                     const std::string& header = "", int count = 6);

}  // namespace toolfixture
