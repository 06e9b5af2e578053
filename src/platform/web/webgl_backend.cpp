// The WebGL 2 back end: the browser build's implementation of the device's
// back-end interface (gfx/backend.h), in place of the desktop GL one. One
// WebGL 2 context on the page's canvas serves every render context; each
// draws into a framebuffer object of its target size, and presenting copies
// that onto the canvas (scaled, 4:3 kept, black around it) and waits for the
// page's next animation frame, so that a tab in the background draws nothing.
//
// What differs from desktop GL 3.3: programs are GLSL ES 3.00; the indices
// need a buffer of their own (WebGL forbids one buffer as both vertex and
// index data); read-back is RGBA only; depth values are floats.
#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/backend.h"
#include "platform/gfx/core.h"
#include "platform/web/web.h"

// Everything one DeviceCore owns in GL, together with a record of what was last sent to it.
// applyState compares new state with this record and skips calls that would change nothing, so
// code that changes a tracked binding or setting must update the record too, or a later call is
// wrongly skipped.
struct BackendTarget {
    GLuint fbo, colorRb, depthRb;
    GLuint vao, vertexBuffer, indexBuffer;
    GLuint samplers[2];
    ProgramCache programs;
    // What was applied last (appliedValid 0: nothing known); -1 / ~0u: unknown.
    int appliedValid;
    // Only the bits member is kept up to date here. The program and textures are tracked by GL
    // name in the fields below, and the texture factor in each cached program.
    PackedState applied;
    GLuint program;
    GLuint boundTex[2];
    GLint samplerMin[2], samplerMag[2];
    GLint activeUnit;
    std::vector<GLVertex> vertices;  // per-draw scratch
};

