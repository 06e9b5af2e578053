// Fault switches for tests of the start-up and fall-back paths, the state
// cache's debug switch and the draw-path switches the benchmarks compare. No
// program that hosts the show uses these.
#pragma once

// These names become the devices; null or count < 0 restores the real
// enumeration. Contexts made for such a device use the host's mode.
void setTestDevices(const char* const* names, int count);
// The next n context creations fail.
void setContextCreateFailures(int n);
// While on, D3DXInitialize fails (D3DXERR_STARTUPFAILED), and RegisterClassExA
// fails (returns 0).
void setInitializeFailure(int on);
void setRegisterClassFailure(int on);

// Contexts created while this is off (or while the stateCacheOff debug
// switch is on) set every piece of GPU state (blend, depth,
// cull, program, uniforms, textures, samplers, the current context) at every
// draw instead of only what changed. The picture must not differ.
void setStateCacheDefault(int on);

// How many floats wide the texture filter's kernels are that the next mip
// build uses: 8 with AVX2, else (or with the textureNarrow debug switch) 4.
int textureFilterWidth(void);

// A software rasteriser gets its commands sent on once a draw brings the
// triangles since the last send to at least this many (1: every draw; 0,
// the default: only at the present). Takes effect at the next draw; the
// pictures are the same whatever the value.
void setDrawBatchTriangles(int triangles);
int drawBatchTriangles(void);
// While on (the default), a triangle draw whose every vertex lies beyond one
// plane of the view volume is not sent: it could colour no pixel.
void setViewCulling(int on);
