// The Direct3D-7-style device: fixed-function state in plain records,
// transform and lighting per vertex on the CPU, and OpenGL 3.3 core for
// clipping, rasterising, the two-stage combiner (one generated shader per
// stage set-up) and blending.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gfx/core.h"

namespace {

// Keeps Direct3D 7 device state in a DeviceCore and turns its draw calls into OpenGL ones. Set
// calls store values in the core for later. A draw checks its input, copies it to the call log if
// logging is on, runs transformVertices to fill core->tl, then has drawTransformed bring GL in
// line with the stored state and submit the packed vertices. The core remembers the GL values last
// applied so that unchanged state can be skipped. A core whose GL generation is 0 takes the same
// path but stops before GL.
int vertexBufferSerial = 0;
// The core whose GL context was last noted as current, or null when none is.
DeviceCore* currentGLCore = nullptr;
// Holds each core from newDeviceCore to deleteDeviceCore. The vector is never destroyed, so
// textures released while statics are torn down at exit can still search it.
std::vector<DeviceCore*>& liveCores = *new std::vector<DeviceCore*>;

struct FvfLayout {
    int size;
    int pos;                             // 3 (XYZ) or 4 (XYZRHW), 0 none
    int normal, diffuse, texCount, tex;  // byte offsets, -1 absent
};

// Walks the format's fields in their fixed memory order, adding up byte offsets. Position, normal,
// diffuse and one texture set give normal 12, diffuse 24, tex 28 and size 36. Size 0 marks a
// format that cannot be read, and callers use it as their validity test.
FvfLayout layoutOf(DWORD fvf) {
    FvfLayout l{0, 0, -1, -1, 0, -1};
    int off = 0;
    if ((fvf & 0xE) == D3DFVF_XYZ) {
        l.pos = 3;
        off = 12;
    } else if ((fvf & 0xE) == D3DFVF_XYZRHW) {
        l.pos = 4;
        off = 16;
    } else {
        return l;  // size 0: not a format we read
    }
    if (fvf & D3DFVF_NORMAL) {
        l.normal = off;
        off += 12;
    }
    // This field and specular below are not read, but their four bytes still move the fields after
    // them.
    if (fvf & D3DFVF_RESERVED1) off += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = off;
        off += 4;
    }
    if (fvf & D3DFVF_SPECULAR) off += 4;
    l.texCount = (int)((fvf >> 8) & 0xF);
    if (l.texCount > 8) return FvfLayout{0, 0, -1, -1, 0, -1};
    l.tex = off;
    // Each texture set is taken as two floats, 8 bytes.
    off += 8 * l.texCount;
    l.size = off;
    return l;
}

// Clears the tables first, so a state not named here starts at 0; alpha blending is off that way.
// Stage 0 modulates the texture with the vertex colour and stage 1 is disabled, so a fresh device
// runs at most one stage.
void defaultStates(DeviceCore* c) {
    memset(c->rs, 0, sizeof c->rs);
    c->rs[D3DRENDERSTATE_ZENABLE] = D3DZB_TRUE;
    c->rs[D3DRENDERSTATE_ZWRITEENABLE] = TRUE;
    c->rs[D3DRENDERSTATE_SRCBLEND] = D3DBLEND_ONE;
    c->rs[D3DRENDERSTATE_DESTBLEND] = D3DBLEND_ZERO;
    c->rs[D3DRENDERSTATE_CULLMODE] = D3DCULL_CCW;
    c->rs[D3DRENDERSTATE_ZFUNC] = D3DCMP_LESSEQUAL;
    c->rs[D3DRENDERSTATE_TEXTUREFACTOR] = 0xFFFFFFFF;
    c->rs[D3DRENDERSTATE_CLIPPING] = TRUE;
    c->rs[D3DRENDERSTATE_LIGHTING] = TRUE;
    for (int s = 0; s < 2; s++) {
        memset(c->tss[s], 0, sizeof c->tss[s]);
        c->tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        c->tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        c->tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        c->tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        c->tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        c->tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        c->tss[s][D3DTSS_TEXCOORDINDEX] = (DWORD)s;
        c->tss[s][D3DTSS_ADDRESS] = 1;  // wrap
        c->tss[s][D3DTSS_MAGFILTER] = D3DTFG_POINT;
        c->tss[s][D3DTSS_MINFILTER] = D3DTFN_POINT;
        c->tss[s][D3DTSS_MIPFILTER] = D3DTFP_NONE;
    }
}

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

// --- Fragment programs ----------------------------------------------------

int opArgs(DWORD op) {  // which arguments an operation reads: bit 0 arg1, bit 1 arg2
    switch (op) {
        case D3DTOP_DISABLE: return 0;
        case D3DTOP_SELECTARG1: return 1;
        case D3DTOP_SELECTARG2: return 2;
        // Operations not listed count as reading both arguments, which makes stageKey ask for a
        // bound texture if either argument names one.
        default: return 3;
    }
}

// Builds the GLSL text for one argument. The low four bits choose the source, and the
// alpha-replicate and complement flags wrap it while it is still a vec4; the swizzle comes last. A
// texture argument with both flags, read for colour, gives (vec4(1.0) - vec4(t.a)).rgb.
std::string argExpr(int arg, int swizzleAlpha) {
    std::string base;
    switch (arg & 0xF) {
        case D3DTA_DIFFUSE: base = "diffuse"; break;
        case D3DTA_CURRENT: base = "cur"; break;
        case D3DTA_TEXTURE: base = "t"; break;
        case D3DTA_TFACTOR: base = "tfactor"; break;
        default: base = "diffuse"; break;
    }
    if (arg & 0x20) base = "vec4(" + base + ".a)";        // alpha replicate
    if (arg & 0x10) base = "(vec4(1.0) - " + base + ")";  // complement
    return base + (swizzleAlpha ? ".a" : ".rgb");
}

// Returns an expression of three components for colour or one for alpha, matching the swizzle of
// a1 and a2. The arguments are already closed terms, so they need no brackets of their own here.
std::string opExpr(int op, const std::string& a1, const std::string& a2, int alpha) {
    const std::string prev = alpha ? "cur.a" : "cur.rgb";
    switch (op) {
        // Keeps the incoming value, which matters when a stage's colour operation runs but its
        // alpha operation is disabled.
        case D3DTOP_DISABLE: return prev;
        case D3DTOP_SELECTARG1: return a1;
        case D3DTOP_SELECTARG2: return a2;
        case D3DTOP_MODULATE: return a1 + " * " + a2;
        case 5: return "2.0 * " + a1 + " * " + a2;                 // MODULATE2X
        case 6: return "4.0 * " + a1 + " * " + a2;                 // MODULATE4X
        case 7: return a1 + " + " + a2;                            // ADD
        case 8: return a1 + " + " + a2 + " - 0.5";                 // ADDSIGNED
        case 10: return a1 + " - " + a2;                           // SUBTRACT
        // GLSL mix(x, y, f) gives x*(1-f) + y*f, so a2 goes first: a factor of 1 has to yield a1.
        case 12: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";  // BLENDDIFFUSEALPHA
        case 13: return "mix(" + a2 + ", " + a1 + ", t.a)";        // BLENDTEXTUREALPHA
        case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", tfactor.a)";
        case 16: return "mix(" + a2 + ", " + a1 + ", cur.a)";  // BLENDCURRENTALPHA
        default: return a1;
    }
}

