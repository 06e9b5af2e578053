// The generated archive as the demo reads it: members, scenes through the
// loader, their references, animation, the camera's clearance, the sky.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include <unistd.h>

#include "content_math.h"
#include "picture.h"
#include "scene/show_timing.h"
#include "platform/device/d3d7.h"
#include "platform/sound/sound.h"
#include "storage/ramfile.h"
#include "scene/scene.h"
#include "show.h"
#include "storage/archive.h"

namespace {

std::string upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One generated archive, written and mounted once for all tests here.
class ShowArchive : public ::testing::Test {
  protected:
    static std::vector<ArchiveMember>* members;
    static std::string path;
    // An entry stays null when its scene fails to load or set-up stops before the loading loop, so
    // a test checks the pointer before it uses the scene.
    static Scene* scenes[kShowSceneCount];

    // The order matters: the members are generated, written to a file and mounted, and only then
    // can the scenes load, because their data and pictures come out of the mounted archive. A
    // failed ASSERT returns from here at once and leaves the later steps undone.
    static void SetUpTestSuite() {
        members = new std::vector<ArchiveMember>(makeShowMembers());
        char name[] = "/tmp/content_show_XXXXXX";
        // mkstemp fills in the X characters in place and creates the file, so the name is ours
        // alone. The descriptor is closed because the archive is then written by path.
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
        ASSERT_EQ(write_archive(path.c_str(), *members), 1);
        reset_registry();
        ASSERT_EQ(mount_archive(path.c_str(), 0), 1);
        for (int i = 0; i < kShowSceneCount; ++i) scenes[i] = loadScene(kShowSceneNames[i], 50);
    }
    static void TearDownTestSuite() {
        // Taken by reference so that the null written at the end lands in the shared array.
        // Textures are released before freeScene, since the loop still reads the scene's own
        // texture table.
        for (Scene*& s : scenes) {
            if (!s) continue;
            // The loader leaves the texture handles to the caller.
            for (int t = 0; t < s->textureCount; ++t)
                if (s->textures[t].handle) s->textures[t].handle->Release();
            freeScene(s);
            s = nullptr;
        }
        reset_registry();
        std::remove(path.c_str());
        delete members;
        members = nullptr;
    }
    // Compares names with exact letter case and returns null when nothing matches. The pointer
    // leads into the shared vector, so it is good only until the suite is torn down.
    static const ArchiveMember* member(const std::string& name) {
        for (const ArchiveMember& m : *members)
            if (m.name == name) return &m;
        return nullptr;
    }
};
std::vector<ArchiveMember>* ShowArchive::members = nullptr;
std::string ShowArchive::path;
Scene* ShowArchive::scenes[kShowSceneCount] = {};

TEST_F(ShowArchive, HoldsTheScenesPicturesAndMusicWithBothPackers) {
    const int frames[kShowSceneCount] = {875, 550, 500, 700, 375, 300};
    for (int i = 0; i < kShowSceneCount; ++i) {
        const ArchiveMember* m = member(kShowSceneNames[i]);
        ASSERT_NE(m, nullptr) << kShowSceneNames[i];
        std::int32_t count = 0;
        ASSERT_GE(m->data.size(), 40u);
        // The frame count is the four bytes from offset 20 of the raw scene member. The size check
        // above keeps the read inside the data, and memcpy avoids reading through an unaligned
        // pointer.
        std::memcpy(&count, &m->data[20], 4);
        EXPECT_EQ(count, frames[i]) << kShowSceneNames[i];
    }
    std::vector<std::string> fixed = {"logo.jpg"};
    // The three zeros are fixed text, so this gives the four-digit names only for single digits: k
    // = 3 becomes skybox0003.jpg.
    for (int k = 0; k < 6; ++k) fixed.push_back("skybox000" + std::to_string(k) + ".jpg");
    for (const std::string& n : fixed) EXPECT_TRUE(resource_exists(n.c_str())) << n;
    EXPECT_TRUE(resource_exists("music.s3m"));
    // 6 scenes, the 7 named pictures, 6 textures, the music.
    EXPECT_EQ(members->size(), 20u);
    std::set<int> methods;
    for (const ArchiveMember& m : *members) {
        methods.insert(m.methodCode);
        // Each member is unpacked through the mounted archive and compared with the bytes it was
        // generated from, which proves the round trip for both packing methods. The returned
        // buffer belongs to the caller and is freed with free.
        unsigned char* content = read_resource(m.name.c_str());
        ASSERT_NE(content, nullptr) << m.name;
        EXPECT_EQ(resource_size(m.name.c_str()), static_cast<int>(m.data.size()));
        EXPECT_EQ(std::memcmp(content, m.data.data(), m.data.size()), 0) << m.name;
        std::free(content);
    }
    EXPECT_TRUE(methods.count(default_block_method));
    EXPECT_TRUE(methods.count(ARCHIVE_LZSS));
}

TEST_F(ShowArchive, PicturesAreBaselineRgbJpegsOfTheAllowedSizes) {
    int pictures = 0;
    for (const ArchiveMember& m : *members) {
        std::string n = upper(m.name);
        // The length is tested first because size() - 4 would wrap around to a huge value for a
        // name of fewer than four letters.
        if (n.size() < 4 || n.substr(n.size() - 4) != ".JPG") continue;
        ++pictures;
        // Baseline sequential: the frame header is SOF0 with three components.
        // Walk the marker segments up to the start of the scan.
        ASSERT_GE(m.data.size(), 4u);
        ASSERT_TRUE(m.data[0] == 0xFF && m.data[1] == 0xD8) << m.name;
        int frameMarker = -1, components = -1;
        // i stands on the 0xFF of a marker, and the condition keeps the four bytes read here
        // inside the data. The big-endian length counts its own two bytes but not the marker,
        // hence the step of 2 + len: a segment at 2 with length 16 puts the next marker at 20.
        for (size_t i = 2; i + 4 <= m.data.size();) {
            ASSERT_EQ(m.data[i], 0xFF) << m.name;
            int marker = m.data[i + 1];
            size_t len = (size_t(m.data[i + 2]) << 8) | m.data[i + 3];
            // Markers C0 to CF are frame headers, except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic coding conditions). Without these exceptions a table segment could be
            // taken for the frame header.
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC) {
                frameMarker = marker;
                // The component count follows marker (2 bytes), length (2), precision (1), height
                // (2) and width (2), so it sits 9 bytes after the marker's start.
                if (i + 9 < m.data.size()) components = m.data[i + 9];
            }
            // Compressed data follows the scan header and is not made of marker segments, so the
            // walk has to end here.
            if (marker == 0xDA) break;
            i += 2 + len;
        }
        EXPECT_EQ(frameMarker, 0xC0) << m.name;
        EXPECT_EQ(components, 3) << m.name;
        Bitmap b;
        ASSERT_EQ(decodeJpeg(m.data, b), 1) << m.name;
        EXPECT_EQ(b.width, b.height) << m.name;
        EXPECT_TRUE(b.width == 128 || b.width == 256) << m.name;
        // Nothing is blank: each picture has some contrast (the sky's floor
        // face least of all).
        int lo = 255, hi = 0;
        for (unsigned char c : b.rgb) lo = std::min<int>(lo, c), hi = std::max<int>(hi, c);
        EXPECT_GT(hi - lo, 12) << m.name;
    }
    // The 7 named pictures and the 6 textures.
    EXPECT_EQ(pictures, 13);
}

