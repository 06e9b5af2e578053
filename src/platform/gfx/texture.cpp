// Mip-mapped textures: texels kept on the CPU in the texture's own format;
// a context's back end takes its copy at the first draw that samples them.
#include <cmath>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "platform/gfx/core.h"

namespace {

int textureSerial = 0;

int levelsFor(int w, int h) {
    int n = 1;
    while (w > 1 || h > 1) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        n++;
    }
    return n;
}

int bytesPerTexel(D3DX_SURFACEFORMAT f) { return f == D3DX_SF_R5G6B5 ? 2 : 3; }

// Area-weighted average of the source over [x0, x1) x [y0, y1), per channel,
// for each destination texel: an averaging filter over the whole picture.
// Precomputed per axis as (first source index, weights).
struct AxisWeights {
    std::vector<int> first, count;
    std::vector<float> weights;  // flattened
    std::vector<int> offset;
};

AxisWeights axisWeights(int src, int dst) {
    AxisWeights a;
    const double step = (double)src / dst;
    for (int d = 0; d < dst; d++) {
        const double lo = d * step, hi = (d + 1) * step;
        int i0 = (int)floor(lo), i1 = (int)ceil(hi);
        if (i1 > src) i1 = src;
        if (i1 <= i0) i1 = i0 + 1;
        a.first.push_back(i0);
        a.count.push_back(i1 - i0);
        a.offset.push_back((int)a.weights.size());
        double total = 0;
        for (int i = i0; i < i1; i++) {
            double w = fmin(hi, i + 1.0) - fmax(lo, (double)i);
            if (w < 0) w = 0;
            total += w;
        }
        for (int i = i0; i < i1; i++) {
            double w = fmin(hi, i + 1.0) - fmax(lo, (double)i);
            if (w < 0) w = 0;
            a.weights.push_back(total > 0 ? (float)(w / total) : 1.0f / (i1 - i0));
        }
    }
    return a;
}

// A channel value (0..255 as a float) to maxv steps, rounded to nearest
// (ties to even, as lrintf in the default rounding mode) and clamped.
inline int quantise(float v, int maxv) {
    const float scaled = v * (float)maxv / 255.0f;
#if defined(__SSE__)
    const int c = _mm_cvtss_si32(_mm_set_ss(scaled));
#else
    const int c = (int)lrintf(scaled);
#endif
    return c < 0 ? 0 : c > maxv ? maxv : c;
}

// 1 when every destination texel of the axis averages the same number of
// source texels, side by side, with one weight (a whole-number ratio).
int uniformAxis(const AxisWeights& a, int* factor, float* weight) {
    const int f = a.count.empty() ? 0 : a.count[0];
    if (f <= 0) return 0;
    for (size_t d = 0; d < a.count.size(); d++)
        if (a.count[d] != f || a.first[d] != (int)d * f) return 0;
    for (float w : a.weights)
        if (w != a.weights[0]) return 0;
    *factor = f;
    *weight = a.weights[0];
    return 1;
}

// The separable box filter: rows first into a dw-wide picture, then columns,
// into three planes (red, green, blue) of dw x dh. Every output value is the
// same sum of the same products in the same order as texel by texel
// (acc = 0, acc += w * p for each source texel in turn); only the loops run
// across texels so that they vectorise. Sums of non-negative values, so the
// first product stands for 0 + product exactly.
void boxResample(const unsigned char* src, size_t pitch, int sw, int sh, int dw, int dh,
                 float* out) {
    const AxisWeights ax = axisWeights(sw, dw), ay = axisWeights(sh, dh);
    const size_t srcPlane = (size_t)sw * sh, rowPlane = (size_t)sh * dw, outPlane = (size_t)dw * dh;
    std::vector<float> planes(srcPlane * 3), rows(rowPlane * 3);
    for (int y = 0; y < sh; y++) {
        const unsigned char* line = src + y * pitch;
        float* r = &planes[(size_t)y * sw];
        float* g = r + srcPlane;
        float* b = g + srcPlane;
        for (int x = 0; x < sw; x++) {
            r[x] = line[x * 4 + 2];
            g[x] = line[x * 4 + 1];
            b[x] = line[x * 4];
        }
    }
    int f = 0;
    float wf = 0;
    const int uniform = uniformAxis(ax, &f, &wf);
    for (int c = 0; c < 3; c++) {
        for (int y = 0; y < sh; y++) {
            const float* s = &planes[c * srcPlane + (size_t)y * sw];
            float* o = &rows[c * rowPlane + (size_t)y * dw];
            if (uniform) {
                for (int x = 0; x < dw; x++) o[x] = wf * s[x * f];
                for (int i = 1; i < f; i++)
                    for (int x = 0; x < dw; x++) o[x] += wf * s[x * f + i];
            } else {
                for (int x = 0; x < dw; x++) {
                    const float* w = &ax.weights[ax.offset[x]];
                    float acc = 0;
                    for (int i = 0; i < ax.count[x]; i++) acc += w[i] * s[ax.first[x] + i];
                    o[x] = acc;
                }
            }
        }
        for (int y = 0; y < dh; y++) {
            const float* w = &ay.weights[ay.offset[y]];
            float* o = &out[c * outPlane + (size_t)y * dw];
            const float* s0 = &rows[c * rowPlane + (size_t)ay.first[y] * dw];
            for (int x = 0; x < dw; x++) o[x] = w[0] * s0[x];
            for (int i = 1; i < ay.count[y]; i++) {
                const float* si = s0 + (size_t)i * dw;
                const float wi = w[i];
                for (int x = 0; x < dw; x++) o[x] += wi * si[x];
            }
        }
    }
}

}  // namespace

