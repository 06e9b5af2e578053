// The generator's pieces: meshes face outwards and keep the first-index
// rule, baking keeps quaternions continuous, pictures survive JPEG.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "content_math.h"
#include "font.h"
#include "mesh.h"
#include "picture.h"
#include "scene_build.h"

namespace {

// Calls the content generator's building blocks directly and measures what they return. Meshes
// from a table of factories are judged by winding, normals and index order, baked poses and
// splines by unit length and continuity, pictures by sums over their pixels, and glyphs by the
// bits of their rows. The tests share no state, so they can run in any order. Pictures and poses
// are compared within tolerances, while indices and glyph lookups must match exactly.
struct NamedMesh {
    const char* name;
    std::function<Mesh()> make;
    bool inward;  // seen from inside (the tube)
};

TEST(Meshes, WindingAgreesWithNormalsAndTheFirstIndexRuleHolds) {
    auto path = [](float t) { return Vec3{10 * std::cos(t), 10 * std::sin(t), std::sin(3 * t)}; };
    const NamedMesh meshes[] = {
        {"box",
         [] {
             return makeBox({1, 2, 3}, {1, 2, 3}, 1);
         },
         false},
        {"torus", [] { return makeTorus(2, 0.3f, 24, 8, 1); }, false},
        {"annulus", [] { return makeAnnulus(1, 2, 16, 1); }, false},
        {"sphere", [] { return makeSphere(1, 8, 12, 1); }, false},
        {"tube", [&] { return makeTube(path, 0, 3, 30, 12, 1, 1, 2, 0.5f); }, true},
        {"crystal", [] { return makeCrystal(6, 0.5f, 3, 9, 1); }, false},
        {"grid",
         [] { return makeGrid(10, 10, 4, 4, 1, 2, [](float x, float y) { return 0.1f * x * y; }); },
         false},
        {"text", [] { return makeBlockText("AZ09", 0.2f, 0.3f, 1); }, false},
    };
    for (const NamedMesh& nm : meshes) {
        SCOPED_TRACE(nm.name);
        Mesh m = nm.make();
        ASSERT_GT(m.faceCount(), 0);
        for (const MeshGroup& g : m.groups)
            for (size_t k = 0; k < g.indices.size(); k += 3) {
                const MeshVertex3 &a = m.vertices[g.indices[k]], &b = m.vertices[g.indices[k + 1]],
                                  &c = m.vertices[g.indices[k + 2]];
                // The cross product follows the right-hand rule: corners (0,0,0), (1,0,0), (0,1,0)
                // give +z, so a triangle that is counter-clockwise seen from the side of its
                // normals has a positive dot product below.
                Vec3 n = cross(b.position - a.position, c.position - a.position);
                // A triangle whose corners coincide or lie on one line has no direction to
                // compare, and normalizing its near-zero cross product would give noise.
                if (length(n) < 1e-9f) continue;
                // The renderer keeps faces counter-clockwise around their normal.
                ASSERT_GT(dot(normalize(n), a.normal + b.normal + c.normal), 0.0f)
                    << "face " << k / 3;
                ASSERT_NEAR(length(a.normal), 1.0f, 1e-4f);
            }
        // Faces of closed shapes point away from the centre (or towards it for the tube).
        Vec3 centre{};
        for (const MeshVertex3& v : m.vertices) centre = centre + v.position;
        centre = centre * (1.0f / m.vertices.size());
        // Both shapes are convex, so each outward normal leans away from the mean of the vertices.
        // The test would not hold for a torus, whose inner wall faces its own centre.
        if (std::string(nm.name) == "sphere" || std::string(nm.name) == "box") {
            for (const MeshVertex3& v : m.vertices)
                ASSERT_GT(dot(v.normal, v.position - centre), 0.0f);
        }
        // This comes last because it may reorder indices, and the checks above are about the
        // meshes as they were built.
        enforceFirstIndexRule(m);
        EXPECT_EQ(keepsFirstIndexRule(m), 1);
    }
}

TEST(Meshes, FirstIndexRuleMendsGroupsThatBreakIt) {
    Mesh m;
    // The points lie on a parabola, so no three are in line and every triangle has an area.
    for (int i = 0; i < 6; ++i) m.addVertex({float(i), float(i * i), 0}, {0, 0, 1}, 0, 0);
    // The first argument picks the group, so the two 4s share one and the 7 opens another. Group 4
    // starts with index 3 although its lowest is 0, so the face 2,0,1 has to move to the front and
    // turn to 0,1,2.
    m.addTriangle(4, 3, 4, 5);
    m.addTriangle(4, 2, 0, 1);  // lower than the first face's first index
    m.addTriangle(7, 5, 1, 4);  // a second group whose lowest index is in the middle
    ASSERT_EQ(keepsFirstIndexRule(m), 0);
    Mesh before = m;
    enforceFirstIndexRule(m);
    EXPECT_EQ(keepsFirstIndexRule(m), 1);
    // The same faces with the same winding (cyclic rotations only).
    for (size_t g = 0; g < m.groups.size(); ++g) {
        ASSERT_EQ(m.groups[g].indices.size(), before.groups[g].indices.size());
        // Turns a face so that its lowest index leads: 2,0,1 becomes "0,1,2", while the mirrored
        // 2,1,0 becomes "0,2,1". A rotated face therefore compares equal and a flipped one does
        // not.
        auto canon = [](const int* f) {
            int r = 0;
            for (int k = 1; k < 3; ++k)
                if (f[k] < f[r]) r = k;
            return std::to_string(f[r]) + "," + std::to_string(f[(r + 1) % 3]) + "," +
                   std::to_string(f[(r + 2) % 3]);
        };
        // Multisets ignore the order of the faces, which the mending may change, but still count
        // duplicates, so a lost or doubled face shows.
        std::multiset<std::string> a, b;
        for (size_t k = 0; k < m.groups[g].indices.size(); k += 3) {
            a.insert(canon(&m.groups[g].indices[k]));
            b.insert(canon(&before.groups[g].indices[k]));
        }
        EXPECT_EQ(a, b);
    }
}

TEST(Baking, OneKeyPerFrameUnitAndSignContinuous) {
    // A rotation whose quaternion flips sign every frame, and a non-unit one.
    std::vector<Pose> keys = bakeKeys(50, [](int f) {
        Quat q = quatAxisAngle({0, 0, 1}, f * 0.05f);
        if (f % 2) q = {-q.x, -q.y, -q.z, -q.w};
        // Scaling by 3 makes the squared length 9, so the unit check below passes only if bakeKeys
        // normalizes.
        q = {q.x * 3, q.y * 3, q.z * 3, q.w * 3};
        return Pose{{float(f), 0, 0}, q};
    });
    ASSERT_EQ(keys.size(), 50u);
    for (size_t k = 0; k < keys.size(); ++k) {
        EXPECT_NEAR(quatDot(keys[k].rotation, keys[k].rotation), 1.0f, 1e-5f);
        if (k) {
            // Neighbouring frames differ by 0.05 radians, and the dot product uses half of that:
            // cos(0.025) is about 0.9997. A sign flip left in place would give about -0.9997,
            // although both quaternions mean the same rotation.
            EXPECT_GT(quatDot(keys[k].rotation, keys[k - 1].rotation), 0.99f);
        }
    }
}

TEST(Baking, LookAtPutsTheTargetAlongMinusYWithZUp) {
    // None of these eyes is straight above or below the target, where the view would be parallel
    // to the up vector and roll would have no meaning.
    const Vec3 eyes[] = {{0, 10, 0}, {5, -3, 2}, {-4, 4, 9}, {0.1f, 0, -6}};
    for (Vec3 eye : eyes) {
        Vec3 target{1, 2, 0.5f};
        Quat q = quatLookAt(eye, target, {0, 0, 1});
        Vec3 view = rotate(q, {0, -1, 0}), up = rotate(q, {0, 0, 1}), right = rotate(q, {1, 0, 0});
        // A dot product of 0.9999 allows an error of about 0.8 degrees.
        EXPECT_GT(dot(view, normalize(target - eye)), 0.9999f);
        EXPECT_GT(up.z, 0.0f);
        EXPECT_NEAR(right.z, 0.0f, 1e-5f);  // no roll
    }
}

TEST(Baking, CatmullRomPassesThroughItsPointsAndCloses) {
    std::vector<Vec3> pts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        // Closed, the four points make four segments, so i / 4 lands exactly on point i and 1.0 is
        // back at point 0. Open, 1.0 is the last point instead, as the final check shows.
        Vec3 p = catmullRom(pts, i / 4.0f, true);
        EXPECT_NEAR(length(p - pts[i]), 0.0f, 1e-5f);
    }
    EXPECT_NEAR(length(catmullRom(pts, 1.0f, true) - pts[0]), 0.0f, 1e-5f);
    EXPECT_NEAR(length(catmullRom(pts, 1.0f, false) - pts[3]), 0.0f, 1e-5f);
}

