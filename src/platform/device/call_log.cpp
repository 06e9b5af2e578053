// The call log as the tests read it: access to a device's log and each call
// as text, with the Direct3D names of the states, transforms, primitive and
// light types it carries (numbers where a value has no name here).
#include "platform/device/call_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/device/core.h"

// Gives tests access to the record kept in a device's core and turns each recorded call into a
// line of text. The access functions go straight to the core's own fields (the logging flag, the
// log and the transformed vertices) and accept a null device. For the text, toText picks a format
// by the call's operation, looks values up in the name tables through nameOf, and puts the name
// from deviceOpName in front. Nothing in the text half touches a device, so a DeviceCall copied
// out of the log can still be printed after the log is cleared.
void setCallLogging(IDirect3DDevice7* device, int on) {
    if (device) device->core->logging = on;
}

// Hands out the core's own vector, not a copy: calls logged later show up in it, and the pointer
// is good only while the core lives. Pointers to single entries can go stale sooner, when the
// vector grows.
std::vector<DeviceCall>* callLog(IDirect3DDevice7* device) {
    return device ? &device->core->log : nullptr;
}

// Empties the vector in place and leaves the logging flag alone, so a pointer from callLog stays
// usable and recording goes on as before.
void clearCallLog(IDirect3DDevice7* device) {
    if (device) device->core->log.clear();
}

// Also the live vector, so keep a copy to compare one draw with another.
const std::vector<TransformedVertex>* lastTransformedVertices(IDirect3DDevice7* device) {
    return device ? &device->core->tl : nullptr;
}

// --- The log as text ------------------------------------------------------------

namespace {

// Indexed by the numeric value of DeviceOp, so the rows must stand in the enum's order.
const char* const opNames[] = {
    "D3DXCreateContextEx",
    "GetDD",
    "GetD3D",
    "GetD3DDevice",
    "UpdateFrame",
    "Clear",
    "Release",
    "BeginScene",
    "EndScene",
    "SetRenderState",
    "SetTextureStageState",
    "SetTransform",
    "GetTransform",
    "SetLight",
    "LightEnable",
    "SetMaterial",
    "SetTexture",
    "DrawIndexedPrimitiveVB",
    "DrawPrimitiveVB",
    "DrawPrimitive",
    "CreateVertexBuffer",
    "Lock",
    "Unlock",
    "SetViewport",
};
// Compares the row count with the last enumerator, so a forgotten row stops the build, but two
// swapped rows do not. An operation added after SetViewport must take its place in this test.
static_assert(sizeof opNames / sizeof opNames[0] == (size_t)DeviceOp::SetViewport + 1,
              "a name for every operation");

// One row of a lookup table. Rows are found by value, so unlike opNames their order is free.
struct ValueName {
    DWORD value;
    const char* name;
};

// The names of the values the device knows (d3d7.h), without their prefix.
constexpr ValueName renderStateNames[] = {
    {D3DRENDERSTATE_ZENABLE, "ZENABLE"},
    {D3DRENDERSTATE_ZWRITEENABLE, "ZWRITEENABLE"},
    {D3DRENDERSTATE_ALPHATESTENABLE, "ALPHATESTENABLE"},
    {D3DRENDERSTATE_SRCBLEND, "SRCBLEND"},
    {D3DRENDERSTATE_DESTBLEND, "DESTBLEND"},
    {D3DRENDERSTATE_CULLMODE, "CULLMODE"},
    {D3DRENDERSTATE_ZFUNC, "ZFUNC"},
    {D3DRENDERSTATE_DITHERENABLE, "DITHERENABLE"},
    {D3DRENDERSTATE_ALPHABLENDENABLE, "ALPHABLENDENABLE"},
    {D3DRENDERSTATE_FOGENABLE, "FOGENABLE"},
    {D3DRENDERSTATE_SPECULARENABLE, "SPECULARENABLE"},
    {D3DRENDERSTATE_TEXTUREFACTOR, "TEXTUREFACTOR"},
    {D3DRENDERSTATE_CLIPPING, "CLIPPING"},
    {D3DRENDERSTATE_LIGHTING, "LIGHTING"},
    {D3DRENDERSTATE_AMBIENT, "AMBIENT"},
    {D3DRENDERSTATE_NORMALIZENORMALS, "NORMALIZENORMALS"},
};

// Searched with the second argument of SetTextureStageState; the first is the stage number.
constexpr ValueName stageStateNames[] = {
    {D3DTSS_COLOROP, "COLOROP"},
    {D3DTSS_COLORARG1, "COLORARG1"},
    {D3DTSS_COLORARG2, "COLORARG2"},
    {D3DTSS_ALPHAOP, "ALPHAOP"},
    {D3DTSS_ALPHAARG1, "ALPHAARG1"},
    {D3DTSS_ALPHAARG2, "ALPHAARG2"},
    {D3DTSS_TEXCOORDINDEX, "TEXCOORDINDEX"},
    {D3DTSS_ADDRESS, "ADDRESS"},
    {D3DTSS_MAGFILTER, "MAGFILTER"},
    {D3DTSS_MINFILTER, "MINFILTER"},
    {D3DTSS_MIPFILTER, "MIPFILTER"},
};

// Shared by SetTransform and GetTransform, so both print a matrix slot alike.
constexpr ValueName transformNames[] = {
    {D3DTRANSFORMSTATE_WORLD, "WORLD"},
    {D3DTRANSFORMSTATE_VIEW, "VIEW"},
    {D3DTRANSFORMSTATE_PROJECTION, "PROJECTION"},
};

// Shared by the three draw calls, whose first argument is the primitive type.
constexpr ValueName primitiveNames[] = {
    {D3DPT_POINTLIST, "POINTLIST"},         {D3DPT_LINELIST, "LINELIST"},
    {D3DPT_LINESTRIP, "LINESTRIP"},         {D3DPT_TRIANGLELIST, "TRIANGLELIST"},
    {D3DPT_TRIANGLESTRIP, "TRIANGLESTRIP"}, {D3DPT_TRIANGLEFAN, "TRIANGLEFAN"},
};

constexpr ValueName lightTypeNames[] = {
    {D3DLIGHT_POINT, "POINT"},
    {D3DLIGHT_SPOT, "SPOT"},
    {D3DLIGHT_DIRECTIONAL, "DIRECTIONAL"},
};

// The value's name, or its number where it has none (a caller's mistake
// must stay readable in the log, not vanish).
template <size_t N>
std::string nameOf(const ValueName (&names)[N], DWORD value) {
    // N comes from the array itself, so a table can grow without a count to update. If a value
    // stood twice, the first row would win.
    for (const ValueName& n : names)
        if (n.value == value) return n.name;
    // The cast makes large values print as negative: 0xFFFFFFFF reads as -1.
    return std::to_string((int)value);
}

// %g drops trailing zeros, so opaque half red reads (0.5,0,0,1). A float takes at most 12
// characters this way (-1.17549e-38), so four of them with punctuation fit the buffer.
std::string colourText(const D3DCOLORVALUE& c) {
    char b[96];
    snprintf(b, sizeof b, "(%g,%g,%g,%g)", c.r, c.g, c.b, c.a);
    return b;
}

std::string vectorText(const D3DVECTOR& v) {
    char b[80];
    snprintf(b, sizeof b, "(%g,%g,%g)", v.x, v.y, v.z);
    return b;
}

// Has the compiler check the arguments against the format string, so strings must go in through
// c_str().
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char b[1024];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 1023 characters is cut, and the result is still terminated.
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    return b;
}

}  // namespace