ULONG IDirectDrawSurface7::AddRef() { return ++refs; }

ULONG IDirectDrawSurface7::Release() {
    if (refs == 0) return 0;
    if (--refs == 0) {
        releaseTextureUpload(data);  // if its context is still there
        delete data;
        delete this;
        return 0;
    }
    return refs;
}

HRESULT D3DXCreateTexture(IDirect3DDevice7*, DWORD* flags, DWORD* width, DWORD* height,
                          D3DX_SURFACEFORMAT* format, void*, IDirectDrawSurface7** texture,
                          DWORD* numMipMaps) {
    if (!texture) return D3DXERR_NULLPOINTER;
    *texture = nullptr;
    DWORD w = width && *width != D3DX_DEFAULT && *width ? *width : 256;
    DWORD h = height && *height != D3DX_DEFAULT && *height ? *height : 256;
    if (w > 8192 || h > 8192) return D3DXERR_INVALIDPARAMETER;
    D3DX_SURFACEFORMAT f = format ? *format : D3DX_SF_R8G8B8;
    // The device has no alpha texture format of its own; 32-bit requests get
    // the 24-bit format, which keeps every colour bit.
    if (f == D3DX_SF_UNKNOWN || f == D3DX_SF_A8R8G8B8 || f == D3DX_SF_X8R8G8B8) f = D3DX_SF_R8G8B8;
    if (f != D3DX_SF_R8G8B8 && f != D3DX_SF_R5G6B5) return D3DXERR_INVALIDPARAMETER;
    int levels = levelsFor((int)w, (int)h);
    if (numMipMaps && *numMipMaps != 0 && *numMipMaps != D3DX_DEFAULT && (int)*numMipMaps < levels)
        levels = (int)*numMipMaps;
    TextureData* data = new TextureData{};
    data->format = f;
    data->serial = ++textureSerial;
    int lw = (int)w, lh = (int)h;
    for (int i = 0; i < levels; i++) {
        TextureLevel level;
        level.width = lw;
        level.height = lh;
        level.loaded = 0;
        level.texels.assign((size_t)lw * lh * bytesPerTexel(f), 0);
        data->levels.push_back(std::move(level));
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    IDirectDrawSurface7* t = new IDirectDrawSurface7{data, 1};
    if (flags) *flags = 0;
    if (width) *width = w;
    if (height) *height = h;
    if (format) *format = f;
    if (numMipMaps) *numMipMaps = (DWORD)levels;
    *texture = t;
    return S_OK;
}

HRESULT D3DXLoadTextureFromMemory(IDirect3DDevice7*, IDirectDrawSurface7* texture,
                                  DWORD mipMapLevel, void* memory, void*,
                                  D3DX_SURFACEFORMAT srcFormat, DWORD srcPitch,
                                  const RECT* destRect, D3DX_FILTERTYPE filter) {
    if (!texture || !texture->data || !memory) return D3DXERR_NULLPOINTER;
    TextureData* data = texture->data;
    if (mipMapLevel >= data->levels.size()) return D3DXERR_INVALIDMIPLEVEL;
    if (srcFormat != D3DX_SF_X8R8G8B8 && srcFormat != D3DX_SF_A8R8G8B8)
        return D3DXERR_INVALIDPARAMETER;
    int sw = data->levels[0].width, sh = data->levels[0].height;
    if (destRect) {
        sw = destRect->right - destRect->left;
        sh = destRect->bottom - destRect->top;
        if (destRect->left != 0 || destRect->top != 0) return D3DXERR_INVALIDPARAMETER;
    }
    if (sw <= 0 || sh <= 0 || sw > 16384 || sh > 16384) return D3DXERR_INVALIDPARAMETER;
    const size_t pitch = srcPitch == D3DX_DEFAULT || srcPitch == 0 ? (size_t)sw * 4 : srcPitch;
    if (pitch < (size_t)sw * 4) return D3DXERR_INVALIDPARAMETER;
    TextureLevel& level = data->levels[mipMapLevel];
    const unsigned char* src = (const unsigned char*)memory;
    const int dw = level.width, dh = level.height;
    std::vector<float> rgb((size_t)dw * dh * 3);
    if (filter == D3DX_FT_POINT) {
        for (int y = 0; y < dh; y++) {
            const int sy = (int)(((long long)y * 2 + 1) * sh / (2LL * dh));
            for (int x = 0; x < dw; x++) {
                const int sx = (int)(((long long)x * 2 + 1) * sw / (2LL * dw));
                const unsigned char* p = src + sy * pitch + (size_t)sx * 4;
                const size_t at = (size_t)y * dw + x, plane = (size_t)dw * dh;
                rgb[at] = p[2];
                rgb[plane + at] = p[1];
                rgb[2 * plane + at] = p[0];
            }
        }
    } else {
        boxResample(src, pitch, sw, sh, dw, dh, rgb.data());
    }
    unsigned char* out = level.texels.data();
    const size_t n = (size_t)dw * dh;
    const float* planeR = rgb.data();
    const float* planeG = planeR + n;
    const float* planeB = planeG + n;
    if (data->format == D3DX_SF_R5G6B5) {
        for (size_t i = 0; i < n; i++) {
            const uint16_t t = (uint16_t)((quantise(planeR[i], 31) << 11) |
                                          (quantise(planeG[i], 63) << 5) | quantise(planeB[i], 31));
            memcpy(out + i * 2, &t, 2);
        }
    } else {
        for (size_t i = 0; i < n; i++) {
            out[i * 3] = (unsigned char)quantise(planeR[i], 255);
            out[i * 3 + 1] = (unsigned char)quantise(planeG[i], 255);
            out[i * 3 + 2] = (unsigned char)quantise(planeB[i], 255);
        }
    }
    level.loaded = 1;
    data->dirty = 1;
    return S_OK;
}

int textureLevelCount(IDirectDrawSurface7* t) {
    return t && t->data ? (int)t->data->levels.size() : 0;
}

D3DX_SURFACEFORMAT textureFormat(IDirectDrawSurface7* t) {
    return t && t->data ? t->data->format : D3DX_SF_UNKNOWN;
}

int textureLevelSize(IDirectDrawSurface7* t, int level, int* width, int* height) {
    if (!t || !t->data || level < 0 || level >= (int)t->data->levels.size()) return 0;
    if (width) *width = t->data->levels[level].width;
    if (height) *height = t->data->levels[level].height;
    return 1;
}

int textureLevelLoaded(IDirectDrawSurface7* t, int level) {
    if (!t || !t->data || level < 0 || level >= (int)t->data->levels.size()) return 0;
    return t->data->levels[level].loaded;
}

namespace {

// One 5-6-5 texel as 8-bit channels, by bit replication (how the quantised
// picture is shown); done here rather than by the driver, whose expansion of
// 16-bit formats may round differently.
void expand565(const unsigned char* texel, DWORD* r, DWORD* g, DWORD* b) {
    uint16_t v;
    memcpy(&v, texel, 2);
    const DWORD r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
    *r = (r5 << 3) | (r5 >> 2);
    *g = (g6 << 2) | (g6 >> 4);
    *b = (b5 << 3) | (b5 >> 2);
}

}  // namespace

int readTextureLevel(IDirectDrawSurface7* t, int level, DWORD* out) {
    if (!t || !t->data || !out || level < 0 || level >= (int)t->data->levels.size()) return 0;
    const TextureLevel& l = t->data->levels[level];
    const size_t n = (size_t)l.width * l.height;
    for (size_t i = 0; i < n; i++) {
        DWORD r, g, b;
        if (t->data->format == D3DX_SF_R5G6B5) {
            expand565(&l.texels[i * 2], &r, &g, &b);
        } else {
            r = l.texels[i * 3];
            g = l.texels[i * 3 + 1];
            b = l.texels[i * 3 + 2];
        }
        out[i] = (r << 16) | (g << 8) | b;
    }
    return (int)n;
}

int textureSerialOf(IDirectDrawSurface7* t) { return t && t->data ? t->data->serial : 0; }

const unsigned char* textureLevelRGB(const TextureData* d, int level,
                                     std::vector<unsigned char>* rgb) {
    const TextureLevel& l = d->levels[(size_t)level];
    if (d->format != D3DX_SF_R5G6B5) return l.texels.data();
    const size_t count = (size_t)l.width * l.height;
    rgb->resize(count * 3);
    for (size_t k = 0; k < count; k++) {
        DWORD r, g, b;
        expand565(&l.texels[k * 2], &r, &g, &b);
        (*rgb)[k * 3] = (unsigned char)r;
        (*rgb)[k * 3 + 1] = (unsigned char)g;
        (*rgb)[k * 3 + 2] = (unsigned char)b;
    }
    return rgb->data();
}
