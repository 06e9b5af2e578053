/*
 * Builds the content of the show in memory: six animated scenes, the pictures they use and the
 * music, packed as archive members. Each scene builder sets its name and frame count, adds
 * textures and materials, then adds objects, lights and a camera that refer to one another by id.
 * Motion is written as functions of the frame number and handed to animate, which bakes them into
 * keys, so nothing here runs at playback. buildShowScene picks a builder by index, and
 * makeShowMembers writes out the scenes, encodes the pictures and adds the music last.
 */
#include "show.h"

#include <cstdio>
#include <cstring>

#include "font.h"
#include "music.h"

// Twenty-five frames to the second: 875 frames are 35 seconds, 300 are 12. The music's section
// rows are laid out for the same durations at ten rows a second (350 rows for scene 0), so a
// length changed here must be changed there too.
const int kShowSceneFrames[kShowSceneCount] = {875, 550, 500, 700, 375, 300};

namespace {

// Texture member names as stored; the scenes name them in other letter cases.
constexpr const char* kChromeMember = "Chrome.JPG";
constexpr const char* kAuroraMember = "aurora.jpg";
constexpr const char* kPlatesMember = "Plates.jpg";
constexpr const char* kGrainMember = "grain.jpg";
constexpr const char* kTubeMember = "TUBE.JPG";
constexpr const char* kFacadeMember = "facade.jpg";

// A pose without motion of its own; animated nodes also use it per frame, with a position that
// depends on the frame.
Pose still(Vec3 p, Quat q = {}) { return Pose{p, q}; }

// Camera pose looking at a point, +z up on screen.
Pose lookFrom(Vec3 eye, Vec3 target, Vec3 up = {0, 0, 1}) {
    return Pose{eye, quatLookAt(eye, target, up)};
}

// A camera with a placement node as its target; both driven by the given paths.
void addCameraRig(BuildScene& s, float fov, float nearD, float farD,
                  const std::function<Vec3(int)>& eye, const std::function<Vec3(int)>& target,
                  const std::function<Vec3(int)>& up = nullptr) {
    // The target is a node with an empty mesh: it has a place and a controller but nothing to
    // draw. It is added first because the camera stores its id.
    int targetId = s.addObject("Camera01.Target", Mesh{}).id;
    ModelCamera& c = s.addCamera("Camera01");
    c.targetId = targetId;
    c.fieldOfView = fov;
    c.nearDistance = nearD;
    c.farDistance = farD;
    int camId = c.id;
    // The paths are captured by value. An empty up function, the default, tests false and leaves
    // +z as the up direction. Camera and target node evaluate the same target path, so the baked
    // rotation and the node agree in every frame.
    s.animate(camId, [=](int f) {
        return lookFrom(eye(f), target(f), up ? up(f) : Vec3{0, 0, 1});
    });
    s.animate(targetId, [=](int f) { return still(target(f)); });
}

// Runs from 0 at the first frame to exactly 1 at the last, hence the division by frames - 1; a
// scene needs at least two frames. With 875 frames, frame 437 gives 0.5.
float frameT(int f, int frames) { return static_cast<float>(f) / static_cast<float>(frames - 1); }

}  // namespace

// ---------------------------------------------------------------- scene 0