const char* deviceOpName(DeviceOp op) {
    // The enum's base type is unsigned, so the one upper bound catches every value outside the
    // table.
    const size_t i = (size_t)op;
    return i < sizeof opNames / sizeof opNames[0] ? opNames[i] : "?";
}

std::string toText(const DeviceCall& call) {
    const DWORD* a = call.args;
    // An argument the call did not record reads as 0 instead of whatever the array holds: a Clear
    // with argCount 0 prints Clear(0).
    auto arg = [&](int i) { return i < call.argCount ? a[i] : 0u; };
    std::string s;
    switch (call.op) {
        case DeviceOp::D3DXCreateContextEx:
            s = format("%d, 0x%X, %d, %d, %d, %d, %d, %u, %u", (int)arg(0), arg(1), (int)arg(2),
                       (int)arg(3), (int)arg(4), (int)arg(5), (int)arg(6), arg(7), arg(8));
            break;
        case DeviceOp::Release: {
            // The order follows RELEASED_DEVICE, RELEASED_D3D and RELEASED_DD, so argument 2
            // prints Release(dd).
            const char* what[] = {"device", "d3d", "dd"};
            s = arg(0) < 3 ? what[arg(0)] : "?";
            break;
        }
        case DeviceOp::SetRenderState: {
            const std::string state = nameOf(renderStateNames, arg(0));
            // These two states hold packed colours; eight hex digits show each channel as a pair,
            // as in 0xFF336699.
            if (arg(0) == D3DRENDERSTATE_AMBIENT || arg(0) == D3DRENDERSTATE_TEXTUREFACTOR)
                s = format("%s, 0x%08X", state.c_str(), arg(1));
            else
                s = format("%s, %u", state.c_str(), arg(1));
            break;
        }
        case DeviceOp::SetTextureStageState:
            s = format("%u, %s, %u", arg(0), nameOf(stageStateNames, arg(1)).c_str(), arg(2));
            break;
        case DeviceOp::SetTransform: {
            // Reads the matrix as 16 floats row by row, so f[4] is m[1][0] and f[12] is m[3][0].
            const float* f = &call.matrix.m[0][0];
            s = format(
                "%s, [%.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g "
                "%.7g]",
                nameOf(transformNames, arg(0)).c_str(), f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14], f[15]);
            break;
        }
        case DeviceOp::GetTransform: s = nameOf(transformNames, arg(0)); break;
        case DeviceOp::SetLight: {
            const D3DLIGHT7& l = call.light;
            // The strings behind these c_str() pointers are temporaries that live until the whole
            // statement ends, which is long enough for format to copy them.
            s = format(
                "%u, type=%s diffuse=%s specular=%s ambient=%s position=%s direction=%s range=%g "
                "falloff=%g attenuation=(%g,%g,%g) theta=%g phi=%g",
                arg(0), nameOf(lightTypeNames, (DWORD)l.dltType).c_str(),
                colourText(l.dcvDiffuse).c_str(), colourText(l.dcvSpecular).c_str(),
                colourText(l.dcvAmbient).c_str(), vectorText(l.dvPosition).c_str(),
                vectorText(l.dvDirection).c_str(), l.dvRange, l.dvFalloff, l.dvAttenuation0,
                l.dvAttenuation1, l.dvAttenuation2, l.dvTheta, l.dvPhi);
            break;
        }
        case DeviceOp::LightEnable: s = format("%u, %d", arg(0), (int)arg(1)); break;
        case DeviceOp::SetMaterial: {
            const D3DMATERIAL7& m = call.material;
            s = format("diffuse=%s ambient=%s specular=%s emissive=%s power=%g",
                       colourText(m.dcvDiffuse).c_str(), colourText(m.dcvAmbient).c_str(),
                       colourText(m.dcvSpecular).c_str(), colourText(m.dcvEmissive).c_str(),
                       m.dvPower);
            break;
        }
        case DeviceOp::SetTexture:
            // Serial 0 stands for a null texture, which unbinds the stage.
            s = arg(1) ? format("%u, tex#%d", arg(0), (int)arg(1)) : format("%u, null", arg(0));
            break;
        case DeviceOp::DrawIndexedPrimitiveVB:
            // The vertices and indices the draw keeps are not printed; a test that needs them
            // reads the DeviceCall.
            s = format("%s, vb#%d, %u, %u, %u, %u", nameOf(primitiveNames, arg(0)).c_str(),
                       (int)arg(1), arg(2), arg(3), arg(4), arg(5));
            break;
        case DeviceOp::DrawPrimitiveVB:
            s = format("%s, vb#%d, %u, %u, %u", nameOf(primitiveNames, arg(0)).c_str(), (int)arg(1),
                       arg(2), arg(3), arg(4));
            break;
        case DeviceOp::DrawPrimitive:
            s = format("%s, 0x%X, %u, %u", nameOf(primitiveNames, arg(0)).c_str(), arg(1), arg(2),
                       arg(3));
            break;
        case DeviceOp::CreateVertexBuffer:
            s = format("%u, 0x%X, 0x%X, %u, %u", arg(0), arg(1), arg(2), arg(3), arg(4));
            break;
        case DeviceOp::Lock: s = format("vb#%d, 0x%X", (int)arg(0), arg(1)); break;
        case DeviceOp::Unlock: s = format("vb#%d", (int)arg(0)); break;
        case DeviceOp::SetViewport:
            // The arguments are DWORDs, so the two floats of a viewport travel in the first two
            // cells of the matrix; the code that logs the call must put them there.
            s = format("%u, %u, %u, %u, %g, %g", arg(0), arg(1), arg(2), arg(3),
                       call.matrix.m[0][0], call.matrix.m[0][1]);
            break;
        case DeviceOp::UpdateFrame:
        case DeviceOp::Clear: s = format("%u", arg(0)); break;
        // These take no arguments: s stays empty and the text is, for example, GetDD(). With no
        // default case, a compiler can warn about an operation that lacks its form.
        case DeviceOp::GetDD:
        case DeviceOp::GetD3D:
        case DeviceOp::GetD3DDevice:
        case DeviceOp::BeginScene:
        case DeviceOp::EndScene: break;
    }
    return std::string(deviceOpName(call.op)) + "(" + s + ")";
}
