// Mip-mapped textures: texels kept on the CPU in the texture's own format;
// a context's back end takes its copy at the first draw that samples them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
// 8-wide kernels chosen at run time on x86-64 (GCC and Clang).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#define VORTIMANCE_WIDE_KERNELS 1
#include <immintrin.h>
#else
#define VORTIMANCE_WIDE_KERNELS 0
#endif

#include "platform/backends/backend.h"
#include "platform/device/core.h"
#include "platform/device/host.h"
#include "platform/device/testing.h"

namespace {

int textureSerial = 0;

// Words put together from bytes read in memory order are little-endian.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool littleEndian = false;
#else
constexpr bool littleEndian = true;
#endif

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
#if defined(__SSE2__)
    const int c = _mm_cvtss_si32(_mm_set_ss(scaled));
#else
    const int c = (int)lrintf(scaled);
#endif
    return c < 0 ? 0 : c > maxv ? maxv : c;
}

#if defined(__SSE2__)
// quantise for 8 values at once, as 16-bit lanes: the same product, quotient
// and rounding (cvtps rounds as cvtss under the same MXCSR); the saturating
// pack to 16 bits keeps the order, so clamping after it is the same clamp.
inline __m128i quantise8(const float* v, int maxv) {
    const __m128 m = _mm_set1_ps((float)maxv), d = _mm_set1_ps(255.0f);
    const __m128i lo = _mm_cvtps_epi32(_mm_div_ps(_mm_mul_ps(_mm_loadu_ps(v), m), d));
    const __m128i hi = _mm_cvtps_epi32(_mm_div_ps(_mm_mul_ps(_mm_loadu_ps(v + 4), m), d));
    const __m128i c = _mm_packs_epi32(lo, hi);
    return _mm_min_epi16(_mm_max_epi16(c, _mm_setzero_si128()), _mm_set1_epi16((short)maxv));
}
#endif

// dst[k] = w * a[k], and dst[k] += w * a[k]: single-precision products and
// sums, each rounded as the scalar ones are (no fused multiply-add: the file
// is built with contraction off). Any vector width gives the same values, one
// lane per k.
inline void scaleInto(float* dst, const float* a, float w, int n) {
    int k = 0;
#if defined(__SSE2__)
    const __m128 wv = _mm_set1_ps(w);
    for (; k + 4 <= n; k += 4) _mm_storeu_ps(dst + k, _mm_mul_ps(wv, _mm_loadu_ps(a + k)));
#endif
    for (; k < n; k++) dst[k] = w * a[k];
}

inline void addScaled(float* dst, const float* a, float w, int n) {
    int k = 0;
#if defined(__SSE2__)
    const __m128 wv = _mm_set1_ps(w);
    for (; k + 4 <= n; k += 4)
        _mm_storeu_ps(dst + k,
                      _mm_add_ps(_mm_loadu_ps(dst + k), _mm_mul_ps(wv, _mm_loadu_ps(a + k))));
#endif
    for (; k < n; k++) dst[k] += w * a[k];
}

#if VORTIMANCE_WIDE_KERNELS
__attribute__((target("avx2"))) void scaleIntoWide(float* dst, const float* a, float w, int n) {
    int k = 0;
    const __m256 wv = _mm256_set1_ps(w);
    for (; k + 8 <= n; k += 8) _mm256_storeu_ps(dst + k, _mm256_mul_ps(wv, _mm256_loadu_ps(a + k)));
    scaleInto(dst + k, a + k, w, n - k);
}

__attribute__((target("avx2"))) void addScaledWide(float* dst, const float* a, float w, int n) {
    int k = 0;
    const __m256 wv = _mm256_set1_ps(w);
    for (; k + 8 <= n; k += 8)
        _mm256_storeu_ps(dst + k, _mm256_add_ps(_mm256_loadu_ps(dst + k),
                                                _mm256_mul_ps(wv, _mm256_loadu_ps(a + k))));
    addScaled(dst + k, a + k, w, n - k);
}
#endif

