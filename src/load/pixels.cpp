// Row kernels: a portable loop each, and SSSE3 byte shuffles for the two
// that are pure rearrangements.
#include "load/pixels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUOLL_PIXELS_SSSE3 1
#endif

namespace quoll::load {
namespace {

void grey_plain(const unsigned char *in, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; i++, out += 3) out[0] = out[1] = out[2] = in[i];
}

void bgr_plain(const unsigned char *in, size_t n, unsigned char *out) {
    for (size_t i = 0; i < n; i++, in += 3, out += 3) {
        const unsigned char b = in[0];
        out[0] = in[2];
        out[1] = in[1];
        out[2] = b;
    }
}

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
    grey_plain(in + i, n - i, out + i * 3);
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
    bgr_plain(in + i * 3, n - i, out + i * 3);
}
#endif

}  // namespace

void grey_to_rgb(const unsigned char *in, size_t n, unsigned char *out) {
#ifdef QUOLL_PIXELS_SSSE3
    if (has_ssse3()) return grey_ssse3(in, n, out);
#endif
    grey_plain(in, n, out);
}

void bgr_to_rgb(const unsigned char *in, size_t n, unsigned char *out) {
#ifdef QUOLL_PIXELS_SSSE3
    if (has_ssse3()) return bgr_ssse3(in, n, out);
#endif
    bgr_plain(in, n, out);
}

void index_to_rgb(const unsigned char *in, size_t n, const uint32_t *table, unsigned char *out) {
    // Two pixels a step in one 8-byte store, the next step overwriting its
    // last two bytes; the last pixels are written by bytes.
    size_t i = 0;
    for (; i + 3 <= n; i += 2, out += 6) {
        const uint64_t v = uint64_t(table[in[i]]) | uint64_t(table[in[i + 1]]) << 24;
        std::memcpy(out, &v, 8);
    }
    for (; i < n; i++, out += 3) {
        const uint32_t c = table[in[i]];
        out[0] = static_cast<unsigned char>(c);
        out[1] = static_cast<unsigned char>(c >> 8);
        out[2] = static_cast<unsigned char>(c >> 16);
    }
}

}  // namespace quoll::load
