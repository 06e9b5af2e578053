// The half of the GL back ends that desktop GL 3.3 core and WebGL 2 share
// (gl_family.h): compiled into both builds, so a fix to the state cache, the
// uploads or the programs reaches both.
#include "platform/backends/gl_family.h"

#include <cstddef>
#include <string>
#include <vector>

#include "platform/backends/backend.h"
#include "platform/device/testing.h"

namespace {

constexpr GLuint kUnknownName = ~0u;
constexpr GLint kUnknown = -1;

GLuint compileShader(const GLFamilyTraits& traits, GLenum type, const std::string& text) {
    GLuint sh = glCreateShader(type);
    const char* src = text.c_str();
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char logText[1024];
        glGetShaderInfoLog(sh, sizeof logText, nullptr, logText);
        traits.report(logText);
    }
    return sh;
}

#ifndef __EMSCRIPTEN__
// A separable program of one stage; 0 (with the log reported) if it failed.
GLuint separableProgram(const GLFamilyTraits& traits, GLenum type, const std::string& text) {
    const char* src = text.c_str();
    GLuint p = glCreateShaderProgramv(type, 1, &src);
    GLint ok = 0;
    if (p) glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char logText[1024] = "no program";
        if (p) glGetProgramInfoLog(p, sizeof logText, nullptr, logText);
        traits.report(logText);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

bool hasSeparateShaderObjects() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 4 || (major == 4 && minor >= 1)) return true;
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; i++) {
        const char* e = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (e && std::string(e) == "GL_ARB_separate_shader_objects") return true;
    }
    return false;
}
#endif

// Compiles the program of a stage set-up and makes it current: a fragment
// program in the shared pipeline where there is one, else a linked one.
CachedProgram linkProgram(const GLFamilyState* s, const GLFamilyTraits& traits,
                          const StageKey& key) {
#ifndef __EMSCRIPTEN__
    if (s->pipeline) {
        CachedProgram out{};
        out.key = key;
        out.name = separableProgram(traits, GL_FRAGMENT_SHADER,
                                    glslFragmentSource(describeStages(key), traits.versionLine));
        glUseProgramStages(s->pipeline, GL_FRAGMENT_SHADER_BIT, out.name);
        glProgramUniform1i(out.name, glGetUniformLocation(out.name, "tex0"), 0);
        glProgramUniform1i(out.name, glGetUniformLocation(out.name, "tex1"), 1);
        out.tfactorSlot = out.name ? glGetUniformLocation(out.name, "tfactor") : -1;
        return out;
    }
#else
    (void)s;
#endif
    GLuint vs = compileShader(traits, GL_VERTEX_SHADER, glslVertexSource(traits.versionLine));
    GLuint fs = compileShader(traits, GL_FRAGMENT_SHADER,
                              glslFragmentSource(describeStages(key), traits.versionLine));
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "tex0"), 0);
    glUniform1i(glGetUniformLocation(p, "tex1"), 1);
    CachedProgram out{};
    out.key = key;
    out.name = p;
    out.tfactorSlot = glGetUniformLocation(p, "tfactor");
    return out;
}

// Rounding in float exactly as the show's pictures were made (lround would
// differ where v * 255 + 0.5 rounds up in float).
inline uint8_t toByte(float v) {
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    return (uint8_t)(v * 255.0f + 0.5f);  // NOLINT(bugprone-incorrect-roundings)
}

// Frees a texture's copy in the current context and forgets the binding.
void deleteCopy(GLFamilyState* s, TextureData* d) {
    GLuint name = d->upload->name;
    glDeleteTextures(1, &name);
    // GL unbinds a deleted texture from the units of the current context.
    for (int i = 0; i < 2; i++)
        if (s->boundTex[i] == name) s->boundTex[i] = 0;
    delete d->upload;
    d->upload = nullptr;
    d->uploadGeneration = 0;
}

void setActiveUnit(GLFamilyState* s, GLint unit, int cache) {
    if (s->activeUnit == unit && cache) return;
    glActiveTexture((GLenum)(GL_TEXTURE0 + unit));
    s->activeUnit = unit;
}

