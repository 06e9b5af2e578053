#pragma once
// The show's sky as pictures, for the content generator and for a show
// builder whose show file names no sky of its own.

#include "bitmap.h"
#include "content_math.h"

// The sky: one direction-to-colour function (world +z up), sampled for each
// cube face so that the texel centres at a face's edges look along the cube's
// edges (texel i spans parameter i / (size - 1)).
Vec3 skyColour(Vec3 direction);
// Direction through texel (x, y) of sky face (0..5) in the cube's layout.
Vec3 skyTexelDirection(int face, int x, int y, int size);
Bitmap makeSkyFace(int face, int size);
