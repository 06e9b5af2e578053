#pragma once
// Per-face-group octree over an object's own space, built at load time and
// culled against the view's planes at draw time. Culling writes the visible
// faces' vertices once each into the locked vertex buffer and their slots into
// the group's index list.

#include <cstdint>

#include "scene/scene_format.h"

struct OctreeNode {
    OctreeNode* children[8];  // bit 0 of k: upper x half, bit 1: y, bit 2: z
    float boundsMin[3];       // closed box
    float boundsMax[3];
    Face* faces;  // the faces no child holds whole
    std::int32_t faceCount;
};

// The dynamic vertex buffer's format (xyz, normal, two coordinate pairs).
struct MeshVertex {
    float position[3];
    float normal[3];
    float uv0[2];
    float uv1[2];
};
static_assert(sizeof(MeshVertex) == 40);

// a*x + b*y + c*z + d < 0 is inside.
struct Plane {
    float a, b, c, d;
};

// The six view-volume planes in the local space of the object being drawn.
extern Plane cullPlanes[6];

// Emission state of the face group being culled: the buffer slot of each
// vertex already written (index + remapBase), 0xFFFF when not yet written,
// and the number of vertices written so far.
extern std::uint16_t vertexRemap[maxObjectVertices];
extern std::int32_t emittedVertexCount;

void buildOctree(FaceGroup* group, const Vertex* vertices, std::int32_t leafFaceLimit);
void computeNodeBounds(OctreeNode* node, const Vertex* vertices);
int faceInsideNode(const OctreeNode* node, const Face& face, const Vertex* vertices);
void subdivideNode(OctreeNode* node, const Vertex* vertices, std::int32_t leafFaceLimit);

// worldView: 16 floats, row-major, row vectors (world matrix times view).
// textureLayout 1 or 3: uv1 from the view-space normal (reflection map);
// 4 or 5: uv1 = 4 * uv0 (detail map); 0 or 2: uv1 is not written.
void cullFaceGroup(FaceGroup* group, const Vertex* vertices, std::int32_t textureLayout,
                   MeshVertex* destination, const float* worldView);

// -1 wholly outside, 0 straddling, 1 wholly inside the six cullPlanes.
int classifyNode(const OctreeNode* node);

void emitSubtree(FaceGroup* group, const OctreeNode* node, const Vertex* vertices,
                 std::int32_t textureLayout, MeshVertex* destination, const float* worldView);
void emitVisible(FaceGroup* group, const OctreeNode* node, const Vertex* vertices,
                 std::int32_t textureLayout, MeshVertex* destination, const float* worldView);
void emitFace(FaceGroup* group, const Face& face, const Vertex* vertices,
              std::int32_t textureLayout, MeshVertex* destination, const float* worldView);

// The remapBase the mesh drawing should set before culling the group:
// -(first index of the first face), or 0 for a group that uses a lower index
// later (remap slots then stay within 0..vertexCount-1 all the same).
std::int32_t faceGroupRemapBase(const FaceGroup& group);

// Releases a tree from buildOctree.
void freeOctree(OctreeNode* node);