TEST(Pictures, JpegRoundTripKeepsThePicture) {
    Bitmap b = makePlates(128);
    std::vector<unsigned char> jpeg = encodeJpeg(b, 92);
    ASSERT_GT(jpeg.size(), 100u);
    // FF D8 is the marker that starts every JPEG stream.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    Bitmap d;
    ASSERT_EQ(decodeJpeg(jpeg, d), 1);
    ASSERT_EQ(d.width, 128);
    ASSERT_EQ(d.height, 128);
    double err = 0;
    for (size_t i = 0; i < b.rgb.size(); ++i) err += std::abs(int(b.rgb[i]) - int(d.rgb[i]));
    // The mean difference per colour byte, out of 255. Lossy coding rules out an exact match.
    EXPECT_LT(err / b.rgb.size(), 4.0);
    // Twenty bytes hold no picture data, so the decoder must report failure rather than return a
    // partial picture.
    std::vector<unsigned char> broken(jpeg.begin(), jpeg.begin() + 20);
    EXPECT_EQ(decodeJpeg(broken, d), 0);
}

TEST(Pictures, TexturesTileAcrossTheirEdges) {
    // Repeated maps must not show a seam: the step across the wrap is like
    // the steps inside the picture.
    const std::pair<const char*, Bitmap> maps[] = {{"plates", makePlates(256)},
                                                   {"grain", makeGrain(128)},
                                                   {"tube", makeTubeWall(256)},
                                                   {"facade", makeFacade(256)}};
    for (const auto& [name, b] : maps) {
        SCOPED_TRACE(name);
        double inside = 0, wrap = 0;
        for (int y = 0; y < b.height; ++y)
            for (int c = 0; c < 3; ++c) {
                // The reference is the step between the two middle columns, and the wrap is the
                // step from the last column to the first. Only the left and right edges are
                // compared.
                inside += std::abs(int(b.at(b.width / 2, y)[c]) - int(b.at(b.width / 2 - 1, y)[c]));
                wrap += std::abs(int(b.at(0, y)[c]) - int(b.at(b.width - 1, y)[c]));
            }
        // The fixed part allows 8 levels per channel and row, 6144 for a 256-pixel map, so a map
        // that is flat in the middle does not fail over a tiny step at its edge.
        EXPECT_LT(wrap, inside * 3 + b.height * 3 * 8);
    }
}

