// Poses between keys: linear positions, shortest-arc turns, cuts held, and
// the keys themselves at whole frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/render.h"
#include "scene/scene.h"

namespace {

ControllerKey key(float x, float y, float z, float angleAboutZ = 0) {
    ControllerKey k{};
    k.position[0] = x;
    k.position[1] = y;
    k.position[2] = z;
    k.rotation[2] = std::sin(angleAboutZ / 2);
    k.rotation[3] = std::cos(angleAboutZ / 2);
    return k;
}

struct Track {
    std::vector<ControllerKey> keys;
    Transform target{};
    Controller controller{};
    explicit Track(std::vector<ControllerKey> k) : keys(std::move(k)) {
        controller.keyCount = static_cast<std::int32_t>(keys.size());
        controller.keys = keys.data();
        controller.target = &target;
    }
};

Transform pose(const Track& t, std::int32_t frame, float fraction) {
    Transform out{};
    EXPECT_EQ(poseBetweenKeys(t.controller, t.controller.keyCount, frame, fraction, &out), 1);
    return out;
}

}  // namespace

TEST(Motion, WholeFramesAreTheKeysBitForBit) {
    // Keys that are not unit quaternions stay as stored.
    ControllerKey odd = key(1.1f, -2.2f, 3.3f);
    odd.rotation[0] = 0.3f;
    odd.rotation[3] = 1.7f;
    const Track t({key(0, 0, 0), odd, key(2, 0, 0, 0.5f), key(3, 0, 0, 1.0f)});
    for (std::int32_t k = 0; k < 4; ++k) {
        const Transform p = pose(t, k, 0.0f);
        EXPECT_EQ(std::memcmp(&p, &t.keys[k], sizeof p), 0) << "key " << k;
    }
}

TEST(Motion, InBetweensLieBetweenTheirKeys) {
    const float quarter = 1.5707964f;
    const Track t({key(0, 0, 0, 0), key(4, 2, -2, quarter), key(8, 4, -4, 2 * quarter),
                   key(12, 6, -6, 3 * quarter)});
    struct Case {
        std::int32_t frame;
        float fraction;
        float x, y, z, angle;
    } cases[] = {
        {0, 0.5f, 2, 1, -1, quarter / 2},
        {0, 0.25f, 1, 0.5f, -0.5f, quarter / 4},
        {1, 0.75f, 7, 3.5f, -3.5f, quarter * 1.75f},
        {2, 0.1f, 8.4f, 4.2f, -4.2f, quarter * 2.1f},
    };
    for (const Case& c : cases) {
        const Transform p = pose(t, c.frame, c.fraction);
        EXPECT_NEAR(p.position[0], c.x, 1e-5) << c.frame << " + " << c.fraction;
        EXPECT_NEAR(p.position[1], c.y, 1e-5);
        EXPECT_NEAR(p.position[2], c.z, 1e-5);
        // Slerp turns at an even rate: the angle is the fraction of the step.
        EXPECT_NEAR(2 * std::atan2(p.rotation[2], p.rotation[3]), c.angle, 1e-5);
        EXPECT_NEAR(p.rotation[0], 0, 1e-6);
        EXPECT_NEAR(p.rotation[1], 0, 1e-6);
    }
}

TEST(Motion, TurnsTakeTheShorterArc) {
    // 170 and 190 degrees about z, the second written as -q (the same turn):
    // the short way between them passes 180 degrees, the long way 0.
    const float degree = 3.14159265f / 180.0f;
    ControllerKey second = key(0, 0, 0, 190 * degree);
    for (float& r : second.rotation) r = -r;
    const Track t({key(0, 0, 0, 170 * degree), second, key(0, 0, 0, 210 * degree)});
    const Transform p = pose(t, 0, 0.5f);
    const double angle = 2 * std::atan2(std::fabs(p.rotation[2]), std::fabs(p.rotation[3]));
    EXPECT_NEAR(angle / degree, 180.0, 0.01);
    // Still unit length: no blend through a shorter quaternion.
    double length = 0;
    for (float r : p.rotation) length += double(r) * r;
    EXPECT_NEAR(length, 1.0, 1e-5);
}

TEST(Motion, ACutIsHeldAndMotionIsNot) {
    struct Case {
        const char* what;
        std::vector<ControllerKey> keys;
        std::int32_t step;
        int cut;
    } cases[] = {
        {"a jump amid small steps",
         {key(0, 0, 0), key(1, 0, 0), key(500, 0, 0), key(501, 0, 0)},
         1,
         1},
        {"a jump from rest to rest",
         {key(0, 0, 0), key(0, 0, 0), key(9, 9, 9), key(9, 9, 9)},
         1,
         1},
        {"a sudden turn",
         {key(0, 0, 0, 0), key(0, 0, 0, 0.01f), key(0, 0, 0, 2.5f), key(0, 0, 0, 2.51f)},
         1,
         1},
        {"even steps", {key(0, 0, 0), key(5, 0, 0), key(10, 0, 0), key(15, 0, 0)}, 1, 0},
        {"speeding up", {key(0, 0, 0), key(1, 0, 0), key(4, 0, 0), key(10, 0, 0)}, 1, 0},
        {"starting from rest", {key(0, 0, 0), key(0, 0, 0), key(0.5f, 0, 0), key(2, 0, 0)}, 1, 0},
        {"at rest", {key(3, 3, 3), key(3, 3, 3), key(3, 3, 3)}, 0, 0},
        {"a jump at the start", {key(0, 0, 0), key(100, 0, 0), key(101, 0, 0)}, 0, 1},
        {"a jump at the end", {key(0, 0, 0), key(1, 0, 0), key(100, 0, 0)}, 1, 1},
        {"two keys: no neighbours", {key(0, 0, 0), key(100, 0, 0)}, 0, 0},
    };
    for (const Case& c : cases) {
        const Track t(c.keys);
        EXPECT_EQ(controllerStepIsCut(t.controller, c.step), c.cut) << c.what;
        const Transform p = pose(t, c.step, 0.5f);
        const ControllerKey& k0 = c.keys[c.step];
        const ControllerKey& k1 = c.keys[c.step + 1];
        if (c.cut) {
            EXPECT_EQ(std::memcmp(&p, &k0, sizeof p), 0) << c.what << ": held at its key";
        } else {
            EXPECT_NEAR(p.position[0], (k0.position[0] + k1.position[0]) / 2, 1e-4) << c.what;
        }
    }
}

TEST(Motion, TheLastFrameAndShortControllersHoldTheirKey) {
    const Track t({key(0, 0, 0), key(1, 0, 0), key(2, 0, 0)});
    Transform p{};
    // The scene's last frame has no next key in the scene.
    ASSERT_EQ(poseBetweenKeys(t.controller, 3, 2, 0.7f, &p), 1);
    EXPECT_EQ(p.position[0], 2.0f);
    // A scene longer than the controller: its last key is held past the end.
    ASSERT_EQ(poseBetweenKeys(t.controller, 10, 6, 0.5f, &p), 1);
    EXPECT_EQ(p.position[0], 2.0f);
    // A scene that ends before the controller does: the scene's end counts.
    ASSERT_EQ(poseBetweenKeys(t.controller, 2, 1, 0.5f, &p), 1);
    EXPECT_EQ(p.position[0], 1.0f);
    Controller none{};
    EXPECT_EQ(poseBetweenKeys(none, 3, 0, 0.5f, &p), 0);
}
