// Inside the GL-family back ends only (gl_backend.cpp, the browser's
// webgl_backend.cpp): what desktop GL 3.3 core and WebGL 2 do alike. The
// packed-state diffing against the last applied state, texture copies,
// program writing (glsl_writer.cpp), building and caching, GL's clip space
// and the Direct3D-to-GL enum maps live here once; each back end keeps its
// contexts, framebuffers, vertex and index buffers, read-back and present,
// and passes its few real differences in a GLFamilyTraits.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>
#endif

#include <string>
#include <vector>

#include "platform/device/core.h"

// A texture's copy in a GL-family context.
struct BackendTexture {
    GLuint name;
};

// One compiled program, with the texture factor it holds.
struct CachedProgram {
    StageKey key;
    GLuint name;
    GLint tfactorSlot;  // where its texture factor goes (-1: it reads none)
    int tfactorSet;     // tfactor below was uploaded to this program
    DWORD tfactor;
};
struct ProgramCache {
    std::vector<CachedProgram> programs;
};
CachedProgram* findProgram(ProgramCache* cache, const StageKey& key);

// GLSL of the vertex and fragment programs, after the given version line
// (e.g. "#version 330 core", or "#version 300 es\nprecision highp float;").
std::string glslVertexSource(const char* versionLine);
std::string glslFragmentSource(const StageProgram& stages, const char* versionLine);

// One vertex as the GL-family back ends feed it: clip position in GL's
// convention, RGBA bytes, the two coordinate pairs.
struct GLVertex {
    float x, y, z, w;
    uint8_t rgba[4];
    float u0, v0, u1, v1;
};
// Direct3D clip space to GL's (z from -w, screen y down in our target) with
// the half-pixel shift of Direct3D's pixel centres.
void packGLVertices(const DeviceCore* core, GLVertex* out);
// 1 if a draw of these vertices as triangles can colour no pixel: every one
// lies beyond the same plane of GL's clip volume (and view culling is on).
int glFamilyOutsideView(D3DPRIMITIVETYPE type, const GLVertex* v, int count);
// The triangles a draw of count vertices or indices makes.
int glFamilyTriangleCount(D3DPRIMITIVETYPE type, int count);

// What one back end's GL dialect does its own way.
struct GLFamilyTraits {
    const char* versionLine;                    // the programs' first line(s)
    void (*clearDepth)(float depth);            // glClearDepth or glClearDepthf
    void (*depthRange)(float near, float far);  // glDepthRange or glDepthRangef
    void (*report)(const char* text);           // a shader's compile log
};

// The GL state of one render context that the family shares: its samplers,
// programs and what it applied last (kUnknown / kUnknownName: not known).
struct GLFamilyState {
    GLuint samplers[2];
    ProgramCache programs;
    std::vector<TextureData*> textures;  // those with a copy in this context
    int appliedValid;
    PackedState applied;
    GLuint program;
    GLuint boundTex[2];
    GLint samplerMin[2], samplerMag[2];
    GLint activeUnit;
    // Desktop GL: one vertex program shared by every fragment program through
    // this pipeline (0: whole linked programs, as WebGL 2 has them).
    GLuint pipeline;
    GLuint vertexProgram;
};

// Forget what was applied: the next applyState sets everything.
void glFamilyForget(GLFamilyState* s);
// On the new context (current, its framebuffer bound): the vertex array
// reading GLVertex from vertexBuffer with indices from indexBuffer (the same
// buffer where the dialect allows it), the samplers, the fixed state.
void glFamilyInitObjects(GLFamilyState* s, const GLFamilyTraits& traits, GLuint vao,
                         GLuint vertexBuffer, GLuint indexBuffer);
// Desktop GL 4.1 or its separate-shader-objects extension (the context is
// current, after glFamilyInitObjects): later programs are fragment programs
// with one vertex program beside them. A driver compiles its own code per
// vertex program, so the show's four programs then cost it one vertex
// compile instead of four; the programs' text and so the pixels are the
// same. 1 if in use, 0 where the driver lacks it (linked programs stay).
int glFamilyShareVertexProgram(GLFamilyState* s, const GLFamilyTraits& traits);
// Deletes the programs, samplers and texture copies (the context is current).
void glFamilyDeleteObjects(GLFamilyState* s);

// 1 when the texture's copy for the target of this generation is up to date.
int glFamilyTextureCurrent(const TextureData* d, unsigned generation);
// Makes the copy current (every level for a new copy, else the levels loaded
// since); binds on the active unit and the binding cache follows. A copy of
// another target's must be released first (releaseTextureUpload).
void glFamilyUploadTexture(GLFamilyState* s, TextureData* d, unsigned generation);
// Deletes the copy (d->upload becomes null); GL unbinds it from the current
// context's units.
void glFamilyReleaseTexture(GLFamilyState* s, TextureData* d);

// The packed bits as they are applied: a draw held on the far plane (depth
// range (1, 1)) whose test passes only where the stored depth is already 1
// (NEVER, LESS, EQUAL, LESSEQUAL) writes 1 over 1 with depth writes on, so
// they are turned on. The picture and the depth buffer are the same either
// way; the sky drawn behind then shares the driver's compiled variant of the
// opaque draws (llvmpipe keys its fragment code on the depth write mask).
uint32_t glFamilySettledBits(uint32_t bits);
// The stage set-up as it is drawn with these bits: with blending off the last
// stage's alpha reaches only the target's alpha, which no picture shows and
// no blend reads (DESTALPHA reads 1, as from the 24-bit back buffer), so it
// becomes the diffuse alpha, and set-ups that differ only there share one
// program and its compiled variants (the scenes' textured opaque meshes read
// the texture's alpha in the show's first frame, the diffuse one after it).
// A first stage's alpha can reach the second stage's colour: it stays.
StageKey glFamilySettledKey(const StageKey& key, uint32_t bits);
// Sets what differs from the state last applied (everything when cache is 0).
void glFamilyApplyState(GLFamilyState* s, const GLFamilyTraits& traits, const PackedState& st,
                        int cache);
// D3DCLEAR_* bits with core's clear colour and depth; depth writes on for a
// depth clear whatever the last state said.
void glFamilyClear(GLFamilyState* s, const GLFamilyTraits& traits, const DeviceCore* c,
                   DWORD flags);

GLenum glFamilyPrimitive(D3DPRIMITIVETYPE type);

// The single-sample copy a multisampled target resolves into (read-back and
// present), width x height RGBA8; leaves drawFbo bound. 1, or 0 when the
// framebuffer is incomplete.
int glFamilyMakeResolveTarget(int width, int height, GLuint drawFbo, GLuint* fbo, GLuint* rb);