namespace {

const char* const canvasSelector = "#canvas";
// GLSL ES wants the version directive ahead of everything else in the source. Its fragment shaders
// have no default precision for floats, and sampler2D defaults to low precision, so both are set
// here.
const char* const versionLine =
    "#version 300 es\nprecision highp float;\nprecision highp sampler2D;";
// Zero would not do as the unknown mark: it is a real binding, meaning that nothing is bound, and
// releaseTexture records it as such.
constexpr GLuint kUnknownName = ~0u;
constexpr GLint kUnknown = -1;
// Without animation frames (fast-forward to a held frame) the page still gets
// a turn this often.
constexpr double unpacedTurnMs = 100.0;

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE pageGL = 0;
std::string pageDescription;
DeviceCore* currentCore = nullptr;  // whose framebuffer is bound
int waitForAnimationFrame = 1;
int drawsSkipped = 0;
double lastTurn = 0.0;

// clang-format off
EM_ASYNC_JS(void, nextAnimationFrame, (), {
    await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
});
// clang-format on

// The canvas keeps the first context made on it: one for the page's life.
int openPageGL() {
    // Both enumerate and createTarget come through here, and whichever is first makes the context.
    // A failure is not remembered, so the next call tries again.
    if (pageGL > 0) return 1;
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    // An opaque canvas: alpha values copied onto it cannot let the page behind show through.
    a.alpha = EM_FALSE;
    a.depth = EM_FALSE;  // the targets have their own
    a.stencil = EM_FALSE;
    // Besides the cost, a multisampled canvas would make the copy in present fail, since OpenGL ES
    // 3.0 does not allow a blit into a multisampled framebuffer.
    a.antialias = EM_FALSE;
    a.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE h = emscripten_webgl_create_context(canvasSelector, &a);
    if (h <= 0) return 0;
    pageGL = h;
    emscripten_webgl_make_context_current(h);
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    const char* version = (const char*)glGetString(GL_VERSION);
    pageDescription = std::string(renderer ? renderer : "WebGL renderer") + ", " +
                      (version ? version : "WebGL 2");
    return 1;
}

void makeCurrent(DeviceCore* c) {
    // With the state cache off, the framebuffer and viewport are set again on each call, even for
    // the core that is already current.
    if (currentCore == c && c->stateCache) return;
    glBindFramebuffer(GL_FRAMEBUFFER, c->target->fbo);
    glViewport(0, 0, c->targetW, c->targetH);
    currentCore = c;
}

// Marks the whole record as unknown, so the next applyState sends everything. It changes nothing
// in GL itself.
void forgetApplied(BackendTarget* t) {
    t->appliedValid = 0;
    t->program = kUnknownName;
    t->boundTex[0] = t->boundTex[1] = kUnknownName;
    t->samplerMin[0] = t->samplerMin[1] = t->samplerMag[0] = t->samplerMag[1] = kUnknown;
    t->activeUnit = kUnknown;
}

void enumerate(ContextMode mode, std::vector<BackendDevice>* out) {
    // The page has its canvas and nothing else: no surfaceless contexts.
    if (mode != CONTEXT_WINDOW || !openPageGL()) return;
    out->push_back({pageDescription, 0});
}

// Also the clean-up for a createTarget that failed half way: names not yet generated are still
// zero, which GL's delete calls ignore. A core without a target is left alone, so a second call
// does no harm.
void destroyTarget(DeviceCore* c) {
    BackendTarget* t = c->target;
    if (!t) return;
    for (CachedProgram& p : t->programs.programs) glDeleteProgram(p.name);
    glDeleteSamplers(2, t->samplers);
    const GLuint buffers[2] = {t->vertexBuffer, t->indexBuffer};
    glDeleteBuffers(2, buffers);
    glDeleteVertexArrays(1, &t->vao);
    glDeleteFramebuffers(1, &t->fbo);
    const GLuint renderbuffers[2] = {t->colorRb, t->depthRb};
    glDeleteRenderbuffers(2, renderbuffers);
    // Otherwise a later core allocated at the same address would pass makeCurrent's test and draw
    // without its framebuffer being bound.
    if (currentCore == c) currentCore = nullptr;
    delete t;
    c->target = nullptr;
    // Texture names are stamped with the generation of the target they were uploaded for. After
    // the reset, uploadTexture no longer matches the old stamps and makes new names.
    c->generation = 0;
}

HRESULT createTarget(DeviceCore* c, const TargetRequest& r) {
    if (!r.window) return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
    if (!openPageGL()) return D3DXERR_NODIRECT3DDEVICEAVAILABLE;
    // The braces zero every GL name, which destroyTarget relies on if the framebuffer check below
    // fails. The target is attached to the core at once for the same reason. The core's targetW
    // and targetH must be set before this call, as they size both renderbuffers.
    BackendTarget* t = new BackendTarget{};
    c->target = t;
    c->window = r.window;
    glGenFramebuffers(1, &t->fbo);
    glGenRenderbuffers(1, &t->colorRb);
    glGenRenderbuffers(1, &t->depthRb);
    glBindRenderbuffer(GL_RENDERBUFFER, t->colorRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, c->targetW, c->targetH);
    glBindRenderbuffer(GL_RENDERBUFFER, t->depthRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, c->targetW, c->targetH);
    glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t->colorRb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t->depthRb);
    currentCore = c;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        destroyTarget(c);
        return D3DXERR_CAPSNOTSUPPORTED;
    }
    glViewport(0, 0, c->targetW, c->targetH);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1.0f);
    // A depth clear obeys the depth mask, and this context may have been used before with depth
    // writes off.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glGenVertexArrays(1, &t->vao);
    // The vertex array comes first because it records the attribute set-up and the index buffer
    // binding made below. The draw function binds neither a vertex array nor buffers; it fills and
    // reads whatever is bound.
    glBindVertexArray(t->vao);
    glGenBuffers(1, &t->vertexBuffer);
    glGenBuffers(1, &t->indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, t->vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, t->indexBuffer);
    const GLsizei stride = sizeof(GLVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(GLVertex, x));
    glEnableVertexAttribArray(1);
    // Normalised bytes: 255 reaches the shader as 1.0 and 128 as about 0.502.
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, (void*)offsetof(GLVertex, rgba));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, (void*)offsetof(GLVertex, u0));
    glGenSamplers(2, t->samplers);
    for (GLuint s = 0; s < 2; s++) {
        glSamplerParameteri(t->samplers[s], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(t->samplers[s], GL_TEXTURE_WRAP_T, GL_REPEAT);
        // A bound sampler object overrides the texture's own filter and wrap settings. Filtering
        // thus belongs to the unit, and binding another texture there needs no new filter calls.
        glBindSampler(s, t->samplers[s]);
    }
    // Dithering is on by default in GL and could alter the colours written.
    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    glDepthRangef(0.0f, 1.0f);
    // The calls above went round the record, so it starts out as unknown; the new generation below
    // makes texture names from other targets count as stale.
    forgetApplied(t);
    c->generation = nextTargetGeneration();
    return S_OK;
}