TEST_F(ShowArchive, EverySceneLoadsAndItsReferencesResolve) {
    const int lightCounts[kShowSceneCount] = {1, 3, 6, 7, 5, 1};
    // Becomes true when a scene spells a picture's name in other letter case than the archive
    // does. As each name must also be found by find_resource, this proves that the lookup ignores
    // case.
    bool caseDiffers = false;
    for (int i = 0; i < kShowSceneCount; ++i) {
        Scene* s = scenes[i];
        ASSERT_NE(s, nullptr) << kShowSceneNames[i];
        SCOPED_TRACE(kShowSceneNames[i]);
        EXPECT_EQ(s->cameraCount, 1);
        EXPECT_EQ(s->lightCount, lightCounts[i]);
        for (int t = 0; t < s->textureCount; ++t) {
            const SceneTexture& tex = s->textures[t];
            ResourceEntry* e = find_resource(tex.fileName);
            ASSERT_NE(e, nullptr) << tex.fileName;
            EXPECT_NE(tex.handle, nullptr) << tex.fileName;
            for (const ArchiveMember& m : *members)
                if (upper(m.name) == upper(tex.fileName) && m.name != tex.fileName)
                    caseDiffers = true;
        }
        for (int o = 0; o < s->objectCount; ++o) {
            const SceneObject& obj = s->objects[o];
            for (int g = 0; g < obj.faceGroupCount; ++g) {
                EXPECT_NE(obj.faceGroups[g].material, nullptr) << obj.name;
                EXPECT_EQ(obj.faceGroups[g].firstIndexIsLowest, 1) << obj.name;
                EXPECT_GT(obj.faceGroups[g].faceCount, 0) << obj.name;
            }
            EXPECT_LE(obj.vertexCount, 50000);
        }
        // Slots 1 to 3 are the ones checked. An id of -1 marks an empty slot; any other id must
        // have been turned into a texture pointer by the loader.
        for (int m = 0; m < s->materialCount; ++m)
            for (int slot = 1; slot < 4; ++slot)
                if (s->materials[m].textureIds[slot] != -1) {
                    EXPECT_NE(s->materials[m].textures[slot], nullptr);
                }
        for (int c = 0; c < s->controllerCount; ++c) {
            EXPECT_NE(s->controllers[c].target, nullptr);
            // One key for each frame is what lets poseScene use the frame number directly as the
            // key index.
            EXPECT_EQ(s->controllers[c].keyCount, s->frameCount);
        }
        for (int l = 0; l < s->lightCount; ++l)
            if (s->lights[l].targetId != -1) {
                EXPECT_NE(s->lights[l].target, nullptr);
            }
        EXPECT_NE(s->cameras[0].target, nullptr);
    }
    EXPECT_TRUE(caseDiffers) << "some scene should name a picture in another letter case";
}

