/*
 * Samples animation channels into node transforms, chains those down the parent links, and uses
 * the result to pose skinned meshes or to frame a scene with a camera. Node passes run once from
 * front to back, so each parent must stand before its children in the node list. Rotations are
 * quaternions stored x, y, z, w and matrices are column-major, with vectors multiplied from the
 * right. The reader at the end picks a format by file extension and leaves the parsing to the
 * function for it.
 */
#include "source_scene.h"

#include <algorithm>
#include <cmath>

namespace {

// The product turns by b first and then by a. The four sums go to locals before out is written, so
// out may be a or b itself.
void quatMul(const double* a, const double* b, double* out) {
    const double x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const double y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const double z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const double w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x, out[1] = y, out[2] = z, out[3] = w;
}

// Expects a unit quaternion; the formula has no division by the length that would make up for
// another one.
void rotate(const double* q, const double* v, double* out) {
    // v + 2w(u x v) + 2u x (u x v)
    const double ux = q[0], uy = q[1], uz = q[2], w = q[3];
    const double cx = uy * v[2] - uz * v[1], cy = uz * v[0] - ux * v[2], cz = ux * v[1] - uy * v[0];
    const double ccx = uy * cz - uz * cy, ccy = uz * cx - ux * cz, ccz = ux * cy - uy * cx;
    out[0] = v[0] + 2 * (w * cx + ccx);
    out[1] = v[1] + 2 * (w * cy + ccy);
    out[2] = v[2] + 2 * (w * cz + ccz);
}

// A zero quaternion stays as it is instead of turning into NaN.
void normalise4(double* q) {
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 0)
        for (int k = 0; k < 4; ++k) q[k] /= len;
}

// Blends along the arc between two unit quaternions. From the identity to 90 degrees about y at u
// = 0.5, dot is 0.7071 and theta 45 degrees, so both weights are 0.5412 and the result is 45
// degrees about y.
void slerp(const double* a, const double* b, double u, double* out) {
    double bb[4] = {b[0], b[1], b[2], b[3]};
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // A quaternion and its negative are the same rotation; flipping b when the dot is negative
    // takes the shorter way round.
    if (dot < 0) {
        dot = -dot;
        for (double& c : bb) c = -c;
    }
    double wa = 1 - u, wb = u;
    // Nearly equal rotations keep the linear weights, because sin(theta) goes to 0 there and the
    // division would lose its precision. The normalising below makes up for the shortened chord.
    if (dot < 0.9995) {
        const double theta = std::acos(std::min(dot, 1.0));
        const double s = std::sin(theta);
        wa = std::sin((1 - u) * theta) / s;
        wb = std::sin(u * theta) / s;
    }
    for (int k = 0; k < 4; ++k) out[k] = wa * a[k] + wb * bb[k];
    normalise4(out);
}

// The channel's value at time t into out (n components).
void sampleChannel(const SourceChannel& c, double t, double* out) {
    const int n = c.path == pathRotation ? 4 : 3;
    const size_t count = c.times.size();
    // A cubic key holds three groups of n numbers with the value in the middle: for a rotation 12
    // floats a key, the value at 4 to 7 and the out-tangent from 8.
    const size_t stride = c.interpolation == interpolationCubic ? 3 * n : n;
    const size_t valueAt = c.interpolation == interpolationCubic ? n : 0;
    auto value = [&](size_t key, int k) { return double(c.values[key * stride + valueAt + k]); };
    // Outside the keyed range the nearest end key holds; nothing is extrapolated or looped. At
    // least one key is needed here.
    if (t <= c.times[0] || count == 1) {
        for (int k = 0; k < n; ++k) out[k] = value(0, k);
        return;
    }
    if (t >= c.times[count - 1]) {
        for (int k = 0; k < n; ++k) out[k] = value(count - 1, k);
        return;
    }
    // The last key at or before t. The two returns above guarantee that keys i and i + 1 both
    // exist. With times 0, 1, 1, 2 and t = 1 the bound is index 3 and i is 2: the later duplicate
    // wins, and t1 is above t0, so u never divides by zero.
    const size_t i =
        static_cast<size_t>(std::upper_bound(c.times.begin(), c.times.end(), t) - c.times.begin()) -
        1;
    const double t0 = c.times[i], t1 = c.times[i + 1];
    const double u = (t - t0) / (t1 - t0);
    // A time on a key gives that key exactly.
    if (c.interpolation == interpolationStep || u == 0) {
        for (int k = 0; k < n; ++k) out[k] = value(i, k);
        return;
    }
    double a[4], b[4];
    for (int k = 0; k < n; ++k) a[k] = value(i, k), b[k] = value(i + 1, k);
    if (c.interpolation == interpolationLinear) {
        if (n == 4)
            slerp(a, b, u, out);
        else
            for (int k = 0; k < n; ++k) out[k] = a[k] + (b[k] - a[k]) * u;
        return;
    }
    // Hermite spline with tangents scaled by the key interval.
    const double dt = t1 - t0, u2 = u * u, u3 = u2 * u;
    // Weights of start value, start tangent, end value and end tangent. At u = 0.5 they are 0.5,
    // 0.125, 0.5 and -0.125; at u = 0 only h00 is non-zero, so the curve passes through its keys.
    const double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2,
                 h11 = u3 - u2;
    for (int k = 0; k < n; ++k) {
        const double outTangent = c.values[i * stride + 2 * n + k];
        const double inTangent = c.values[(i + 1) * stride + k];
        out[k] = h00 * a[k] + h10 * dt * outTangent + h01 * b[k] + h11 * dt * inTangent;
    }
    // The spline runs on each component separately and so leaves the unit length that rotations
    // need.
    if (n == 4) normalise4(out);
}

}  // namespace

