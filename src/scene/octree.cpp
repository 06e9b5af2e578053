#include "scene/octree.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

Plane cullPlanes[6];
std::uint16_t vertexRemap[maxObjectVertices];
std::int32_t emittedVertexCount = 0;

namespace {

OctreeNode* newNode(std::int32_t faceCapacity) {
    OctreeNode* node = static_cast<OctreeNode*>(std::calloc(1, sizeof(OctreeNode)));
    if (!node) return nullptr;
    if (faceCapacity > 0) {
        node->faces = static_cast<Face*>(std::malloc(sizeof(Face) * std::size_t(faceCapacity)));
        if (!node->faces) {
            std::free(node);
            return nullptr;
        }
    }
    return node;
}

bool sameBox(const OctreeNode* a, const OctreeNode* b) {
    for (int axis = 0; axis < 3; ++axis)
        if (a->boundsMin[axis] != b->boundsMin[axis] || a->boundsMax[axis] != b->boundsMax[axis])
            return false;
    return true;
}

}  // namespace

void computeNodeBounds(OctreeNode* node, const Vertex* vertices) {
    for (int axis = 0; axis < 3; ++axis) {
        node->boundsMin[axis] = FLT_MAX;
        node->boundsMax[axis] = -FLT_MAX;
    }
    for (std::int32_t f = 0; f < node->faceCount; ++f)
        for (int k = 0; k < 3; ++k) {
            const float* p = vertices[node->faces[f].index[k]].position;
            for (int axis = 0; axis < 3; ++axis) {
                if (p[axis] < node->boundsMin[axis]) node->boundsMin[axis] = p[axis];
                if (p[axis] > node->boundsMax[axis]) node->boundsMax[axis] = p[axis];
            }
        }
}

int faceInsideNode(const OctreeNode* node, const Face& face, const Vertex* vertices) {
    for (int k = 0; k < 3; ++k) {
        const float* p = vertices[face.index[k]].position;
        for (int axis = 0; axis < 3; ++axis)
            if (!(node->boundsMin[axis] <= p[axis] && p[axis] <= node->boundsMax[axis])) return 0;
    }
    return 1;
}

void subdivideNode(OctreeNode* node, const Vertex* vertices, std::int32_t leafFaceLimit) {
    OctreeNode* children[8] = {};
    for (int k = 0; k < 8; ++k) {
        children[k] = newNode(node->faceCount);
        if (!children[k]) {
            // Out of memory: the node stays a leaf with all its faces.
            for (int j = 0; j < k; ++j) freeOctree(children[j]);
            return;
        }
    }
    float centre[3];
    for (int axis = 0; axis < 3; ++axis)
        centre[axis] = static_cast<float>(
            (double(node->boundsMin[axis]) + double(node->boundsMax[axis])) * 0.5);
    for (int k = 0; k < 8; ++k)
        for (int axis = 0; axis < 3; ++axis) {
            bool upper = (k >> axis) & 1;
            children[k]->boundsMin[axis] = upper ? centre[axis] : node->boundsMin[axis];
            children[k]->boundsMax[axis] = upper ? node->boundsMax[axis] : centre[axis];
        }

    // Faces that no child holds whole stay with the node, in their order; the
    // kept list never outgrows the old one, so it is compacted in place.
    const std::int32_t faceCount = node->faceCount;
    std::int32_t kept = 0;
    for (std::int32_t f = 0; f < faceCount; ++f) {
        const Face face = node->faces[f];
        int k = 0;
        while (k < 8 && !faceInsideNode(children[k], face, vertices)) ++k;
        if (k < 8)
            children[k]->faces[children[k]->faceCount++] = face;
        else
            node->faces[kept++] = face;
    }
    node->faceCount = kept;
    if (kept == 0) {
        std::free(node->faces);
        node->faces = nullptr;
    }

    for (int k = 0; k < 8; ++k) {
        OctreeNode* child = children[k];
        if (child->faceCount == 0) {
            freeOctree(child);
            node->children[k] = nullptr;
            continue;
        }
        if (child->faceCount < faceCount) {
            Face* fitted = static_cast<Face*>(
                std::realloc(child->faces, sizeof(Face) * std::size_t(child->faceCount)));
            if (fitted) child->faces = fitted;
        }
        node->children[k] = child;
        // A child with the node's box and all its faces would split the same
        // way for ever (faces that all coincide, say): it stays a leaf.
        bool noProgress = child->faceCount == faceCount && sameBox(child, node);
        if (child->faceCount > leafFaceLimit && !noProgress)
            subdivideNode(child, vertices, leafFaceLimit);
    }
}

void buildOctree(FaceGroup* group, const Vertex* vertices, std::int32_t leafFaceLimit) {
    OctreeNode* root = newNode(group->faceCount);
    if (!root) {
        group->octree = nullptr;
        return;
    }
    root->faceCount = group->faceCount;
    if (group->faceCount > 0)
        std::memcpy(root->faces, group->faces, sizeof(Face) * std::size_t(group->faceCount));
    computeNodeBounds(root, vertices);
    if (root->faceCount > leafFaceLimit) subdivideNode(root, vertices, leafFaceLimit);
    group->octree = root;
}

void freeOctree(OctreeNode* node) {
    if (!node) return;
    for (OctreeNode* child : node->children) freeOctree(child);
    std::free(node->faces);
    std::free(node);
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
        if (s == 0xFFFF) {
            s = static_cast<std::uint16_t>(emittedVertexCount);
            vertexRemap[r] = s;
            const Vertex& v = vertices[i];
            MeshVertex& out = destination[s];
            std::memcpy(out.position, v.position, sizeof out.position);
            std::memcpy(out.normal, v.normal, sizeof out.normal);
            out.uv0[0] = v.u;
            out.uv0[1] = v.v;
            if (textureLayout == 1 || textureLayout == 3) {
                float n[4];
                for (int c = 0; c < 4; ++c)
                    n[c] = v.normal[0] * worldView[c] + v.normal[1] * worldView[4 + c] +
                           v.normal[2] * worldView[8 + c];
                float lengthSquared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2] + n[3] * n[3];
                if (lengthSquared > 1e-10f) {
                    float scale = 1.0f / std::sqrt(lengthSquared);
                    n[0] *= scale;
                    n[1] *= scale;
                } else {
                    n[0] = n[1] = 0.0f;
                }
                out.uv1[0] = 0.5f - 0.5f * n[0];
                out.uv1[1] = 0.5f - 0.5f * n[1];
            } else if (textureLayout == 4 || textureLayout == 5) {
                out.uv1[0] = 4.0f * v.u;
                out.uv1[1] = 4.0f * v.v;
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

std::int32_t faceGroupRemapBase(const FaceGroup& group) {
    if (group.faceCount <= 0 || !group.faces) return 0;
    const std::int32_t first = group.faces[0].index[0];
    for (std::int32_t f = 0; f < group.faceCount; ++f)
        for (int k = 0; k < 3; ++k)
            if (group.faces[f].index[k] < first) return 0;
    return -first;
}