BuildScene buildSculptureScene() {
    BuildScene s;
    s.fileName = kShowSceneNames[0];
    // Set before the first animate call, which bakes one key for every frame of the scene.
    s.model.frameCount = kShowSceneFrames[0];
    set3(s.model.ambient, {0.16f, 0.15f, 0.17f});
    int chrome = s.addTexture("chrome.jpg");
    int plates = s.addTexture("plates.JPG");

    ModelMaterial& platedChrome = s.addMaterial();
    // The scenes use the slots alike: 1 holds the surface picture, 2 the fine grain weighted by
    // detailAmount, and 3 a reflection map weighted by reflectionAmount.
    platedChrome.textureIds[1] = plates;
    platedChrome.textureIds[3] = chrome;
    platedChrome.reflectionAmount = 0.5f;
    set3(platedChrome.diffuse, {0.9f, 0.9f, 0.95f});
    set3(platedChrome.ambient, {0.8f, 0.8f, 0.85f});
    platedChrome.selfIllumination = 0.08f;
    // A material is filled in through its reference and afterwards known by its id; the reference
    // is not used again once the next material has been added.
    int platedId = platedChrome.id;
    ModelMaterial& mirror = s.addMaterial();
    mirror.textureIds[3] = chrome;
    mirror.reflectionAmount = 0.85f;
    set3(mirror.diffuse, {0.7f, 0.75f, 0.8f});
    set3(mirror.ambient, {0.7f, 0.75f, 0.8f});
    mirror.selfIllumination = 0.1f;
    int mirrorId = mirror.id;
    ModelMaterial& floorMat = s.addMaterial();
    floorMat.textureIds[1] = plates;
    set3(floorMat.diffuse, {0.45f, 0.45f, 0.5f});
    set3(floorMat.ambient, {0.3f, 0.3f, 0.35f});
    int floorId = floorMat.id;

    // A glowing ring on the floor around the sculpture. Besides the glow it
    // matters that the first scene draws something see-through in every
    // frame: the logo overlay takes its alpha from the state that leaves.
    ModelMaterial& glow = s.addMaterial();
    set3(glow.diffuse, {0.15f, 0.35f, 0.8f});
    set3(glow.ambient, {0.15f, 0.35f, 0.8f});
    glow.selfIllumination = 0.15f;
    glow.opacity = 0.45f;
    glow.blendMode = 1;
    glow.twoSided = 1;
    int glowId = glow.id;

    s.addObject("Floor", makeGrid(40, 40, 8, 8, floorId, 10));
    int ring =
        s.addObject("GlowRing", makeAnnulus(2.3f, 3.3f, 64, glowId), still({0, 0, 0.02f})).id;
    // The ring lies 0.02 above the floor so that the two surfaces do not fight for the same depth.
    // animate replaces the node's transform with frame 0's pose, so the height has to be repeated
    // here.
    s.animate(ring, [](int f) {
        return still({0, 0, 0.02f}, quatAxisAngle({0, 0, 1}, f * 0.01f));
    });

    // A checkered 3 x 3 x 3 sculpture; each cube flies in from above.
    Rng rng(7);
    int n = 0;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                // The bottom layer keeps all nine cubes; the upper two keep only those with an
                // even index sum, four in the middle and five on top. That makes 18 cubes, so n
                // runs from 0 to 17. Skipped slots draw no random numbers, so a change to this
                // test also changes the flights of the cubes after it.
                if (k > 0 && (i + j + k) % 2) continue;
                // Unit cubes on a 1.1 pitch leave gaps of 0.1. The middle layer's centre is at z =
                // 1.65, the value the breathing below uses as the sculpture's centre.
                Vec3 slot{(i - 1) * 1.1f, (j - 1) * 1.1f, 0.55f + k * 1.1f};
                // The start point is 14 units from the slot. The z part of 1 outweighs the
                // sideways parts of at most 0.5, so the cubes come in from above, at most about 35
                // degrees off vertical.
                Vec3 from =
                    slot +
                    normalize(Vec3{rng.range(-0.5f, 0.5f), rng.range(-0.5f, 0.5f), 1}) * 14.0f;
                Vec3 axis = normalize(Vec3{rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1)});
                float spin = rng.range(2.0f, 5.0f) * kPi;
                // A cube lands every 26 frames and flies for 130, so about five are in the air at
                // once. The first three take off before frame 0 (-70, -44 and -18), so the scene
                // opens with cubes already under way. The last lands at 60 + 17 * 26 = 502, well
                // before the breathing starts at 640; more cubes or a wider interval must respect
                // that limit.
                int land = 60 + n * 26, flight = 130;
                int mat = (n % 3 == 0) ? mirrorId : platedId;
                int id = s.addObject("Cube" + std::to_string(n + 1),
                                     makeBox({0, 0, 0}, {1, 1, 1}, mat, 1, 0.45f))
                             .id;
                s.animate(id, [=](int f) {
                    float e = smootherstep(static_cast<float>(land - flight),
                                           static_cast<float>(land), f);
                    Vec3 p = lerp(from, slot, e);
                    // After the last cube the sculpture breathes out and back in.
                    float breathe =
                        0.35f * smootherstep(640, 720, f) * (1 - smootherstep(790, 860, f));
                    // Offset from the sculpture's centre, so adding a share of it scales the whole
                    // group evenly. At the full 0.35 the top corner slot (1.1, 1.1, 2.75) moves to
                    // (1.485, 1.485, 3.135). It is held from frame 720 to 790 and gone by 860.
                    Vec3 out{slot.x, slot.y, slot.z - 1.65f};
                    p = p + out * breathe;
                    float turn = 0.9f * kPi * smootherstep(640, 860, f);
                    // The spin runs out together with the flight: at e = 1 the angle is 0, so the
                    // cube arrives square to its slot.
                    Quat q = quatAxisAngle(axis, (1 - e) * spin);
                    Quat q2 = quatAxisAngle({0, 0, 1}, turn);
                    // The turn is applied to the position as well as to the rotation, so the cubes
                    // circle the z axis as one body. Turning only the rotation would make each
                    // cube spin in place.
                    return Pose{rotate(q2, p), q2 * q};
                });
                ++n;
            }

    ModelLight& l = s.addLight("Omni01", 0);
    set3(l.colour, {1.0f, 0.93f, 0.82f});
    l.multiplier = 1.2f;
    l.transform = toTransform(still({5, -3, 11}));

    const int frames = s.model.frameCount;
    addCameraRig(
        s, 45, 0.1f, 1000,
        [frames](int f) {
            // The camera swings through 5.2 radians, just under 300 degrees, and closes in from
            // 9.5 to 7.5. Its height rises from 3.2 to 5.4 halfway and comes back.
            float t = frameT(f, frames);
            float a = -0.6f + t * 5.2f;
            float r = 9.5f - 2.0f * smootherstep(0, 1, t);
            return Vec3{r * std::cos(a), r * std::sin(a), 3.2f + 2.2f * std::sin(t * kPi)};
        },
        [frames](int f) {
            return Vec3{0, 0, 1.2f + 0.5f * frameT(f, frames)};
        });
    return s;
}