GLenum blendFactor(uint32_t f) {
    switch (f) {
        case D3DBLEND_ZERO: return GL_ZERO;
        case D3DBLEND_ONE: return GL_ONE;
        case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
        // The back buffer's 24 bits have no alpha: it reads 1 (what the
        // RGBA target stores there is never part of the picture).
        case D3DBLEND_DESTALPHA: return GL_ONE;
        case D3DBLEND_INVDESTALPHA: return GL_ZERO;
        case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
    }
}

GLenum depthFunc(uint32_t f) {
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

void applySampler(GLFamilyState* s, int unit, uint32_t sampler, int cache) {
    const bool minLinear = sampler & PACK_SAMPLER_MIN_LINEAR;
    GLint minF;
    switch (packField(sampler, PACK_SAMPLER_MIP_SHIFT, 3)) {
        case D3DTFP_POINT:
            minF = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            break;
        case D3DTFP_LINEAR:
            minF = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            break;
        default: minF = minLinear ? GL_LINEAR : GL_NEAREST; break;
    }
    const GLint magF = (sampler & PACK_SAMPLER_MAG_LINEAR) ? GL_LINEAR : GL_NEAREST;
    if (minF != s->samplerMin[unit] || !cache) {
        glSamplerParameteri(s->samplers[unit], GL_TEXTURE_MIN_FILTER, minF);
        s->samplerMin[unit] = minF;
    }
    if (magF != s->samplerMag[unit] || !cache) {
        glSamplerParameteri(s->samplers[unit], GL_TEXTURE_MAG_FILTER, magF);
        s->samplerMag[unit] = magF;
    }
}

}  // namespace

void glFamilyForget(GLFamilyState* s) {
    s->appliedValid = 0;
    s->program = kUnknownName;
    s->boundTex[0] = s->boundTex[1] = kUnknownName;
    s->samplerMin[0] = s->samplerMin[1] = s->samplerMag[0] = s->samplerMag[1] = kUnknown;
    s->activeUnit = kUnknown;
}

void glFamilyInitObjects(GLFamilyState* s, const GLFamilyTraits& traits, GLuint vao,
                         GLuint vertexBuffer, GLuint indexBuffer) {
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(GLVertex), (void*)offsetof(GLVertex, x));
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GLVertex),
                          (void*)offsetof(GLVertex, rgba));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(GLVertex),
                          (void*)offsetof(GLVertex, u0));
    glGenSamplers(2, s->samplers);
    for (int i = 0; i < 2; i++) {
        glSamplerParameteri(s->samplers[i], GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(s->samplers[i], GL_TEXTURE_WRAP_T, GL_REPEAT);
        glBindSampler((GLuint)i, s->samplers[i]);
    }
    glDisable(GL_DITHER);
    glFrontFace(GL_CCW);
    glCullFace(GL_BACK);
    traits.depthRange(0.0f, 1.0f);
    glFamilyForget(s);
}

int glFamilyShareVertexProgram(GLFamilyState* s, const GLFamilyTraits& traits) {
#ifndef __EMSCRIPTEN__
    if (s->pipeline) return 1;
    if (!s->programs.programs.empty() || !hasSeparateShaderObjects()) return 0;
    const GLuint vp =
        separableProgram(traits, GL_VERTEX_SHADER, glslVertexSource(traits.versionLine));
    if (!vp) return 0;
    s->vertexProgram = vp;
    glGenProgramPipelines(1, &s->pipeline);
    glUseProgramStages(s->pipeline, GL_VERTEX_SHADER_BIT, vp);
    glUseProgram(0);
    glBindProgramPipeline(s->pipeline);
    return 1;
#else
    (void)s;
    (void)traits;
    return 0;
#endif
}

