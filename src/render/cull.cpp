// Culling a face group's octree against the view and emitting its visible
// faces into the vertex buffer.
#include "render/cull.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

Plane cullPlanes[6];
std::uint16_t vertexRemap[maxObjectVertices];
std::int32_t emittedVertexCount = 0;

void reflectionCoordinates(const float normal[3], const float* worldView, float uv1[2]) {
    float n[4];
    for (int c = 0; c < 4; ++c)
        n[c] =
            normal[0] * worldView[c] + normal[1] * worldView[4 + c] + normal[2] * worldView[8 + c];
    float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3];
    if (lengthSquared > 1e-10f) {
        float scale = 1.0f / std::sqrt(lengthSquared);
        n[0] *= scale;
        n[1] *= scale;
    } else {
        n[0] = n[1] = 0.0f;
    }
    uv1[0] = 0.5f - 0.5f * n[0];
    uv1[1] = 0.5f - 0.5f * n[1];
}

int classifyNode(const OctreeNode* node) {
    int below[6] = {};
    for (int corner = 0; corner < 8; ++corner) {
        float x = (corner & 1) ? node->boundsMax[0] : node->boundsMin[0];
        float y = (corner & 2) ? node->boundsMax[1] : node->boundsMin[1];
        float z = (corner & 4) ? node->boundsMax[2] : node->boundsMin[2];
        for (int p = 0; p < 6; ++p) {
            const Plane& plane = cullPlanes[p];
            if (plane.a * x + plane.b * y + plane.c * z + plane.d < 0.0f) ++below[p];
        }
    }
    bool inside = true;
    for (int p = 0; p < 6; ++p) {
        if (below[p] == 0) return -1;  // a corner on the plane counts as outside
        if (below[p] != 8) inside = false;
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
                reflectionCoordinates(v.normal, worldView, out.uv1);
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
