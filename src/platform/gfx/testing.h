// Fault switches for tests of the start-up and fall-back paths, and the
// state cache's debug switch. No program that hosts the show uses these.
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

// Contexts created while this is off (or while the environment has
// VORTIMANCE_GFX_STATE_CACHE=0) set every piece of GPU state (blend, depth,
// cull, program, uniforms, textures, samplers, the current context) at every
// draw instead of only what changed. The picture must not differ.
void setStateCacheDefault(int on);