void glFamilyDeleteObjects(GLFamilyState* s) {
    for (TextureData* d : s->textures) deleteCopy(s, d);
    s->textures.clear();
    for (CachedProgram& p : s->programs.programs) glDeleteProgram(p.name);
    s->programs.programs.clear();
#ifndef __EMSCRIPTEN__
    if (s->pipeline) {
        glDeleteProgramPipelines(1, &s->pipeline);
        glDeleteProgram(s->vertexProgram);
    }
#endif
    s->pipeline = s->vertexProgram = 0;
    if (s->samplers[0]) glDeleteSamplers(2, s->samplers);
    s->samplers[0] = s->samplers[1] = 0;
}

int glFamilyTextureCurrent(const TextureData* d, unsigned generation) {
    return d->upload && d->uploadGeneration == generation && !d->dirty;
}

void glFamilyUploadTexture(GLFamilyState* s, TextureData* d, unsigned generation) {
    // A new copy takes every level; an existing one only the levels loaded
    // since (textures are uploaded level by level as they are loaded).
    const bool whole = !d->upload;
    if (whole) {
        GLuint name = 0;
        glGenTextures(1, &name);
        d->upload = new BackendTexture{name};
        d->uploadGeneration = generation;
        s->textures.push_back(d);
    }
    const GLuint name = d->upload->name;
    // The upload binds on the active unit; the binding cache follows it.
    if (s->activeUnit == kUnknown) setActiveUnit(s, 0, 1);
    glBindTexture(GL_TEXTURE_2D, name);
    s->boundTex[s->activeUnit] = name;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const int n = (int)d->levels.size();
    // RGBA with alpha 255 into RGBA8: the driver stores it as it comes, where
    // RGB into RGB8 costs it a conversion pass; sampled, both give the same
    // colour and alpha 1. A level not loaded yet still has the zero texels of
    // a new texture, opaque black, which one shared buffer holds.
    static std::vector<unsigned char> scratch, black;
    for (int i = 0; i < n; i++) {
        TextureLevel& l = d->levels[(size_t)i];
        if (!whole && !l.changed) continue;
        const unsigned char* rgba;
        if (l.loaded) {
            rgba = textureLevelRGBA(d, i, &scratch);
        } else {
            const size_t bytes = (size_t)l.width * l.height * 4;
            for (size_t k = black.size(); k < bytes; k += 4)
                black.insert(black.end(), {0, 0, 0, 255});
            rgba = black.data();
        }
        // The levels of an existing copy keep their size: only their texels change.
        if (whole)
            glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, l.width, l.height, 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, rgba);
        else
            glTexSubImage2D(GL_TEXTURE_2D, i, 0, 0, l.width, l.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            rgba);
        l.changed = 0;
    }
    if (whole) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, n - 1);
    }
    d->dirty = 0;
}

void glFamilyReleaseTexture(GLFamilyState* s, TextureData* d) {
    if (!d->upload) return;
    for (size_t i = 0; i < s->textures.size(); i++)
        if (s->textures[i] == d) {
            s->textures.erase(s->textures.begin() + (long)i);
            break;
        }
    deleteCopy(s, d);
}

uint32_t glFamilySettledBits(uint32_t bits) {
    if ((bits & PACK_DEPTH_AT_FAR) && (bits & PACK_DEPTH)) {
        switch (packField(bits, PACK_ZFUNC_SHIFT, 15)) {
            case D3DCMP_NEVER:
            case D3DCMP_LESS:
            case D3DCMP_EQUAL:
            case D3DCMP_LESSEQUAL: return bits | PACK_ZWRITE;
            default: break;
        }
    }
    return bits;
}

StageKey glFamilySettledKey(const StageKey& key, uint32_t bits) {
    if ((bits & PACK_BLEND) || key.stages == 0) return key;
    StageKey k = key;
    uint8_t* last = k.op[k.stages - 1];
    last[KEY_ALPHAOP] = D3DTOP_SELECTARG1;
    last[KEY_ALPHAARG1] = D3DTA_DIFFUSE;
    last[KEY_ALPHAARG2] = D3DTA_CURRENT;
    return k;
}

