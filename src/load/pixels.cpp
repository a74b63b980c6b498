// Row kernels: a portable loop each; SSSE3 byte shuffles for the two that
// are pure rearrangements, AVX-512 VBMI byte permutes for the palette.
#include "load/pixels.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUOLL_PIXELS_SSSE3 1  // and AVX-512 VBMI
#endif

namespace quoll::load {
void Colours256::set(int i, unsigned char r, unsigned char g, unsigned char b) {
    packed[i] = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
    planes[0][i] = r;
    planes[1][i] = g;
    planes[2][i] = b;
}

namespace plain {

void index_to_rgb(const unsigned char *in, size_t n, const Colours256 &colours, unsigned char *out) {
    const uint32_t *table = colours.packed;
    // Two pixels a step in one 8-byte store, the next step overwriting its
    // last two bytes; the last pixels are written by bytes.
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 3 <= n; i += 2, out += 6) {
            const uint64_t v = uint64_t(table[in[i]]) | uint64_t(table[in[i + 1]]) << 24;
            std::memcpy(out, &v, 8);
        }
    }
    for (; i < n; i++, out += 3) {
        const uint32_t c = table[in[i]];
        out[0] = static_cast<unsigned char>(c);
        out[1] = static_cast<unsigned char>(c >> 8);
        out[2] = static_cast<unsigned char>(c >> 16);
    }
}

void grey_to_rgb(const unsigned char *in, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; i++, out += 3) out[0] = out[1] = out[2] = in[i];
}

void bgr_to_rgb(const unsigned char *in, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; i++, in += 3, out += 3) {
        const unsigned char b = in[0];
        out[0] = in[2];
        out[1] = in[1];
        out[2] = b;
    }
}

}  // namespace plain

namespace {

#ifdef QUOLL_PIXELS_SSSE3
bool has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

// 16 grey bytes a step into 48 bytes. The loads of a step lie beyond what
// earlier steps stored even when `in` is the tail of `out` (i + 16 <= n).
__attribute__((target("ssse3"))) void grey_ssse3(const unsigned char *in, size_t n, unsigned char *out) {
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        unsigned char *o = out + i * 3;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(g, m0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16), _mm_shuffle_epi8(g, m1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 32), _mm_shuffle_epi8(g, m2));
    }
    plain::grey_to_rgb(in + i, n - i, out + i * 3);
}

// 4 pixels a step: 16 bytes loaded and stored, the last 4 stored ones
// rewritten by the next step; the final pixels go one at a time.
__attribute__((target("ssse3"))) void bgr_ssse3(const unsigned char *in, size_t n, unsigned char *out) {
    const __m128i m = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    size_t i = 0;
    for (; i + 6 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i * 3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i * 3), _mm_shuffle_epi8(v, m));
    }
    plain::bgr_to_rgb(in + i * 3, n - i, out + i * 3);
}

bool has_vbmi() {
    static const bool yes = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    return yes;
}

// Where the bytes of three 64-byte output vectors come from: for the red and
// green bytes an index into (red, green) for vpermt2b, for the blue ones an
// index into blue and a mask.
struct Interleave {
    unsigned char rg[3][64], b[3][64];
    uint64_t blue[3];
    Interleave() {
        for (int k = 0; k < 3; k++) {
            blue[k] = 0;
            for (int j = 0; j < 64; j++) {
                const int at = 64 * k + j, pixel = at / 3, channel = at % 3;
                rg[k][j] = static_cast<unsigned char>(pixel + (channel == 1 ? 64 : 0));
                b[k][j] = static_cast<unsigned char>(pixel);
                if (channel == 2) blue[k] |= uint64_t(1) << j;
            }
        }
    }
};

// One channel of 64 indexes in its 256 bytes t0-t3: lanes whose index has
// its top bit look up the upper half, the others keep their index for the
// lookup in the lower half.
[[gnu::always_inline]] __attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i
look(__m512i idx, __mmask64 high, __m512i t0, __m512i t1, __m512i t2, __m512i t3) {
    const __m512i hi = _mm512_mask2_permutex2var_epi8(t2, idx, high, t3);
    return _mm512_mask2_permutex2var_epi8(t0, hi, _knot_mask64(high), t1);
}

// 64 indexes a step: each channel looked up in its 256 bytes (two 128-byte
// halves by masked vpermi2b, the index's top bit choosing), then the three
// channels interleaved into 192 bytes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void index_vbmi(const unsigned char *in, size_t n,
                                                                     const Colours256 &table,
                                                                     unsigned char *out) {
    static const Interleave il;
    const unsigned char *pr = table.planes[0], *pg = table.planes[1], *pb = table.planes[2];
    const __m512i r0 = _mm512_load_si512(pr), r1 = _mm512_load_si512(pr + 64),
                  r2 = _mm512_load_si512(pr + 128), r3 = _mm512_load_si512(pr + 192);
    const __m512i g0 = _mm512_load_si512(pg), g1 = _mm512_load_si512(pg + 64),
                  g2 = _mm512_load_si512(pg + 128), g3 = _mm512_load_si512(pg + 192);
    const __m512i b0 = _mm512_load_si512(pb), b1 = _mm512_load_si512(pb + 64),
                  b2 = _mm512_load_si512(pb + 128), b3 = _mm512_load_si512(pb + 192);
    const __m512i rg0 = _mm512_loadu_si512(il.rg[0]), rg1 = _mm512_loadu_si512(il.rg[1]),
                  rg2 = _mm512_loadu_si512(il.rg[2]);
    const __m512i bi0 = _mm512_loadu_si512(il.b[0]), bi1 = _mm512_loadu_si512(il.b[1]),
                  bi2 = _mm512_loadu_si512(il.b[2]);
    const __mmask64 m0 = il.blue[0], m1 = il.blue[1], m2 = il.blue[2];
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i idx = _mm512_loadu_si512(in + i);
        const __mmask64 high = _mm512_movepi8_mask(idx);
        const __m512i r = look(idx, high, r0, r1, r2, r3);
        const __m512i g = look(idx, high, g0, g1, g2, g3);
        const __m512i b = look(idx, high, b0, b1, b2, b3);
        unsigned char *o = out + i * 3;
        _mm512_storeu_si512(o, _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(r, rg0, g), m0, bi0, b));
        _mm512_storeu_si512(o + 64,
                            _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(r, rg1, g), m1, bi1, b));
        _mm512_storeu_si512(o + 128,
                            _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(r, rg2, g), m2, bi2, b));
    }
    plain::index_to_rgb(in + i, n - i, table, out + i * 3);
}
#endif

}  // namespace

void grey_to_rgb(const unsigned char *in, size_t n, unsigned char *out) {
#ifdef QUOLL_PIXELS_SSSE3
    if (has_ssse3()) return grey_ssse3(in, n, out);
#endif
    plain::grey_to_rgb(in, n, out);
}

void bgr_to_rgb(const unsigned char *in, size_t n, unsigned char *out) {
#ifdef QUOLL_PIXELS_SSSE3
    if (has_ssse3()) return bgr_ssse3(in, n, out);
#endif
    plain::bgr_to_rgb(in, n, out);
}

void index_to_rgb(const unsigned char *in, size_t n, const Colours256 &table, unsigned char *out) {
#ifdef QUOLL_PIXELS_SSSE3
    if (has_vbmi()) return index_vbmi(in, n, table, out);
#endif
    plain::index_to_rgb(in, n, table, out);
}

}  // namespace quoll::load