// Which texture slots a material fills decides its drawing path.
int textureLayout(const Material& m) {
    bool base = m.textures[1], detail = m.textures[2], refl = m.textures[3];
    // Detail is asked first, so a material with both detail and reflection counts as a detail one.
    // Base with detail gives 5, base with reflection 3, reflection alone 1, no texture 0.
    if (detail) return base ? 5 : 4;
    if (refl) return base ? 3 : 1;
    return base ? 2 : 0;
}

TEST_F(ShowArchive, TheScenesUseEveryDrawingPath) {
    // These sets and flags gather over all the scenes and are judged after the loop: a single
    // scene need not use every path, but together they must.
    std::set<int> layouts, blends, lightKinds;
    bool twoSided = false, selfIllum = false, opaque = false, attenuated = false,
         unattenuated = false, aimedLight = false, drivesCamera = false, drivesObject = false,
         drivesLight = false, wideFov = false;
    for (Scene* s : scenes) {
        ASSERT_NE(s, nullptr);
        for (int o = 0; o < s->objectCount; ++o)
            for (int g = 0; g < s->objects[o].faceGroupCount; ++g) {
                const Material* m = s->objects[o].faceGroups[g].material;
                if (!m) continue;
                layouts.insert(textureLayout(*m));
                if (m->opacity < 1.0f) {
                    // The blend mode counts only for a material with opacity below 1. Mode 1 is
                    // kept apart and all other modes fall together as 2.
                    blends.insert(m->blendMode == 1 ? 1 : 2);
                } else {
                    opaque = true;
                }
                twoSided |= m->twoSided != 0;
                selfIllum |= m->selfIllumination > 0;
            }
        for (int l = 0; l < s->lightCount; ++l) {
            const SceneLight& light = s->lights[l];
            lightKinds.insert(light.type);
            if (light.type == 0) {
                if (light.attenuate)
                    attenuated = true;
                else
                    unattenuated = true;
            }
            aimedLight |= light.target != nullptr;
        }
        for (int c = 0; c < s->controllerCount; ++c) {
            // A controller points straight at the transform it moves, so comparing addresses tells
            // whether that is the camera, an object or a light.
            const Transform* t = s->controllers[c].target;
            drivesCamera |= t == &s->cameras[0].transform;
            // Objects without vertices do not count here, as moving one would change nothing on
            // the screen.
            for (int o = 0; o < s->objectCount; ++o)
                drivesObject |= t == &s->objects[o].transform && s->objects[o].vertexCount;
            for (int l = 0; l < s->lightCount; ++l) drivesLight |= t == &s->lights[l].transform;
        }
        wideFov |= std::fabs(s->cameras[0].fieldOfView - 54.4f) < 0.5f;
        EXPECT_TRUE(s->cameras[0].nearDistance >= 0.05f && s->cameras[0].nearDistance <= 0.1f);
        EXPECT_TRUE(s->cameras[0].farDistance >= 1000 && s->cameras[0].farDistance <= 9000);
    }
    EXPECT_EQ(layouts, (std::set<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(blends, (std::set<int>{1, 2}));
    EXPECT_EQ(lightKinds, (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(opaque && twoSided && selfIllum && attenuated && unattenuated && aimedLight);
    EXPECT_TRUE(drivesCamera && drivesObject && drivesLight && wideFov);
}

float quatAngle(const float* a, const float* b) {
    // q and -q are the same rotation, so the sign of the dot product is dropped. Rounding can lift
    // it just above 1, where acos would give NaN, hence the min below.
    float d = std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]);
    return 2 * std::acos(std::min(1.0f, d));
}

TEST_F(ShowArchive, KeysAreUnitSignContinuousAndWithoutJumps) {
    for (Scene* s : scenes) {
        ASSERT_NE(s, nullptr);
        for (int c = 0; c < s->controllerCount; ++c) {
            const Controller& ctl = s->controllers[c];
            for (int k = 0; k < ctl.keyCount; ++k) {
                const float* q = ctl.keys[k].rotation;
                float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                ASSERT_NEAR(n, 1.0f, 1e-4f);
                if (k == 0) continue;
                const float* p = ctl.keys[k - 1].rotation;
                // The sign needs its own check because quatAngle ignores it. Blending the
                // components of two neighbouring keys with opposite signs would turn the long way
                // round.
                ASSERT_GT(q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] * p[3], 0.0f)
                    << "sign flip at " << k;
                // 0.35 radians is about 20 degrees between two neighbouring keys, which is a dot
                // product of about 0.985.
                ASSERT_LT(quatAngle(q, p), 0.35f) << "rotation jump at key " << k;
                if (k + 1 < ctl.keyCount) {
                    // Second difference of the position: a jump shows as a spike.
                    float acc = 0;
                    for (int a = 0; a < 3; ++a) {
                        // Steady motion gives zero at any speed: 1, 2, 3 yields 3 - 4 + 1 = 0,
                        // while 1, 2, 4 yields 1. The last key has no successor and is left out.
                        float d = ctl.keys[k + 1].position[a] - 2 * ctl.keys[k].position[a] +
                                  ctl.keys[k - 1].position[a];
                        acc += d * d;
                    }
                    ASSERT_LT(std::sqrt(acc), 0.1f) << "position jump at key " << k;
                }
            }
        }
    }
}

Vec3 toVec(const float* f) { return {f[0], f[1], f[2]}; }
Quat toQuat(const float* f) { return {f[0], f[1], f[2], f[3]}; }

// Closest point on triangle abc to p (the standard region test).
float pointTriangleDistance(Vec3 p, Vec3 a, Vec3 b, Vec3 c) {
    // d1 to d6 below are the projections of p on the two edges from a, measured from a, b and c in
    // turn. Their signs tell whether a corner, an edge or the inside is closest; corners and edges
    // return early.
    Vec3 ab = b - a, ac = c - a, ap = p - a;
    float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return length(p - a);
    Vec3 bp = p - b;
    float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return length(p - b);
    // vc, vb and va are unscaled weights of the corners c, b and a. A weight of zero or less puts
    // p on or beyond the opposite edge. With a = (0,0,0), b = (2,0,0), c = (0,2,0) and p =
    // (1,-1,0), d1 = 2, d3 = -2 and vc = -8, so the point is halfway along ab and the distance is
    // 1.
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return length(p - (a + ab * (d1 / (d1 - d3))));
    Vec3 cp = p - c;
    float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return length(p - c);
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return length(p - (a + ac * (d2 / (d2 - d6))));
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return length(p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    // Here p lies over the inside of the triangle. Dividing by the sum makes the three weights add
    // up to 1, and a's share is implied by starting from a.
    float denom = 1 / (va + vb + vc);
    return length(p - (a + ab * (vb * denom) + ac * (vc * denom)));
}

void poseScene(Scene* s, int frame) {
    // Each key is copied whole over its target's transform, so a key must begin with the same
    // layout as Transform, and frame must lie in 0 to keyCount - 1. The scenes are shared and keep
    // the last pose, so callers pose a frame before they read it.
    for (int c = 0; c < s->controllerCount; ++c)
        if (s->controllers[c].target)
            std::memcpy(s->controllers[c].target, &s->controllers[c].keys[frame],
                        sizeof(Transform));
}

TEST_F(ShowArchive, CameraKeepsItsNearDistanceAndLooksAtItsTarget) {
    for (Scene* s : scenes) {
        ASSERT_NE(s, nullptr);
        // Bounding radius of every object in its own space, for a cheap early out.
        std::vector<float> radius(static_cast<size_t>(s->objectCount), 0);
        // The radius is the distance from the object's origin to its farthest vertex. Rotation
        // does not change it, so one value serves all frames.
        for (int o = 0; o < s->objectCount; ++o)
            for (int v = 0; v < s->objects[o].vertexCount; ++v)
                radius[o] = std::max(radius[o], length(toVec(s->objects[o].vertices[v].position)));
        const SceneCamera& cam = s->cameras[0];
        float closest = 1e30f;
        int closestFrame = -1;
        for (int f = 0; f < s->frameCount; ++f) {
            poseScene(s, f);
            Vec3 eye = toVec(cam.transform.position);
            // The view runs along the camera's own -y axis, towards its target.
            Vec3 view = rotate(toQuat(cam.transform.rotation), {0, -1, 0});
            Vec3 toTarget = normalize(toVec(cam.target->position) - eye);
            // 0.999 allows about 2.6 degrees between the view direction and the direction to the
            // target.
            ASSERT_GT(dot(view, toTarget), 0.999f) << s->objects[0].name << " frame " << f;
            for (int o = 0; o < s->objectCount; ++o) {
                const SceneObject& obj = s->objects[o];
                Vec3 pos = toVec(obj.transform.position);
                // The conjugate of a unit quaternion is its inverse. Moving the eye into the
                // object's space costs one rotation, where moving the object would cost one for
                // each vertex.
                Quat q = toQuat(obj.transform.rotation), qi{-q.x, -q.y, -q.z, q.w};
                Vec3 local = rotate(qi, eye - pos);
                // Distance to the origin minus the radius is a lower bound for the distance to any
                // face. With the eye 10 away and radius 3 nothing is nearer than 7, so if 5 was
                // already found the faces need no test.
                if (length(local) - radius[o] > closest &&
                    length(local) - radius[o] > cam.nearDistance)
                    continue;
                for (int g = 0; g < obj.faceGroupCount; ++g)
                    for (int k = 0; k < obj.faceGroups[g].faceCount; ++k) {
                        const Face& face = obj.faceGroups[g].faces[k];
                        float d = pointTriangleDistance(
                            local, toVec(obj.vertices[face.index[0]].position),
                            toVec(obj.vertices[face.index[1]].position),
                            toVec(obj.vertices[face.index[2]].position));
                        if (d < closest) closest = d, closestFrame = f;
                    }
            }
        }
        EXPECT_GT(closest, cam.nearDistance) << "closest approach at frame " << closestFrame;
    }
}

TEST_F(ShowArchive, FirstSceneShowsSomethingSeeThroughInEveryFrame) {
    // Until a see-through face group is drawn, the logo overlay's one-draw
    // form replaces the picture instead of blending over it.
    Scene* s = scenes[0];
    ASSERT_NE(s, nullptr);
    const SceneCamera& cam = s->cameras[0];
    // The field of view is in degrees and the tangent needs half of it in radians, hence 360 and
    // not 180. The picture is 1.2 times as wide as high: at 90 degrees tanV is 1 and tanH 1.2.
    const float tanV = std::tan(cam.fieldOfView * kPi / 360), tanH = tanV / 0.8333333f;
    for (int f = 1; f < s->frameCount; ++f) {
        poseScene(s, f);
        Vec3 eye = toVec(cam.transform.position);
        Quat cq = toQuat(cam.transform.rotation);
        Vec3 view = rotate(cq, {0, -1, 0}), up = rotate(cq, {0, 0, 1}),
             right = rotate(cq, {1, 0, 0});
        bool seen = false;
        for (int o = 0; o < s->objectCount && !seen; ++o) {
            const SceneObject& obj = s->objects[o];
            Vec3 pos = toVec(obj.transform.position);
            Quat q = toQuat(obj.transform.rotation);
            for (int g = 0; g < obj.faceGroupCount && !seen; ++g) {
                const FaceGroup& group = obj.faceGroups[g];
                if (!group.material || group.material->opacity >= 1.0f) continue;
                for (int k = 0; k < group.faceCount && !seen; ++k) {
                    // The first corner stands for the whole face: if it is in view, part of the
                    // face is too. The search stops at the first one found. Whether something
                    // nearer hides it is not tested.
                    Vec3 d = rotate(q, toVec(obj.vertices[group.faces[k].index[0]].position)) +
                             pos - eye;
                    float z = dot(d, view);
                    // At depth z the view reaches z * tanV up and down and z * tanH to each side.
                    // Asking for z beyond the near distance also rules out points behind the
                    // camera.
                    seen = z > cam.nearDistance && std::fabs(dot(d, up)) < z * tanV &&
                           std::fabs(dot(d, right)) < z * tanH;
                }
            }
        }
        ASSERT_TRUE(seen) << "nothing see-through in view at frame " << f;
    }
}

Vec3 cubeCorner(int face, int u, int v) {
    // Finds the cube position of the face's corner with these texture coordinates, or gives the
    // zero vector if the table has no such corner.
    for (const SkyCorner& c : skyCubeCorners[face])
        if (c.u == u && c.v == v) return {float(c.x), float(c.y), float(c.z)};
    return {};
}

TEST_F(ShowArchive, SkyFacesAgreeAlongTheirSharedEdges) {
    const int size = 256;
    // The map below keeps pointers to texels of these bitmaps, so all six are decoded first and
    // stay unchanged while it is in use.
    Bitmap faces[6];
    for (int f = 0; f < 6; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "skybox%04d.jpg", f);
        unsigned char* bytes = read_resource(name);
        ASSERT_NE(bytes, nullptr);
        std::vector<unsigned char> jpeg(bytes, bytes + resource_size(name));
        std::free(bytes);
        ASSERT_EQ(decodeJpeg(jpeg, faces[f]), 1);
        ASSERT_EQ(faces[f].width, size);
    }
    // Border texels by the cube position they show; shared edges meet there.
    std::map<std::tuple<int, int, int>, std::vector<std::pair<int, const unsigned char*>>> at;
    for (int f = 0; f < 6; ++f) {
        // Three corners are enough to place any texel: p00 is the start, and the ways to p10 and
        // p01 are the directions of x and y.
        Vec3 p00 = cubeCorner(f, 0, 0), p10 = cubeCorner(f, 1, 0), p01 = cubeCorner(f, 0, 1);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (x != 0 && y != 0 && x != size - 1 && y != size - 1) continue;
                Vec3 p =
                    p00 + (p10 - p00) * (x / float(size - 1)) + (p01 - p00) * (y / float(size - 1));
                // Two faces reach the same point by different sums, so positions are rounded to
                // whole steps of 1/2000 to give equal keys. On an edge of length 1, neighbouring
                // texels are still nearly 8 steps apart.
                auto key =
                    std::make_tuple(int(std::lround(p.x * 2000)), int(std::lround(p.y * 2000)),
                                    int(std::lround(p.z * 2000)));
                at[key].push_back({f, faces[f].at(x, y)});
            }
    }
    double sum = 0;
    long count = 0;
    for (const auto& [key, list] : at)
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j) {
                if (list[i].first == list[j].first) continue;
                for (int c = 0; c < 3; ++c)
                    sum += std::abs(int(list[i].second[c]) - int(list[j].second[c]));
                // An edge texel is shared by two faces and gives one pair, a cube corner by three
                // and gives three pairs. If all edges meet, that makes 12 * 254 * 3 + 8 * 9 =
                // 9216, a little above the 9000 asked for below.
                count += 3;
            }
    // Twelve edges of 256 texels each, three channels.
    EXPECT_GE(count, 12L * 250 * 3);
    // A mean difference is allowed because JPEG is lossy and each face is compressed by itself, so
    // even equal edges decode slightly apart.
    EXPECT_LT(sum / count, 4.0);
}