// ---------------------------------------------------------------- scene 1

BuildScene buildRingsScene() {
    BuildScene s;
    s.fileName = kShowSceneNames[1];
    s.model.frameCount = kShowSceneFrames[1];
    set3(s.model.ambient, {0.04f, 0.03f, 0.06f});
    int aurora = s.addTexture("AURORA.JPG");
    int chrome = s.addTexture("CHROME.jpg");

    const Vec3 colours[5] = {{1.0f, 0.5f, 0.3f},
                             {0.4f, 0.7f, 1.0f},
                             {0.9f, 0.9f, 0.9f},
                             {1.0f, 0.8f, 0.3f},
                             {0.6f, 1.0f, 0.6f}};
    int ringMats[5];
    for (int i = 0; i < 5; ++i) {
        ModelMaterial& m = s.addMaterial();
        // Reflections alternate, aurora on the even rings and chrome on the odd ones, so
        // neighbours differ in more than colour.
        m.textureIds[3] = (i % 2 == 0) ? aurora : chrome;
        m.reflectionAmount = 0.55f;
        set3(m.diffuse, colours[i]);
        set3(m.ambient, colours[i] * 0.5f);
        ringMats[i] = m.id;
    }
    ModelMaterial& glow = s.addMaterial();
    set3(glow.diffuse, {1.0f, 0.6f, 0.25f});
    set3(glow.ambient, {1.0f, 0.6f, 0.25f});
    glow.selfIllumination = 0.9f;
    glow.opacity = 0.6f;
    glow.blendMode = 1;
    glow.twoSided = 1;
    int glowId = glow.id;
    ModelMaterial& halo = s.addMaterial();
    set3(halo.diffuse, {0.3f, 0.5f, 1.0f});
    set3(halo.ambient, {0.3f, 0.5f, 1.0f});
    halo.selfIllumination = 0.6f;
    halo.opacity = 0.25f;
    halo.blendMode = 1;
    halo.twoSided = 1;
    int haloId = halo.id;

    const int frames = s.model.frameCount;
    for (int i = 0; i < 5; ++i) {
        // All rings share one centre and turn freely, so their radii must keep them apart at any
        // angle. Ring i lies between R - r and R + r: the first ends at 0.99 where the second
        // begins at 1.298, and the fourth ends at 2.526 where the fifth begins at 2.762. The core
        // of radius 0.45 fits inside the first.
        float R = 0.9f + 0.5f * i, r = 0.09f + 0.012f * i;
        int id = s.addObject("Torus0" + std::to_string(i + 1),
                             makeTorus(R, r, 48, 12, ringMats[i], 1, 1))
                     .id;
        Vec3 axis = normalize(Vec3{std::cos(i * 1.3f), std::sin(i * 1.7f), 0.4f});
        Vec3 axis2 = normalize(Vec3{0.3f, -0.2f, 1});
        // Odd rings turn the other way, and the outer ones are faster: 0.02 radians a frame for
        // the first ring and 0.052 for the last, once doubled below.
        float speed = (i % 2 ? -1.0f : 1.0f) * (0.010f + 0.004f * i);
        s.animate(id, [=](int f) {
            // The right-hand factor acts first: a fixed tilt of 0.3 radians per ring, then the
            // growing spin around the ring's own axis.
            return still({0, 0, 0},
                         quatAxisAngle(axis, speed * f * 2.0f) * quatAxisAngle(axis2, 0.3f * i));
        });
    }
    int core = s.addObject("Core", makeSphere(0.45f, 12, 20, glowId)).id;
    s.animate(core, [](int f) { return still({0, 0, 0}, quatAxisAngle({0, 0, 1}, f * 0.02f)); });
    for (int h = 0; h < 2; ++h) {
        // The discs start inside the surface of the smallest ring's reach and extend to 3.4 and
        // 3.7, past the largest ring, so their glow crosses all five.
        int id = s.addObject("Halo0" + std::to_string(h + 1),
                             makeAnnulus(0.6f, 3.4f + h * 0.3f, 48, haloId))
                     .id;
        s.animate(id, [=](int f) {
            return still({0, 0, 0}, quatAxisAngle({1, 0, 0}, 0.8f + h * 0.9f + f * 0.004f) *
                                        quatAxisAngle({0, 0, 1}, f * 0.01f));
        });
    }

    const Vec3 lightColours[3] = {{1.0f, 0.35f, 0.3f}, {0.35f, 0.5f, 1.0f}, {1.0f, 0.85f, 0.4f}};
    for (int i = 0; i < 3; ++i) {
        ModelLight& l = s.addLight("Omni0" + std::to_string(i + 1), 0);
        set3(l.colour, lightColours[i]);
        // The third light fades with distance, so it gets the higher multiplier.
        l.multiplier = i == 2 ? 2.0f : 1.3f;
        l.attenuate = i == 2 ? 1 : 0;
        int id = l.id;
        s.animate(id, [=](int f) {
            // The lights start 2.1 radians apart, about a third of a turn, and then drift apart
            // because each has its own speed: 0.012, 0.024 and 0.036 radians a frame.
            float a = f * 0.012f * (i + 1) + i * 2.1f;
            return still({4.5f * std::cos(a), 4.5f * std::sin(a), 2.0f * std::sin(a * 0.7f + i)});
        });
    }

    addCameraRig(
        s, 54.43222f, 0.05f, 1000,
        [frames](int f) {
            float t = frameT(f, frames);
            // The orbit covers 2.6 radians and dips from radius 8.5 to 7 in the middle. The height
            // falls from 4.5 to about -0.27, so the camera ends slightly below the rings' centre.
            float a = 1.0f + t * 2.6f;
            float r = 8.5f - 1.5f * std::sin(t * kPi);
            return Vec3{r * std::cos(a), r * std::sin(a), 1.5f + 3.0f * std::cos(t * 2.2f)};
        },
        [](int) {
            return Vec3{0, 0, 0};
        });
    return s;
}