// The products-and-sums kernels of one call: 8-wide where the processor has
// AVX2 (and the textureNarrow debug switch is off), else the 4-wide ones.
// Same values either way.
struct FilterKernels {
    void (*scale)(float*, const float*, float, int);
    void (*add)(float*, const float*, float, int);
};

FilterKernels filterKernels() {
#if VORTIMANCE_WIDE_KERNELS
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && !gfxDebugSwitches().textureNarrow) return {scaleIntoWide, addScaledWide};
#endif
    return {scaleInto, addScaled};
}

// Scratch kept between calls: loading never allocates once it has grown, and
// nothing is zero-filled that is written before it is read.
template <typename T>
T* scratch(std::vector<T>* v, size_t n) {
    if (v->size() < n) v->resize(n);
    return v->data();
}

// n x m block transpose: to[j * toStride + i] = from[i * fromStride + j] for
// i < n, j < m; 4 x 4 tiles by shuffles, the edges one by one. The tiles go
// down i first, so that each destination row is written in one run.
void transposeBlock(const float* from, size_t fromStride, float* to, size_t toStride, int n,
                    int m) {
    int j = 0;
#if defined(__SSE2__)
    const int n4 = n / 4 * 4;
    for (; j + 4 <= m; j += 4) {
        for (int i = 0; i < n4; i += 4) {
            const float* f = from + (size_t)i * fromStride + j;
            __m128 r0 = _mm_loadu_ps(f), r1 = _mm_loadu_ps(f + fromStride);
            __m128 r2 = _mm_loadu_ps(f + 2 * fromStride), r3 = _mm_loadu_ps(f + 3 * fromStride);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            float* t = to + (size_t)j * toStride + i;
            _mm_storeu_ps(t, r0);
            _mm_storeu_ps(t + toStride, r1);
            _mm_storeu_ps(t + 2 * toStride, r2);
            _mm_storeu_ps(t + 3 * toStride, r3);
        }
        for (int i = n4; i < n; i++)
            for (int k = j; k < j + 4; k++)
                to[(size_t)k * toStride + i] = from[(size_t)i * fromStride + k];
    }
#endif
    for (; j < m; j++)
        for (int i = 0; i < n; i++) to[(size_t)j * toStride + i] = from[(size_t)i * fromStride + j];
}

// One row of B, G, R, X pixels as three rows of floats (red, green, blue).
void splitChannels(const unsigned char* line, int w, float* r, float* g, float* b) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i byte = _mm_set1_epi32(255);
    for (; x + 4 <= w; x += 4) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(line + x * 4));
        _mm_storeu_ps(b + x, _mm_cvtepi32_ps(_mm_and_si128(p, byte)));
        _mm_storeu_ps(g + x, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 8), byte)));
        _mm_storeu_ps(r + x, _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(p, 16), byte)));
    }
#endif
    for (; x < w; x++) {
        r[x] = line[x * 4 + 2];
        g[x] = line[x * 4 + 1];
        b[x] = line[x * 4];
    }
}

// The source picture as float planes (red, green, blue), each stored
// column by column (x major), so that the row pass, which sums along x, runs
// across rows in its inner loop. The demo loads every level of a texture from
// the same picture one call after another, so the last picture's planes are
// kept and reused when the next call's pixels are byte for byte the same.
struct SourcePlanes {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // a copy, rows packed
    std::vector<float> columns;         // 3 planes of width x height, x major
};