TEST_F(ShowArchive, MusicLoadsThroughTheArchiveInTheDemosPlayer) {
    // The demo's own way: the player reads the member through the archive's
    // file callbacks.
    ASSERT_EQ(FSOUND_File_SetCallbacks(musicFileOpen, musicFileClose, musicFileRead, musicFileSeek,
                                       musicFileTell),
              1);
    // The callbacks have to be set before this call, since the name is that of an archive member
    // and not of a file on disk.
    FMUSIC_MODULE* song = FMUSIC_LoadSong("music.s3m");
    ASSERT_NE(song, nullptr) << fmodErrorText(static_cast<unsigned>(FSOUND_GetError()));
    EXPECT_STREQ(FMUSIC_GetWarnings(song), "");
    EXPECT_GE(FMUSIC_GetLengthSeconds(song), 136.0);
    // The song is freed while the callbacks are still in place; they are withdrawn only afterwards
    // so that later tests do not inherit them.
    FMUSIC_FreeSong(song);
    FSOUND_File_SetCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(ShowContent, TwoRunsGiveTheSameBytes) {
    // Uses no fixture, as nothing has to be mounted. The sizes are compared first because the loop
    // indexes b by the length of a.
    std::vector<ArchiveMember> a = makeShowMembers(), b = makeShowMembers();
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].methodCode, b[i].methodCode);
        EXPECT_TRUE(a[i].data == b[i].data) << a[i].name;
    }
    // Equal members are not enough: the packed container built from them must match byte for byte
    // as well.
    EXPECT_TRUE(build_archive(a) == build_archive(b));
}

}  // namespace
