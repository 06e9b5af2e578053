// Included ahead of the device's own sources in the browser build (compiler
// option -include): the few GL calls whose WebGL 2 form differs go through
// webgl_calls.cpp; every other call is the same in both.
#pragma once

#define glShaderSource webglShaderSource
#define glBindBuffer webglBindBuffer
#define glBufferData webglBufferData
#define glDrawElements webglDrawElements
#define glDrawArrays webglDrawArrays
#define glDepthRange webglDepthRange
