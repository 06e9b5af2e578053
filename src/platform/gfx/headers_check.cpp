// Keeps the public headers self-contained and free of SDL/GL includes.
#include "platform/gfx/offscreen.h"
#include "platform/gfx/win32.h"