// ---------------------------------------------------------------- scene 2

namespace {
Vec3 tubePath(float t) {
    // A closed circle of radius 40 that rises and falls by 4 three times per lap. It repeats with
    // period 1 in t, so callers may look a little before 0 or beyond 1.
    float a = 2 * kPi * t;
    return {40 * std::cos(a), 40 * std::sin(a), 4 * std::sin(3 * a)};
}
}  // namespace

BuildScene buildTubeScene() {
    BuildScene s;
    s.fileName = kShowSceneNames[2];
    s.model.frameCount = kShowSceneFrames[2];
    set3(s.model.ambient, {0.06f, 0.06f, 0.08f});
    int tube = s.addTexture("tube.jpg");
    int grain = s.addTexture("Grain.jpg");

    ModelMaterial& wall = s.addMaterial();
    wall.textureIds[1] = tube;
    wall.textureIds[2] = grain;
    wall.detailAmount = 0.35f;
    set3(wall.diffuse, {0.9f, 0.9f, 0.95f});
    set3(wall.ambient, {0.6f, 0.6f, 0.7f});
    wall.selfIllumination = 0.15f;
    int wallId = wall.id;
    ModelMaterial& ringGlow = s.addMaterial();
    set3(ringGlow.diffuse, {0.2f, 0.9f, 1.0f});
    set3(ringGlow.ambient, {0.2f, 0.9f, 1.0f});
    ringGlow.selfIllumination = 1.0f;
    ringGlow.opacity = 0.7f;
    ringGlow.blendMode = 1;
    int ringId = ringGlow.id;

    const int sections = 8;
    for (int k = 0; k < sections; ++k) {
        // The end of one section is the start of the next, so the tube closes without gaps; the
        // eighth section ends at t = 1, where the first began.
        float t0 = static_cast<float>(k) / sections, t1 = static_cast<float>(k + 1) / sections;
        s.addObject("Tube0" + std::to_string(k + 1),
                    makeTube(tubePath, t0, t1, 40, 16, 1.6f, wallId, 4, 0.25f));
    }
    // Glowing rings across the tube, each facing along the path.
    const int rings = 16;
    for (int k = 0; k < rings; ++k) {
        float t = (k + 0.5f) / rings;
        // The tangent comes from points just before and after, which works anywhere on the loop
        // because the path repeats.
        Vec3 p = tubePath(t), T = normalize(tubePath(t + 0.001f) - tubePath(t - 0.001f));
        // Builds a right-handed frame with T along the ring's axis. The cross product with +z
        // needs a T that is never vertical; the path climbs at most 12 for every 40 it moves
        // sideways, so this holds. A steeper path would need another reference direction.
        Vec3 x = normalize(cross(Vec3{0, 0, 1}, T)), y = cross(T, x);
        s.addObject("Ring" + std::to_string(k + 1), makeTorus(1.2f, 0.05f, 32, 6, ringId),
                    Pose{p, quatFromAxes(x, y, T)});
    }

    const int frames = s.model.frameCount;
    // Runs from 0.03 at frame 0 to about 0.968 at frame 499. Points taken up to 0.035 ahead can
    // pass 1, where tubePath simply continues around the loop.
    auto along = [frames](int f) { return 0.03f + 0.94f * static_cast<float>(f) / frames; };
    auto eye = [=](int f) {
        float t = along(f);
        Vec3 c = tubePath(t);
        // A gentle bob of 0.35 either way, which stays inside the rings' opening of 1.15.
        return c + Vec3{0, 0, 0.35f * std::sin(f * 0.05f)};
    };
    // A lead of 0.02 is about five units of path, so the view turns into a bend before the camera
    // reaches it.
    auto ahead = [=](int f) { return tubePath(along(f) + 0.02f); };

    // A target node runs ahead of the camera: the spot light aims at it.
    int spotTarget = s.addObject("Spot01.Target", Mesh{}).id;
    s.animate(spotTarget, [=](int f) { return still(tubePath(along(f) + 0.035f)); });

    const Vec3 lampColours[4] = {
        {1.0f, 0.4f, 0.2f}, {0.3f, 1.0f, 0.5f}, {0.9f, 0.3f, 1.0f}, {1.0f, 0.9f, 0.3f}};
    for (int i = 0; i < 4; ++i) {
        ModelLight& l = s.addLight("Lamp0" + std::to_string(i + 1), 0);
        set3(l.colour, lampColours[i]);
        l.multiplier = 2.0f;
        l.attenuate = 1;
        l.range = 200;
        // Four fixed lamps at t = 0.125, 0.375, 0.625 and 0.875, so the camera meets each colour
        // in turn.
        l.transform = toTransform(still(tubePath((i + 0.5f) / 4)));
    }
    {
        ModelLight& l = s.addLight("Omni01", 0);
        set3(l.colour, {0.5f, 0.6f, 0.8f});
        l.multiplier = 1.0f;
        int id = l.id;
        // This light travels about two and a half units in front of the camera and keeps the
        // nearby wall lit between the lamps.
        s.animate(id, [=](int f) { return still(tubePath(along(f) + 0.01f)); });
    }
    {
        ModelLight& l = s.addLight("Spot01", 1);
        set3(l.colour, {1.0f, 1.0f, 0.95f});
        l.multiplier = 1.5f;
        l.hotspot = 25;
        l.falloff = 50;
        l.targetId = spotTarget;
        int id = l.id;
        s.animate(id, [=](int f) {
            // The spot sits at the camera and aims where its target node is. The lead of 0.035
            // appears in both paths and must be changed in both, or the baked rotation and the
            // target would disagree.
            return Pose{eye(f), quatLookAt(eye(f), tubePath(along(f) + 0.035f), {0, 0, 1})};
        });
    }
    addCameraRig(s, 45, 0.05f, 1000, eye, ahead);
    return s;
}

