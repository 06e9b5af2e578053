#pragma once
// Draw-time culling of one face group: its octree (scene/octree.h) is walked
// against the view's six planes, and the visible faces' vertices are written
// once each into the locked vertex buffer and their slots into the group's
// index list, with the second texture coordinates the group's layout needs.

#include <cmath>
#include <cstddef>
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
constexpr std::size_t meshVertexStride = 40;  // what meshVertexFormat gives
static_assert(sizeof(MeshVertex) == meshVertexStride);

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

// The six view-volume planes in the local space of the object being drawn,
// in this order (the order carries no meaning for the culling).
enum : int { lowerPlane, upperPlane, rightPlane, leftPlane, nearPlane, farPlane, cullPlaneCount };
extern Plane cullPlanes[cullPlaneCount];

// Emission state of the face group being culled: the buffer slot of each
// vertex already written (index + remapBase), 0xFFFF when not yet written,
// and the number of vertices written so far.
extern std::uint16_t vertexRemap[maxObjectVertices];
extern std::int32_t emittedVertexCount;
constexpr std::uint16_t vertexNotWritten = 0xFFFF;

// A view-space normal this short has no direction: it maps to the centre.
constexpr float shortestSquaredNormal = 1e-10f;

// A texture coordinate pair.
struct TexturePair {
    float u, v;
};

// The reflection map's coordinates of a vertex: its normal turned into view
// space by worldView (w = 0), normalised over four components, mapped to
// (0.5 - 0.5 x, 0.5 - 0.5 y). Inline: it runs once per emitted vertex.
[[gnu::always_inline]] inline TexturePair reflectionCoordinates(const float normal[3],
                                                                const float* worldView) {
    float n[4];
    for (int c = 0; c < 4; ++c)
        n[c] =
            normal[0] * worldView[c] + normal[1] * worldView[4 + c] + normal[2] * worldView[8 + c];
    float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3];
    if (lengthSquared > shortestSquaredNormal) {
        float scale = 1.0f / std::sqrt(lengthSquared);
        n[0] *= scale;
        n[1] *= scale;
    } else {
        n[0] = n[1] = 0.0f;
    }
    return TexturePair{0.5f - 0.5f * n[0], 0.5f - 0.5f * n[1]};
}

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