const SourcePlanes& sourcePlanes(const unsigned char* src, size_t pitch, int sw, int sh) {
    static SourcePlanes cache;
    static std::vector<float> tile;
    const size_t row = (size_t)sw * 4;
    bool same = cache.width == sw && cache.height == sh;
    for (int y = 0; same && y < sh; y++)
        same = memcmp(&cache.pixels[(size_t)y * row], src + y * pitch, row) == 0;
    if (same) return cache;
    cache.width = sw;
    cache.height = sh;
    cache.pixels.resize(row * sh);
    for (int y = 0; y < sh; y++) memcpy(&cache.pixels[(size_t)y * row], src + y * pitch, row);
    const size_t plane = (size_t)sw * sh;
    cache.columns.resize(plane * 3);
    float* planes = cache.columns.data();
    // A band of rows at a time, each channel made row major and then
    // transposed in tiles: writing one column element at a time would touch a
    // new cache line per pixel.
    constexpr int band = 16;
    float* rows = scratch(&tile, (size_t)band * sw * 3);
    for (int y0 = 0; y0 < sh; y0 += band) {
        const int n = sh - y0 < band ? sh - y0 : band;
        for (int y = 0; y < n; y++) {
            float* r = rows + (size_t)y * sw;
            splitChannels(src + (y0 + y) * pitch, sw, r, r + (size_t)band * sw,
                          r + (size_t)2 * band * sw);
        }
        for (int c = 0; c < 3; c++)
            transposeBlock(rows + (size_t)c * band * sw, (size_t)sw, planes + c * plane + y0,
                           (size_t)sh, n, sw);
    }
    return cache;
}

// The separable box filter: rows first into a dw-wide picture, then columns,
// into three planes (red, green, blue) of dw x dh. Every output value is the
// same sum of the same products in the same order as texel by texel
// (acc = 0, acc += w * p for each source texel in turn); only the loops run
// across texels so that they vectorise. Sums of non-negative values, so the
// first product stands for 0 + product exactly.
// The weights of the sizes asked for so far (a texture's levels ask for the
// same few sizes picture after picture). A deque: the references handed out
// stay valid as entries are added; emptied when it grows large, only before
// a call's lookups.
struct AxisWeightsEntry {
    int src, dst;
    AxisWeights weights;
};
std::deque<AxisWeightsEntry> axisWeightsCache;

const AxisWeights& cachedAxisWeights(int src, int dst) {
    for (const AxisWeightsEntry& e : axisWeightsCache)
        if (e.src == src && e.dst == dst) return e.weights;
    axisWeightsCache.push_back({src, dst, axisWeights(src, dst)});
    return axisWeightsCache.back().weights;
}

void boxResample(const unsigned char* src, size_t pitch, int sw, int sh, int dw, int dh,
                 float* out) {
    if (axisWeightsCache.size() > 64) axisWeightsCache.clear();
    const AxisWeights& ax = cachedAxisWeights(sw, dw);
    const AxisWeights& ay = cachedAxisWeights(sh, dh);
    const SourcePlanes& planes = sourcePlanes(src, pitch, sw, sh);
    const FilterKernels k = filterKernels();
    const size_t srcPlane = (size_t)sw * sh, rowPlane = (size_t)sh * dw, outPlane = (size_t)dw * dh;
    static std::vector<float> rowsScratch, sumsScratch;
    float* rows = scratch(&rowsScratch, rowPlane * 3);
    constexpr int block = 8;  // destination columns summed before they are stored
    float* sums = scratch(&sumsScratch, (size_t)sh * block);
    for (int c = 0; c < 3; c++) {
        const float* columns = &planes.columns[c * srcPlane];
        float* r = rows + c * rowPlane;
        // Row pass, a few destination columns at a time, all rows at once;
        // stored row by row so that the stores stay together.
        for (int x0 = 0; x0 < dw; x0 += block) {
            const int n = dw - x0 < block ? dw - x0 : block;
            for (int j = 0; j < n; j++) {
                const int x = x0 + j;
                const float* w = &ax.weights[ax.offset[x]];
                const float* first = columns + (size_t)ax.first[x] * sh;
                float* sum = sums + (size_t)j * sh;
                k.scale(sum, first, w[0], sh);
                for (int i = 1; i < ax.count[x]; i++) k.add(sum, first + (size_t)i * sh, w[i], sh);
            }
            transposeBlock(sums, (size_t)sh, r + x0, (size_t)dw, n, sh);
        }
        // Column pass, one destination row at a time, all columns at once.
        for (int y = 0; y < dh; y++) {
            const float* w = &ay.weights[ay.offset[y]];
            float* o = &out[c * outPlane + (size_t)y * dw];
            const float* s0 = r + (size_t)ay.first[y] * dw;
            k.scale(o, s0, w[0], dw);
            for (int i = 1; i < ay.count[y]; i++) k.add(o, s0 + (size_t)i * dw, w[i], dw);
        }
    }
}

