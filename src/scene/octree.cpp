/*
 * Builds a tree by copying a group's faces into a root box fitted around them, then moving each
 * face into the first of eight child boxes that holds it whole. A face that crosses a cut stays
 * where it is, so each face sits in exactly one node. Every node owns its face array and its
 * children, and the group's own list is left as it was. A node's bounds must be set before it is
 * subdivided, since the child boxes are cut from them.
 */
#include "scene/octree.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

namespace {

OctreeNode* newNode(std::int32_t faceCapacity) {
    // Zeroed memory gives null children and a faceCount of 0, so even an unfilled node can go to
    // freeOctree. The capacity only reserves room.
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
    // Exact comparison is enough here: child bounds are copies of the node's bounds or of its
    // centre, never recomputed.
    for (int axis = 0; axis < 3; ++axis)
        if (a->boundsMin[axis] != b->boundsMin[axis] || a->boundsMax[axis] != b->boundsMax[axis])
            return false;
    return true;
}

}  // namespace

void computeNodeBounds(OctreeNode* node, const Vertex* vertices) {
    for (int axis = 0; axis < 3; ++axis) {
        // The box starts inside out so that the first vertex replaces both ends. Without faces it
        // stays that way.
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

// Both ends are inclusive, so a face lying in a cutting plane still fits a child. A NaN coordinate
// fails the test and keeps the face in the parent.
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
        // One child may receive every face, so each gets room for all. Allocating all eight before
        // touching the node keeps it intact on failure.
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
            // Child 5 (binary 101) takes the upper x, lower y and upper z halves.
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
        // A face that fits several children goes to the lowest k, so it is never stored twice.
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
            // When shrinking fails, the larger block is still valid and stays in use.
            if (fitted) child->faces = fitted;
        }
        node->children[k] = child;
        // A child with the node's box and all its faces would split the same
        // way for ever (faces that all coincide, say): it stays a leaf.
        bool noProgress = child->faceCount == faceCount && sameBox(child, node);
        // A smaller box counts as progress even if one child took every face, since a later cut
        // may part them.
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

std::int32_t faceGroupRemapBase(const FaceGroup& group) {
    if (group.faceCount <= 0 || !group.faces) return 0;
    const std::int32_t first = group.faces[0].index[0];
    for (std::int32_t f = 0; f < group.faceCount; ++f)
        for (int k = 0; k < 3; ++k)
            if (group.faces[f].index[k] < first) return 0;
    // If the first index is 7 and none is lower, -7 puts vertex 7 in slot 0. A later index 5 would
    // land in slot -2, so that group gets 0.
    return -first;
}
