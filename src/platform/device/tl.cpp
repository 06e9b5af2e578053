// Transform and lighting on the CPU, per vertex, as Direct3D 7's fixed-function
// pipeline does it, into Direct3D's clip space. No GL.
#include <cmath>
#include <cstring>

#include "platform/device/core.h"

namespace {

// Raw vertex bytes become clip-space positions, colours and two texture coordinate pairs in
// core->tl. A call first turns the vertex format into byte offsets, then takes one of two paths:
// pre-transformed vertices are mapped back from pixels to clip space, the others go through the
// world, view and projection matrices. On the second path the enabled lights are first reduced to
// view-space records with the material already multiplied in, so the vertex loop is left with
// geometry and sums. Matrices, material, lights and states are read from the core during the call,
// so they must be set before it.
struct LightPre {
    int type;
    float px, py, pz;  // view space
    float dx, dy, dz;  // unit direction, view space
    float range;
    float a0, a1, a2;
    float cosTheta, cosPhi, falloff;
    float ar, ag, ab;  // material ambient x light ambient
    float dr, dg, db;  // material diffuse x light diffuse
};

// Vectors are rows here, so the result applies a first and then b.
void mul4(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out) {
    D3DXMatrixMultiply(&out, &a, &b);
}

}  // namespace

// Walks the flags in the order the elements lie in memory, with off as the running offset.
// Position, normal, diffuse and one texture set give normal 12, diffuse 24, tex 28 and size 36. An
// offset of -1 means the element is absent.
FvfLayout fvfLayout(DWORD fvf) {
    FvfLayout l{0, 0, -1, -1, 0, -1};
    int off = 0;
    // The whole position field is compared because the blend-weight formats share its bits; a
    // plain bit test would accept them too.
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ) {
        l.pos = 3;
        off = 12;
    } else if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) {
        l.pos = 4;
        off = 16;
    } else {
        return l;  // size 0: not a format we read
    }
    if (fvf & D3DFVF_NORMAL) {
        l.normal = off;
        off += 12;
    }
    if (fvf & D3DFVF_RESERVED1) off += 4;
    if (fvf & D3DFVF_DIFFUSE) {
        l.diffuse = off;
        off += 4;
    }
    // Specular is stepped over without keeping its offset, so that the texture sets after it are
    // found.
    if (fvf & D3DFVF_SPECULAR) off += 4;
    l.texCount = (int)((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // The count field is four bits wide and can hold up to 15, but Direct3D has at most 8 sets; a
    // larger count is rejected through size 0.
    if (l.texCount > 8) return FvfLayout{0, 0, -1, -1, 0, -1};
    l.tex = off;
    off += 8 * l.texCount;
    l.size = off;
    return l;
}

// Transforms and lights count vertices of a format into core->tl.
int transformVertices(DeviceCore* c, DWORD fvf, const unsigned char* src, int count) {
    const FvfLayout l = fvfLayout(fvf);
    // A rejected format or negative count leaves core->tl as it was. A count of zero goes on and
    // empties it.
    if (!l.size || count < 0) return 0;
    c->tl.resize((size_t)count);
    TransformedVertex* out = c->tl.data();
    // The low word is the set index; the high word holds coordinate generation flags and is masked
    // off.
    const int set0 = (int)(c->tss[0][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
    const int set1 = (int)(c->tss[1][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
    auto texOf = [&](const unsigned char* v, int set, float* uv) {
        // A stage may name a set the format lacks; it then gets 0, 0 instead of bytes beyond the
        // vertex.
        if (set < l.texCount) {
            memcpy(uv, v + l.tex + set * 8, 8);
        } else {
            uv[0] = uv[1] = 0.0f;
        }
    };
    // The vertex's own colour (opaque white when the format has none).
    auto diffuseOf = [&](const unsigned char* v, TransformedVertex& o) {
        DWORD d = 0xFFFFFFFF;
        if (l.diffuse >= 0) memcpy(&d, v + l.diffuse, 4);
        // The packed colour is ARGB from the top byte down: 0x80FF0000 gives r 1 and a 128/255,
        // about 0.5.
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
            // The fourth float is 1/w, so it is inverted; zero falls back to w = 1 to avoid the
            // division.
            const float w = p[3] != 0.0f ? 1.0f / p[3] : 1.0f;
            TransformedVertex& o = out[i];
            // Multiplying by w cancels the later perspective divide. At width 640, pixel x 480
            // gives 0.5; with 1/w of 0.5, w is 2 and x is stored as 1.0. Y is flipped because
            // pixel rows grow downwards.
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
    // The world-view product is kept apart from the full one because lighting is worked out in
    // view space, before projection.
    mul4(c->world, c->view, wv);
    mul4(wv, c->proj, wvp);
    // Without normals the vertex's own colour is used, even with lighting switched on.
    const bool lit = c->rs[D3DRENDERSTATE_LIGHTING] && l.normal >= 0;
    LightPre lights[32];
    int lightCount = 0;
    float baseR = 0, baseG = 0, baseB = 0, alpha = 1;
    if (lit) {
        const D3DMATERIAL7& m = c->material;
        const DWORD amb = c->rs[D3DRENDERSTATE_AMBIENT];
        // Emissive plus global ambient is the same for each vertex, so it is summed once and the
        // lights are added to it.
        baseR = m.dcvEmissive.r + m.dcvAmbient.r * ((amb >> 16) & 255) / 255.0f;
        baseG = m.dcvEmissive.g + m.dcvAmbient.g * ((amb >> 8) & 255) / 255.0f;
        baseB = m.dcvEmissive.b + m.dcvAmbient.b * (amb & 255) / 255.0f;
        alpha = m.dcvDiffuse.a;
        for (const LightSlot& s : c->lights) {
            // Once 32 lights are taken, the later slots are ignored, which keeps the index inside
            // the array.
            if (!s.enabled || !s.set || lightCount == 32) continue;
            const D3DLIGHT7& L = s.light;
            LightPre& p = lights[lightCount++];
            p.type = L.dltType;
            D3DXVECTOR3 pos{L.dvPosition.x, L.dvPosition.y, L.dvPosition.z},
                dir{L.dvDirection.x, L.dvDirection.y, L.dvDirection.z};
            // The position takes the view's translation, while the direction takes just its
            // rotation and scale, and so is normalised again afterwards.
            D3DXVec3TransformCoord(&pos, &pos, &c->view);
            D3DXVec3TransformNormal(&dir, &dir, &c->view);
            D3DXVec3Normalize(&dir, &dir);
            p.px = pos.x, p.py = pos.y, p.pz = pos.z;
            p.dx = dir.x, p.dy = dir.y, p.dz = dir.z;
            p.range = L.dvRange;
            p.a0 = L.dvAttenuation0, p.a1 = L.dvAttenuation1, p.a2 = L.dvAttenuation2;
            // Theta and phi are full cone angles, hence the halves. Cosines fall as angles grow,
            // so the wider outer cone has the smaller cosine.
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
            // The translation row is left out, since a normal is a direction.
            const float nx = n[0] * V[0] + n[1] * V[4] + n[2] * V[8];
            const float ny = n[0] * V[1] + n[1] * V[5] + n[2] * V[9];
            const float nz = n[0] * V[2] + n[1] * V[6] + n[2] * V[10];
            float r = baseR, g = baseG, b = baseB;
            for (int k = 0; k < lightCount; k++) {
                const LightPre& L = lights[k];
                float lx, ly, lz, scale = 1.0f;
                if (L.type == D3DLIGHT_DIRECTIONAL) {
                    // The light's direction points away from it; the sums below need the vector
                    // towards it.
                    lx = -L.dx, ly = -L.dy, lz = -L.dz;
                } else {
                    lx = L.px - vx, ly = L.py - vy, lz = L.pz - vz;
                    const float d = sqrtf(lx * lx + ly * ly + lz * lz);
                    // Beyond its range a light adds nothing, its ambient part included.
                    if (d > L.range) continue;
                    // A vertex exactly at the light keeps a zero vector, so its diffuse term is
                    // zero.
                    if (d > 0.0f) {
                        const float inv = 1.0f / d;
                        lx *= inv, ly *= inv, lz *= inv;
                    }
                    const float den = L.a0 + L.a1 * d + L.a2 * d * d;
                    // With a0 1, a1 0, a2 0.25 and d 2, den is 2 and scale 0.5. A den of zero or
                    // less gives a huge factor instead of a division by zero.
                    scale = den > 0.0f ? 1.0f / den : 1e30f;
                    if (L.type == D3DLIGHT_SPOT) {
                        // Cosine of the angle between the spot's axis and the ray from light to
                        // vertex; the minus is there because l points back at the light.
                        const float rho = -(L.dx * lx + L.dy * ly + L.dz * lz);
                        if (rho <= L.cosPhi) continue;
                        if (rho <= L.cosTheta) {
                            // Ramps from 0 at the outer cone to 1 at the inner. With cosPhi 0.5,
                            // cosTheta 0.9 and rho 0.7, f is 0.5, and a falloff of 2 makes it
                            // 0.25. The two tests above guarantee a positive divisor.
                            float f = (rho - L.cosPhi) / (L.cosTheta - L.cosPhi);
                            if (L.falloff != 1.0f) f = powf(f, L.falloff);
                            scale *= f;
                        }
                    }
                }
                float ndl = nx * lx + ny * ly + nz * lz;
                // A surface turned away gets no diffuse light but still the light's ambient.
                ndl = ndl > 0.0f ? ndl : 0.0f;
                r += scale * (L.ar + L.dr * ndl);
                g += scale * (L.ag + L.dg * ndl);
                b += scale * (L.ab + L.db * ndl);
            }
            // Clamping waits until all lights are summed, so a light with negative colour can
            // still lower a sum above 1.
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
