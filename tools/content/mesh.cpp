/*
 * Builds indexed triangle meshes whose vertices carry position, normal and texture coordinates,
 * with the index lists split by material. The make functions add their vertices first and then
 * join them, either by the indices addVertex returned or by the regular order in which rings and
 * rows were added. Block text is composed by appending one small box mesh per pixel.
 * enforceFirstIndexRule is a separate pass for finished meshes, because adding triangles does not
 * maintain its rule.
 */
#include "mesh.h"

#include <algorithm>
#include <cstring>

#include "font.h"

// The reference points into the groups vector, so a later call that appends a group can invalidate
// it; fetch it again rather than keep it.
MeshGroup& Mesh::group(int materialId) {
    for (MeshGroup& g : groups)
        if (g.materialId == materialId) return g;
    groups.push_back(MeshGroup{materialId, {}});
    return groups.back();
}

// Normals may come in at any length, since they are normalised here; a zero normal stays zero.
// Equal vertices are not merged.
int Mesh::addVertex(Vec3 p, Vec3 n, float u, float v) {
    vertices.push_back(MeshVertex3{p, u, v, normalize(n)});
    return static_cast<int>(vertices.size()) - 1;
}

void Mesh::addTriangle(int materialId, int a, int b, int c) {
    MeshGroup& g = group(materialId);
    g.indices.insert(g.indices.end(), {a, b, c});
}

// Splits along the a-c diagonal; both triangles keep the winding of the quad.
void Mesh::addQuad(int materialId, int a, int b, int c, int d) {
    addTriangle(materialId, a, b, c);
    addTriangle(materialId, a, c, d);
}