// ---------------------------------------------------------------- scene 3

BuildScene buildCityScene() {
    BuildScene s;
    s.fileName = kShowSceneNames[3];
    s.model.frameCount = kShowSceneFrames[3];
    set3(s.model.ambient, {0.07f, 0.07f, 0.09f});
    int facade = s.addTexture("Facade.JPG");
    int grain = s.addTexture("GRAIN.JPG");

    ModelMaterial& ground = s.addMaterial();
    ground.textureIds[2] = grain;
    ground.detailAmount = 0.6f;
    set3(ground.diffuse, {0.16f, 0.16f, 0.18f});
    set3(ground.ambient, {0.16f, 0.16f, 0.18f});
    int groundId = ground.id;
    ModelMaterial& walls = s.addMaterial();
    walls.textureIds[1] = facade;
    set3(walls.diffuse, {1.0f, 1.0f, 1.0f});
    set3(walls.ambient, {0.8f, 0.8f, 0.85f});
    walls.selfIllumination = 0.12f;
    int wallsId = walls.id;
    ModelMaterial& roof = s.addMaterial();
    set3(roof.diffuse, {0.22f, 0.22f, 0.25f});
    set3(roof.ambient, {0.22f, 0.22f, 0.25f});
    int roofId = roof.id;

    s.addObject("Ground", makeGrid(400, 400, 10, 10, groundId, 80));
    const int grid = 12;
    const float pitch = 12;
    Rng rng(33);
    Mesh quarters[4];
    for (int j = 0; j < grid; ++j)
        for (int i = 0; i < grid; ++i) {
            // Centres the blocks on the origin: i = 0 gives -66 and i = 11 gives 66. Buildings are
            // 6 to 9 wide on a pitch of 12, which leaves at least 3 for every street.
            float cx = (i - (grid - 1) / 2.0f) * pitch, cy = (j - (grid - 1) / 2.0f) * pitch;
            float w = rng.range(6, 9), d = rng.range(6, 9);
            float dist = std::sqrt(cx * cx + cy * cy);
            // A skyline that peaks in the middle: the added part, up to 18, falls with distance
            // and is down to about 6.6 at 50 units. The tallest possible building is just under
            // 30.
            float h =
                rng.range(4, 12) + 18 * std::exp(-dist * dist / 2500.0f) * rng.range(0.5f, 1.0f);
            // Sorts the 144 buildings into four quadrants of 36, so the city becomes four objects
            // instead of one per building. For i = 7, j = 2 the index is 1.
            int q = (i < grid / 2 ? 0 : 1) + (j < grid / 2 ? 0 : 2);
            quarters[q].append(
                makeBoxWorldUv({cx, cy, h / 2}, {w, d, h}, wallsId, 8, 0.0f, roofId));
        }
    for (int q = 0; q < 4; ++q) s.addObject("Block0" + std::to_string(q + 1), quarters[q]);

    int moonTarget = s.addObject("Moon.Target", Mesh{}, still({0, 0, 0})).id;
    {
        ModelLight& l = s.addLight("Moon", 2);
        set3(l.colour, {0.45f, 0.55f, 0.9f});
        l.multiplier = 1.0f;
        l.targetId = moonTarget;
        // The moon is aimed at the origin, the same point as its target node; the two have to move
        // together.
        l.transform = toTransform(lookFrom({-200, 120, 300}, {0, 0, 0}));
    }
    const Vec3 colours[6] = {{1.0f, 0.3f, 0.2f}, {0.2f, 1.0f, 0.4f}, {0.3f, 0.4f, 1.0f},
                             {1.0f, 0.8f, 0.2f}, {1.0f, 0.3f, 0.9f}, {0.2f, 0.9f, 1.0f}};
    for (int i = 0; i < 6; ++i) {
        ModelLight& l = s.addLight("Omni0" + std::to_string(i + 1), 0);
        set3(l.colour, colours[i]);
        // Odd lights fade with distance, so they are twice as strong and fly low, at 7, 9 and 11;
        // even ones do not fade and circle at 25, 31 and 37.
        l.multiplier = i % 2 ? 2.0f : 1.0f;
        l.attenuate = i % 2;
        int id = l.id;
        s.animate(id, [=](int f) {
            float a = f * 0.006f * (1 + 0.3f * i) + i * 1.05f;
            float r = 20 + 9 * i;
            return still({r * std::cos(a), r * std::sin(a), (i % 2) ? 6.0f + i : 25.0f + 3 * i});
        });
    }
    const int frames = s.model.frameCount;
    addCameraRig(
        s, 45, 0.1f, 9000,
        [frames](int f) {
            float t = frameT(f, frames);
            float a = -2.4f + t * 2.8f;
            // The camera closes in from radius 95 to 60 while sinking from 55 to 37, which still
            // clears the tallest possible building. A lower path or taller buildings could put it
            // inside a wall.
            float r = 95 - 35 * smootherstep(0, 1, t);
            return Vec3{r * std::cos(a), r * std::sin(a), 55 - 18 * smootherstep(0, 1, t)};
        },
        [frames](int f) {
            float t = frameT(f, frames);
            return Vec3{10 * std::cos(t * 3), 10 * std::sin(t * 3), 4};
        });
    return s;
}

