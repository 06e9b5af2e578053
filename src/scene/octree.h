#pragma once
// Per-face-group octree over an object's own space, built at load time. The
// draw-time culling against the view's planes is the render layer's
// (render/cull.h).

#include <cstdint>

#include "scene/scene_format.h"

struct OctreeNode {
    OctreeNode* children[8];  // bit 0 of k: upper x half, bit 1: y, bit 2: z
    float boundsMin[3];       // closed box
    float boundsMax[3];
    Face* faces;  // the faces no child holds whole
    std::int32_t faceCount;
};

void buildOctree(FaceGroup* group, const Vertex* vertices, std::int32_t leafFaceLimit);
void computeNodeBounds(OctreeNode* node, const Vertex* vertices);
int faceInsideNode(const OctreeNode* node, const Face& face, const Vertex* vertices);
void subdivideNode(OctreeNode* node, const Vertex* vertices, std::int32_t leafFaceLimit);

// The remapBase the mesh drawing should set before culling the group:
// -(first index of the first face), or 0 for a group that uses a lower index
// later (remap slots then stay within 0..vertexCount-1 all the same).
std::int32_t faceGroupRemapBase(const FaceGroup& group);

// Releases a tree from buildOctree.
void freeOctree(OctreeNode* node);