TEST(Pictures, LogoIsBrightOnBlack) {
    Bitmap logo = makeLogo(256);
    ASSERT_EQ(logo.width, 256);
    long dark = 0, bright = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const unsigned char* p = logo.at(x, y);
            // The sum runs from 0 to 765, so bright means an average above 200 per channel.
            int s = p[0] + p[1] + p[2];
            if (s == 0) ++dark;
            if (s > 600) ++bright;
        }
    // The corners are black (no logo there), the title is bright.
    EXPECT_EQ(logo.at(0, 0)[0] + logo.at(255, 255)[1], 0);
    EXPECT_GT(dark, 256 * 256 / 2);
    EXPECT_GT(bright, 1000);
}

TEST(Font, GlyphsCoverTheCreditsAndUnknownCharactersAreBlank) {
    for (const char* s = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:/"; *s; ++s)
        EXPECT_NE(glyphRows(*s), nullptr) << *s;
    // A null row pointer is how the font says blank, for the space as well as for characters it
    // lacks, so callers have to test for it.
    EXPECT_EQ(glyphRows(' '), nullptr);
    EXPECT_EQ(glyphRows('#'), nullptr);
    EXPECT_EQ(glyphPixel('a', 0, 6), glyphPixel('A', 0, 6));
    EXPECT_EQ(glyphPixel('L', 0, 0), 1);
    EXPECT_EQ(glyphPixel('L', 4, 0), 0);
    EXPECT_EQ(glyphPixel('L', 5, 0), 0);  // outside the cell
}

// Text shown as written (file names in the player's status line) has lower
// case and '_' of its own; the show's pictures keep mapping to upper case.
TEST(Font, WrittenTextHasLowerCaseWhileTheShowsPicturesKeepUpperCase) {
    for (char c = 'a'; c <= 'z'; ++c) {
        const char upper = static_cast<char>(c - 'a' + 'A');
        ASSERT_NE(glyphRowsAsWritten(c), nullptr) << c;
        EXPECT_EQ(glyphRows(c), glyphRows(upper)) << c;
        // This compares addresses: the lower-case letter must have rows of its own, whereas
        // glyphRows gives both cases the same ones.
        EXPECT_NE(glyphRowsAsWritten(c), glyphRowsAsWritten(upper)) << c;
        int lit = 0;
        for (int row = 0; row < kGlyphHeight; ++row) {
            // A row is a bit mask with one bit per column, so shifting out kGlyphWidth bits must
            // leave nothing.
            EXPECT_EQ(glyphRowsAsWritten(c)[row] >> kGlyphWidth, 0) << c;  // inside the cell
            for (int column = 0; column < kGlyphWidth; ++column)
                lit += glyphPixelAsWritten(c, column, row);
        }
        EXPECT_GT(lit, 4) << c;
    }
    EXPECT_EQ(glyphRows('_'), nullptr);
    EXPECT_EQ(glyphPixelAsWritten('_', 0, kGlyphHeight - 1), 1);
    // Characters without a separate written form share the rows of the show's font.
    EXPECT_EQ(glyphRowsAsWritten('7'), glyphRows('7'));
    EXPECT_EQ(glyphRowsAsWritten(' '), nullptr);
}

}  // namespace