// Starts from the rest pose and overwrites the driven parts. Should two channels drive the same
// part of a node, the later one in the list wins.
SourceTrs sampleLocal(const SourceScene& scene, int node, double seconds) {
    SourceTrs trs = scene.nodes[node].rest;
    for (const SourceChannel& c : scene.channels) {
        if (c.node != node) continue;
        double v[4];
        sampleChannel(c, seconds, v);
        double* target = c.path == pathTranslation ? trs.t : c.path == pathRotation ? trs.r : trs.s;
        for (int k = 0; k < (c.path == pathRotation ? 4 : 3); ++k) target[k] = v[k];
    }
    return trs;
}

SourceTrs composeTrs(const SourceTrs& parent, const SourceTrs& child) {
    SourceTrs out;
    // The parent's scale acts first, then its rotation, then its translation. A parent at (1, 0,
    // 0) with scale 2 and a quarter turn about z takes a child at (1, 0, 0) through (2, 0, 0) and
    // (0, 2, 0) to (1, 2, 0).
    double scaled[3] = {parent.s[0] * child.t[0], parent.s[1] * child.t[1],
                        parent.s[2] * child.t[2]};
    double turned[3];
    rotate(parent.r, scaled, turned);
    for (int k = 0; k < 3; ++k) out.t[k] = parent.t[k] + turned[k];
    quatMul(parent.r, child.r, out.r);
    // Exact for uniform scales; a non-uniform parent scale under a rotated
    // child would shear, which a rotation and a scale cannot hold.
    for (int k = 0; k < 3; ++k) out.s[k] = parent.s[k] * child.s[k];
    return out;
}

namespace {

// Column-major 4 x 4 of translation x rotation x scale.
void matrixOf(const SourceTrs& trs, double* m) {
    const double x = trs.r[0], y = trs.r[1], z = trs.r[2], w = trs.r[3];
    // Each row of this table is one column of the rotation matrix, so the scale of an axis
    // multiplies a whole column below. All 16 elements of m get written, and callers may pass an
    // uninitialised array.
    const double r[9] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w),     2 * (x * z - y * w),
                         2 * (x * y - z * w),     1 - 2 * (x * x + z * z), 2 * (y * z + x * w),
                         2 * (x * z + y * w),     2 * (y * z - x * w),     1 - 2 * (x * x + y * y)};
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) m[col * 4 + row] = r[col * 3 + row] * trs.s[col];
        m[col * 4 + 3] = 0;
    }
    for (int k = 0; k < 3; ++k) m[12 + k] = trs.t[k];
    m[15] = 1;
}

// Gives a x b, which applies b first. Unlike quatMul it writes out while still reading its inputs,
// so out must not overlap a or b.
void multiply(const double* a, const double* b, double* out) {
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[col * 4 + k];
            out[col * 4 + row] = sum;
        }
}

}  // namespace