const char* vertexSource =
    "#version 330 core\n"
    "layout(location = 0) in vec4 aPos;\n"
    "layout(location = 1) in vec4 aColor;\n"
    "layout(location = 2) in vec4 aTex;\n"
    "out vec4 vColor;\n"
    "out vec4 vTex;\n"
    "void main() { gl_Position = aPos; vColor = aColor; vTex = aTex; }\n";

// Writes one program text for a stage set-up. cur starts as the vertex colour, so a key with no
// stages outputs that colour, and each stage then replaces cur for the next one.
std::string fragmentSource(const StageKey& k) {
    std::string s =
        "#version 330 core\n"
        "in vec4 vColor;\n"
        "in vec4 vTex;\n"
        "uniform sampler2D tex0;\n"
        "uniform sampler2D tex1;\n"
        "uniform vec4 tfactor;\n"
        "out vec4 fragColor;\n"
        "void main() {\n"
        "  vec4 diffuse = vColor;\n"
        "  vec4 cur = diffuse;\n"
        "  vec4 t = vec4(1.0);\n";
    for (int st = 0; st < k.stages; st++) {
        const uint8_t* o = k.op[st];
        // The two coordinate pairs share one vec4: stage 0 reads xy and stage 1 reads zw.
        s += st == 0 ? "  t = texture(tex0, vTex.xy);\n" : "  t = texture(tex1, vTex.zw);\n";
        const std::string c = opExpr(o[0], argExpr(o[1], 0), argExpr(o[2], 0), 0);
        const std::string a = opExpr(o[3], argExpr(o[4], 1), argExpr(o[5], 1), 1);
        // Colour and alpha are built in one assignment so that both read the previous stage's cur.
        // The clamp keeps overshoot out of the next stage: 2.0 * 0.8 * 0.9 is 1.44 and passes on
        // as 1.0.
        s += "  cur = clamp(vec4(" + c + ", " + a + "), 0.0, 1.0);\n";
    }
    s += "  fragColor = cur;\n}\n";
    return s;
}

GLuint compileShader(GLenum type, const char* src) {
    GLuint sh = glCreateShader(type);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char logText[1024];
        glGetShaderInfoLog(sh, sizeof logText, nullptr, logText);
        fprintf(stderr, "gfx: shader compile failed: %s\n", logText);
    }
    return sh;
}

// Builds a program and leaves it in use. applyGLState relies on that: it records the new name as
// current without calling glUseProgram.
GLuint linkProgram(const StageKey& key) {
    GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource);
    const std::string fsText = fragmentSource(key);
    GLuint fs = compileShader(GL_FRAGMENT_SHADER, fsText.c_str());
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // The shaders are still attached, so GL only marks them now and frees them together with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    // glUniform1i writes to the program in use, so this has to come first. The texture units never
    // change afterwards, so they are set just once.
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "tex0"), 0);
    glUniform1i(glGetUniformLocation(p, "tex1"), 1);
    return p;
}

// The stages that run for the current state: a stage with COLOROP DISABLE
// ends the cascade, and so does one that reads a texture that is not bound.
StageKey stageKey(const DeviceCore* c) {
    // Zeroing the key matters because keys are compared byte by byte: the slots of a stage that
    // does not run have to be equal.
    StageKey k{};
    for (int s = 0; s < 2; s++) {
        const DWORD* t = c->tss[s];
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        const int ca = opArgs(t[D3DTSS_COLOROP]), aa = opArgs(t[D3DTSS_ALPHAOP]);
        // An argument counts only if its operation reads it, so a leftover texture argument under
        // SELECTARG2 does not end the cascade. Operation 13 takes its blend factor from the
        // texture's alpha whatever its arguments are.
        const bool readsTexture = ((ca & 1) && (t[D3DTSS_COLORARG1] & 0xF) == D3DTA_TEXTURE) ||
                                  ((ca & 2) && (t[D3DTSS_COLORARG2] & 0xF) == D3DTA_TEXTURE) ||
                                  ((aa & 1) && (t[D3DTSS_ALPHAARG1] & 0xF) == D3DTA_TEXTURE) ||
                                  ((aa & 2) && (t[D3DTSS_ALPHAARG2] & 0xF) == D3DTA_TEXTURE) ||
                                  t[D3DTSS_COLOROP] == 13;
        if (readsTexture && !c->textures[s]) break;
        k.op[s][0] = (uint8_t)t[D3DTSS_COLOROP];
        k.op[s][1] = (uint8_t)t[D3DTSS_COLORARG1];
        k.op[s][2] = (uint8_t)t[D3DTSS_COLORARG2];
        k.op[s][3] = (uint8_t)t[D3DTSS_ALPHAOP];
        k.op[s][4] = (uint8_t)t[D3DTSS_ALPHAARG1];
        k.op[s][5] = (uint8_t)t[D3DTSS_ALPHAARG2];
        // Counts the stages so far. A break in stage 0 leaves 0, so stage 1 never runs without
        // stage 0.
        k.stages = (uint8_t)(s + 1);
    }
    return k;
}

GLenum blendFactor(DWORD f) {
    switch (f) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        // An unknown factor acts as one.
        default: return GL_ONE;
    }
}

GLenum depthFunc(DWORD f) {
    switch (f) {
        case D3DCMP_NEVER: return GL_NEVER;
        case D3DCMP_LESS: return GL_LESS;
        case D3DCMP_EQUAL: return GL_EQUAL;
        case D3DCMP_GREATER: return GL_GREATER;
        case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
        case D3DCMP_ALWAYS: return GL_ALWAYS;
        default: return GL_LEQUAL;
    }
}

GLenum primitiveMode(D3DPRIMITIVETYPE t) {
    switch (t) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return GL_NONE;
    }
}

// --- Transform and lighting ------------------------------------------------

struct LightPre {
    // Values worked out once per light and draw, so that the loop over vertices does not repeat
    // them.
    int type;
    float px, py, pz;  // view space
    float dx, dy, dz;  // unit direction, view space
    float range;
    float a0, a1, a2;
    // Cosines of half the inner and outer cone angles. A larger cosine means a narrower angle, so
    // cosTheta is normally the larger one.
    float cosTheta, cosPhi, falloff;
    float ar, ag, ab;  // material ambient x light ambient
    float dr, dg, db;  // material diffuse x light diffuse
};

// Puts a times b in out. Vectors are rows here, so a acts on a vertex before b.
void mul4(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) {
    D3DXMatrixMultiply(&out, &a, &b);
}