// ---------------------------------------------------------------- scene 4

BuildScene buildCrystalScene() {
    BuildScene s;
    s.fileName = kShowSceneNames[4];
    s.model.frameCount = kShowSceneFrames[4];
    set3(s.model.ambient, {0.05f, 0.04f, 0.07f});
    int aurora = s.addTexture("Aurora.JPG");
    int chrome = s.addTexture("chrome.JPG");

    ModelMaterial& rock = s.addMaterial();
    set3(rock.diffuse, {0.35f, 0.3f, 0.42f});
    set3(rock.ambient, {0.3f, 0.25f, 0.35f});
    int rockId = rock.id;
    ModelMaterial& glass = s.addMaterial();
    glass.textureIds[3] = aurora;
    glass.reflectionAmount = 0.6f;
    set3(glass.diffuse, {0.6f, 0.8f, 1.0f});
    set3(glass.ambient, {0.4f, 0.5f, 0.7f});
    glass.opacity = 0.55f;
    glass.blendMode = 2;
    glass.twoSided = 1;
    int glassId = glass.id;
    ModelMaterial& solid = s.addMaterial();
    solid.textureIds[1] = aurora;
    solid.textureIds[3] = chrome;
    solid.reflectionAmount = 0.35f;
    set3(solid.diffuse, {0.9f, 0.7f, 1.0f});
    set3(solid.ambient, {0.5f, 0.4f, 0.6f});
    int solidId = solid.id;
    ModelMaterial& spark = s.addMaterial();
    set3(spark.diffuse, {1.0f, 0.5f, 0.9f});
    set3(spark.ambient, {1.0f, 0.5f, 0.9f});
    spark.selfIllumination = 0.8f;
    spark.opacity = 0.5f;
    spark.blendMode = 1;
    spark.twoSided = 1;
    int sparkId = spark.id;

    auto terrain = [](float x, float y) {
        float r = std::sqrt(x * x + y * y);
        // Centred noise of up to 0.6 either way, plus a mound at the origin where the crystals
        // stand; the mound's 0.6 falls to 1/e at a radius of about 4.5.
        return 1.2f * (fbm3(x * 0.15f, y * 0.15f, 0.5f, 55, 4) - 0.5f) +
               0.6f * std::exp(-r * r / 20.0f) - 0.4f;
    };
    s.addObject("Ground", makeGrid(60, 60, 40, 40, rockId, 1, terrain));

    Rng rng(91);
    const int frames = s.model.frameCount;
    for (int i = 0; i < 14; ++i) {
        // The first crystal is the tall one in the middle. It skips the draws for radius and
        // length, so making it an ordinary one would shift the random numbers of all the others.
        float a = rng.range(0, 2 * kPi), r = i == 0 ? 0.0f : rng.range(0.6f, 3.2f);
        float len = i == 0 ? 6.0f : rng.range(1.5f, 4.5f);
        Vec3 base{r * std::cos(a), r * std::sin(a), -0.3f};
        // The lean grows with the distance from the middle, so the cluster spreads outwards. The z
        // part of 1 keeps the vector from being zero.
        Vec3 tilt = normalize(Vec3{base.x * 0.35f + rng.range(-0.2f, 0.2f),
                                   base.y * 0.35f + rng.range(-0.2f, 0.2f), 1});
        // tilt has a z part, so it is never parallel to the y axis and the cross product cannot
        // vanish. ax and tilt are unit length and perpendicular, so the third axis needs no
        // normalising.
        Vec3 ax = normalize(cross(tilt, Vec3{0, 1, 0}));
        Quat q = quatFromAxes(ax, cross(tilt, ax), tilt);
        // The order of the tests matters: i = 4 passes both and becomes solid. That leaves five
        // solid crystals, a single spark at i = 9 and eight of glass.
        int mat = i % 3 == 1 ? solidId : (i % 5 == 4 ? sparkId : glassId);
        int id = s.addObject("Crystal" + std::to_string(i + 1),
                             makeCrystal(6, 0.25f + len * 0.08f, len,
                                         500u + static_cast<std::uint32_t>(i), mat))
                     .id;
        // Crystals start 12 frames apart and take 60 to rise; the last begins at frame 166 and
        // stands at 226, leaving the rest of the 375 frames to the full cluster.
        int rise = 10 + i * 12;
        s.animate(id, [=](int f) {
            // Each crystal pushes up out of the ground, then the cluster turns.
            float e = smootherstep(static_cast<float>(rise), static_cast<float>(rise + 60), f);
            // At e = 0 the crystal is pulled back along its own axis by its length plus 0.5, so it
            // slides out along its lean instead of straight up.
            Vec3 p = base - tilt * (len + 0.5f) * (1 - e);
            Quat turn = quatAxisAngle({0, 0, 1}, f * 0.004f);
            // Position and rotation take the same turn, so the cluster rotates as a whole, even
            // while crystals are still rising.
            return Pose{rotate(turn, p), turn * q};
        });
    }
    const Vec3 colours[3] = {{0.9f, 0.3f, 1.0f}, {0.3f, 0.8f, 1.0f}, {1.0f, 0.6f, 0.3f}};
    for (int i = 0; i < 3; ++i) {
        ModelLight& l = s.addLight("Omni0" + std::to_string(i + 1), 0);
        set3(l.colour, colours[i]);
        l.multiplier = 1.3f;
        int id = l.id;
        s.animate(id, [=](int f) {
            float a = f * 0.02f + i * 2.09f;
            return still({6 * std::cos(a), 6 * std::sin(a), 2.5f + std::sin(f * 0.03f + i)});
        });
    }
    int spotTarget = s.addObject("Spot01.Target", Mesh{}, still({0, 0, 1.5f})).id;
    {
        ModelLight& l = s.addLight("Spot01", 1);
        set3(l.colour, {1, 1, 1});
        l.multiplier = 1.2f;
        l.hotspot = 20;
        l.falloff = 35;
        l.targetId = spotTarget;
        // Aims at the same point as the Spot01.Target node, so the two must be changed together.
        l.transform = toTransform(lookFrom({3, -4, 14}, {0, 0, 1.5f}));
    }
    {
        ModelLight& l = s.addLight("Omni04", 0);
        set3(l.colour, {1.0f, 0.95f, 0.9f});
        l.multiplier = 1.0f;
        l.attenuate = 1;
        l.transform = toTransform(still({0, 0, 5}));
    }
    addCameraRig(
        s, 45, 0.05f, 2000,
        [frames](int f) {
            float t = frameT(f, frames);
            // The camera circles against the cluster's own turn, so the crystals appear to rotate
            // faster than either motion alone.
            float a = 0.5f - t * 2.2f;
            float r = 12 - 3 * smootherstep(0, 1, t);
            return Vec3{r * std::cos(a), r * std::sin(a), 2.5f + 2.5f * std::sin(t * kPi)};
        },
        [](int) {
            return Vec3{0, 0, 2};
        });
    return s;
}