// The indices of other count from its own vertex 0, so they are shifted by the vertices already
// here: with 24 present, its index 3 becomes 27. other must not be this mesh, because its lists
// are read while these grow.
void Mesh::append(const Mesh& other) {
    int base = static_cast<int>(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    for (const MeshGroup& g : other.groups) {
        MeshGroup& mine = group(g.materialId);
        for (int i : g.indices) mine.indices.push_back(i + base);
    }
}

// Rotates about the origin first and then moves. Normals are directions, so they take the rotation
// but not the offset.
void Mesh::transform(Quat rotation, Vec3 offset) {
    for (MeshVertex3& v : vertices) {
        v.position = rotate(rotation, v.position) + offset;
        v.normal = normalize(rotate(rotation, v.normal));
    }
}

int Mesh::faceCount() const {
    int n = 0;
    for (const MeshGroup& g : groups) n += static_cast<int>(g.indices.size() / 3);
    return n;
}

void enforceFirstIndexRule(Mesh& mesh) {
    for (MeshGroup& g : mesh.groups) {
        if (g.indices.empty()) continue;
        auto lowest = std::min_element(g.indices.begin(), g.indices.end());
        size_t at = static_cast<size_t>(lowest - g.indices.begin());
        size_t face = at / 3, corner = at % 3;
        // Bring that face to the front, rotated so the lowest index leads.
        int f[3] = {g.indices[face * 3], g.indices[face * 3 + 1], g.indices[face * 3 + 2]};
        // Cyclic rotation keeps the winding. For indices 4 5 6, 7 2 3 the lowest is 2, in face 1
        // at corner 1, so r is 2 3 7 and the group becomes 2 3 7, 4 5 6. The copy in r also keeps
        // the swap correct when the face is already the first.
        int r[3] = {f[corner], f[(corner + 1) % 3], f[(corner + 2) % 3]};
        for (int k = 0; k < 3; ++k) g.indices[face * 3 + k] = g.indices[k];
        for (int k = 0; k < 3; ++k) g.indices[k] = r[k];
    }
}

int keepsFirstIndexRule(const Mesh& mesh) {
    for (const MeshGroup& g : mesh.groups) {
        if (g.indices.empty()) continue;
        for (int i : g.indices)
            if (i < g.indices[0]) return 0;
    }
    return 1;
}

namespace {

// One face of a box: corner order counter-clockwise seen from outside. With
// bevel > 0 the corner normals lean outwards, so lighting and reflections
// vary across the face as on a rounded edge.
void boxFace(Mesh& m, int mat, Vec3 c, Vec3 n, Vec3 a, Vec3 b, float ua, float vb, float bevel) {
    // a and b are half-extent vectors along the face; a x b = n.
    Vec3 p0 = c + n - a + b, p1 = c + n - a - b, p2 = c + n + a - b, p3 = c + n + a + b;
    // With bevel 0 the four normals all equal n. With bevel 0.5 a corner gets 1 along n and 0.5
    // along each edge direction, which addVertex scales to about 0.82, 0.41, 0.41.
    Vec3 nn = normalize(n), an = normalize(a) * bevel, bn = normalize(b) * bevel;
    int i0 = m.addVertex(p0, nn - an + bn, 0, 0), i1 = m.addVertex(p1, nn - an - bn, 0, vb),
        i2 = m.addVertex(p2, nn + an - bn, ua, vb), i3 = m.addVertex(p3, nn + an + bn, ua, 0);
    m.addQuad(mat, i0, i1, i2, i3);
}

// A positive uvUnit selects texture scaling by face size and uvScale is then ignored. Faces share
// no vertices, since normals and texture coordinates differ at the edges.
void box(Mesh& m, Vec3 c, Vec3 s, int mat, float uvScale, float uvUnit, float bevel, int topMat) {
    Vec3 h = s * 0.5f;
    Vec3 X{h.x, 0, 0}, Y{0, h.y, 0}, Z{0, 0, h.z};
    auto uv = [&](float extentA, float extentB, float& ua, float& vb) {
        if (uvUnit > 0) {
            // The extents are halves, hence the doubling: half-extent 1 with uvUnit 0.5 gives 4
            // repeats.
            ua = 2 * extentA / uvUnit;
            vb = 2 * extentB / uvUnit;
        } else {
            ua = vb = uvScale;
        }
    };
    float ua, vb;
    // For each face, a (texture u direction) x b (texture up direction) = outward normal.
    uv(h.y, h.z, ua, vb);
    boxFace(m, mat, c, X, Y, Z, ua, vb, bevel);
    // Negating a along with the normal keeps the winding outward, while b stays Z on all four
    // sides so the texture stands upright.
    boxFace(m, mat, c, -X, -Y, Z, ua, vb, bevel);
    uv(h.x, h.z, ua, vb);
    boxFace(m, mat, c, Y, -X, Z, ua, vb, bevel);
    boxFace(m, mat, c, -Y, X, Z, ua, vb, bevel);
    uv(h.x, h.y, ua, vb);
    boxFace(m, topMat >= 0 ? topMat : mat, c, Z, X, Y, ua, vb, bevel);
    boxFace(m, mat, c, -Z, -X, Y, ua, vb, bevel);
}

}  // namespace

Mesh makeBox(Vec3 centre, Vec3 size, int materialId, float uvScale, float bevel) {
    Mesh m;
    box(m, centre, size, materialId, uvScale, 0, bevel, -1);
    return m;
}

Mesh makeBoxWorldUv(Vec3 centre, Vec3 size, int materialId, float uvUnit, float bevel,
                    int topMaterialId) {
    Mesh m;
    box(m, centre, size, materialId, 1, uvUnit, bevel, topMaterialId);
    return m;
}

Mesh makeTorus(float R, float r, int segU, int segV, int mat, float uRepeat, float vRepeat) {
    Mesh m;
    // Both loops run one step past the last segment: the closing vertices repeat the first
    // positions but need their own u and v. Each ring therefore takes segV + 1 indices, so with
    // segV 8 ring i starts at 9 * i.
    for (int i = 0; i <= segU; ++i)
        for (int j = 0; j <= segV; ++j) {
            float a = 2 * kPi * i / segU, b = 2 * kPi * j / segV;
            Vec3 centre{R * std::cos(a), R * std::sin(a), 0};
            Vec3 n{std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)};
            m.addVertex(centre + n * r, n, uRepeat * i / segU, vRepeat * j / segV);
        }
    for (int i = 0; i < segU; ++i)
        for (int j = 0; j < segV; ++j) {
            int a = i * (segV + 1) + j, b = (i + 1) * (segV + 1) + j;
            // Outward: (next around major) x (next around minor) points out.
            m.addQuad(mat, a, b, b + 1, a + 1);
        }
    return m;
}

