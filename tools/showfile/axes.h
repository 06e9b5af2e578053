#pragma once
// glTF's axes (right-handed, +y up, cameras looking along -z with +y up) and
// the scene file's (+z up, cameras looking along -y with +z up): one
// exchange of y and z maps both points and camera frames, so a picture
// framed in a modelling tool is framed the same in the show. The exchange is
// a mirror: rotations keep their axis (exchanged) and turn the other way,
// and triangles change their winding. Every mapping is its own inverse and
// exact in floating point.

#include "scene/show_timing.h"

template <typename In, typename Out>
void exchangeYz(const In* in, Out* out) {
    out[0] = static_cast<Out>(in[0]);
    out[1] = static_cast<Out>(in[2]);
    out[2] = static_cast<Out>(in[1]);
}

template <typename In, typename Out>
void exchangeYzRotation(const In* in, Out* out) {
    out[0] = static_cast<Out>(-in[0]);
    out[1] = static_cast<Out>(-in[2]);
    out[2] = static_cast<Out>(-in[1]);
    out[3] = static_cast<Out>(in[3]);
}

// Animation time of a scene frame, as both tools write and sample it.
inline float frameSeconds(int frame) { return static_cast<float>(frame * framePeriodMs) / 1000.0f; }

constexpr double degreesPerRadian = 57.29577951308232;

// The view's width over its height in the scene's projection (its x scale
// is 0.8333333 times the y scale, on a 640 by 480 screen).
constexpr double showViewAspect = 1.2;

// The device lights at most this many lights at once.
constexpr int maxSceneLights = 8;