// Clamps to 0..1 and rounds to nearest: 0.5 gives 127.5 + 0.5, which is 128.
inline uint8_t toByte(float v) {
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return (uint8_t)(v * 255.0f + 0.5f);
}

}  // namespace

bool StageKey::operator==(const StageKey& o) const {
    return stages == o.stages && memcmp(op, o.op, sizeof op) == 0;
}

// Returns 0 for a format layoutOf cannot read; the draw calls and CreateVertexBuffer refuse such
// formats.
DWORD fvfVertexSize(DWORD fvf) { return (DWORD)layoutOf(fvf).size; }

// The first value is 1, since 0 means a core has no GL. A texture remembers the generation that
// made its name, so a later context does not take that name for its own.
unsigned nextGLGeneration() {
    static unsigned g = 0;
    return ++g;
}

// Value-initialises the core, then sets what must not be zero. The four objects handed out are
// members that point back to it, so they live exactly as long as it does. A 640 by 480 back buffer
// at scale 2 gets a 1280 by 960 target.
DeviceCore* newDeviceCore(ContextMode mode, int width, int height, int scale) {
    DeviceCore* c = new DeviceCore{};
    c->refs = 1;
    c->mode = mode;
    c->context.core = c;
    c->device.core = c;
    c->d3d.core = c;
    c->dd.core = c;
    c->width = width;
    c->height = height;
    c->scale = scale;
    c->targetW = width * scale;
    c->targetH = height * scale;
    c->clearDepth = 1.0f;
    defaultStates(c);
    D3DXMatrixIdentity(&c->world);
    D3DXMatrixIdentity(&c->view);
    D3DXMatrixIdentity(&c->proj);
    // Minus one equals no real GL value, so the first draw applies each of these states instead of
    // trusting GL's defaults.
    c->glBlend = c->glSrc = c->glDst = c->glDepthTest = c->glDepthFunc = c->glDepthWrite =
        c->glCull = -1;
    c->glProgram = 0;
    c->glTex[0] = c->glTex[1] = (GLuint)-1;
    memset(c->glSampler, -1, sizeof c->glSampler);
    c->glTFactor = 0;
    liveCores.push_back(c);
    return c;
}

void deleteDeviceCore(DeviceCore* c) {
    if (currentGLCore == c) currentGLCore = nullptr;
    // Textures go while the core is still in liveCores, because freeing one may need
    // releaseTextureGL to find its owning context there.
    for (int s = 0; s < 2; s++)
        if (c->textures[s]) c->textures[s]->Release();
    for (size_t i = 0; i < liveCores.size(); i++)
        if (liveCores[i] == c) {
            liveCores.erase(liveCores.begin() + (long)i);
            break;
        }
    delete c;
}

// Looks for the owner by generation, not by pointer, and skips cores without GL. If the owner is
// gone its names went with it, so the name is only set to 0.
void releaseTextureGL(TextureData* d) {
    if (!d->glName) return;
    for (DeviceCore* c : liveCores)
        if (c->generation && c->generation == d->glContext) {
            // A GL name means something only in its own context, so that context has to be current
            // for the delete.
            makeCurrentGL(c);
            glDeleteTextures(1, &d->glName);
            // GL may hand the deleted name out again. Without this reset the cache could take a
            // new texture of the same name for one already bound.
            c->glTex[0] = c->glTex[1] = (GLuint)-1;
            break;
        }
    d->glName = 0;
}

void logCall(DeviceCore* core, const char* name, const char* fmt, ...) {
    // Returns before any formatting, so a call costs little while logging is off.
    if (!core->logging) return;
    char args[1024];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 1023 characters is cut.
    vsnprintf(args, sizeof args, fmt, ap);
    va_end(ap);
    DeviceCall call;
    call.name = name;
    call.text = std::string(name) + "(" + args + ")";
    // logDraw fills in the format and the vertex data later for draw calls.
    call.fvf = 0;
    core->log.push_back(std::move(call));
}

