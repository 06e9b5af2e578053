// Octree build (placement, child order, termination) and culling (box
// classification, emission, vertex sharing, second texture coordinates).

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "scene/octree.h"
#include "scene_fixture.h"

namespace {

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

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
void grid(Group& g, int n, float z = 0) {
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

void forEachNode(const OctreeNode* node, const std::function<void(const OctreeNode*, int)>& visit,
                 int depth = 0) {
    visit(node, depth);
    for (const OctreeNode* child : node->children)
        if (child) forEachNode(child, visit, depth + 1);
}

bool sameFace(const Face& a, const Face& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every face is held once, inside its node's box; leaves respect the limit and
// a subdivided node keeps only faces that none of its child octants holds.
void checkInvariants(const Group& g, std::int32_t leafFaceLimit) {
    std::vector<int> held(g.faces.size(), 0);
    forEachNode(g.group.octree, [&](const OctreeNode* node, int) {
        bool leaf = std::all_of(std::begin(node->children), std::end(node->children),
                                [](const OctreeNode* c) { return c == nullptr; });
        for (std::int32_t f = 0; f < node->faceCount; ++f) {
            EXPECT_TRUE(faceInsideNode(node, node->faces[f], g.vertices.data()));
            for (std::size_t k = 0; k < g.faces.size(); ++k)
                if (sameFace(g.faces[k], node->faces[f])) ++held[k];
        }
        if (leaf) {
            EXPECT_LE(node->faceCount, leafFaceLimit);
        }
        for (const OctreeNode* child : node->children)
            if (child) {
                EXPECT_GT(child->faceCount + std::count_if(std::begin(child->children),
                                                           std::end(child->children),
                                                           [](auto* c) { return c != nullptr; }),
                          0);
            }
    });
    for (std::size_t k = 0; k < held.size(); ++k) EXPECT_EQ(held[k], 1) << "face " << k;
}

void resetEmission(std::int32_t vertexCount) {
    emittedVertexCount = 0;
    std::fill(vertexRemap, vertexRemap + vertexCount, 0xFFFF);
}

void setPlanes(std::initializer_list<Plane> planes) {
    // Unused planes keep everything inside: 0x + 0y + 0z - 1 < 0.
    for (Plane& p : cullPlanes) p = {0, 0, 0, -1};
    int k = 0;
    for (const Plane& p : planes) cullPlanes[k++] = p;
}

TEST(OctreeBuild, SmallGroupIsOneLeafWithTheGroupsFaces) {
    Group g;
    grid(g, 5);  // 50 faces
    g.build();
    const OctreeNode* root = g.group.octree;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->faceCount, 50);
    for (const OctreeNode* child : root->children) EXPECT_EQ(child, nullptr);
    EXPECT_NE(root->faces, g.group.faces);  // a copy
    EXPECT_TRUE(sameFace(root->faces[49], g.faces[49]));
    const float wantMin[3] = {0, 0, 0}, wantMax[3] = {5, 5, 0};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(root->boundsMin[a], wantMin[a]);
        EXPECT_EQ(root->boundsMax[a], wantMax[a]);
    }
}

TEST(OctreeBuild, FacesOnDividingPlanesGoToTheLowestChild) {
    // Root box [0,4]^3 (centre 2) fixed by two corner faces; 60 small faces
    // in x = 2 with y, z in the lower halves must all land in child 0.
    Group g;
    g.vertices = {vertexAt(0, 0, 0), vertexAt(0.1f, 0, 0), vertexAt(0, 0.1f, 0),
                  vertexAt(4, 4, 4), vertexAt(3.9f, 4, 4), vertexAt(4, 3.9f, 4)};
    g.faces = {{{0, 1, 2}}, {{3, 4, 5}}};
    for (int k = 0; k < 60; ++k) {
        int base = static_cast<int>(g.vertices.size());
        float y = 0.01f * k, z = 1.0f;
        g.vertices.push_back(vertexAt(2, y, z));
        g.vertices.push_back(vertexAt(2, y + 0.5f, z));
        g.vertices.push_back(vertexAt(2, y, z + 0.5f));
        g.faces.push_back({{base, base + 1, base + 2}});
    }
    g.build();
    const OctreeNode* root = g.group.octree;
    EXPECT_EQ(root->faceCount, 0);
    ASSERT_NE(root->children[0], nullptr);
    EXPECT_EQ(root->children[1], nullptr);
    ASSERT_NE(root->children[7], nullptr);
    EXPECT_EQ(root->children[7]->faceCount, 1);
    // Child 0 got 61 faces (> 50) and was split again; every face kept its
    // closed-box placement.
    checkInvariants(g, 50);
    EXPECT_EQ(root->children[0]->boundsMax[0], 2.0f);
    EXPECT_EQ(root->children[7]->boundsMin[0], 2.0f);
    // Octant boxes follow the bit order: bit 0 x, bit 1 y, bit 2 z.
    EXPECT_EQ(root->children[7]->boundsMin[1], 2.0f);
    EXPECT_EQ(root->children[7]->boundsMin[2], 2.0f);
}

TEST(OctreeBuild, FacesThatAllStraddleLeaveNoChildren) {
    // 60 long faces crossing the centre on every axis.
    Group g;
    for (int k = 0; k < 60; ++k) {
        int base = static_cast<int>(g.vertices.size());
        float s = 0.01f * k;
        g.vertices.push_back(vertexAt(-10 + s, -10, -10));
        g.vertices.push_back(vertexAt(10, 10 - s, 10));
        g.vertices.push_back(vertexAt(-10, 10, -10 + s));
        g.faces.push_back({{base, base + 1, base + 2}});
    }
    g.build();
    EXPECT_EQ(g.group.octree->faceCount, 60);
    for (const OctreeNode* child : g.group.octree->children) EXPECT_EQ(child, nullptr);
}

TEST(OctreeBuild, LargeMeshKeepsTheInvariantsAndStaysShallow) {
    Group g;
    grid(g, 34);  // 2312 faces, about the largest shipped group
    g.build();
    checkInvariants(g, 50);
    int nodes = 0, depth = 0;
    forEachNode(g.group.octree, [&](const OctreeNode*, int d) {
        ++nodes;
        depth = std::max(depth, d);
    });
    EXPECT_LE(depth, 4);
    EXPECT_GT(nodes, 8);
}

TEST(OctreeBuild, InseparableFacesStopTheSubdivision) {
    // Degenerate faces at one point, and copies of one triangle: no split can
    // separate them, so the build must end anyway.
    for (int variant = 0; variant < 2; ++variant) {
        Group g;
        g.vertices = {vertexAt(1, 1, 1), vertexAt(2, 1, 1), vertexAt(1, 2, 1)};
        for (int k = 0; k < 200; ++k)
            g.faces.push_back(variant ? Face{{0, 1, 2}} : Face{{0, 0, 0}});
        g.build();
        std::int32_t total = 0;
        forEachNode(g.group.octree, [&](const OctreeNode* n, int) { total += n->faceCount; });
        EXPECT_EQ(total, 200) << variant;
    }
}

TEST(OctreeBuild, EmptyGroupGetsAnEmptyRoot) {
    Group g;
    g.build();
    ASSERT_NE(g.group.octree, nullptr);
    EXPECT_EQ(g.group.octree->faceCount, 0);
    EXPECT_EQ(g.group.octree->boundsMin[0], FLT_MAX);
    EXPECT_EQ(g.group.octree->boundsMax[0], -FLT_MAX);
    std::vector<MeshVertex> out(4);
    resetEmission(1);
    cullFaceGroup(&g.group, g.vertices.data(), 0, out.data(), identity);
    EXPECT_EQ(g.group.indexCount, 0);
    EXPECT_EQ(emittedVertexCount, 0);
}

TEST(OctreeCull, ClassifiesBoxesAgainstThePlanes) {
    OctreeNode node = {};
    const float lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    std::memcpy(node.boundsMin, lo, sizeof lo);
    std::memcpy(node.boundsMax, hi, sizeof hi);
    struct Case {
        Plane plane;
        int want;
        const char* what;
    } cases[] = {
        {{1, 0, 0, -2}, 1, "x < 2: wholly inside"},
        {{1, 0, 0, 2}, -1, "x < -2: wholly outside"},
        {{1, 0, 0, -0.5f}, 0, "x < 0.5: straddling"},
        {{1, 0, 0, 0}, -1, "x < 0: corners on the plane count as outside"},
        {{-1, 0, 0, 1}, -1, "x > 1: touching from outside"},
        {{-1, 0, 0, 0}, 0, "x > 0: a face on the plane, the rest inside"},
    };
    for (const Case& c : cases) {
        setPlanes({c.plane});
        EXPECT_EQ(classifyNode(&node), c.want) << c.what;
    }
    // Every plane has some corner inside, though no point is inside both
    // (x < 0.5 and x > 0.5): the test never drops such a box.
    setPlanes({{1, 0, 0, -0.5f}, {-1, 0, 0, 0.5f}});
    EXPECT_EQ(classifyNode(&node), 0);
}

TEST(OctreeCull, OutsideInsideAndPartialViews) {
    Group g;
    grid(g, 32);  // 2048 faces over [0,32] x [0,32]
    g.build();
    std::vector<MeshVertex> out(g.vertices.size());
    const std::int32_t faceCount = static_cast<std::int32_t>(g.faces.size());

    setPlanes({{1, 0, 0, 100}});  // x < -100
    resetEmission(static_cast<std::int32_t>(g.vertices.size()));
    cullFaceGroup(&g.group, g.vertices.data(), 0, out.data(), identity);
    EXPECT_EQ(g.group.indexCount, 0);
    EXPECT_EQ(emittedVertexCount, 0);
    ASSERT_NE(g.group.indices, nullptr);

    setPlanes({{1, 0, 0, -100}});  // x < 100: everything
    resetEmission(static_cast<std::int32_t>(g.vertices.size()));
    cullFaceGroup(&g.group, g.vertices.data(), 0, out.data(), identity);
    EXPECT_EQ(g.group.indexCount, 3 * faceCount);
    EXPECT_EQ(emittedVertexCount, static_cast<std::int32_t>(g.vertices.size()));

    // A quarter of the grid (x < 15.5, y < 15.5): at least the faces there,
    // far from all of them, and every index below emittedVertexCount.
    setPlanes({{1, 0, 0, -15.5f}, {0, 1, 0, -15.5f}});
    resetEmission(static_cast<std::int32_t>(g.vertices.size()));
    cullFaceGroup(&g.group, g.vertices.data(), 0, out.data(), identity);
    const std::int32_t emittedFaces = g.group.indexCount / 3;
    EXPECT_EQ(g.group.indexCount % 3, 0);
    EXPECT_GE(emittedFaces, 15 * 15 * 2);
    EXPECT_LT(emittedFaces, faceCount / 2);
    for (std::int32_t k = 0; k < g.group.indexCount; ++k)
        ASSERT_LT(g.group.indices[k], emittedVertexCount);
    // Every face wholly inside the view must be among those emitted.
    std::map<std::vector<float>, int> seen;
    for (std::int32_t k = 0; k < g.group.indexCount; k += 3) {
        std::vector<float> key;
        for (int j = 0; j < 3; ++j)
            for (int a = 0; a < 3; ++a) key.push_back(out[g.group.indices[k + j]].position[a]);
        ++seen[key];
    }
    for (const Face& f : g.faces) {
        bool inside = true;
        std::vector<float> key;
        for (int j = 0; j < 3; ++j) {
            const float* p = g.vertices[f.index[j]].position;
            inside = inside && p[0] < 15.5f && p[1] < 15.5f;
            key.insert(key.end(), p, p + 3);
        }
        if (inside) {
            EXPECT_EQ(seen[key], 1);
        }
    }
}

TEST(OctreeCull, SharedVerticesAreWrittenOncePerGroup) {
    // A fan of five faces around vertex 2 (the first face starts at index 2).
    Group g;
    for (int k = 0; k < 8; ++k) g.vertices.push_back(vertexAt(float(k % 3), float(k / 3), 0));
    g.faces = {{{2, 3, 4}}, {{2, 4, 5}}, {{2, 5, 6}}, {{2, 6, 7}}, {{2, 7, 3}}};
    g.build();
    setPlanes({});
    std::vector<MeshVertex> out(8);
    g.group.remapBase = faceGroupRemapBase(g.group);
    EXPECT_EQ(g.group.remapBase, -2);
    resetEmission(8);
    cullFaceGroup(&g.group, g.vertices.data(), 0, out.data(), identity);
    EXPECT_EQ(g.group.indexCount, 15);
    EXPECT_EQ(emittedVertexCount, 6);  // vertices 2..7
    EXPECT_EQ(std::count(g.group.indices, g.group.indices + 15, 0), 5);
    EXPECT_EQ(vertexRemap[0], 0);       // vertex 2 at slot 0
    EXPECT_EQ(vertexRemap[6], 0xFFFF);  // nothing beyond the group's range
    EXPECT_EQ(out[0].position[0], g.vertices[2].position[0]);
    EXPECT_EQ(out[0].position[1], g.vertices[2].position[1]);
    // Indices in emission order: face 1 = slots 0, 1, 2.
    EXPECT_EQ(g.group.indices[0], 0);
    EXPECT_EQ(g.group.indices[1], 1);
    EXPECT_EQ(g.group.indices[2], 2);
    // The next culling of the group (after the reset) writes them all again.
    resetEmission(8);
    cullFaceGroup(&g.group, g.vertices.data(), 0, out.data(), identity);
    EXPECT_EQ(emittedVertexCount, 6);
    EXPECT_EQ(g.group.indexCount, 15);
}

TEST(OctreeCull, GroupBreakingTheFirstIndexRuleStaysInsideTheRemapTable) {
    Group g;
    for (int k = 0; k < 8; ++k) g.vertices.push_back(vertexAt(float(k), float(k % 2), 0));
    g.faces = {{{5, 6, 7}}, {{0, 1, 2}}};
    g.build();
    ASSERT_EQ(g.group.firstIndexIsLowest, 0);
    setPlanes({});
    std::vector<MeshVertex> out(8);
    g.group.remapBase = -5;  // what a naive caller would set
    resetEmission(8);
    cullFaceGroup(&g.group, g.vertices.data(), 0, out.data(), identity);
    EXPECT_EQ(g.group.remapBase, 0);
    EXPECT_EQ(g.group.indexCount, 6);
    EXPECT_EQ(emittedVertexCount, 6);
    EXPECT_EQ(vertexRemap[0], 3);
    EXPECT_EQ(vertexRemap[5], 0);
}

TEST(OctreeCull, SecondCoordinatesFollowTheTextureLayout) {
    Group g;
    g.vertices = {vertexAt(0, 0, 0, 0.25f, -0.5f), vertexAt(1, 0, 0, 1, 0),
                  vertexAt(0, 1, 0, 0, 1)};
    g.vertices[1].normal[2] = 0;
    g.vertices[1].normal[0] = 1;
    g.vertices[2].normal[2] = 0;
    g.vertices[2].normal[1] = 0;  // zero normal
    g.faces = {{{0, 1, 2}}};
    g.build();
    setPlanes({});
    // worldView turning x into y (and y into -x), with a translation that a
    // normal (w = 0) must not pick up, and a scale of 2 that normalising removes.
    const float turn[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    struct Case {
        int layout;
        float want[3][2];  // uv1 of each vertex; NAN: not written
    } cases[] = {
        {4, {{1.0f, -2.0f}, {4, 0}, {0, 4}}},
        {5, {{1.0f, -2.0f}, {4, 0}, {0, 4}}},
        {1, {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.5f, 0.5f}}},
        {3, {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.5f, 0.5f}}},
        {0, {{NAN, NAN}, {NAN, NAN}, {NAN, NAN}}},
        {2, {{NAN, NAN}, {NAN, NAN}, {NAN, NAN}}},
    };
    for (const Case& c : cases) {
        std::vector<MeshVertex> out(3);
        for (MeshVertex& v : out) v.uv1[0] = v.uv1[1] = 99.0f;
        resetEmission(3);
        g.group.remapBase = 0;
        cullFaceGroup(&g.group, g.vertices.data(), c.layout, out.data(), turn);
        ASSERT_EQ(emittedVertexCount, 3);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(out[k].uv0[0], g.vertices[k].u);
            EXPECT_EQ(out[k].uv0[1], g.vertices[k].v);
            for (int a = 0; a < 2; ++a) {
                float want = std::isnan(c.want[k][a]) ? 99.0f : c.want[k][a];
                EXPECT_NEAR(out[k].uv1[a], want, 1e-6f) << "layout " << c.layout << " vertex " << k;
            }
        }
        EXPECT_EQ(out[1].normal[0], 1.0f);  // normals are copied in object space
    }
}

}  // namespace
