// Inside the GL-family back ends only (gl_backend.cpp, the browser's
// webgl_backend.cpp): what desktop GL 3.3 core and WebGL 2 do alike. The
// packed-state diffing against the last applied state, texture upload,
// program building and the Direct3D-to-GL enum maps live here once; each back
// end keeps its contexts, framebuffers, vertex and index buffers, read-back
// and present, and passes its few real differences in a GLFamilyTraits.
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

#include "platform/gfx/core.h"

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
    int appliedValid;
    PackedState applied;
    GLuint program;
    GLuint boundTex[2];
    GLint samplerMin[2], samplerMag[2];
    GLint activeUnit;
};

// Forget what was applied: the next applyState sets everything.
void glFamilyForget(GLFamilyState* s);
// On the new context (current, its framebuffer bound): the vertex array
// reading GLVertex from vertexBuffer with indices from indexBuffer (the same
// buffer where the dialect allows it), the samplers, the fixed state.
void glFamilyInitObjects(GLFamilyState* s, const GLFamilyTraits& traits, GLuint vao,
                         GLuint vertexBuffer, GLuint indexBuffer);
// Deletes the programs and samplers (the context is current).
void glFamilyDeleteObjects(GLFamilyState* s);

// 1 when the texture's copy for the target of this generation is up to date.
int glFamilyTextureCurrent(const TextureData* d, unsigned generation);
// Makes the copy current (every level for a new copy, else the levels loaded
// since); binds on the active unit and the binding cache follows.
void glFamilyUploadTexture(GLFamilyState* s, TextureData* d, unsigned generation);
// Deletes the copy; GL unbinds it from the current context's units.
void glFamilyReleaseTexture(GLFamilyState* s, TextureData* d);

// Sets what differs from the state last applied (everything when cache is 0).
void glFamilyApplyState(GLFamilyState* s, const GLFamilyTraits& traits, const PackedState& st,
                        int cache);
// D3DCLEAR_* bits with core's clear colour and depth; depth writes on for a
// depth clear whatever the last state said.
void glFamilyClear(GLFamilyState* s, const GLFamilyTraits& traits, const DeviceCore* c,
                   DWORD flags);

GLenum glFamilyPrimitive(D3DPRIMITIVETYPE type);
