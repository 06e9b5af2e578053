// Culling a face group's octree: box classification, emission, vertex
// sharing, second texture coordinates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "../scene/octree_fixture.h"
#include "render/cull.h"

namespace {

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

TEST(OctreeCull, EmptyGroupEmitsNothing) {
    Group g;
    g.build();
    std::vector<MeshVertex> out(4);
    resetEmission(1);
    cullFaceGroup(&g.group, g.vertices.data(), layoutUntextured, out.data(), identity);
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
    cullFaceGroup(&g.group, g.vertices.data(), layoutUntextured, out.data(), identity);
    EXPECT_EQ(g.group.indexCount, 0);
    EXPECT_EQ(emittedVertexCount, 0);
    ASSERT_NE(g.group.indices, nullptr);

    setPlanes({{1, 0, 0, -100}});  // x < 100: everything
    resetEmission(static_cast<std::int32_t>(g.vertices.size()));
    cullFaceGroup(&g.group, g.vertices.data(), layoutUntextured, out.data(), identity);
    EXPECT_EQ(g.group.indexCount, 3 * faceCount);
    EXPECT_EQ(emittedVertexCount, static_cast<std::int32_t>(g.vertices.size()));

    // A quarter of the grid (x < 15.5, y < 15.5): at least the faces there,
    // far from all of them, and every index below emittedVertexCount.
    setPlanes({{1, 0, 0, -15.5f}, {0, 1, 0, -15.5f}});
    resetEmission(static_cast<std::int32_t>(g.vertices.size()));
    cullFaceGroup(&g.group, g.vertices.data(), layoutUntextured, out.data(), identity);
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
    cullFaceGroup(&g.group, g.vertices.data(), layoutUntextured, out.data(), identity);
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
    cullFaceGroup(&g.group, g.vertices.data(), layoutUntextured, out.data(), identity);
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
    cullFaceGroup(&g.group, g.vertices.data(), layoutUntextured, out.data(), identity);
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
        {layoutDetail, {{1.0f, -2.0f}, {4, 0}, {0, 4}}},
        {layoutBaseDetail, {{1.0f, -2.0f}, {4, 0}, {0, 4}}},
        {layoutReflection, {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.5f, 0.5f}}},
        {layoutBaseReflection, {{0.5f, 0.5f}, {0.5f, 0.0f}, {0.5f, 0.5f}}},
        {layoutUntextured, {{NAN, NAN}, {NAN, NAN}, {NAN, NAN}}},
        {layoutBase, {{NAN, NAN}, {NAN, NAN}, {NAN, NAN}}},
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
