// The tests' view of the device: the log of its calls (what the drawing
// code asked, in order, with its arguments) and the result of transform and
// lighting for the last draw. Only tests and benchmarks include this; hosts
// use controls.h.
#pragma once

#include <string>
#include <vector>

#include "platform/device/d3dx.h"

// The calls the log records, one each (the three Release calls tell their
// object apart by their first argument, a ReleasedObject).
enum class DeviceOp : uint8_t {
    D3DXCreateContextEx,
    GetDD,
    GetD3D,
    GetD3DDevice,
    UpdateFrame,
    Clear,
    Release,
    BeginScene,
    EndScene,
    SetRenderState,
    SetTextureStageState,
    SetTransform,
    GetTransform,
    SetLight,
    LightEnable,
    SetMaterial,
    SetTexture,
    DrawIndexedPrimitiveVB,
    DrawPrimitiveVB,
    DrawPrimitive,
    CreateVertexBuffer,
    Lock,
    Unlock,
    SetViewport,
};
enum : DWORD { RELEASED_DEVICE = 0, RELEASED_D3D = 1, RELEASED_DD = 2 };

// One recorded call: its operation and its arguments as passed, in call
// order. Objects appear by their serial (a texture's "tex#3", a vertex
// buffer's "vb#1"), null as 0. SetTransform keeps its matrix, SetLight its
// light, SetMaterial its material. Draws keep a copy of the vertices they
// read (the vertex range given) and of their indices.
struct DeviceCall {
    DeviceOp op;
    int argCount;
    DWORD args[9];
    D3DMATRIX matrix;
    D3DLIGHT7 light;
    D3DMATERIAL7 material;
    DWORD fvf;
    std::vector<unsigned char> vertices;
    std::vector<WORD> indices;
};
// "SetRenderState"
const char* deviceOpName(DeviceOp op);
// The call as people read it, with the names of states and types:
// "SetRenderState(CULLMODE, 3)", "SetTextureStageState(1, MIPFILTER, 2)",
// "SetTexture(0, tex#3)";
// see NOTES.md for every call's form.
std::string toText(const DeviceCall& call);
// Recording contexts log from their creation (creation, accessors, states,
// draws, Clear, UpdateFrame, Lock/Unlock); others from when this turns it on.
void setCallLogging(IDirect3DDevice7* device, int on);
// The device's log (null if the device is null); clearCallLog empties it.
std::vector<DeviceCall>* callLog(IDirect3DDevice7* device);
void clearCallLog(IDirect3DDevice7* device);

// The result of transform and lighting for the last draw (all contexts, GL or
// not): per vertex the clip position as Direct3D defines it, the lit RGBA in
// 0..1 and the two coordinate pairs the stages read.
struct TransformedVertex {
    float x, y, z, w;
    float r, g, b, a;
    float u0, v0, u1, v1;
};
const std::vector<TransformedVertex>* lastTransformedVertices(IDirect3DDevice7* device);