// ---------------------------------------------------------------- scene 5

BuildScene buildCreditsScene() {
    BuildScene s;
    s.fileName = kShowSceneNames[5];
    s.model.frameCount = kShowSceneFrames[5];
    set3(s.model.ambient, {0.08f, 0.08f, 0.1f});
    int plates = s.addTexture("PLATES.JPG");
    int chrome = s.addTexture("Chrome.jpg");

    ModelMaterial& title = s.addMaterial();
    title.textureIds[1] = plates;
    title.textureIds[3] = chrome;
    title.reflectionAmount = 0.35f;
    set3(title.diffuse, {1.0f, 0.85f, 0.5f});
    set3(title.ambient, {0.6f, 0.5f, 0.3f});
    title.selfIllumination = 0.15f;
    int titleId = title.id;
    ModelMaterial& text = s.addMaterial();
    text.textureIds[1] = plates;
    set3(text.diffuse, {0.75f, 0.85f, 1.0f});
    set3(text.ambient, {0.5f, 0.55f, 0.7f});
    text.selfIllumination = 0.2f;
    int textId = text.id;

    const char* lines[] = {"VORTIMANCE", "2026", "MADE WITH",  "ZLIB",
                           "LIBJPEG",    "SDL",  "LIBOPENMPT", "MESA"};
    // Must match the number of strings in lines; it also sets how far the text travels.
    const int count = 8;
    const float spacing = 2.8f;
    const int frames = s.model.frameCount;
    for (int i = 0; i < count; ++i) {
        // The title has the largest letters and the third line the smallest. width is filled in by
        // makeBlockText and is needed for the centring below.
        float pixel = i == 0 ? 0.22f : (i == 2 ? 0.14f : 0.2f), width = 0;
        Mesh m = makeBlockText(lines[i], pixel, pixel * 1.5f, i == 0 ? titleId : textId, &width);
        // Centre the line on its origin.
        m.transform(Quat{}, {-width / 2, 0, kGlyphHeight * pixel / 2});
        // Lines are stacked downwards from 0 to -19.6, and lift is that same 19.6. The title
        // therefore starts at the centre of the view and the last line ends there.
        float z0 = -i * spacing;
        int id = s.addObject(std::string("Text") + std::to_string(i + 1), m).id;
        float lift = (count - 1) * spacing;
        s.animate(id, [=](int f) {
            float t = frameT(f, frames);
            // The scroll rests for the first 5 percent and the last 3 percent of the scene, so the
            // title and the final line can be read standing still.
            float z = z0 + lift * smootherstep(0.05f, 0.97f, t);
            // Adding i shifts the phase, so the lines sway one after another, by about 7 degrees
            // at most.
            float sway = 0.12f * std::sin(f * 0.04f + i);
            return still({0, 0, z}, quatAxisAngle({0, 0, 1}, sway));
        });
    }
    int lightTarget = s.addObject("Sun.Target", Mesh{}, still({0, 0, 0})).id;
    {
        ModelLight& l = s.addLight("Sun", 2);
        set3(l.colour, {1.0f, 0.95f, 0.9f});
        l.multiplier = 1.1f;
        l.targetId = lightTarget;
        // The light stands on the +y side, as the camera does, so it falls on the face of the text
        // that is seen.
        l.transform = toTransform(lookFrom({6, 20, 10}, {0, 0, 0}));
    }
    addCameraRig(
        s, 45, 0.1f, 1000,
        [frames](int f) {
            float t = frameT(f, frames);
            return Vec3{2.0f * std::sin(t * 2.0f), 16.0f, 0.8f * std::cos(t * 3.0f)};
        },
        [](int) {
            return Vec3{0, 0, 0};
        });
    return s;
}