// Sets up the objects and fixed state that stay the same between draws. The context has to be
// current already. The vertex array is bound first because it records the attribute layout and the
// index buffer binding made after it.
int initDeviceGL(DeviceCore* c) {
    glGenVertexArrays(1, &c->vao);
    glBindVertexArray(c->vao);
    glGenBuffers(1, &c->vbo);
    glBindBuffer(GL_ARRAY_BUFFER, c->vbo);
    // One buffer serves for both vertices and indices; drawTransformed places the indices behind
    // the vertices.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c->vbo);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // The offsets follow GLVertex: four floats take 16 bytes and the colour 4, so the texture
    // coordinates start at 20. The colour bytes are normalised, so 255 arrives in the shader as
    // 1.0.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(GLVertex), (void*)0);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GLVertex), (void*)16);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(GLVertex), (void*)20);
    glGenSamplers(2, c->samplers);
    for (int s = 0; s < 2; s++) {
        glSamplerParameteri(c->samplers[s], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(c->samplers[s], GL_TEXTURE_WRAP_T, GL_REPEAT);
        // A bound sampler object overrides the texture's own filtering, so one texture can be
        // filtered differently in the two stages.
        glBindSampler(s, c->samplers[s]);
    }
    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glDepthRange(0.0, 1.0);
    currentGLCore = c;
    return 1;
}

// Needs the core's context current. Names are tested and then zeroed, so it can run after an
// incomplete set-up and a second call finds nothing to delete.
void releaseDeviceGL(DeviceCore* c) {
    for (Program& p : c->programs) glDeleteProgram(p.name);
    c->programs.clear();
    if (c->samplers[0]) glDeleteSamplers(2, c->samplers);
    if (c->vbo) glDeleteBuffers(1, &c->vbo);
    if (c->vao) glDeleteVertexArrays(1, &c->vao);
    c->vbo = c->vao = 0;
    c->samplers[0] = c->samplers[1] = 0;
}

void noteCurrentGL(DeviceCore* c) { currentGLCore = c; }
DeviceCore* currentGL() { return currentGLCore; }

// Transforms and lights count vertices of a format into core->tl.
static int transformVertices(DeviceCore* c, DWORD fvf, const unsigned char* src, int count) {
    const FvfLayout l = layoutOf(fvf);
    // A format that cannot be read leaves core->tl as it was.
    if (!l.size || count < 0) return 0;
    c->tl.resize((size_t)count);
    TransformedVertex* out = c->tl.data();
    // The low 16 bits choose which texture set of the vertex feeds a stage. Both stages may name
    // set 0 and share one pair of coordinates.
    const int set0 = (int)(c->tss[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
    const int set1 = (int)(c->tss[1][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
    auto texOf = [&](const unsigned char* v, int set, float* uv) {
        if (set < l.texCount) {
            // Vertices come as plain bytes that may not be aligned for float, so fields are copied
            // out rather than read through a cast pointer.
            memcpy(uv, v + l.tex + set * 8, 8);
        } else {
            uv[0] = uv[1] = 0.0f;
        }
    };
    // The vertex's own colour (opaque white when the format has none).
    auto diffuseOf = [&](const unsigned char* v, TransformedVertex& o) {
        DWORD d = 0xFFFFFFFF;
        if (l.diffuse >= 0) memcpy(&d, v + l.diffuse, 4);
        // A D3DCOLOR holds alpha, red, green and blue from the top byte down: 0xFF804000 gives red
        // 128/255, green 64/255, blue 0 and alpha 1.
        o.r = ((d >> 16) & 255) / 255.0f;
        o.g = ((d >> 8) & 255) / 255.0f;
        o.b = (d & 255) / 255.0f;
        o.a = (d >> 24) / 255.0f;
    };
    auto coordinatesOf = [&](const unsigned char* v, TransformedVertex& o) {
        float uv[2];
        texOf(v, set0, uv);
        o.u0 = uv[0];
        o.v0 = uv[1];
        texOf(v, set1, uv);
        o.u1 = uv[0];
        o.v1 = uv[1];
    };
    if (l.pos == 4) {
        // Pre-transformed: screen pixels, depth and 1/w; no lighting.
        const float hw = c->width * 0.5f, hh = c->height * 0.5f;
        for (int i = 0; i < count; i++) {
            const unsigned char* v = src + (size_t)i * l.size;
            float p[4];
            memcpy(p, v, 16);
            // The fourth value is 1/w. Multiplying by w undoes GL's later division and keeps
            // texturing in perspective. On a 640 by 480 buffer, pixel (320, 120) with 1/w of 0.5
            // has w 2, x 0 and y (1 - 0.5) * 2 = 1, which divides back to 0.5. A zero counts as w
            // 1.
            const float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
            TransformedVertex& o = out[i];
            o.x = (p[0] / hw - 1.0f) * w;
            o.y = (1.0f - p[1] / hh) * w;
            o.z = p[2] * w;
            o.w = w;
            diffuseOf(v, o);
            coordinatesOf(v, o);
        }
        return count;
    }

    D3DMATRIX wv, wvp;
    // World times view is kept apart because lighting works in view space, while positions need
    // the product with the projection too.
    mul4(c->world, c->view, wv);
    mul4(wv, c->proj, wvp);
    // Without normals, or with lighting off, the vertex's own colour is used instead.
    const bool lit = c->rs[D3DRENDERSTATE_LIGHTING] && l.normal >= 0;
    LightPre lights[32];
    int lightCount = 0;
    float baseR = 0, baseG = 0, baseB = 0, alpha = 1;
    if (lit) {
        const D3DMATERIAL7& m = c->material;
        const DWORD amb = c->rs[D3DRENDERSTATE_AMBIENT];
        // The part of the colour that no light changes: emissive plus material ambient times the
        // scene ambient. Lit alpha comes from the material's diffuse alone.
        baseR = m.dcvEmissive.r + m.dcvAmbient.r * ((amb >> 16) & 255) / 255.0f;
        baseG = m.dcvEmissive.g + m.dcvAmbient.g * ((amb >> 8) & 255) / 255.0f;
        baseB = m.dcvEmissive.b + m.dcvAmbient.b * (amb & 255) / 255.0f;
        alpha = m.dcvDiffuse.a;
        for (const LightSlot& s : c->lights) {
            // At most 32 lights take part, in index order; enabled ones after that are left out.
            if (!s.enabled || !s.set || lightCount == 32) continue;
            const D3DLIGHT7& L = s.light;
            LightPre& p = lights[lightCount++];
            p.type = L.dltType;
            D3DXVECTOR3 pos{L.dvPosition.x, L.dvPosition.y, L.dvPosition.z},
                dir{L.dvDirection.x, L.dvDirection.y, L.dvDirection.z};
            // A position takes the view's translation, a direction does not. The direction is
            // normalised afterwards because the dot products below expect unit length.
            D3DXVec3TransformCoord(&pos, &pos, &c->view);
            D3DXVec3TransformNormal(&dir, &dir, &c->view);
            D3DXVec3Normalize(&dir, &dir);
            p.px = pos.x, p.py = pos.y, p.pz = pos.z;
            p.dx = dir.x, p.dy = dir.y, p.dz = dir.z;
            p.range = L.dvRange;
            p.a0 = L.dvAttenuation0, p.a1 = L.dvAttenuation1, p.a2 = L.dvAttenuation2;
            // The light stores full cone angles, while the test below measures from the axis,
            // hence the half.
            p.cosTheta = cosf(L.dvTheta * 0.5f);
            p.cosPhi = cosf(L.dvPhi * 0.5f);
            p.falloff = L.dvFalloff;
            p.ar = m.dcvAmbient.r * L.dcvAmbient.r;
            p.ag = m.dcvAmbient.g * L.dcvAmbient.g;
            p.ab = m.dcvAmbient.b * L.dcvAmbient.b;
            p.dr = m.dcvDiffuse.r * L.dcvDiffuse.r;
            p.dg = m.dcvDiffuse.g * L.dcvDiffuse.g;
            p.db = m.dcvDiffuse.b * L.dcvDiffuse.b;
        }
    }
    // Matrices are stored row by row, so elements 12 to 14 hold the translation and a column is
    // read in steps of four.
    const float* M = &wvp.m[0][0];
    const float* V = &wv.m[0][0];
    for (int i = 0; i < count; i++) {
        const unsigned char* v = src + (size_t)i * l.size;
        float p[3];
        memcpy(p, v, 12);
        TransformedVertex& o = out[i];
        o.x = p[0] * M[0] + p[1] * M[4] + p[2] * M[8] + M[12];
        o.y = p[0] * M[1] + p[1] * M[5] + p[2] * M[9] + M[13];
        o.z = p[0] * M[2] + p[1] * M[6] + p[2] * M[10] + M[14];
        o.w = p[0] * M[3] + p[1] * M[7] + p[2] * M[11] + M[15];
        if (lit) {
            float n[3];
            memcpy(n, v + l.normal, 12);
            const float vx = p[0] * V[0] + p[1] * V[4] + p[2] * V[8] + V[12];
            const float vy = p[0] * V[1] + p[1] * V[5] + p[2] * V[9] + V[13];
            const float vz = p[0] * V[2] + p[1] * V[6] + p[2] * V[10] + V[14];
            // The normal takes only rotation and scale. It is not made unit length again, so a
            // world scale of 2 doubles the diffuse term.
            const float nx = n[0] * V[0] + n[1] * V[4] + n[2] * V[8];
            const float ny = n[0] * V[1] + n[1] * V[5] + n[2] * V[9];
            const float nz = n[0] * V[2] + n[1] * V[6] + n[2] * V[10];
            float r = baseR, g = baseG, b = baseB;
            for (int k = 0; k < lightCount; k++) {
                const LightPre& L = lights[k];
                float lx, ly, lz, scale = 1.0f;
                if (L.type == D3DLIGHT_DIRECTIONAL) {
                    // lx, ly, lz point from the surface to the light, against the light's own
                    // direction. A directional light has no distance, so scale stays 1.
                    lx = -L.dx, ly = -L.dy, lz = -L.dz;
                } else {
                    lx = L.px - vx, ly = L.py - vy, lz = L.pz - vz;
                    const float d = sqrtf(lx * lx + ly * ly + lz * lz);
                    // Beyond its range a light adds nothing, not even its ambient part.
                    if (d > L.range) continue;
                    // At the light's own position there is no direction; the vector stays zero and
                    // only the ambient part counts.
                    if (d > 0.0f) {
                        const float inv = 1.0f / d;
                        lx *= inv, ly *= inv, lz *= inv;
                    }
                    // With factors 1, 0 and 0.01 at distance 10, den is 2 and the light has half
                    // strength. If the factors sum to zero or less, the huge scale drives any lit
                    // channel to the clamp at 1.
                    const float den = L.a0 + L.a1 * d + L.a2 * d * d;
                    scale = den > 0.0f ? 1.0f / den : 1e30f;
                    if (L.type == D3DLIGHT_SPOT) {
                        // Cosine of the angle between the spot's axis and the line from the light
                        // to the vertex. At or below cosPhi the vertex is outside the outer cone;
                        // above cosTheta it gets full strength.
                        const float rho = -(L.dx * lx + L.dy * ly + L.dz * lz);
                        if (rho <= L.cosPhi) continue;
                        if (rho <= L.cosTheta) {
                            // Runs from 0 at the outer cone to 1 at the inner one. With cosPhi
                            // 0.5, cosTheta 0.9 and rho 0.7 it is 0.5, and a falloff of 2 makes it
                            // 0.25. Both tests have passed here, so cosTheta is above cosPhi and
                            // the divisor is not zero.
                            float f = (rho - L.cosPhi) / (L.cosTheta - L.cosPhi);
                            if (L.falloff != 1.0f) f = powf(f, L.falloff);
                            scale *= f;
                        }
                    }
                }
                float ndl = nx * lx + ny * ly + nz * lz;
                // A surface facing away gets no diffuse light, though the light's ambient part is
                // still added.
                ndl = ndl > 0.0f ? ndl : 0.0f;
                r += scale * (L.ar + L.dr * ndl);
                g += scale * (L.ag + L.dg * ndl);
                b += scale * (L.ab + L.db * ndl);
            }
            // Several lights can sum past 1, so the result is clamped only after the last one.
            o.r = r < 0 ? 0 : r > 1 ? 1 : r;
            o.g = g < 0 ? 0 : g > 1 ? 1 : g;
            o.b = b < 0 ? 0 : b > 1 ? 1 : b;
            o.a = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
        } else {
            diffuseOf(v, o);
        }
        coordinatesOf(v, o);
    }
    return count;
}

// Runs the CPU part alone, leaving its result in core->tl; it writes no log entry and draws
// nothing.
int benchTransformVertices(IDirect3DDevice7* dev, DWORD fvf, const void* src, int count) {
    return transformVertices(dev->core, fvf, (const unsigned char*)src, count);
}

// Sets GL state for the current device state; returns 0 if nothing can be
// drawn.
static void applyGLState(DeviceCore* c) {
    // Compares each wanted value with the one last applied and calls GL only on a difference. GL
    // state changed elsewhere without updating these fields would therefore go unnoticed, and the
    // core's context has to be current.
    const DWORD* rs = c->rs;
    const int blend = rs[D3DRENDERSTATE_ALPHABLENDENABLE] ? 1 : 0;
    if (blend != c->glBlend) {
        blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
        c->glBlend = blend;
    }
    // Factors are skipped while blending is off; a change made meanwhile is picked up by the next
    // draw that blends.
    if (blend) {
        const int src = (int)blendFactor(rs[D3DRENDERSTATE_SRCBLEND]);
        const int dst = (int)blendFactor(rs[D3DRENDERSTATE_DESTBLEND]);
        if (src != c->glSrc || dst != c->glDst) {
            glBlendFunc((GLenum)src, (GLenum)dst);
            c->glSrc = src;
            c->glDst = dst;
        }
    }
    const int depth = rs[D3DRENDERSTATE_ZENABLE] ? 1 : 0;
    if (depth != c->glDepthTest) {
        depth ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
        c->glDepthTest = depth;
    }
    // The compare function likewise waits until the depth test is on.
    if (depth) {
        const int func = (int)depthFunc(rs[D3DRENDERSTATE_ZFUNC]);
        if (func != c->glDepthFunc) {
            glDepthFunc((GLenum)func);
            c->glDepthFunc = func;
        }
    }
    const int write = rs[D3DRENDERSTATE_ZWRITEENABLE] ? 1 : 0;
    if (write != c->glDepthWrite) {
        glDepthMask(write ? GL_TRUE : GL_FALSE);
        c->glDepthWrite = write;
    }
    // Screen y points down in our target, so Direct3D's clockwise is GL's
    // counter-clockwise: culling CCW faces is culling GL's back faces.
    const int cull = (int)rs[D3DRENDERSTATE_CULLMODE];
    // The cached value is Direct3D's own. Values other than CCW and CW switch culling off.
    if (cull != c->glCull) {
        if (cull == D3DCULL_CCW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        } else if (cull == D3DCULL_CW) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        c->glCull = cull;
    }

    const StageKey key = stageKey(c);
    Program* prog = nullptr;
    // Programs are built when a stage set-up is first drawn and kept for later draws.
    for (Program& p : c->programs)
        if (p.key == key) {
            prog = &p;
            break;
        }
    if (!prog) {
        Program p{key, linkProgram(key), 0};
        p.tfactor = glGetUniformLocation(p.name, "tfactor");
        c->programs.push_back(p);
        // Taken after push_back, which may move the programs to new storage.
        prog = &c->programs.back();
        c->glProgram = prog->name;
        // A value never equals its complement, so this forces the upload below for a program whose
        // uniform has not been set.
        c->glTFactor = ~rs[D3DRENDERSTATE_TEXTUREFACTOR];
    }
    if (prog->name != c->glProgram) {
        glUseProgram(prog->name);
        c->glProgram = prog->name;
        c->glTFactor = ~rs[D3DRENDERSTATE_TEXTUREFACTOR];  // uniforms are per program
    }
    const DWORD tf = rs[D3DRENDERSTATE_TEXTUREFACTOR];
    // The location is -1 when the shader makes no use of tfactor, as GLSL drops unused uniforms;
    // then there is nothing to upload.
    if (prog->tfactor >= 0 && tf != c->glTFactor) {
        glUniform4f(prog->tfactor, ((tf >> 16) & 255) / 255.0f, ((tf >> 8) & 255) / 255.0f,
                    (tf & 255) / 255.0f, (tf >> 24) / 255.0f);
    }
    c->glTFactor = tf;

    // Uploads first: an upload binds on whatever unit is active.
    GLuint names[2] = {0, 0};
    for (int s = 0; s < key.stages; s++)
        if (c->textures[s]) names[s] = textureForGL(c, c->textures[s]);
    for (int s = 0; s < key.stages; s++) {
        if (!c->textures[s]) continue;
        const GLuint name = names[s];
        // The active unit only matters for a bind, so it is switched just when the bound texture
        // changes.
        if (name != c->glTex[s]) {
            glActiveTexture(GL_TEXTURE0 + s);
            glBindTexture(GL_TEXTURE_2D, name);
            c->glTex[s] = name;
        }
        const DWORD* st = c->tss[s];
        const bool minLinear = st[D3DTSS_MINFILTER] != D3DTFN_POINT;
        GLenum minF;
        // GL folds two Direct3D states into one value: the first word is the filter inside a
        // level, the second the choice between levels. Linear min with point mip gives
        // GL_LINEAR_MIPMAP_NEAREST.
        switch (st[D3DTSS_MIPFILTER]) {
            case D3DTFP_POINT:
                minF = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
                break;
            case D3DTFP_LINEAR:
                minF = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
                break;
            default: minF = minLinear ? GL_LINEAR : GL_NEAREST; break;
        }
        const GLenum magF = st[D3DTSS_MAGFILTER] == D3DTFG_POINT ? GL_NEAREST : GL_LINEAR;
        if ((int)minF != c->glSampler[s][0]) {
            glSamplerParameteri(c->samplers[s], GL_TEXTURE_MIN_FILTER, (GLint)minF);
            c->glSampler[s][0] = (int)minF;
        }
        if ((int)magF != c->glSampler[s][1]) {
            glSamplerParameteri(c->samplers[s], GL_TEXTURE_MAG_FILTER, (GLint)magF);
            c->glSampler[s][1] = (int)magF;
        }
    }
}

// Packs the transformed vertices for GL (Direct3D clip space to GL's, with
// the half-pixel shift of Direct3D's pixel centres) and draws them.
static HRESULT drawTransformed(DeviceCore* c, D3DPRIMITIVETYPE type, const WORD* indices,
                               int indexCount) {
    // The vertex count comes from core->tl, so transformVertices has to run just before this for
    // the same draw.
    const int n = (int)c->tl.size();
    // A core without GL reports success, so a recording context logs and transforms as usual.
    if (!c->generation || n == 0) return D3D_OK;
    const GLenum mode = primitiveMode(type);
    if (mode == GL_NONE) return D3DERR_INVALIDCALL;
    makeCurrentGL(c);
    applyGLState(c);
    // Vertices and indices share one upload. Four vertices of 36 bytes take 144, and six indices
    // bring the total to 156, with the indices starting at byte 144.
    const size_t vbytes = (size_t)n * sizeof(GLVertex);
    const size_t total = vbytes + (size_t)indexCount * 2;
    // Grows by half more than needed and never shrinks, so draws of similar size reuse the memory:
    // a need of 156 reserves 234.
    if (c->staging.size() < total) c->staging.resize(total + total / 2);
    GLVertex* g = (GLVertex*)c->staging.data();
    // Half a target pixel (less a hair, so that centres exactly on a left or
    // top edge are drawn and those on a right or bottom edge are not, as in
    // Direct3D's fill rule). With a back-buffer scale K the shift stays half a
    // target pixel, so that a quad over the whole screen still covers the
    // whole target.
    const float k = (float)c->scale;
    // Clip space is 2 wide over k * width pixels, so half a pixel is 1 / (k * width). At width 640
    // and k 2 that is 1/1280, less a 32nd.
    const float ox = (1.0f - 1.0f / 32.0f) / (k * c->width);
    const float oy = (1.0f - 1.0f / 32.0f) / (k * c->height);
    const TransformedVertex* t = c->tl.data();
    for (int i = 0; i < n; i++) {
        // The shift is multiplied by w because GL divides by w later; otherwise it would shrink
        // with distance.
        g[i].x = t[i].x + t[i].w * ox;
        // The flip puts the picture's top row at GL's low y.
        g[i].y = -t[i].y + t[i].w * oy;
        // Direct3D depth runs from 0 to w and GL's from -w to w: z 0 becomes -w, and z w stays w.
        g[i].z = 2.0f * t[i].z - t[i].w;
        g[i].w = t[i].w;
        g[i].rgba[0] = toByte(t[i].r);
        g[i].rgba[1] = toByte(t[i].g);
        g[i].rgba[2] = toByte(t[i].b);
        g[i].rgba[3] = toByte(t[i].a);
        g[i].u0 = t[i].u0;
        g[i].v0 = t[i].v0;
        g[i].u1 = t[i].u1;
        g[i].v1 = t[i].v1;
    }
    if (indexCount) memcpy(c->staging.data() + vbytes, indices, (size_t)indexCount * 2);
    // Giving the buffer new storage on each draw lets the driver finish earlier draws from the old
    // one without waiting.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)total, c->staging.data(), GL_STREAM_DRAW);
    // Index offsets are relative to the first packed vertex, as the caller has already applied its
    // start vertex.
    if (indexCount)
        glDrawElements(mode, indexCount, GL_UNSIGNED_SHORT, (void*)vbytes);
    else
        glDrawArrays(mode, 0, n);
    return D3D_OK;
}

// --- IDirect3DDevice7 -------------------------------------------------------

ULONG IDirect3DDevice7::AddRef() { return (ULONG)++core->refs; }

// Logs first, because the context's Release may delete the core, and with it the log and this
// object.
ULONG IDirect3DDevice7::Release() {
    logCall(core, "Release", "device");
    return core->context.Release();
}

// Refused while a scene is open. As in the other calls here, the log entry comes before the check,
// so a refused call is recorded too.
HRESULT IDirect3DDevice7::BeginScene() {
    logCall(core, "BeginScene", "%s", "");
    if (core->inScene) return D3DERR_INVALIDCALL;
    core->inScene = 1;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::EndScene() {
    logCall(core, "EndScene", "%s", "");
    if (!core->inScene) return D3DERR_INVALIDCALL;
    core->inScene = 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // The two colour states are logged in hexadecimal, where their channels can be read.
    if (state == D3DRENDERSTATE_AMBIENT || state == D3DRENDERSTATE_TEXTUREFACTOR)
        logCall(core, "SetRenderState", "%d, 0x%08X", (int)state, value);
    else
        logCall(core, "SetRenderState", "%d, %u", (int)state, value);
    if (state < 0 || state >= 256) return DDERR_INVALIDPARAMS;
    // Only stored; the next draw compares it with what GL has.
    core->rs[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (state < 0 || state >= 256 || !value) return DDERR_INVALIDPARAMS;
    *value = core->rs[state];
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD value) {
    logCall(core, "SetTextureStageState", "%u, %d, %u", stage, (int)type, value);
    // The bounds are those of the tss table, two stages of 32 states.
    if (stage >= 2 || type < 0 || type >= 32) return DDERR_INVALIDPARAMS;
    core->tss[stage][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                               DWORD* value) {
    if (stage >= 2 || type < 0 || type >= 32 || !value) return DDERR_INVALIDPARAMS;
    *value = core->tss[stage][type];
    return D3D_OK;
}

static D3DMATRIX* transformSlot(DeviceCore* c, D3DTRANSFORMSTATETYPE type) {
    switch (type) {
        case D3DTRANSFORMSTATE_WORLD: return &c->world;
        case D3DTRANSFORMSTATE_VIEW: return &c->view;
        case D3DTRANSFORMSTATE_PROJECTION: return &c->proj;
        // Other transform types have no slot, and both callers turn the null into
        // DDERR_INVALIDPARAMS.
        default: return nullptr;
    }
}

HRESULT IDirect3DDevice7::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* m) {
    // The pointer is tested before logging because the text reads the matrix; a null one is
    // refused further down.
    if (core->logging && m) {
        const float* f = &m->m[0][0];
        logCall(
            core, "SetTransform",
            "%d, [%.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g %.7g]",
            (int)type, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
            f[12], f[13], f[14], f[15]);
    }
    D3DMATRIX* slot = transformSlot(core, type);
    if (!slot || !m) return DDERR_INVALIDPARAMS;
    *slot = *m;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* m) {
    logCall(core, "GetTransform", "%d", (int)type);
    D3DMATRIX* slot = transformSlot(core, type);
    if (!slot || !m) return DDERR_INVALIDPARAMS;
    *m = *slot;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetLight(DWORD index, const D3DLIGHT7* l) {
    // The texts are built only while logging, since logCall's own test would come after that work.
    if (core->logging && l)
        logCall(core, "SetLight",
                "%u, type=%d diffuse=%s specular=%s ambient=%s position=%s direction=%s range=%g "
                "falloff=%g attenuation=(%g,%g,%g) theta=%g phi=%g",
                index, (int)l->dltType, colourText(l->dcvDiffuse).c_str(),
                colourText(l->dcvSpecular).c_str(), colourText(l->dcvAmbient).c_str(),
                vectorText(l->dvPosition).c_str(), vectorText(l->dvDirection).c_str(), l->dvRange,
                l->dvFalloff, l->dvAttenuation0, l->dvAttenuation1, l->dvAttenuation2, l->dvTheta,
                l->dvPhi);
    // The limit also bounds how far the list below can grow.
    if (!l || index >= 4096) return DDERR_INVALIDPARAMS;
    if (l->dltType < D3DLIGHT_POINT || l->dltType > D3DLIGHT_DIRECTIONAL)
        return DDERR_INVALIDPARAMS;
    // Setting index 5 on an empty list makes six slots, the first five unset. SetLight leaves the
    // enabled flag alone, so a new light stays dark until LightEnable.
    if (core->lights.size() <= index) core->lights.resize(index + 1, LightSlot{});
    core->lights[index].light = *l;
    core->lights[index].set = 1;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetLight(DWORD index, D3DLIGHT7* l) {
    if (!l || index >= core->lights.size() || !core->lights[index].set) return DDERR_INVALIDPARAMS;
    *l = core->lights[index].light;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::LightEnable(DWORD index, BOOL enable) {
    logCall(core, "LightEnable", "%u, %d", index, enable ? 1 : 0);
    if (index >= 4096) return DDERR_INVALIDPARAMS;
    // Enabling a slot never set gives it the default light (white directional
    // down +z), as Direct3D does.
    if (core->lights.size() <= index) core->lights.resize(index + 1, LightSlot{});
    // The reference is taken after the resize, which may move the slots.
    LightSlot& s = core->lights[index];
    // This also happens when the call disables the light, so GetLight succeeds on the slot
    // afterwards.
    if (!s.set) {
        s.light = D3DLIGHT7{};
        s.light.dltType = D3DLIGHT_DIRECTIONAL;
        s.light.dcvDiffuse = {1, 1, 1, 0};
        s.light.dvDirection = {0, 0, 1};
        s.set = 1;
    }
    s.enabled = enable ? 1 : 0;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetMaterial(const D3DMATERIAL7* m) {
    if (core->logging && m)
        logCall(core, "SetMaterial", "diffuse=%s ambient=%s specular=%s emissive=%s power=%g",
                colourText(m->dcvDiffuse).c_str(), colourText(m->dcvAmbient).c_str(),
                colourText(m->dcvSpecular).c_str(), colourText(m->dcvEmissive).c_str(), m->dvPower);
    if (!m) return DDERR_INVALIDPARAMS;
    core->material = *m;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetMaterial(D3DMATERIAL7* m) {
    if (!m) return DDERR_INVALIDPARAMS;
    *m = core->material;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
    if (texture)
        logCall(core, "SetTexture", "%u, tex#%d", stage, textureSerialOf(texture));
    else
        logCall(core, "SetTexture", "%u, null", stage);
    if (stage >= 2) return DDERR_INVALIDPARAMS;
    // The new texture gains its reference before the old one loses its own. Binding the texture
    // that is already bound could otherwise drop its last reference and leave a dead pointer.
    if (texture) texture->AddRef();
    if (core->textures[stage]) core->textures[stage]->Release();
    core->textures[stage] = texture;
    return D3D_OK;
}

HRESULT IDirect3DDevice7::GetTexture(DWORD stage, IDirectDrawSurface7** texture) {
    if (stage >= 2 || !texture) return DDERR_INVALIDPARAMS;
    *texture = core->textures[stage];
    // The caller receives a reference of its own and has to release it. An unbound stage gives
    // null and still succeeds.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

static void logDraw(DeviceCore* c, DWORD fvf, const unsigned char* v, size_t bytes, const WORD* idx,
                    DWORD indexCount) {
    // Adds to the newest log entry, so the draw's own logCall has to come right before it with no
    // other entry between.
    if (!c->logging || c->log.empty()) return;
    DeviceCall& call = c->log.back();
    call.fvf = fvf;
    // Copied now, so later writes to the vertex buffer do not change what was logged.
    call.vertices.assign(v, v + bytes);
    if (idx) call.indices.assign(idx, idx + indexCount);
}

HRESULT IDirect3DDevice7::DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* vb,
                                                 DWORD start, DWORD numVertices, WORD* indices,
                                                 DWORD indexCount, DWORD flags) {
    logCall(core, "DrawIndexedPrimitiveVB", "%d, vb#%d, %u, %u, %u, %u", (int)type,
            vb ? vb->serial : 0, start, numVertices, indexCount, flags);
    if (!vb || !indices || vb->locked) return D3DERR_INVALIDCALL;
    const DWORD size = fvfVertexSize(vb->desc.dwFVF);
    // The sum is made in 64 bits: in 32, a start of 0xFFFFFFFF plus 2 would wrap to 1 and pass the
    // test.
    if (!size || (uint64_t)start + numVertices > vb->desc.dwNumVertices) return D3DERR_INVALIDCALL;
    // Indices count from start, so with start 100 and four vertices, index 3 means vertex 103 and
    // index 4 is refused before anything is logged as data or drawn.
    for (DWORD i = 0; i < indexCount; i++)
        if (indices[i] >= numVertices) return D3DERR_INVALIDCALL;
    const unsigned char* src = vb->memory + (size_t)start * size;
    logDraw(core, vb->desc.dwFVF, src, (size_t)numVertices * size, indices, indexCount);
    // Fills core->tl, which drawTransformed reads next.
    transformVertices(core, vb->desc.dwFVF, src, (int)numVertices);
    return drawTransformed(core, type, indices, (int)indexCount);
}

HRESULT IDirect3DDevice7::DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* vb,
                                          DWORD start, DWORD numVertices, DWORD flags) {
    logCall(core, "DrawPrimitiveVB", "%d, vb#%d, %u, %u, %u", (int)type, vb ? vb->serial : 0, start,
            numVertices, flags);
    if (!vb || vb->locked) return D3DERR_INVALIDCALL;
    const DWORD size = fvfVertexSize(vb->desc.dwFVF);
    // The same range test as in the indexed draw, again widened so that it cannot wrap.
    if (!size || (uint64_t)start + numVertices > vb->desc.dwNumVertices) return D3DERR_INVALIDCALL;
    const unsigned char* src = vb->memory + (size_t)start * size;
    logDraw(core, vb->desc.dwFVF, src, (size_t)numVertices * size, nullptr, 0);
    transformVertices(core, vb->desc.dwFVF, src, (int)numVertices);
    return drawTransformed(core, type, nullptr, 0);
}

HRESULT IDirect3DDevice7::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, LPVOID vertices,
                                        DWORD count, DWORD flags) {
    logCall(core, "DrawPrimitive", "%d, 0x%X, %u, %u", (int)type, fvf, count, flags);
    const DWORD size = fvfVertexSize(fvf);
    // The vertices are the caller's memory and carry no length of their own, so the count can only
    // be capped, not checked against a buffer.
    if (!vertices || !size || count > 65536) return D3DERR_INVALIDCALL;
    logDraw(core, fvf, (const unsigned char*)vertices, (size_t)count * size, nullptr, 0);
    transformVertices(core, fvf, (const unsigned char*)vertices, (int)count);
    return drawTransformed(core, type, nullptr, 0);
}

// --- Vertex buffers and the Direct3D object ----------------------------------

ULONG IDirect3DVertexBuffer7::AddRef() { return ++refs; }

// A vertex buffer has its own count, apart from the one the core's objects share, and frees its
// memory with itself.
ULONG IDirect3DVertexBuffer7::Release() {
    if (refs == 0) return 0;
    if (--refs == 0) {
        delete[] memory;
        delete this;
        return 0;
    }
    return refs;
}

HRESULT IDirect3DVertexBuffer7::Lock(DWORD flags, LPVOID* data, LPDWORD size) {
    logCall(core, "Lock", "vb#%d, 0x%X", serial, flags);
    if (!data) return DDERR_INVALIDPARAMS;
    // One lock at a time: a second one gets a null pointer and an error until Unlock.
    if (locked) {
        *data = nullptr;
        return DDERR_SURFACEBUSY;
    }
    locked = 1;
    *data = memory;
    // The size is in bytes for the whole buffer: 100 vertices of 36 bytes report 3600.
    if (size) *size = fvfVertexSize(desc.dwFVF) * desc.dwNumVertices;
    return DD_OK;
}

HRESULT IDirect3DVertexBuffer7::Unlock() {
    logCall(core, "Unlock", "vb#%d", serial);
    if (!locked) return DDERR_GENERIC;
    locked = 0;
    return DD_OK;
}

HRESULT IDirect3DVertexBuffer7::GetVertexBufferDesc(D3DVERTEXBUFFERDESC* d) {
    if (!d) return DDERR_INVALIDPARAMS;
    *d = desc;
    return D3D_OK;
}

ULONG IDirect3D7::AddRef() { return (ULONG)++core->refs; }

ULONG IDirect3D7::Release() {
    logCall(core, "Release", "d3d");
    return core->context.Release();
}

HRESULT IDirect3D7::CreateVertexBuffer(const D3DVERTEXBUFFERDESC* desc,
                                       IDirect3DVertexBuffer7** buffer, DWORD flags) {
    if (desc)
        logCall(core, "CreateVertexBuffer", "%u, 0x%X, 0x%X, %u, %u", desc->dwSize, desc->dwCaps,
                desc->dwFVF, desc->dwNumVertices, flags);
    if (!buffer) return DDERR_INVALIDPARAMS;
    *buffer = nullptr;
    // The output is already null at this point, so a refused call leaves no stale pointer behind.
    if (!desc || desc->dwSize != sizeof(D3DVERTEXBUFFERDESC)) return DDERR_INVALIDPARAMS;
    const DWORD size = fvfVertexSize(desc->dwFVF);
    // The limit fits the 16-bit indices, which reach 0 to 65535.
    if (!size || desc->dwNumVertices == 0 || desc->dwNumVertices > 65536)
        return DDERR_INVALIDPARAMS;
    IDirect3DVertexBuffer7* vb = new IDirect3DVertexBuffer7{};
    vb->core = core;
    vb->desc = *desc;
    // The brackets at the end zero the memory, so vertices never written read as zeros.
    vb->memory = new unsigned char[(size_t)size * desc->dwNumVertices]();
    // Numbers start at 1 and run across all devices, so vb#0 in the log means a null buffer.
    vb->serial = ++vertexBufferSerial;
    vb->refs = 1;
    *buffer = vb;
    return D3D_OK;
}

ULONG IDirectDraw7::AddRef() { return (ULONG)++core->refs; }

// Goes through the context like the device's Release, since all these objects share the core's
// count.
ULONG IDirectDraw7::Release() {
    logCall(core, "Release", "dd");
    return core->context.Release();
}

// --- Test access ---------------------------------------------------------------

void setCallLogging(IDirect3DDevice7* device, int on) {
    // Entries already recorded stay when logging is turned off.
    if (device) device->core->logging = on;
}

std::vector<DeviceCall>* callLog(IDirect3DDevice7* device) {
    // This is the live log, not a copy: later calls add to it, and it goes away with the core.
    return device ? &device->core->log : nullptr;
}

void clearCallLog(IDirect3DDevice7* device) {
    if (device) device->core->log.clear();
}

const std::vector<TransformedVertex>* lastTransformedVertices(IDirect3DDevice7* device) {
    // These are Direct3D clip-space values, before the half-pixel shift and the y flip, and the
    // next draw overwrites them.
    return device ? &device->core->tl : nullptr;
}
