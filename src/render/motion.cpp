// Poses between baked keys, for pictures drawn more often than the keys come.
#include <cmath>

#include "render/render.h"
#include "scene/scene.h"

namespace {

// A step this many times larger than both of its neighbours is a jump the
// animation made on purpose (a camera cut, an object put elsewhere).
constexpr double cutRatio = 8.0;
// Below these a step is no motion at all (float noise in held keys).
constexpr double stillMove = 1e-6;
constexpr double stillTurn = 1e-6;

double moveOf(const ControllerKey& a, const ControllerKey& b) {
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        const double d = static_cast<double>(b.position[i]) - a.position[i];
        s += d * d;
    }
    return std::sqrt(s);
}

double lengthOf(const float* q) {
    double s = 0;
    for (int i = 0; i < 4; ++i) s += static_cast<double>(q[i]) * q[i];
    return std::sqrt(s);
}

// The angle of the shortest turn from a's rotation to b's.
double turnOf(const ControllerKey& a, const ControllerKey& b) {
    const double la = lengthOf(a.rotation), lb = lengthOf(b.rotation);
    if (la <= 0 || lb <= 0) return 0;
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += static_cast<double>(a.rotation[i]) * b.rotation[i];
    dot = std::fabs(dot) / (la * lb);
    if (dot > 1) dot = 1;
    return 2.0 * std::acos(dot);
}

// Key i of the controller, or null where it has none of its own (no
// holding of the last key here: a held key is no step).
const ControllerKey* ownKey(const Controller& c, std::int32_t i) {
    if (!c.keys || i < 0 || i >= c.keyCount) return nullptr;
    return &c.keys[i];
}

int isCut(double step, double left, double right, double still) {
    const double neighbours = left > right ? left : right;
    if (step <= still) return 0;
    return step > cutRatio * neighbours;
}

}  // namespace

int controllerStepIsCut(const Controller& c, std::int32_t frame) {
    const ControllerKey* k0 = ownKey(c, frame);
    const ControllerKey* k1 = ownKey(c, frame + 1);
    if (!k0 || !k1) return 0;
    const ControllerKey* before = ownKey(c, frame - 1);
    const ControllerKey* after = ownKey(c, frame + 2);
    if (!before && !after) return 0;
    const double move = moveOf(*k0, *k1), turn = turnOf(*k0, *k1);
    // A missing neighbour counts as a step of the other one's size.
    double moveL = before ? moveOf(*before, *k0) : -1, moveR = after ? moveOf(*k1, *after) : -1;
    double turnL = before ? turnOf(*before, *k0) : -1, turnR = after ? turnOf(*k1, *after) : -1;
    if (!before) moveL = moveR, turnL = turnR;
    if (!after) moveR = moveL, turnR = turnL;
    return isCut(move, moveL, moveR, stillMove) || isCut(turn, turnL, turnR, stillTurn);
}

int poseBetweenKeys(const Controller& c, std::int32_t frameCount, std::int32_t frame,
                    float fraction, Transform* out) {
    const ControllerKey* k0 = controllerKey(c, frame);
    if (!k0) return 0;
    const ControllerKey* k1 = frame + 1 < frameCount ? ownKey(c, frame + 1) : nullptr;
    if (!(fraction > 0) || !k1 || controllerStepIsCut(c, frame)) {
        for (int i = 0; i < 3; ++i) out->position[i] = k0->position[i];
        for (int i = 0; i < 4; ++i) out->rotation[i] = k0->rotation[i];
        return 1;
    }
    const double t = fraction < 1 ? fraction : 1;
    for (int i = 0; i < 3; ++i)
        out->position[i] = static_cast<float>(
            k0->position[i] + t * (static_cast<double>(k1->position[i]) - k0->position[i]));
    // Slerp on the keys as stored (they are not renormalised for drawing):
    // the weights come from the angle between their directions, so unit keys
    // give the exact slerp and others keep their lengths' blend.
    const double la = lengthOf(k0->rotation), lb = lengthOf(k1->rotation);
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += static_cast<double>(k0->rotation[i]) * k1->rotation[i];
    const double sign = dot < 0 ? -1.0 : 1.0;  // the shorter arc
    double cosine = la > 0 && lb > 0 ? sign * dot / (la * lb) : 1.0;
    if (cosine > 1) cosine = 1;
    double w0 = 1 - t, w1 = t;
    const double angle = std::acos(cosine);
    const double sine = std::sin(angle);
    // Below this the two rotations are one: the weights stay linear.
    constexpr double smallestSine = 1e-6;
    if (sine > smallestSine) {
        w0 = std::sin((1 - t) * angle) / sine;
        w1 = std::sin(t * angle) / sine;
    }
    for (int i = 0; i < 4; ++i)
        out->rotation[i] = static_cast<float>(w0 * k0->rotation[i] + w1 * sign * k1->rotation[i]);
    return 1;
}
