// Figures for the graphics stand-ins: CPU transform and lighting per vertex
// (1 and 7 lights), a lit mesh draw, and a full-screen textured, blended quad
// drawn through the device against the same quad in plain OpenGL on the same
// offscreen context. Prints "key: value" lines.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "full_screen_quad.h"
#include "plain_quad.h"
#include "platform/device/call_log.h"
#include "platform/device/controls.h"
#include "support/display_host.h"

namespace {

// Resident memory in kB, from the VmRSS line: atol skips the padding after the label and stops at
// the unit. Gives -1 if the file cannot be opened or holds no such line.
long rssKb() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "VmRSS:", 6) == 0) v = atol(line + 6);
    fclose(f);
    return v;
}

// Milliseconds on a monotonic clock with an arbitrary start, so only the difference of two calls
// means anything.
double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Spreads n points in a spiral over a sphere of radius 3 centred at (0, 0, -10), each with its
// unit outward normal. The half step in b keeps acosf inside its domain and off the poles: for n =
// 1152 its argument runs from about 0.9991 down to -0.9991.
std::vector<D3DVERTEX2> sphereVertices(int n) {
    std::vector<D3DVERTEX2> v((size_t)n);
    for (int i = 0; i < n; i++) {
        const float a = i * 0.61803f * 6.2831853f, b = acosf(1.0f - 2.0f * (i + 0.5f) / n);
        const float x = sinf(b) * cosf(a), y = sinf(b) * sinf(a), z = cosf(b);
        v[i] = D3DVERTEX2{x * 3, y * 3, z * 3 - 10, x, y, z, x, y, y, z};
    }
    return v;
}

// Leaves world and view as identity, so callers give vertices directly in eye space, looking down
// negative z. D3DRENDERSTATE_LIGHTING is not touched here, so this relies on lighting still being
// on.
void setScene(IDirect3DDevice7* dev, int lights) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    dev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
    dev->SetTransform(D3DTRANSFORMSTATE_VIEW, &m);
    D3DXMatrixPerspectiveFov(&m, 0.785398f, 0.8333333f, 1.0f, -500.0f);
    dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &m);
    D3DMATERIAL7 mat{};
    mat.dcvDiffuse = {0.8f, 0.7f, 0.6f, 1};
    mat.dcvAmbient = {0.8f, 0.7f, 0.6f, 1};
    dev->SetMaterial(&mat);
    dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0xFF0B0B0B);
    // All eight lights are defined and each is switched on or off explicitly, so a call with fewer
    // lights also undoes an earlier one with more. They sit on a grid at z = -4, between the eye
    // and the geometry: light 5 lands at (4, 0, -4). With only the constant attenuation set,
    // distance does not dim them.
    for (int i = 0; i < 8; i++) {
        D3DLIGHT7 l{};
        l.dltType = D3DLIGHT_POINT;
        l.dcvDiffuse = {0.5f, 0.5f, 0.5f, 1};
        l.dvPosition = {(float)(i % 3) * 4 - 4, (float)(i / 3) * 3 - 3, -4};
        l.dvRange = D3DLIGHT_RANGE_MAX;
        l.dvAttenuation0 = 1;
        l.dvFalloff = 1;
        dev->SetLight((DWORD)i, &l);
        dev->LightEnable((DWORD)i, i < lights);
    }
}

// Nanoseconds per vertex for unindexed lit triangles on a recording context, or -1 if that context
// cannot be made. The mode has to be set before D3DXCreateContext, and the host is reset at the
// end so that it does not outlast this measurement.
double transformNs(int lights) {
    changeDisplayHost([&](DisplayHost& host) { host.mode = CONTEXT_RECORDING; });
    ID3DXContext* ctx = nullptr;
    if (D3DXCreateContext(D3DX_HWLEVEL_RASTER, 0, nullptr, 640, 480, &ctx) < 0) return -1;
    IDirect3DDevice7* dev = ctx->GetD3DDevice();
    setCallLogging(dev, 0);
    setScene(dev, lights);
    const int n = 1152;
    std::vector<D3DVERTEX2> v = sphereVertices(n);
    const int reps = 2000;
    // One untimed draw first, so that first-use costs stay out of the figure.
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0x212, v.data(), n / 3 * 3, 0);
    const double t0 = nowMs();
    for (int r = 0; r < reps; r++)
        dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0x212, v.data(), n / 3 * 3, 0);
    const double ms = nowMs() - t0;
    dev->Release();
    ctx->Release();
    resetDisplayHost();
    // 2000 draws of 1152 vertices make 2,304,000, so 230.4 ms would come out as 100 ns per vertex.
    return ms * 1e6 / ((double)reps * (n / 3 * 3));
}

}  // namespace