void glFamilyApplyState(GLFamilyState* s, const GLFamilyTraits& traits, const PackedState& st,
                        int cache) {
    const uint32_t bits = glFamilySettledBits(st.bits);
    // Bits that differ from what was applied (all of them when unknown).
    const uint32_t changed = cache && s->appliedValid ? bits ^ s->applied.bits : ~0u;
    const uint32_t blendMask = PACK_BLEND | (15u << PACK_SRC_SHIFT) | (15u << PACK_DST_SHIFT);
    if (changed & PACK_BLEND) (bits & PACK_BLEND) ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    if ((changed & blendMask) && (bits & PACK_BLEND))
        glBlendFunc(blendFactor(packField(bits, PACK_SRC_SHIFT, 15)),
                    blendFactor(packField(bits, PACK_DST_SHIFT, 15)));
    const uint32_t depthMask = PACK_DEPTH | (15u << PACK_ZFUNC_SHIFT);
    if (changed & PACK_DEPTH)
        (bits & PACK_DEPTH) ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    if ((changed & depthMask) && (bits & PACK_DEPTH))
        glDepthFunc(depthFunc(packField(bits, PACK_ZFUNC_SHIFT, 15)));
    if (changed & PACK_ZWRITE) glDepthMask((bits & PACK_ZWRITE) ? GL_TRUE : GL_FALSE);
    // Direct3D's viewport depth range: depth = MinZ + z * (MaxZ - MinZ), after clipping.
    if (changed & PACK_DEPTH_AT_FAR)
        traits.depthRange((bits & PACK_DEPTH_AT_FAR) ? 1.0f : 0.0f, 1.0f);
    // Screen y points down in our target, so Direct3D's clockwise is GL's
    // counter-clockwise: culling CCW faces is culling GL's back faces.
    if (changed & (3u << PACK_CULL_SHIFT)) {
        const uint32_t cull = packField(bits, PACK_CULL_SHIFT, 3);
        if (cull == D3DCULL_CCW || cull == D3DCULL_CW) {
            glEnable(GL_CULL_FACE);
            glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
    }
    // The blend and depth functions are set only while their test is on; the
    // test switching on sets them again, so the word can be taken whole.
    s->applied.bits = bits;
    s->appliedValid = 1;

    const StageKey key = glFamilySettledKey(st.key, bits);
    CachedProgram* prog = findProgram(&s->programs, key);
    if (!prog) {
        s->programs.programs.push_back(linkProgram(s, traits, key));
        prog = &s->programs.programs.back();
        s->program = prog->name;
    }
    if (prog->name != s->program || !cache) {
#ifndef __EMSCRIPTEN__
        if (s->pipeline) {
            glBindProgramPipeline(s->pipeline);
            glUseProgramStages(s->pipeline, GL_FRAGMENT_SHADER_BIT, prog->name);
        } else
#endif
            glUseProgram(prog->name);
        s->program = prog->name;
    }
    // Uniforms belong to their program: each remembers its own.
    if (prog->tfactorSlot >= 0 && (!prog->tfactorSet || prog->tfactor != st.tfactor || !cache)) {
        const DWORD tf = st.tfactor;
        const float r = ((tf >> 16) & 255) / 255.0f, g = ((tf >> 8) & 255) / 255.0f,
                    b = (tf & 255) / 255.0f, a = (tf >> 24) / 255.0f;
#ifndef __EMSCRIPTEN__
        if (s->pipeline)
            glProgramUniform4f(prog->name, prog->tfactorSlot, r, g, b, a);
        else
#endif
            glUniform4f(prog->tfactorSlot, r, g, b, a);
        prog->tfactor = tf;
        prog->tfactorSet = 1;
    }

    for (int unit = 0; unit < 2; unit++) {
        const TextureData* d = st.textures[unit];
        if (!d) continue;
        const GLuint name = d->upload->name;
        if (name != s->boundTex[unit] || !cache) {
            setActiveUnit(s, unit, cache);
            glBindTexture(GL_TEXTURE_2D, name);
            s->boundTex[unit] = name;
        }
        applySampler(s, unit, packField(bits, PACK_SAMPLER0_SHIFT + unit * PACK_SAMPLER_BITS, 31),
                     cache);
    }
}

void glFamilyClear(GLFamilyState* s, const GLFamilyTraits& traits, const DeviceCore* c,
                   DWORD flags) {
    GLbitfield bits = 0;
    if (flags & D3DCLEAR_TARGET) {
        const D3DCOLOR k = c->clearColor;
        glClearColor(((k >> 16) & 255) / 255.0f, ((k >> 8) & 255) / 255.0f, (k & 255) / 255.0f,
                     (k >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        traits.clearDepth(c->clearDepth);
        // The depth mask limits clears too.
        if (!s->appliedValid || !(s->applied.bits & PACK_ZWRITE) || !c->stateCache) {
            glDepthMask(GL_TRUE);
            s->applied.bits |= PACK_ZWRITE;
        }
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits) glClear(bits);
}

GLenum glFamilyPrimitive(D3DPRIMITIVETYPE type) {
    switch (type) {
        case D3DPT_POINTLIST: return GL_POINTS;
        case D3DPT_LINELIST: return GL_LINES;
        case D3DPT_LINESTRIP: return GL_LINE_STRIP;
        case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
        case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
        case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
        default: return GL_TRIANGLES;
    }
}

CachedProgram* findProgram(ProgramCache* cache, const StageKey& key) {
    for (CachedProgram& p : cache->programs)
        if (p.key == key) return &p;
    return nullptr;
}

void packGLVertices(const DeviceCore* c, GLVertex* g) {
    // Half a target pixel (less a hair, so that centres exactly on a left or
    // top edge are drawn and those on a right or bottom edge are not, as in
    // Direct3D's fill rule). On a larger target (a back-buffer scale, or a
    // picture of any size) the shift stays half a pixel of the picture, so
    // that a quad over the whole screen still covers the whole picture.
    const float ox = (1.0f - 1.0f / 32.0f) / (float)c->viewW;
    const float oy = (1.0f - 1.0f / 32.0f) / (float)c->viewH;
    const TransformedVertex* t = c->tl.data();
    const int n = (int)c->tl.size();
    for (int i = 0; i < n; i++) {
        g[i].x = t[i].x + t[i].w * ox;
        g[i].y = -t[i].y + t[i].w * oy;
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
}

namespace {
int viewCulling = 1;
int batchTriangles = 0;
}  // namespace

void setViewCulling(int on) { viewCulling = on ? 1 : 0; }
void setDrawBatchTriangles(int triangles) { batchTriangles = triangles < 0 ? 0 : triangles; }
int drawBatchTriangles(void) { return batchTriangles; }

int glFamilyTriangleCount(D3DPRIMITIVETYPE type, int count) {
    switch (type) {
        case D3DPT_TRIANGLELIST: return count / 3;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return count > 2 ? count - 2 : 0;
        default: return 0;
    }
}

int glFamilyOutsideView(D3DPRIMITIVETYPE type, const GLVertex* v, int count) {
    // Points and lines are left alone: only a filled triangle's pixels are
    // bounded by its corners' hull.
    if (!viewCulling || count <= 0 || glFamilyTriangleCount(type, 3) == 0) return 0;
    // Each plane is a half-space, so corners all strictly beyond one plane
    // put every point of every triangle beyond it, whatever the signs of w.
    unsigned all = 0x3F;
    for (int i = 0; i < count && all; i++) {
        const float w = v[i].w;
        unsigned out = 0;
        if (v[i].x > w) out |= 1;
        if (v[i].x < -w) out |= 2;
        if (v[i].y > w) out |= 4;
        if (v[i].y < -w) out |= 8;
        if (v[i].z > w) out |= 16;
        if (v[i].z < -w) out |= 32;
        all &= out;
    }
    return all != 0;
}

int glFamilyMakeResolveTarget(int width, int height, GLuint drawFbo, GLuint* fbo, GLuint* rb) {
    glGenFramebuffers(1, fbo);
    glGenRenderbuffers(1, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, *rb);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 0;
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
    return 1;
}