SourceMesh posedSkinMesh(const SourceScene& scene, int node, double seconds) {
    const SourceNode& n = scene.nodes[node];
    // Works on a copy, so the scene keeps its rest mesh for the next time sampled. Without a valid
    // skin index the copy goes back unposed. The node must have a mesh.
    SourceMesh mesh = scene.meshes[n.mesh];
    if (n.skin < 0 || n.skin >= static_cast<int>(scene.skins.size())) return mesh;
    const SourceSkin& skin = scene.skins[n.skin];
    std::vector<SourceTrs> world(scene.nodes.size());
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
        const SourceTrs local = sampleLocal(scene, static_cast<int>(i), seconds);
        const int parent = scene.nodes[i].parent;
        world[i] = parent < 0 ? local : composeTrs(world[parent], local);
    }
    // One matrix a joint, from bind pose to world: the inverse bind matrix takes a vertex into the
    // joint's space, and the joint's world matrix takes it out again at the sampled time. A joint
    // of -1 counts as an unmoved one at the origin.
    std::vector<double> joint(skin.joints.size() * 16, 0.0);
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        double w[16];
        if (skin.joints[j] >= 0)
            matrixOf(world[skin.joints[j]], w);
        else
            matrixOf(SourceTrs{}, w);
        multiply(w, &skin.inverseBind[j * 16], &joint[j * 16]);
    }
    for (SourceVertexSet& vs : mesh.vertexSets) {
        const size_t count = vs.positions.size() / 3;
        // A set without four joints and four weights for each vertex keeps its rest positions.
        if (vs.joints.size() != count * 4 || vs.weights.size() != count * 4) continue;
        for (size_t v = 0; v < count; ++v) {
            double m[16] = {0}, total = 0;
            for (int k = 0; k < 4; ++k) {
                // The comparisons are written so that NaN fails them too and the influence is
                // dropped.
                const double weight = vs.weights[v * 4 + k], number = vs.joints[v * 4 + k];
                // Checked as a double first: a file's joint number may be anything.
                if (!(weight > 0) || !(number >= 0 && number < double(skin.joints.size())))
                    continue;
                const size_t j = static_cast<size_t>(number);
                total += weight;
                for (int e = 0; e < 16; ++e) m[e] += weight * joint[j * 16 + e];
            }
            // A vertex with no usable influence stays where it was, rather than collapsing to the
            // origin or dividing by zero.
            if (!(total > 0)) continue;
            // Makes the weights used sum to 1, also after dropped influences: 0.5 and 0.25 count
            // as 2/3 and 1/3.
            for (double& e : m) e /= total;
            // Copied first, since each new coordinate needs all three old ones.
            const double p[3] = {vs.positions[v * 3], vs.positions[v * 3 + 1],
                                 vs.positions[v * 3 + 2]};
            for (int r = 0; r < 3; ++r)
                vs.positions[v * 3 + r] =
                    static_cast<float>(m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r]);
            if (vs.normals.size() == count * 3) {
                const double q[3] = {vs.normals[v * 3], vs.normals[v * 3 + 1],
                                     vs.normals[v * 3 + 2]};
                double o[3], len = 0;
                for (int r = 0; r < 3; ++r) {
                    // Normals are directions, so the translation in m[12] to m[14] is left out.
                    o[r] = m[r] * q[0] + m[4 + r] * q[1] + m[8 + r] * q[2];
                    len += o[r] * o[r];
                }
                len = std::sqrt(len);
                for (int r = 0; r < 3; ++r)
                    vs.normals[v * 3 + r] = static_cast<float>(len > 0 ? o[r] / len : q[r]);
            }
        }
    }
    return mesh;
}

// Walks up the parent links to the root, as a moving ancestor moves the node as well.
int nodeAnimated(const SourceScene& scene, int node) {
    for (int n = node; n >= 0; n = scene.nodes[n].parent)
        for (const SourceChannel& c : scene.channels)
            if (c.node == n) return 1;
    return 0;
}

// Reads just the last key of a channel, which relies on the times ascending.
double animationEnd(const SourceScene& scene) {
    double end = 0;
    for (const SourceChannel& c : scene.channels)
        if (!c.times.empty()) end = std::max(end, double(c.times.back()));
    return end;
}