// The texels of a level from its three float planes.
void quantiseLevel(const float* rgb, size_t n, D3DX_SURFACEFORMAT format, unsigned char* out) {
    const float* planeR = rgb;
    const float* planeG = planeR + n;
    const float* planeB = planeG + n;
    size_t i = 0;
    if (format == D3DX_SF_R5G6B5) {
#if defined(__SSE2__)
        for (; i + 8 <= n; i += 8) {
            const __m128i r = quantise8(planeR + i, 31), g = quantise8(planeG + i, 63),
                          b = quantise8(planeB + i, 31);
            const __m128i t =
                _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
            _mm_storeu_si128((__m128i*)(out + i * 2), t);
        }
#endif
        for (; i < n; i++) {
            const uint16_t t = (uint16_t)((quantise(planeR[i], 31) << 11) |
                                          (quantise(planeG[i], 63) << 5) | quantise(planeB[i], 31));
            memcpy(out + i * 2, &t, 2);
        }
    } else {
#if defined(__SSE2__)
        alignas(16) unsigned char c[3][16];
        for (; i + 16 <= n; i += 16) {
            const float* planes[3] = {planeR, planeG, planeB};
            for (int k = 0; k < 3; k++) {
                const __m128i lo = quantise8(planes[k] + i, 255),
                              hi = quantise8(planes[k] + i + 8, 255);
                _mm_store_si128((__m128i*)c[k], _mm_packus_epi16(lo, hi));
            }
            unsigned char* o = out + i * 3;
            for (int j = 0; j < 16; j++) {
                o[j * 3] = c[0][j];
                o[j * 3 + 1] = c[1][j];
                o[j * 3 + 2] = c[2][j];
            }
        }
#endif
        for (; i < n; i++) {
            out[i * 3] = (unsigned char)quantise(planeR[i], 255);
            out[i * 3 + 1] = (unsigned char)quantise(planeG[i], 255);
            out[i * 3 + 2] = (unsigned char)quantise(planeB[i], 255);
        }
    }
}

// A level the size of its source: every channel value is a whole byte, so
// its quantised value is looked up.
void identityLevel(const unsigned char* src, size_t pitch, int w, int h, D3DX_SURFACEFORMAT format,
                   unsigned char* out) {
    static unsigned char to5[256], to6[256], to8[256];
    static bool made = false, same8 = true;
    if (!made) {
        for (int v = 0; v < 256; v++) {
            to5[v] = (unsigned char)quantise((float)v, 31);
            to6[v] = (unsigned char)quantise((float)v, 63);
            to8[v] = (unsigned char)quantise((float)v, 255);
            same8 = same8 && to8[v] == v;
        }
        made = true;
    }
    for (int y = 0; y < h; y++) {
        const unsigned char* p = src + y * pitch;
        if (format == D3DX_SF_R5G6B5) {
            unsigned char* o = out + (size_t)y * w * 2;
            for (int x = 0; x < w; x++, p += 4) {
                const uint16_t t = (uint16_t)((to5[p[2]] << 11) | (to6[p[1]] << 5) | to5[p[0]]);
                memcpy(o + (size_t)x * 2, &t, 2);
            }
        } else if (same8 && littleEndian) {
            // Each byte quantises to itself (8 bits to 8 bits): the texel is
            // the pixel's bytes reordered, written a word at a time (the
            // fourth byte is overwritten by the next texel; the last one
            // goes byte by byte).
            unsigned char* o = out + (size_t)y * w * 3;
            int x = 0;
            for (; x + 1 < w; x++) {
                uint32_t pixel;
                memcpy(&pixel, p + (size_t)x * 4, 4);
                const uint32_t texel =
                    (pixel >> 16 & 0xFFu) | (pixel & 0xFF00u) | (pixel & 0xFFu) << 16;
                memcpy(o + (size_t)x * 3, &texel, 4);
            }
            o[x * 3] = p[x * 4 + 2];
            o[x * 3 + 1] = p[x * 4 + 1];
            o[x * 3 + 2] = p[x * 4];
        } else {
            unsigned char* o = out + (size_t)y * w * 3;
            for (int x = 0; x < w; x++, p += 4) {
                o[x * 3] = to8[p[2]];
                o[x * 3 + 1] = to8[p[1]];
                o[x * 3 + 2] = to8[p[0]];
            }
        }
    }
}

}  // namespace

