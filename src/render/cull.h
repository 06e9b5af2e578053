#pragma once
// Draw-time culling of one face group: its octree (scene/octree.h) is walked
// against the view's six planes, and the visible faces' vertices are written
// once each into the locked vertex buffer and their slots into the group's
// index list, with the second texture coordinates the group's layout needs.

#include <cstdint>

#include "scene/octree.h"
#include "scene/scene_format.h"

// The dynamic vertex buffer's format (xyz, normal, two coordinate pairs).
struct MeshVertex {
    float position[3];
    float normal[3];
    float uv0[2];
    float uv1[2];
};
static_assert(sizeof(MeshVertex) == 40);

// Which texture maps a face group's material has, and so which stages draw
// and what its second coordinate pair holds (see textureLayout in render.h).
enum TextureLayout : std::int32_t {
    layoutUntextured = 0,
    layoutReflection = 1,      // stage 1: reflection map
    layoutBase = 2,            // stage 0: base map
    layoutBaseReflection = 3,  // stage 0: base map, stage 1: reflection map
    layoutDetail = 4,          // stage 1: detail map
    layoutBaseDetail = 5,      // stage 0: base map, stage 1: detail map
};

inline bool layoutHasBase(std::int32_t layout) {
    return layout == layoutBase || layout == layoutBaseReflection || layout == layoutBaseDetail;
}
inline bool layoutHasReflection(std::int32_t layout) {
    return layout == layoutReflection || layout == layoutBaseReflection;
}
inline bool layoutHasDetail(std::int32_t layout) {
    return layout == layoutDetail || layout == layoutBaseDetail;
}
// The layouts that draw a second map on stage 1.
inline bool layoutHasStage1(std::int32_t layout) {
    return layoutHasReflection(layout) || layoutHasDetail(layout);
}

// The detail map repeats this many times over one repeat of the base map.
constexpr float detailRepeat = 4.0f;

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
constexpr std::uint16_t vertexNotWritten = 0xFFFF;

// The reflection map's coordinates of a vertex: its normal turned into view
// space by worldView (w = 0), normalised over four components, mapped to
// (0.5 - 0.5 x, 0.5 - 0.5 y).
void reflectionCoordinates(const float normal[3], const float* worldView, float uv1[2]);

// worldView: 16 floats, row-major, row vectors (world matrix times view).
// Reflection layouts: uv1 from reflectionCoordinates; detail layouts:
// uv1 = detailRepeat * uv0; the others leave uv1 unwritten.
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
