// Row converters: a portable one-pixel loop, and SSSE3 versions that turn
// 4 (24-bit values) or 8 (15/16-bit values) pixels a step with byte shuffles,
// picked once by what the processor offers.
#include "render/rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUOLL_ROWS_SSSE3 1
#endif

namespace quoll::render {
namespace {

// Which source byte lands in the value's high, middle and low byte, for each
// component order (the names give the components from the high byte down).
constexpr int order_bytes[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};

template <int Order> uint32_t value24(const unsigned char *s) {
    return uint32_t(s[order_bytes[Order][0]]) << 16 | uint32_t(s[order_bytes[Order][1]]) << 8 |
           s[order_bytes[Order][2]];
}

template <int Order> void row32_plain(const unsigned char *src, uint32_t *dst, int n) {
    for (int x = 0; x < n; x++, src += 3) {
        const uint32_t v = value24<Order>(src);
        std::memcpy(dst + x, &v, sizeof v);
    }
}

template <int GreenBits> uint16_t value16(const unsigned char *s) {
    if constexpr (GreenBits == 6) return uint16_t((s[0] >> 3) << 11 | (s[1] >> 2) << 5 | (s[2] >> 3));
    return uint16_t((s[0] >> 3) << 10 | (s[1] >> 3) << 5 | (s[2] >> 3));
}

template <int GreenBits> void row16_plain(const unsigned char *src, uint16_t *dst, int n) {
    for (int x = 0; x < n; x++, src += 3) {
        const uint16_t v = value16<GreenBits>(src);
        std::memcpy(dst + x, &v, sizeof v);
    }
}

#ifdef QUOLL_ROWS_SSSE3

bool have_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

// Four pixels from one 16-byte load: the load reaches 4 bytes past the
// fourth pixel, so a step is only taken while two more pixels follow in the
// row; the rest goes one pixel at a time. (Only little-endian hosts get here.)
template <int Order>
__attribute__((target("ssse3"))) void row32_ssse3(const unsigned char *src, uint32_t *dst, int n) {
    constexpr int hi = order_bytes[Order][0], mid = order_bytes[Order][1], lo = order_bytes[Order][2];
    const __m128i shuffle = _mm_setr_epi8(lo, mid, hi, -1, 3 + lo, 3 + mid, 3 + hi, -1, 6 + lo,
                                          6 + mid, 6 + hi, -1, 9 + lo, 9 + mid, 9 + hi, -1);
    int x = 0;
    for (; x + 6 <= n; x += 4, src += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_shuffle_epi8(v, shuffle));
    }
    row32_plain<Order>(src, dst + x, n - x);
}

// Eight pixels (24 bytes) from two overlapping loads, bytes 0-15 and 8-23:
// each component is gathered into 16-bit lanes, then shifted into place.
template <int GreenBits>
__attribute__((target("ssse3"))) void row16_ssse3(const unsigned char *src, uint16_t *dst, int n) {
    const __m128i r_a = _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1);
    const __m128i r_b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1);
    const __m128i g_a = _mm_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1);
    const __m128i g_b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, -1, 11, -1, 14, -1);
    const __m128i b_a = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b_b = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1);
    // Red's top 5 bits to 15-11 (10-6 on 5-5-5), green's top bits to 10-5 (9-5).
    const __m128i red_mask = _mm_set1_epi16(short(GreenBits == 6 ? 0xf800 : 0x7c00));
    const __m128i green_mask = _mm_set1_epi16(short(GreenBits == 6 ? 0x07e0 : 0x03e0));
    int x = 0;
    for (; x + 8 <= n; x += 8, src += 24) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 8));
        const __m128i r = _mm_or_si128(_mm_shuffle_epi8(a, r_a), _mm_shuffle_epi8(b, r_b));
        const __m128i g = _mm_or_si128(_mm_shuffle_epi8(a, g_a), _mm_shuffle_epi8(b, g_b));
        const __m128i bl = _mm_or_si128(_mm_shuffle_epi8(a, b_a), _mm_shuffle_epi8(b, b_b));
        const __m128i rv = _mm_and_si128(_mm_slli_epi16(r, GreenBits == 6 ? 8 : 7), red_mask);
        const __m128i gv = _mm_and_si128(_mm_slli_epi16(g, GreenBits == 6 ? 3 : 2), green_mask);
        const __m128i v = _mm_or_si128(_mm_or_si128(rv, gv), _mm_srli_epi16(bl, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), v);
    }
    row16_plain<GreenBits>(src, dst + x, n - x);
}

template <int Order> Row32Fn best32() {
    return have_ssse3() ? row32_ssse3<Order> : row32_plain<Order>;
}
template <int GreenBits> Row16Fn best16() {
    return have_ssse3() ? row16_ssse3<GreenBits> : row16_plain<GreenBits>;
}

#else

template <int Order> Row32Fn best32() { return row32_plain<Order>; }
template <int GreenBits> Row16Fn best16() { return row16_plain<GreenBits>; }

#endif

}  // namespace

Row32Fn row32_converter(int order) {
    switch (order) {
    case 1: return best32<1>();
    case 2: return best32<2>();
    case 3: return best32<3>();
    case 4: return best32<4>();
    case 5: return best32<5>();
    default: return best32<0>();
    }
}

Row16Fn row16_converter(int green_bits) { return green_bits == 6 ? best16<6>() : best16<5>(); }

}  // namespace quoll::render
