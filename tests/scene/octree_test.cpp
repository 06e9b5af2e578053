// Octree build: placement, child order, termination.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "octree_fixture.h"
#include "scene/octree.h"

namespace {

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
}

}  // namespace