GLuint compileShader(GLenum type, const std::string& text) {
    const GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char why[1024];
        glGetShaderInfoLog(shader, sizeof why, nullptr, why);
        emscripten_log(EM_LOG_ERROR, "gfx: shader compile failed: %s", why);
    }
    return shader;
}

// The combiner's program for a stage set-up, current on return.
CachedProgram buildProgram(const StageKey& key) {
    // Both stages get the same version line, as GLSL ES requires of shaders that are linked
    // together.
    const GLuint vs = compileShader(GL_VERTEX_SHADER, combinerVertexSource(versionLine));
    const GLuint fs = compileShader(GL_FRAGMENT_SHADER, combinerFragmentSource(key, versionLine));
    CachedProgram out{};
    out.key = key;
    out.name = glCreateProgram();
    glAttachShader(out.name, vs);
    glAttachShader(out.name, fs);
    glLinkProgram(out.name);
    // The shaders stay attached, so GL only marks them here and frees them when destroyTarget
    // deletes the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(out.name);
    // Sampler uniforms are stored in the program, so setting the two units once is enough. They
    // can only be set while the program is in use, hence the call before. A stage set-up without
    // one of the textures gives location -1, which GL ignores.
    glUniform1i(glGetUniformLocation(out.name, "tex0"), 0);
    glUniform1i(glGetUniformLocation(out.name, "tex1"), 1);
    // This is -1 when the program has no active texture factor, and applyState then skips the
    // upload.
    out.tfactorSlot = glGetUniformLocation(out.name, "tfactor");
    return out;
}

void selectUnit(BackendTarget* t, GLint unit, int cache) {
    if (cache && t->activeUnit == unit) return;
    glActiveTexture((GLenum)(GL_TEXTURE0 + unit));
    t->activeUnit = unit;
}

void uploadTexture(DeviceCore* c, TextureData* d) {
    // Nothing to do when the name belongs to the present target and the pixels are unchanged. A
    // dirty texture with a current name keeps that name and only has its levels sent again.
    if (d->uploadName && d->uploadTarget == c->generation && !d->dirty) return;
    makeCurrent(c);
    BackendTarget* t = c->target;
    if (!d->uploadName || d->uploadTarget != c->generation) {
        GLuint name = 0;
        glGenTextures(1, &name);
        d->uploadName = name;
        d->uploadTarget = c->generation;
    }
    // The binding below is recorded under the active unit, and the unknown mark of -1 cannot index
    // boundTex, so a unit is chosen first.
    if (t->activeUnit == kUnknown) selectUnit(t, 0, 1);
    glBindTexture(GL_TEXTURE_2D, d->uploadName);
    t->boundTex[t->activeUnit] = d->uploadName;  // the binding is the active unit's
    // Rows are tightly packed RGB. At a width of 3 a row is 9 bytes, where GL's default alignment
    // of 4 would step 12 and skew the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::vector<unsigned char> scratch;
    const int levels = (int)d->levels.size();
    for (int i = 0; i < levels; i++)
        glTexImage2D(GL_TEXTURE_2D, i, GL_RGB8, d->levels[(size_t)i].width,
                     d->levels[(size_t)i].height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     textureLevelRGB(d, i, &scratch));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL treats a mipmapped texture as incomplete unless every level up to the maximum exists.
    // Ending the range at the last level supplied allows chains that stop short of 1x1.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    d->dirty = 0;
}

void releaseTexture(DeviceCore* c, TextureData* d) {
    BackendTarget* t = c->target;
    const GLuint name = d->uploadName;
    glDeleteTextures(1, &name);
    // GL may hand the freed name to a new texture. Had the record kept it, applyState would take
    // the new texture for already bound and skip the bind.
    for (GLuint& bound : t->boundTex)
        if (bound == name) bound = 0;  // deleting unbinds it
}

// Direct3D's blend factors, comparisons and primitives in GL's terms, by
// their Direct3D values.
static_assert(D3DBLEND_ZERO == 1 && D3DBLEND_INVDESTCOLOR == 10, "blend factors 1..10");
// These checks guard the tables below, which are indexed by the raw Direct3D value; other
// numbering would quietly pick the wrong entry.
static_assert(D3DCMP_NEVER == 1 && D3DCMP_ALWAYS == 8, "comparisons 1..8");
static_assert(D3DPT_POINTLIST == 1 && D3DPT_TRIANGLEFAN == 6, "primitives 1..6");