// Divides by the largest component it can find, to stay clear of a root near 0. A half turn about
// x has the diagonal 1, -1, -1 and trace -1: the second branch gets s = 4 and q = (1, 0, 0, 0),
// where the first would divide by zero.
void quatFromColumns(const double c[3][3], double* q) {
    // Element (row, col) of the matrix is c[col][row].
    const double trace = c[0][0] + c[1][1] + c[2][2];
    if (trace > 0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q[3] = 0.25 / s;
        q[0] = (c[1][2] - c[2][1]) * s;
        q[1] = (c[2][0] - c[0][2]) * s;
        q[2] = (c[0][1] - c[1][0]) * s;
    } else if (c[0][0] > c[1][1] && c[0][0] > c[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + c[0][0] - c[1][1] - c[2][2]);
        q[3] = (c[1][2] - c[2][1]) / s;
        q[0] = 0.25 * s;
        q[1] = (c[1][0] + c[0][1]) / s;
        q[2] = (c[2][0] + c[0][2]) / s;
    } else if (c[1][1] > c[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + c[1][1] - c[0][0] - c[2][2]);
        q[3] = (c[2][0] - c[0][2]) / s;
        q[0] = (c[1][0] + c[0][1]) / s;
        q[1] = 0.25 * s;
        q[2] = (c[2][1] + c[1][2]) / s;
    } else {
        const double s = 2.0 * std::sqrt(1.0 + c[2][2] - c[0][0] - c[1][1]);
        q[3] = (c[0][1] - c[1][0]) / s;
        q[0] = (c[2][0] + c[0][2]) / s;
        q[1] = (c[2][1] + c[1][2]) / s;
        q[2] = 0.25 * s;
    }
}

void addViewingCamera(SourceScene* scene) {
    double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
    std::vector<SourceTrs> world(scene->nodes.size());
    for (size_t n = 0; n < scene->nodes.size(); ++n) {
        const SourceNode& node = scene->nodes[n];
        // Computed for nodes without a mesh too, because their children build on it.
        world[n] = node.parent < 0 ? node.rest : composeTrs(world[node.parent], node.rest);
        if (node.mesh < 0) continue;
        for (const SourceVertexSet& vs : scene->meshes[node.mesh].vertexSets)
            for (size_t i = 0; i + 2 < vs.positions.size(); i += 3) {
                double p[3] = {vs.positions[i] * world[n].s[0], vs.positions[i + 1] * world[n].s[1],
                               vs.positions[i + 2] * world[n].s[2]};
                double w[3];
                rotate(world[n].r, p, w);
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], w[k] + world[n].t[k]);
                    hi[k] = std::max(hi[k], w[k] + world[n].t[k]);
                }
            }
    }
    // The bounds are still crossed when no vertex was seen; a box from -1 to 1 stands in for them.
    if (lo[0] > hi[0]) lo[0] = lo[1] = lo[2] = -1, hi[0] = hi[1] = hi[2] = 1;
    double centre[3], radius = 0;
    for (int k = 0; k < 3; ++k) {
        centre[k] = (lo[k] + hi[k]) / 2;
        radius += (hi[k] - lo[k]) * (hi[k] - lo[k]) / 4;
    }
    // Half the box's diagonal, the radius of a sphere round it. The floor keeps the distance and
    // clip planes above zero for a single point.
    radius = std::max(std::sqrt(radius), 1e-3);
    SourceCamera camera;
    camera.name = "ViewingCamera";
    // A sphere just touches the view cone at radius / sin(half angle), and 1.1 leaves a margin.
    // Radius 1 with the default angle gives about 2.87, and the clip planes at about 0.003 and
    // 11.5 enclose the sphere.
    const double distance = 1.1 * radius / std::sin(camera.yfov / 2);
    camera.znear = distance / 1000;
    camera.zfar = 4 * distance;
    // Looking along -z' = towards the centre, +y' up.
    const double back[3] = {0, 0.35, 1};
    const double len = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    double z[3] = {back[0] / len, back[1] / len, back[2] / len};
    double x[3] = {z[2], 0, -z[0]};  // (0, 1, 0) x z
    const double xl = std::sqrt(x[0] * x[0] + x[2] * x[2]);
    x[0] /= xl, x[2] /= xl;
    const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2],
                         z[0] * x[1] - z[1] * x[0]};
    const double columns[3][3] = {{x[0], x[1], x[2]}, {y[0], y[1], y[2]}, {z[0], z[1], z[2]}};
    SourceNode node;
    node.name = camera.name;
    // Taken before the push below, so it is the index the new camera will get. The node has no
    // parent, so its rest transform is its world one and appending it keeps the parent order.
    node.camera = static_cast<int>(scene->cameras.size());
    for (int k = 0; k < 3; ++k) node.rest.t[k] = centre[k] + z[k] * distance;
    quatFromColumns(columns, node.rest.r);
    scene->cameras.push_back(camera);
    scene->nodes.push_back(node);
}

int readSourceScene(const std::string& path, SourceScene* scene, std::string* error) {
    std::string lower = path;
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes of
    // a non-ASCII path can be.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto endsWith = [&](const char* s) {
        const std::string e = s;
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    if (endsWith(".glb") || endsWith(".gltf")) return readGltfScene(path, scene, error);
    return readOtherScene(path, scene, error);
}