Mesh makeAnnulus(float r0, float r1, int seg, int mat) {
    Mesh m;
    for (int i = 0; i <= seg; ++i) {
        float a = 2 * kPi * i / seg;
        Vec3 d{std::cos(a), std::sin(a), 0};
        m.addVertex(d * r0, {0, 0, 1}, static_cast<float>(i) / seg, 0);
        m.addVertex(d * r1, {0, 0, 1}, static_cast<float>(i) / seg, 1);
    }
    for (int i = 0; i < seg; ++i) {
        // Vertices alternate inner, outer, so segment 0 joins 0, 1, 3, 2, which is
        // counter-clockwise seen from +z when r0 is less than r1.
        int a = 2 * i, b = a + 1, c = a + 3, d = a + 2;
        m.addQuad(mat, a, b, c, d);
    }
    return m;
}

Mesh makeSphere(float radius, int rings, int seg, int mat) {
    Mesh m;
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j <= seg; ++j) {
            float th = kPi * i / rings, ph = 2 * kPi * j / seg;
            Vec3 n{std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)};
            m.addVertex(n * radius, n, static_cast<float>(j) / seg, static_cast<float>(i) / rings);
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < seg; ++j) {
            // Row 0 is the +z pole, and each pole is stored seg + 1 times so that every copy has
            // its own u. With 8 rings and 16 segments, leaving out the flat triangles gives 2 * 16
            // * 7 = 224 faces.
            int a = i * (seg + 1) + j, b = a + seg + 1;
            // At the poles one triangle of the quad has no area: leave it out.
            if (i != rings - 1) m.addTriangle(mat, a, b, b + 1);
            if (i != 0) m.addTriangle(mat, a, b + 1, a + 1);
        }
    return m;
}

Mesh makeTube(const std::function<Vec3(float)>& path, float t0, float t1, int segments, int sides,
              float radius, int mat, float uRepeat, float vPerSegment) {
    Mesh m;
    // Parallel-transported frame along the path avoids twisting.
    Vec3 prevT = normalize(path(t0 + (t1 - t0) * 0.001f) - path(t0));
    Vec3 side = normalize(cross(prevT, Vec3{0, 0, 1}));
    // A path that starts along z makes the first cross product vanish, so the x axis serves as the
    // reference instead.
    if (length(side) < 1e-3f) side = normalize(cross(prevT, Vec3{1, 0, 0}));
    for (int i = 0; i <= segments; ++i) {
        float t = t0 + (t1 - t0) * i / segments;
        float dt = (t1 - t0) * 0.001f;
        // The central difference samples path up to dt beyond both t0 and t1, so path must accept
        // values slightly outside the range.
        Vec3 T = normalize(path(t + dt) - path(t - dt));
        // Removing the part of the previous side that lies along the new tangent carries the frame
        // from ring to ring, so the rings must be made in order.
        side = normalize(side - T * dot(side, T));
        Vec3 up = cross(side, T);
        Vec3 c = path(t);
        for (int j = 0; j <= sides; ++j) {
            float a = 2 * kPi * j / sides;
            Vec3 radial = side * std::cos(a) + up * std::sin(a);
            m.addVertex(c + radial * radius, -radial, uRepeat * j / sides, vPerSegment * i);
        }
    }
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j) {
            int a = i * (sides + 1) + j, b = a + sides + 1;
            // Seen from inside: reverse of the outward order.
            m.addQuad(mat, a, a + 1, b + 1, b);
        }
    return m;
}

