#pragma once
// Face groups built in code with their octrees, for the octree's build and
// culling tests.

#include <cstdlib>
#include <vector>

#include "scene/octree.h"
#include "scene_fixture.h"

inline const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

struct Group {
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    FaceGroup group = {};

    void build(std::int32_t leafFaceLimit = 50) {
        group = {};
        group.faceCount = static_cast<std::int32_t>(faces.size());
        group.faces = faces.data();
        group.firstIndexIsLowest = 1;
        for (const Face& f : faces)
            for (int k = 0; k < 3; ++k)
                if (f.index[k] < faces[0].index[0]) group.firstIndexIsLowest = 0;
        buildOctree(&group, vertices.data(), leafFaceLimit);
    }
    ~Group() {
        freeOctree(group.octree);
        std::free(group.indices);
    }
};

// A grid of n x n unit squares (two faces each) in the plane z = 0.
inline void grid(Group& g, int n, float z = 0) {
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            g.vertices.push_back(vertexAt(float(x), float(y), z, x * 0.1f, -y * 0.1f));
    auto at = [n](int x, int y) { return y * (n + 1) + x; };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            g.faces.push_back({{at(x, y), at(x + 1, y), at(x + 1, y + 1)}});
            g.faces.push_back({{at(x, y), at(x + 1, y + 1), at(x, y + 1)}});
        }
}