int textureFilterWidth(void) { return filterKernels().scale == scaleInto ? 4 : 8; }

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
        level.changed = 0;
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

HRESULT D3DXLoadTextureFromMemory(IDirect3DDevice7* device, IDirectDrawSurface7* texture,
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
    unsigned char* out = level.texels.data();
    const size_t n = (size_t)dw * dh;
    if (dw == sw && dh == sh && filter != D3DX_FT_POINT) {
        // A level the size of the source: one tap of weight 1 per axis, and
        // 1.0f * p is p, so each texel is its source byte quantised.
        identityLevel(src, pitch, sw, sh, data->format, out);
    } else {
        static std::vector<float> rgbScratch;
        float* rgb = scratch(&rgbScratch, n * 3);
        if (filter == D3DX_FT_POINT) {
            for (int y = 0; y < dh; y++) {
                const int sy = (int)(((long long)y * 2 + 1) * sh / (2LL * dh));
                for (int x = 0; x < dw; x++) {
                    const int sx = (int)(((long long)x * 2 + 1) * sw / (2LL * dw));
                    const unsigned char* p = src + sy * pitch + (size_t)sx * 4;
                    const size_t at = (size_t)y * dw + x;
                    rgb[at] = p[2];
                    rgb[n + at] = p[1];
                    rgb[2 * n + at] = p[0];
                }
            }
        } else {
            boxResample(src, pitch, sw, sh, dw, dh, rgb);
        }
        quantiseLevel(rgb, n, data->format, out);
    }
    level.loaded = 1;
    level.changed = 1;
    data->dirty = 1;
    // With a device, the level goes to its context now, at loading, so that
    // the first frame that samples the texture does not pay for it.
    if (device && device->core && device->core->target)
        device->core->backend->uploadTexture(device->core, data);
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

const unsigned char* textureLevelRGBA(const TextureData* d, int level,
                                      std::vector<unsigned char>* rgba) {
    const TextureLevel& l = d->levels[(size_t)level];
    const size_t count = (size_t)l.width * l.height;
    if (rgba->size() < count * 4) rgba->resize(count * 4);
    unsigned char* out = rgba->data();
    const unsigned char* t = l.texels.data();
    if (d->format == D3DX_SF_R5G6B5) {
        for (size_t k = 0; k < count; k++) {
            DWORD r, g, b;
            expand565(t + k * 2, &r, &g, &b);
            unsigned char* o = out + k * 4;
            o[0] = (unsigned char)r;
            o[1] = (unsigned char)g;
            o[2] = (unsigned char)b;
            o[3] = 255;
        }
    } else {
        size_t k = 0;
        // A word from each texel's 3 bytes and the next texel's first one,
        // which the alpha replaces; the last texel byte by byte.
        if (littleEndian)
            for (; k + 1 < count; k++) {
                uint32_t word;
                memcpy(&word, t + k * 3, 4);
                word |= 0xFF000000u;
                memcpy(out + k * 4, &word, 4);
            }
        for (; k < count; k++) {
            memcpy(out + k * 4, t + k * 3, 3);
            out[k * 4 + 3] = 255;
        }
    }
    return out;
}
