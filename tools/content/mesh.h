#pragma once
// Procedural meshes: positions, per-vertex normals and texture coordinates,
// split into face groups by material. Faces wind counter-clockwise around
// their outward normal (seen from the side the normal points to), which is
// the side the renderer keeps.

#include <cstdint>
#include <functional>
#include <vector>

#include "content_math.h"

struct MeshVertex3 {
    Vec3 position;
    float u = 0, v = 0;  // v in drawing sign: 0 at the picture's top, growing downwards
    Vec3 normal;
};

struct MeshGroup {
    int materialId = 0;
    std::vector<int> indices;  // three per face
};

struct Mesh {
    std::vector<MeshVertex3> vertices;
    std::vector<MeshGroup> groups;

    MeshGroup& group(int materialId);  // found or appended
    int addVertex(Vec3 p, Vec3 n, float u, float v);
    void addTriangle(int materialId, int a, int b, int c);
    void addQuad(int materialId, int a, int b, int c, int d);  // a b c d counter-clockwise
    void append(const Mesh& other);
    void transform(Quat rotation, Vec3 offset);
    int faceCount() const;
};

// Reorders each group so that its first face starts with the group's lowest
// vertex index (the rule the drawing code depends on); winding is kept.
void enforceFirstIndexRule(Mesh& mesh);
// 1 when every group of the mesh keeps that rule.
int keepsFirstIndexRule(const Mesh& mesh);

// A box centred at centre with the given full sizes; 24 vertices; texture
// coordinates span uvScale per face. bevel 0 gives flat normals; above 0 the
// corner normals lean outwards by that much, like a rounded edge.
Mesh makeBox(Vec3 centre, Vec3 size, int materialId, float uvScale = 1.0f, float bevel = 0.0f);
// The same with texture coordinates scaled to the face's size (one repeat per
// uvUnit) and, when topMaterialId >= 0, another material on the +z face.
Mesh makeBoxWorldUv(Vec3 centre, Vec3 size, int materialId, float uvUnit, float bevel = 0.0f,
                    int topMaterialId = -1);
// Torus around the z axis: major radius R, minor radius r.
Mesh makeTorus(float majorRadius, float minorRadius, int majorSegments, int minorSegments,
               int materialId, float uRepeat = 1.0f, float vRepeat = 1.0f);
// Flat ring in the xy plane facing +z, from radius r0 to r1.
Mesh makeAnnulus(float r0, float r1, int segments, int materialId);
Mesh makeSphere(float radius, int rings, int segments, int materialId);
// Tube along a path: rings of `sides` vertices around path(t), t in [t0, t1],
// normals pointing inwards (seen from inside). up gives the ring's reference.
Mesh makeTube(const std::function<Vec3(float)>& path, float t0, float t1, int segments, int sides,
              float radius, int materialId, float uRepeat, float vPerSegment);
// Crystal: an n-sided prism with pointed ends, flat faceted normals, its axis
// along +z from the origin, with per-vertex jitter from the seed.
Mesh makeCrystal(int sides, float radius, float length, std::uint32_t seed, int materialId);
// A grid in the xy plane facing +z, with uv repeating `repeat` times.
Mesh makeGrid(float sizeX, float sizeY, int cellsX, int cellsY, int materialId, float repeat,
              const std::function<float(float, float)>& height = nullptr);
// Block letters of the font, one box per set pixel: text runs along +x,
// rows go down along -z, the letters face +y. Returns its width in x.
Mesh makeBlockText(const char* text, float pixel, float depth, int materialId,
                   float* width = nullptr);
