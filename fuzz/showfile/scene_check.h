#pragma once
// What the scene assembly takes for granted of a read source scene: every
// index it follows lies in range and every array has its vertices' length.
// A reader that returns 1 with anything else is at fault.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "source_scene.h"

inline void sceneBroken(const char* what) {
    std::fprintf(stderr, "read scene breaks its contract: %s\n", what);
    std::abort();
}

inline void checkSourceScene(const SourceScene& s) {
    const auto in = [](int i, size_t n) { return i < 0 || static_cast<size_t>(i) < n; };
    for (size_t n = 0; n < s.nodes.size(); ++n) {
        const SourceNode& node = s.nodes[n];
        if (node.parent >= static_cast<int>(n)) sceneBroken("a parent after its child");
        if (!in(node.mesh, s.meshes.size())) sceneBroken("node mesh out of range");
        if (!in(node.camera, s.cameras.size())) sceneBroken("node camera out of range");
        if (!in(node.light, s.lights.size())) sceneBroken("node light out of range");
    }
    for (const SourceMesh& mesh : s.meshes) {
        for (const SourceVertexSet& v : mesh.vertexSets) {
            if (v.positions.size() % 3) sceneBroken("positions not 3 per vertex");
            const size_t count = v.positions.size() / 3;
            if (!v.normals.empty() && v.normals.size() != count * 3)
                sceneBroken("normals not 3 per vertex");
            if (!v.uvs.empty() && v.uvs.size() != count * 2) sceneBroken("uvs not 2 per vertex");
        }
        for (const SourcePrimitive& p : mesh.primitives) {
            if (p.vertexSet < 0 || static_cast<size_t>(p.vertexSet) >= mesh.vertexSets.size())
                sceneBroken("primitive vertex set out of range");
            if (p.indices.size() % 3) sceneBroken("indices not 3 per triangle");
            const size_t count = mesh.vertexSets[p.vertexSet].positions.size() / 3;
            for (std::uint32_t i : p.indices)
                if (i >= count) sceneBroken("index past the vertices");
        }
    }
    for (const SourceChannel& c : s.channels) {
        if (c.node < 0 || static_cast<size_t>(c.node) >= s.nodes.size())
            sceneBroken("channel node out of range");
        const size_t per =
            (c.path == pathRotation ? 4 : 3) * (c.interpolation == interpolationCubic ? 3 : 1);
        if (c.values.size() != c.times.size() * per) sceneBroken("channel values and times differ");
    }
}

// FUZZ_SHOW_ERRORS=1 prints why each input was refused (to see that a
// regression input meets the check it was written for).
inline void showRefusal(const std::string& error) {
    static const bool show = std::getenv("FUZZ_SHOW_ERRORS") != nullptr;
    if (show) std::fprintf(stderr, "refused: %s\n", error.c_str());
}