int main() {
    printf("tl_ns_per_vertex_1_light: %.1f\n", transformNs(1));
    printf("tl_ns_per_vertex_7_lights: %.1f\n", transformNs(7));

    ID3DXContext* ctx = nullptr;
    if (createOffscreenContext(640, 480, &ctx) < 0) {
        fprintf(stderr, "bench_platform: no offscreen context\n");
        return 1;
    }
    IDirect3DDevice7* dev = ctx->GetD3DDevice();
    IDirect3D7* d3d = ctx->GetD3D();
    // glGetString needs a current GL context, so this can only come after the offscreen one is
    // made.
    printf("renderer: %s\n", (const char*)glGetString(GL_RENDERER));

    // A lit mesh draw through a vertex buffer, as the scenes make them.
    {
        // The mesh is measured before setUpFullScreenQuad, which turns lighting off on this same
        // device.
        setScene(dev, 7);
        IDirect3DVertexBuffer7* vb = nullptr;
        D3DVERTEXBUFFERDESC d{16, D3DVBCAPS_SYSTEMMEMORY, 0x212, 50000};
        d3d->CreateVertexBuffer(&d, &vb, 0);
        // A 34 x 34 grid (1156 vertices, 2178 triangles) over a quarter of the screen.
        std::vector<D3DVERTEX2> v;
        std::vector<WORD> idx;
        const int g = 34;
        for (int y = 0; y < g; y++)
            for (int x = 0; x < g; x++) {
                // Maps 0..33 onto -2..2 across and -1.5..1.5 up; the float divisor avoids integer
                // division, and x = 33 gives exactly 2.
                const float fx = x / (g - 1.0f) * 4 - 2, fy = y / (g - 1.0f) * 3 - 1.5f;
                v.push_back(D3DVERTEX2{fx, fy, -10, 0, 0, 1, fx, fy, fy, fx});
            }
        for (int y = 0; y + 1 < g; y++)
            for (int x = 0; x + 1 < g; x++) {
                // The four corners of a cell: the first has a = 0, b = 1, c = 34, e = 35, giving
                // triangles 34, 35, 0 and 0, 35, 1. Both run clockwise as the eye sees them, which
                // Direct3D's default culling keeps. The largest index, 1155, fits a WORD.
                const WORD a = (WORD)(y * g + x), b = (WORD)(a + 1), c = (WORD)(a + g),
                           e = (WORD)(c + 1);
                const WORD tri[6] = {c, e, a, a, e, b};
                idx.insert(idx.end(), tri, tri + 6);
            }
        const int reps = 300;
        double t0 = 0;
        // The ten negative rounds are warm-up. At r = 0 glFinish drains them before the clock
        // starts, so exactly reps draws are timed.
        for (int r = -10; r < reps; r++) {
            if (r == 0) {
                glFinish();
                t0 = nowMs();
            }
            void* p = nullptr;
            // Discarding gives up the old contents, so every vertex is written again each time;
            // that copy is part of the measured cost.
            vb->Lock(DDLOCK_DISCARDCONTENTS, &p, nullptr);
            memcpy(p, v.data(), v.size() * sizeof v[0]);
            vb->Unlock();
            dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, (DWORD)v.size(), idx.data(),
                                        (DWORD)idx.size(), 0);
        }
        glFinish();
        printf("mesh_draw_1156_vertices_7_lights_ms: %.3f\n", (nowMs() - t0) / reps);
    }

    // The full-screen textured, blended quad: device against plain GL.
    const std::vector<DWORD> pic = fullScreenQuadPicture();
    IDirectDrawSurface7* tex = setUpFullScreenQuad(dev, pic);
    // Takes alpha from the quad's colour alone, 0x80 or 128/255, as plainQuadProgram does with the
    // vertex alpha, so both sides blend equally.
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    const int reps = 400;
    double deviceMs = 0, plainMs = 0;
    // Plain GL: the same picture, the same per-draw upload, state set once.
    GLuint prog = plainQuadProgram(), vao = 0, vbo = 0, gtex = 0;
    {
        std::vector<unsigned char> rgb(256 * 256 * 3);
        for (int i = 0; i < 256 * 256; i++) {
            rgb[i * 3] = (pic[i] >> 16) & 255;
            rgb[i * 3 + 1] = (pic[i] >> 8) & 255;
            rgb[i * 3 + 2] = pic[i] & 255;
        }
        glGenTextures(1, &gtex);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, gtex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glGenVertexArrays(1, &vao);
        glGenBuffers(1, &vbo);
    }
    struct PlainVertex {
        float x, y, z, w;
        unsigned char c[4];
        float u, v;
    };
    // Corners in clip space, covering the whole viewport, with the same colour as
    // drawFullScreenQuad's 0x80C0C0C0.
    const PlainVertex pq[4] = {{-1, -1, 0, 1, {192, 192, 192, 128}, 0, 0},
                               {1, -1, 0, 1, {192, 192, 192, 128}, 1, 0},
                               {-1, 1, 0, 1, {192, 192, 192, 128}, 0, 1},
                               {1, 1, 0, 1, {192, 192, 192, 128}, 1, 1}};
    for (int round = 0; round < 3; round++) {
        // Device.
        for (int r = 0; r < 10; r++) drawFullScreenQuad(dev);
        glFinish();
        double t0 = nowMs();
        for (int r = 0; r < reps; r++) drawFullScreenQuad(dev);
        glFinish();
        const double d = nowMs() - t0;
        // Plain GL on the same context and target.
        GLint oldVao = 0, oldProg = 0, oldTex = 0, oldBuf = 0, oldSampler = 0;
        // The sampler and 2D texture queries answer for the active texture unit, while the sampler
        // is put back on unit 0, so unit 0 must be the active one here.
        glGetIntegerv(GL_SAMPLER_BINDING, &oldSampler);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &oldVao);
        glGetIntegerv(GL_CURRENT_PROGRAM, &oldProg);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &oldTex);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &oldBuf);
        // Bound before the attribute calls, which would otherwise overwrite the device's own
        // vertex array. The buffer comes next because glVertexAttribPointer captures whichever one
        // is bound. Framebuffer and viewport stay as they are, so the quad lands on the current
        // target.
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(PlainVertex), (void*)0);
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(PlainVertex), (void*)16);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(PlainVertex), (void*)20);
        glUseProgram(prog);
        glBindTexture(GL_TEXTURE_2D, gtex);
        // A bound sampler object would override the texture's own filter settings below.
        glBindSampler(0, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        // Completes the setup outside the timed stretch; the glFinish after the loop then charges
        // all the drawing to it.
        glFinish();
        t0 = nowMs();
        for (int r = 0; r < reps; r++) {
            glBufferData(GL_ARRAY_BUFFER, sizeof pq, pq, GL_STREAM_DRAW);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glFinish();
        const double p = nowMs() - t0;
        // Hand the context back to the device as it left it.
        glBindVertexArray((GLuint)oldVao);
        // The array buffer binding is not part of the vertex array object, so it needs restoring
        // separately.
        glBindBuffer(GL_ARRAY_BUFFER, (GLuint)oldBuf);
        glUseProgram((GLuint)oldProg);
        glBindTexture(GL_TEXTURE_2D, (GLuint)oldTex);
        glBindSampler(0, (GLuint)oldSampler);
        if (round > 0) {  // the first round warms both paths up
            deviceMs += d;
            plainMs += p;
        }
    }
    // Two counted rounds of 400 draws: a sum of 400 ms means 0.5 ms per quad.
    deviceMs /= 2.0 * reps;
    plainMs /= 2.0 * reps;
    printf("fullscreen_quad_device_ms: %.3f\n", deviceMs);
    printf("fullscreen_quad_plain_gl_ms: %.3f\n", plainMs);
    printf("device_over_plain_gl_ratio: %.3f\n", deviceMs / plainMs);

    // Frames presented offscreen without read-back must not pile up.
    const long rss0 = rssKb();
    double t0 = nowMs();
    for (int frame = 0; frame < 2000; frame++) {
        ctx->Clear(D3DCLEAR_ZBUFFER);
        dev->BeginScene();
        for (int k = 0; k < 8; k++) drawFullScreenQuad(dev);
        dev->EndScene();
        ctx->UpdateFrame(0);
    }
    glFinish();
    // Counts frames, not quads: 2000 frames in 4000 ms print as 500.
    printf("offscreen_frames_8_quads_per_s: %.1f\n", 2000 / ((nowMs() - t0) / 1000.0));
    // If memory cannot be read, both samples are -1 and the growth prints as 0.
    printf("offscreen_rss_growth_kb_over_2000_frames: %ld\n", rssKb() - rss0);
    tex->Release();
    d3d->Release();
    dev->Release();
    ctx->Release();
    return 0;
}