Mesh makeCrystal(int sides, float radius, float length, std::uint32_t seed, int mat) {
    Rng rng(seed);
    std::vector<Vec3> ring0(sides), ring1(sides);
    float baseLen = length * 0.15f, bodyLen = length * 0.65f;
    for (int i = 0; i < sides; ++i) {
        // The jitter is at most 0.15 of a step, so corners keep their order around the axis: with
        // 6 sides, neighbours stay at least 42 degrees apart. The order of the random draws is
        // part of the shape a seed gives.
        float a = 2 * kPi * (i + rng.range(-0.15f, 0.15f)) / sides;
        float r = radius * rng.range(0.8f, 1.1f);
        ring0[i] = {r * std::cos(a), r * std::sin(a), baseLen};
        // The upper ring lies between 0.7025 and 0.8 of the length, which keeps it below the tip.
        ring1[i] = {r * 0.85f * std::cos(a), r * 0.85f * std::sin(a),
                    baseLen + bodyLen * rng.range(0.85f, 1.0f)};
    }
    Vec3 bottom{0, 0, 0},
        top{rng.range(-0.1f, 0.1f) * radius, rng.range(-0.1f, 0.1f) * radius, length};
    // Flat facets: each triangle gets its own three vertices.
    Mesh m;
    auto add = [&](Vec3 a, Vec3 b, Vec3 c) {
        Vec3 n = normalize(cross(b - a, c - a));
        int i0 = m.addVertex(a, n, 0.5f + a.x / radius * 0.5f, a.z / length);
        int i1 = m.addVertex(b, n, 0.5f + b.x / radius * 0.5f, b.z / length);
        int i2 = m.addVertex(c, n, 0.5f + c.x / radius * 0.5f, c.z / length);
        m.addTriangle(mat, i0, i1, i2);
    };
    for (int i = 0; i < sides; ++i) {
        int j = (i + 1) % sides;
        // The lower point takes j before i, the reverse of the upper one, so that its facets face
        // outwards and down.
        add(bottom, ring0[j], ring0[i]);
        add(ring0[i], ring0[j], ring1[j]);
        add(ring0[i], ring1[j], ring1[i]);
        add(ring1[i], ring1[j], top);
    }
    return m;
}

Mesh makeGrid(float sx, float sy, int cx, int cy, int mat, float repeat,
              const std::function<float(float, float)>& height) {
    Mesh m;
    auto h = [&](float x, float y) { return height ? height(x, y) : 0.0f; };
    for (int j = 0; j <= cy; ++j)
        for (int i = 0; i <= cx; ++i) {
            float x = -sx / 2 + sx * i / cx, y = -sy / 2 + sy * j / cy;
            float e = 0.01f * sx;
            // Central differences of the height give the slope, and a flat grid yields +z. The
            // step is 1% of sx in both directions, so height is also sampled slightly outside the
            // grid.
            Vec3 n = normalize(Vec3{h(x - e, y) - h(x + e, y), h(x, y - e) - h(x, y + e), 2 * e});
            // v is flipped so that 0 falls on the row with the largest y, the top of the picture.
            m.addVertex({x, y, h(x, y)}, n, repeat * i / cx, repeat * (cy - j) / cy);
        }
    for (int j = 0; j < cy; ++j)
        for (int i = 0; i < cx; ++i) {
            int a = j * (cx + 1) + i, b = a + 1, c = a + cx + 2, d = a + cx + 1;
            m.addQuad(mat, a, b, c, d);
        }
    return m;
}

Mesh makeBlockText(const char* text, float pixel, float depth, int mat, float* width) {
    Mesh m;
    int len = static_cast<int>(std::strlen(text));
    for (int ch = 0; ch < len; ++ch)
        for (int row = 0; row < kGlyphHeight; ++row)
            for (int col = 0; col < kGlyphWidth; ++col) {
                if (!glyphPixel(text[ch], col, row)) continue;
                // Each character advances 6 pixels, 5 columns and a gap, and boxes are centred on
                // their pixel: column 0 of the second character sits at 6.5 pixels. The box size
                // of 0.92 leaves a thin slit between neighbours.
                float x = (ch * (kGlyphWidth + 1) + col + 0.5f) * pixel;
                float z = -(row + 0.5f) * pixel;
                m.append(makeBoxWorldUv({x, 0, z}, {pixel * 0.92f, depth, pixel * 0.92f}, mat,
                                        pixel * 4, 0.5f));
            }
    // The gap after the last character is not counted: two characters are 11 pixels wide.
    if (width) *width = (len * (kGlyphWidth + 1) - 1) * pixel;
    return m;
}
