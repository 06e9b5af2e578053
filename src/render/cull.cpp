// Culling a face group's octree against the view and emitting its visible
// faces into the vertex buffer.
#include "render/cull.h"

#include <cstdlib>
#include <cstring>

Plane cullPlanes[cullPlaneCount];
std::uint16_t vertexRemap[maxObjectVertices];
std::int32_t emittedVertexCount = 0;

namespace {

// The eight corners of a box: bit 0 selects the upper x, bit 1 y, bit 2 z.
constexpr int boxCornerCount = 8;

}  // namespace

int classifyNode(const OctreeNode* node) {
    int below[cullPlaneCount] = {};
    for (int corner = 0; corner < boxCornerCount; ++corner) {
        float x = (corner & 1) ? node->boundsMax[0] : node->boundsMin[0];
        float y = (corner & 2) ? node->boundsMax[1] : node->boundsMin[1];
        float z = (corner & 4) ? node->boundsMax[2] : node->boundsMin[2];
        for (int p = 0; p < cullPlaneCount; ++p) {
            const Plane& plane = cullPlanes[p];
            if (plane.a * x + plane.b * y + plane.c * z + plane.d < 0.0f) ++below[p];
        }
    }
    bool inside = true;
    for (int p = 0; p < cullPlaneCount; ++p) {
        if (below[p] == 0) return -1;  // a corner on the plane counts as outside
        if (below[p] != boxCornerCount) inside = false;
    }
    return inside ? 1 : 0;
}

void emitFace(FaceGroup* group, const Face& face, const Vertex* vertices,
              std::int32_t textureLayout, MeshVertex* destination, const float* worldView) {
    // A slot outside the remap table would write outside it: such a face is
    // not drawn (the loader's checks keep this from happening).
    for (int k = 0; k < 3; ++k) {
        std::int64_t r = std::int64_t(face.index[k]) + group->remapBase;
        if (r < 0 || r >= maxObjectVertices) return;
    }
    for (int k = 0; k < 3; ++k) {
        const std::int32_t i = face.index[k];
        const std::int32_t r = i + group->remapBase;
        std::uint16_t s = vertexRemap[r];
        if (s == vertexNotWritten) {
            s = static_cast<std::uint16_t>(emittedVertexCount);
            vertexRemap[r] = s;
            const Vertex& v = vertices[i];
            MeshVertex& out = destination[s];
            std::memcpy(out.position, v.position, sizeof out.position);
            std::memcpy(out.normal, v.normal, sizeof out.normal);
            out.uv0[0] = v.u;
            out.uv0[1] = v.v;
            if (layoutHasReflection(textureLayout)) {
                const TexturePair reflected = reflectionCoordinates(v.normal, worldView);
                out.uv1[0] = reflected.u;
                out.uv1[1] = reflected.v;
            } else if (layoutHasDetail(textureLayout)) {
                out.uv1[0] = detailRepeat * v.u;
                out.uv1[1] = detailRepeat * v.v;
            }
            ++emittedVertexCount;
        }
        group->indices[group->indexCount++] = s;
    }
}

void emitSubtree(FaceGroup* group, const OctreeNode* node, const Vertex* vertices,
                 std::int32_t textureLayout, MeshVertex* destination, const float* worldView) {
    for (std::int32_t f = 0; f < node->faceCount; ++f)
        emitFace(group, node->faces[f], vertices, textureLayout, destination, worldView);
    for (const OctreeNode* child : node->children)
        if (child) emitSubtree(group, child, vertices, textureLayout, destination, worldView);
}

void emitVisible(FaceGroup* group, const OctreeNode* node, const Vertex* vertices,
                 std::int32_t textureLayout, MeshVertex* destination, const float* worldView) {
    // The node's own faces straddle its children's boxes: emitted untested.
    for (std::int32_t f = 0; f < node->faceCount; ++f)
        emitFace(group, node->faces[f], vertices, textureLayout, destination, worldView);
    for (const OctreeNode* child : node->children) {
        if (!child) continue;
        int side = classifyNode(child);
        if (side == 1)
            emitSubtree(group, child, vertices, textureLayout, destination, worldView);
        else if (side == 0)
            emitVisible(group, child, vertices, textureLayout, destination, worldView);
    }
}

void cullFaceGroup(FaceGroup* group, const Vertex* vertices, std::int32_t textureLayout,
                   MeshVertex* destination, const float* worldView) {
    if (!group->indices && group->faceCount > 0) {
        group->indices = static_cast<std::uint16_t*>(
            std::malloc(sizeof(std::uint16_t) * 3 * std::size_t(group->faceCount)));
        if (!group->indices) {
            group->indexCount = 0;
            return;
        }
    }
    group->indexCount = 0;
    if (!group->octree || group->faceCount <= 0) return;
    // With a group that uses an index below its first face's first index, the
    // remap slot of that vertex would fall below the table's start.
    if (!group->firstIndexIsLowest) group->remapBase = 0;
    const OctreeNode* root = group->octree;
    int side = classifyNode(root);
    if (side == 1)
        emitSubtree(group, root, vertices, textureLayout, destination, worldView);
    else if (side == 0)
        emitVisible(group, root, vertices, textureLayout, destination, worldView);
}
