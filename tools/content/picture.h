#pragma once
// Pictures made in code: synthesis of every texture of the show and the logo
// (the sky's faces are in sky_faces.h, bitmaps and their files in bitmap.h).

#include "bitmap.h"
#include "content_math.h"
#include "sky_faces.h"

// The scene textures. Each is a pure function of its size.
Bitmap makeChromeEnvironment(int size);  // studio reflection map
Bitmap makeAuroraEnvironment(int size);  // coloured reflection map
Bitmap makePlates(int size);             // riveted metal plates, base map
Bitmap makeGrain(int size);              // tileable detail noise
Bitmap makeTubeWall(int size);           // tube panels with light strips
Bitmap makeFacade(int size);             // building windows

// The logo: the title bright on black.
Bitmap makeLogo(int size);