GLenum glBlendFactor(uint32_t factor) {
    static const GLenum factors[] = {
        GL_ONE,                  // (no factor 0)
        GL_ZERO,                 // D3DBLEND_ZERO
        GL_ONE,                  // D3DBLEND_ONE
        GL_SRC_COLOR,            // D3DBLEND_SRCCOLOR
        GL_ONE_MINUS_SRC_COLOR,  // D3DBLEND_INVSRCCOLOR
        GL_SRC_ALPHA,            // D3DBLEND_SRCALPHA
        GL_ONE_MINUS_SRC_ALPHA,  // D3DBLEND_INVSRCALPHA
        GL_DST_ALPHA,            // D3DBLEND_DESTALPHA
        GL_ONE_MINUS_DST_ALPHA,  // D3DBLEND_INVDESTALPHA
        GL_DST_COLOR,            // D3DBLEND_DESTCOLOR
        GL_ONE_MINUS_DST_COLOR,  // D3DBLEND_INVDESTCOLOR
    };
    // A value past the end of the table falls back to the same result as entry 0; glCompare and
    // glPrimitive do likewise.
    return factor < sizeof factors / sizeof factors[0] ? factors[factor] : GL_ONE;
}

GLenum glCompare(uint32_t compare) {
    static const GLenum compares[] = {GL_LEQUAL,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                      GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return compare < sizeof compares / sizeof compares[0] ? compares[compare] : GL_LEQUAL;
}

GLenum glPrimitive(D3DPRIMITIVETYPE type) {
    static const GLenum primitives[] = {GL_TRIANGLES,   GL_POINTS,    GL_LINES,
                                        GL_LINE_STRIP,  GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                        GL_TRIANGLE_FAN};
    const unsigned i = (unsigned)type;
    return i < sizeof primitives / sizeof primitives[0] ? primitives[i] : GL_TRIANGLES;
}

void applyFilters(BackendTarget* t, int unit, uint32_t sampler, int cache) {
    const int linear = (sampler & PACK_SAMPLER_MIN_LINEAR) != 0;
    // Any mip value other than point or linear selects a filter without mipmaps, so only the base
    // level is sampled.
    const uint32_t mip = packField(sampler, PACK_SAMPLER_MIP_SHIFT, 3);
    const GLint minFilter =
        mip == D3DTFP_POINT    ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
        : mip == D3DTFP_LINEAR ? (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
        : linear               ? GL_LINEAR
                               : GL_NEAREST;
    const GLint magFilter = (sampler & PACK_SAMPLER_MAG_LINEAR) ? GL_LINEAR : GL_NEAREST;
    if (!cache || t->samplerMin[unit] != minFilter) {
        glSamplerParameteri(t->samplers[unit], GL_TEXTURE_MIN_FILTER, minFilter);
        t->samplerMin[unit] = minFilter;
    }
    if (!cache || t->samplerMag[unit] != magFilter) {
        glSamplerParameteri(t->samplers[unit], GL_TEXTURE_MAG_FILTER, magFilter);
        t->samplerMag[unit] = magFilter;
    }
}

void setCap(GLenum cap, int on) { on ? glEnable(cap) : glDisable(cap); }

// Brings GL in line with the packed state, sending only the differences when the cache is on.
// Textures must have been through uploadTexture already, since their upload names are used as they
// stand. It also makes the core current, which draw relies on.
void applyState(DeviceCore* c, const PackedState& st) {
    makeCurrent(c);
    BackendTarget* t = c->target;
    const int cache = c->stateCache;
    const uint32_t bits = st.bits;
    // The exclusive or leaves a one for each bit that differs. If only the blend flag was
    // switched, changed equals PACK_BLEND and the depth and cull calls are skipped. With no usable
    // record, all bits count as changed.
    const uint32_t changed = cache && t->appliedValid ? bits ^ t->applied.bits : ~0u;
    const int blend = (bits & PACK_BLEND) != 0, depth = (bits & PACK_DEPTH) != 0;
    if (changed & PACK_BLEND) setCap(GL_BLEND, blend);
    // Factors are sent only while blending is on. A change made while it is off is not lost:
    // switching it on sets PACK_BLEND in changed, which sends the factors again. The depth
    // function below works the same way.
    if (blend && (changed & (PACK_BLEND | (15u << PACK_SRC_SHIFT) | (15u << PACK_DST_SHIFT))))
        glBlendFunc(glBlendFactor(packField(bits, PACK_SRC_SHIFT, 15)),
                    glBlendFactor(packField(bits, PACK_DST_SHIFT, 15)));
    if (changed & PACK_DEPTH) setCap(GL_DEPTH_TEST, depth);
    if (depth && (changed & (PACK_DEPTH | (15u << PACK_ZFUNC_SHIFT))))
        glDepthFunc(glCompare(packField(bits, PACK_ZFUNC_SHIFT, 15)));
    if (changed & PACK_ZWRITE) glDepthMask((bits & PACK_ZWRITE) ? GL_TRUE : GL_FALSE);
    if (changed & (3u << PACK_CULL_SHIFT)) {
        // Our target's y points down: Direct3D's counter-clockwise culling
        // is GL's back-face culling.
        const uint32_t cull = packField(bits, PACK_CULL_SHIFT, 3);
        setCap(GL_CULL_FACE, cull == D3DCULL_CCW || cull == D3DCULL_CW);
        if (cull == D3DCULL_CCW || cull == D3DCULL_CW)
            glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    t->applied.bits = bits;
    t->appliedValid = 1;

    // The pointer leads into a vector that may move when a program is added, so it is good for
    // this call only. What lasts in the record is the GL name.
    CachedProgram* program = findProgram(&t->programs, st.key);
    if (!program) {
        t->programs.programs.push_back(buildProgram(st.key));
        program = &t->programs.programs.back();
        // buildProgram leaves its program in use, so with the cache on the glUseProgram below is
        // not needed.
        t->program = program->name;
    }
    if (!cache || t->program != program->name) {
        glUseProgram(program->name);
        t->program = program->name;
    }
    // Uniform values stay with their program, so the last factor is remembered per program and
    // survives switching to another one and back.
    if (program->tfactorSlot >= 0 &&
        (!cache || !program->tfactorSet || program->tfactor != st.tfactor)) {
        const DWORD f = st.tfactor;
        // The factor is packed as alpha, red, green, blue from the top byte down: 0x80FF4000
        // becomes red 1.0, green 0.25, blue 0 and alpha 0.5, roughly.
        glUniform4f(program->tfactorSlot, ((f >> 16) & 255) / 255.0f, ((f >> 8) & 255) / 255.0f,
                    (f & 255) / 255.0f, (f >> 24) / 255.0f);
        program->tfactor = f;
        program->tfactorSet = 1;
    }

    for (int unit = 0; unit < 2; unit++) {
        const TextureData* d = st.textures[unit];
        // A unit without a texture keeps its old binding and filters.
        if (!d) continue;
        if (!cache || t->boundTex[unit] != d->uploadName) {
            selectUnit(t, unit, cache);
            glBindTexture(GL_TEXTURE_2D, d->uploadName);
            t->boundTex[unit] = d->uploadName;
        }
        // Each unit has a five-bit sampler field, the second starting PACK_SAMPLER_BITS above the
        // first.
        applyFilters(t, unit, packField(bits, PACK_SAMPLER0_SHIFT + unit * PACK_SAMPLER_BITS, 31),
                     cache);
    }
}

void draw(DeviceCore* c, D3DPRIMITIVETYPE type, const WORD* indices, int indexCount) {
    // Only draw, clear and the copy in present are skipped. applyState and uploadTexture still
    // run, so the record matches GL when drawing resumes.
    if (drawsSkipped) return;
    BackendTarget* t = c->target;
    const size_t n = c->tl.size();
    // The scratch only grows, with half as much again to spare: 1000 vertices make room for 1500,
    // so slowly rising counts do not reallocate on each draw.
    if (t->vertices.size() < n) t->vertices.resize(n + n / 2);
    packGLVertices(c, t->vertices.data());
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(n * sizeof(GLVertex)), t->vertices.data(),
                 GL_STREAM_DRAW);
    if (indexCount) {
        // Indices are 16-bit, two bytes each: 36 of them take 72 bytes. The null pointer below
        // means offset 0 in the bound index buffer.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)indexCount * 2, indices, GL_STREAM_DRAW);
        glDrawElements(glPrimitive(type), indexCount, GL_UNSIGNED_SHORT, nullptr);
    } else {
        glDrawArrays(glPrimitive(type), 0, (GLsizei)n);
    }
}

void clear(DeviceCore* c, DWORD flags) {
    if (drawsSkipped) return;
    makeCurrent(c);
    BackendTarget* t = c->target;
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        const D3DCOLOR k = c->clearColor;
        // Same byte order as the texture factor: alpha on top, then red, green and blue.
        glClearColor(((k >> 16) & 255) / 255.0f, ((k >> 8) & 255) / 255.0f, (k & 255) / 255.0f,
                     (k >> 24) / 255.0f);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        glClearDepthf(c->clearDepth);
        // A depth clear writes depth whatever the last state said.
        if (!c->stateCache || !t->appliedValid || !(t->applied.bits & PACK_ZWRITE)) {
            glDepthMask(GL_TRUE);
            // Recording the change lets the next applyState see that writes are on, and turn them
            // off again if its state asks for that.
            t->applied.bits |= PACK_ZWRITE;
        }
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask) glClear(mask);
}

// WebGL reads RGBA only: the alpha byte of each pixel is dropped.
int readPixels(DeviceCore* c, unsigned char* out, int capacity) {
    // The result is the number of bytes written, or -1 with nothing written if the buffer is too
    // small. A 640 by 480 target needs 921600 bytes.
    const long long pixels = (long long)c->targetW * c->targetH;
    if (capacity < pixels * 3) return -1;
    makeCurrent(c);
    std::vector<unsigned char> rgba((size_t)pixels * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c->target->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, c->targetW, c->targetH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Packs four bytes to three: pixel 2 is read from byte 8 and written to byte 6.
    for (long long i = 0; i < pixels; i++) std::memcpy(out + i * 3, &rgba[(size_t)i * 4], 3);
    return (int)(pixels * 3);
}

// Gives the page its turn: at the next animation frame, or (unpaced) every
// 100 ms so that it stays responsive.
void pageTurn() {
    if (waitForAnimationFrame) {
        // The whole program is suspended here until the browser calls back, so page events can run
        // in the meantime.
        nextAnimationFrame();
        lastTurn = emscripten_get_now();
    } else if (emscripten_get_now() - lastTurn > unpacedTurnMs) {
        emscripten_sleep(0);
        lastTurn = emscripten_get_now();
    }
    // Reported after each present, even when an unpaced frame was too soon for a turn.
    webPresented();
}

HRESULT present(DeviceCore* c) {
    BackendTarget* t = c->target;
    if (!drawsSkipped) {
        int cw = 0, ch = 0;
        emscripten_webgl_get_drawing_buffer_size(pageGL, &cw, &ch);
        // Fits the full width first and falls back to the full height if that is too tall. For a
        // 640 by 480 picture on a 1920 by 1080 canvas, h comes to 1440, so h becomes 1080 and w
        // 1440, with 240 black columns on either side.
        int w = cw, h = (int)((long long)cw * c->height / c->width);
        if (h > ch) {
            h = ch;
            w = (int)((long long)ch * c->width / c->height);
        }
        const int x0 = (cw - w) / 2, y0 = (ch - h) / 2;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, t->fbo);
        glViewport(0, 0, cw, ch);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The target's rows are top first: the copy turns it over.
        glBlitFramebuffer(0, 0, c->targetW, c->targetH, x0, y0 + h, x0 + w, y0, GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        // Drawing goes to the target again, and currentCore has to agree, because makeCurrent
        // trusts it and skips the bind.
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        glViewport(0, 0, c->targetW, c->targetH);
        currentCore = c;
        if (!waitForAnimationFrame) {
            // Unpaced frames count once drawn: a one-pixel read waits for it.
            unsigned char pixel[4];
            glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        }
    }
    // The canvas shows the copy when the page gets its turn.
    pageTurn();
    return S_OK;
}

// Filled by position, so the order must follow the members of Backend.
const Backend backend = {"webgl2",      enumerate,      createTarget, destroyTarget,
                         uploadTexture, releaseTexture, applyState,   draw,
                         clear,         readPixels,     present};

}  // namespace

// Read at each present, so a change takes effect from the next one.
void webSetPresentPacing(int wait) { waitForAnimationFrame = wait; }
void webSetDrawsSkipped(int on) { drawsSkipped = on; }

// The device's GL-family back end in this build.
const Backend* glBackend() { return &backend; }