// Any index outside 0..4 yields the credits scene, so a wrong index is not reported.
BuildScene buildShowScene(int index) {
    switch (index) {
        case 0: return buildSculptureScene();
        case 1: return buildRingsScene();
        case 2: return buildTubeScene();
        case 3: return buildCityScene();
        case 4: return buildCrystalScene();
        default: return buildCreditsScene();
    }
}

// ---------------------------------------------------------------- members

std::vector<ShowPicture> makeShowPictures() {
    // The member names here must match the scenes' texture names apart from letter case. The
    // aurora map and the grain are made at 128, the other pictures at 256.
    std::vector<ShowPicture> p;
    p.push_back({logoPictureName, makeLogo(256)});
    for (int k = 0; k < skyFaceCount; ++k) p.push_back({skyFaceNames[k], makeSkyFace(k, 256)});
    p.push_back({kChromeMember, makeChromeEnvironment(256)});
    p.push_back({kAuroraMember, makeAuroraEnvironment(128)});
    p.push_back({kPlatesMember, makePlates(256)});
    p.push_back({kGrainMember, makeGrain(128)});
    p.push_back({kTubeMember, makeTubeWall(256)});
    p.push_back({kFacadeMember, makeFacade(256)});
    return p;
}

std::vector<ArchiveMember> makeShowMembers() {
    std::vector<ArchiveMember> members;
    // Each scene is built, serialised and released before the next one, so only one model is in
    // memory at a time.
    for (int i = 0; i < kShowSceneCount; ++i) {
        BuildScene s = buildShowScene(i);
        ArchiveMember m;
        m.name = s.fileName;
        m.data = writeSceneModel(s.model);
        m.methodCode = default_block_method;
        members.push_back(std::move(m));
    }
    // The returned vector lives until the loop ends, so taking references to its elements is
    // valid.
    for (ShowPicture& p : makeShowPictures()) {
        ArchiveMember m;
        m.name = p.memberName;
        m.data = encodeJpeg(p.picture, kShowJpegQuality);
        // The logo goes through the LZSS reader on every start.
        m.methodCode = p.memberName == logoPictureName ? ARCHIVE_LZSS : default_block_method;
        members.push_back(std::move(m));
    }
    ArchiveMember music;
    music.name = songMemberName;
    music.data = makeMusicModule();
    music.methodCode = default_block_method;
    members.push_back(std::move(music));
    return members;
}
