#pragma once
// The show's scene members as the tools name them: the demo's own list, in
// play order.

#include "scene/show_timing.h"

inline constexpr const auto& kShowSceneNames = sceneFileNames;
