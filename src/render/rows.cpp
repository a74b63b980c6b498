// Row converters: a portable one-pixel loop, and SSSE3 versions that turn
// 4 (24-bit values) or 8 (15/16-bit values) pixels a step with byte shuffles,
// picked once by what the processor offers.
#include "render/rows.h"

#include "render/fill_family.h"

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

bool is_shape(const unsigned char *s, const int shape[3]) {
    return s[0] == shape[0] && s[1] == shape[1] && s[2] == shape[2];
}

// One pixel of a shaped row: its bit, and its word unless it is transparent.
template <class Word, class Value>
void shaped_pixel(const unsigned char *s, Word *dst, unsigned char *opaque, int x,
                  const int shape[3], Value value) {
    if (is_shape(s, shape)) return;
    opaque[x >> 3] = (unsigned char)(opaque[x >> 3] | 1u << (x & 7));
    const Word v = value(s);
    std::memcpy(dst + x, &v, sizeof v);
}

template <int Order>
void shaped_row32_plain_from(const unsigned char *src, uint32_t *dst, unsigned char *opaque,
                             int x, int n, const int shape[3]) {
    for (; x < n; x++)
        shaped_pixel(src + 3 * size_t(x), dst, opaque, x, shape, value24<Order>);
}
template <int Order>
void shaped_row32_plain(const unsigned char *src, uint32_t *dst, unsigned char *opaque, int n,
                        const int shape[3]) {
    std::memset(opaque, 0, size_t(n + 7) / 8);
    shaped_row32_plain_from<Order>(src, dst, opaque, 0, n, shape);
}
template <int GreenBits>
void shaped_row16_plain_from(const unsigned char *src, uint16_t *dst, unsigned char *opaque,
                             int x, int n, const int shape[3]) {
    for (; x < n; x++)
        shaped_pixel(src + 3 * size_t(x), dst, opaque, x, shape, value16<GreenBits>);
}
template <int GreenBits>
void shaped_row16_plain(const unsigned char *src, uint16_t *dst, unsigned char *opaque, int n,
                        const int shape[3]) {
    std::memset(opaque, 0, size_t(n + 7) / 8);
    shaped_row16_plain_from<GreenBits>(src, dst, opaque, 0, n, shape);
}

// A component's kept bits after ordered dithering (the family's rule).
int ordered5(int v, int m) { return raise5(v, m) >> 3; }
int ordered6(int v, int m) { return raise6(v, m) >> 2; }

template <int GreenBits>
uint16_t ordered_value16(const unsigned char *s, int m) {
    if constexpr (GreenBits == 6)
        return uint16_t(ordered5(s[0], m) << 11 | ordered6(s[1], m) << 5 | ordered5(s[2], m));
    return uint16_t(ordered5(s[0], m) << 10 | ordered5(s[1], m) << 5 | ordered5(s[2], m));
}

template <int GreenBits>
void ordered_row16_plain_from(const unsigned char *src, uint16_t *dst, int x, int n,
                              const unsigned char thresholds[4]) {
    for (; x < n; x++) {
        const uint16_t v = ordered_value16<GreenBits>(src + 3 * size_t(x), thresholds[x & 3]);
        std::memcpy(dst + x, &v, sizeof v);
    }
}
template <int GreenBits>
void ordered_row16_plain(const unsigned char *src, uint16_t *dst, int n,
                         const unsigned char thresholds[4]) {
    ordered_row16_plain_from<GreenBits>(src, dst, 0, n, thresholds);
}

#ifdef QUOLL_ROWS_SSSE3

bool have_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}

// The shuffle that turns four 3-byte pixels into four values of `Order`.
template <int Order>
[[gnu::always_inline]] __attribute__((target("ssse3"))) inline __m128i shuffle32() {
    constexpr int hi = order_bytes[Order][0], mid = order_bytes[Order][1], lo = order_bytes[Order][2];
    return _mm_setr_epi8(lo, mid, hi, -1, 3 + lo, 3 + mid, 3 + hi, -1, 6 + lo, 6 + mid, 6 + hi, -1,
                         9 + lo, 9 + mid, 9 + hi, -1);
}

// Four pixels from one 16-byte load: the load reaches 4 bytes past the
// fourth pixel, so a step is only taken while two more pixels follow in the
// row; the rest goes one pixel at a time. (Only little-endian hosts get here.)
template <int Order>
__attribute__((target("ssse3"))) void row32_ssse3(const unsigned char *src, uint32_t *dst, int n) {
    const __m128i shuffle = shuffle32<Order>();
    int x = 0;
    for (; x + 6 <= n; x += 4, src += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_shuffle_epi8(v, shuffle));
    }
    row32_plain<Order>(src, dst + x, n - x);
}

// Eight pixels (24 bytes) from two overlapping loads, bytes 0-15 and 8-23,
// their components gathered into 16-bit lanes.
struct Lanes8 {
    __m128i r, g, b;
};
[[gnu::always_inline]] __attribute__((target("ssse3"))) inline __m128i pick(__m128i a, __m128i b,
                                                                             __m128i from_a,
                                                                             __m128i from_b) {
    return _mm_or_si128(_mm_shuffle_epi8(a, from_a), _mm_shuffle_epi8(b, from_b));
}
[[gnu::always_inline]] __attribute__((target("ssse3"))) inline Lanes8 split8(const unsigned char *s) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 8));
    return {pick(a, b, _mm_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1),
                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1)),
            pick(a, b, _mm_setr_epi8(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1),
                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, -1, 11, -1, 14, -1)),
            pick(a, b, _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1),
                 _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1))};
}

// The 15/16-bit values of eight pixels' lanes: red's top 5 bits to 15-11
// (14-10 on 5-5-5), green's top bits to 10-5 (9-5), blue's to 4-0.
template <int GreenBits>
[[gnu::always_inline]] __attribute__((target("ssse3"))) inline __m128i pack8(const Lanes8 &c) {
    const __m128i red_mask = _mm_set1_epi16(short(GreenBits == 6 ? 0xf800 : 0x7c00));
    const __m128i green_mask = _mm_set1_epi16(short(GreenBits == 6 ? 0x07e0 : 0x03e0));
    const __m128i rv = _mm_and_si128(_mm_slli_epi16(c.r, GreenBits == 6 ? 8 : 7), red_mask);
    const __m128i gv = _mm_and_si128(_mm_slli_epi16(c.g, GreenBits == 6 ? 3 : 2), green_mask);
    return _mm_or_si128(_mm_or_si128(rv, gv), _mm_srli_epi16(c.b, 3));
}

// Eight pixels a step.
template <int GreenBits>
__attribute__((target("ssse3"))) void row16_ssse3(const unsigned char *src, uint16_t *dst, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8, src += 24) {
        const Lanes8 c = split8(src);
        const __m128i v = pack8<GreenBits>(c);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), v);
    }
    row16_plain<GreenBits>(src, dst + x, n - x);
}

// Shaped rows: the shape colour's value is compared with each pixel's (24-bit
// values are the components rearranged, so equal values mean equal colours;
// 15/16-bit values drop bits, so there the components are compared). A
// transparent pixel's word is written back as it was.
template <int Order>
__attribute__((target("ssse3"))) void shaped_row32_ssse3(const unsigned char *src, uint32_t *dst,
                                                         unsigned char *opaque, int n,
                                                         const int shape[3]) {
    std::memset(opaque, 0, size_t(n + 7) / 8);
    const __m128i shuffle = shuffle32<Order>();
    const bool matchable = shape[0] <= 255 && shape[1] <= 255 && shape[2] <= 255;
    if (!matchable) {
        // Nothing is transparent: every pixel is stored.
        row32_ssse3<Order>(src, dst, n);
        std::memset(opaque, 0xff, size_t(n) / 8);
        if (n & 7) opaque[n / 8] = (unsigned char)((1u << (n & 7)) - 1);
        return;
    }
    const unsigned char key[3] = {(unsigned char)shape[0], (unsigned char)shape[1],
                                  (unsigned char)shape[2]};
    const __m128i shape_value = _mm_set1_epi32(int(value24<Order>(key)));
    int x = 0;
    for (; x + 6 <= n; x += 4) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * size_t(x)));
        const __m128i v = _mm_shuffle_epi8(in, shuffle);
        const __m128i clear = _mm_cmpeq_epi32(v, shape_value);
        __m128i *at = reinterpret_cast<__m128i *>(dst + x);
        const __m128i old = _mm_loadu_si128(at);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(clear, old), _mm_andnot_si128(clear, v)));
        const unsigned bits = ~unsigned(_mm_movemask_ps(_mm_castsi128_ps(clear))) & 15u;
        opaque[x >> 3] = (unsigned char)(opaque[x >> 3] | bits << (x & 7));
    }
    shaped_row32_plain_from<Order>(src, dst, opaque, x, n, shape);
}

template <int GreenBits>
__attribute__((target("ssse3"))) void shaped_row16_ssse3(const unsigned char *src, uint16_t *dst,
                                                         unsigned char *opaque, int n,
                                                         const int shape[3]) {
    std::memset(opaque, 0, size_t(n + 7) / 8);
    // A component above 255 never equals a byte: 256 in its lane does the same.
    const __m128i sr = _mm_set1_epi16(short(shape[0] > 255 ? 256 : shape[0]));
    const __m128i sg = _mm_set1_epi16(short(shape[1] > 255 ? 256 : shape[1]));
    const __m128i sb = _mm_set1_epi16(short(shape[2] > 255 ? 256 : shape[2]));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const unsigned char *s = src + 3 * size_t(x);
        const Lanes8 c = split8(s);
        const __m128i v = pack8<GreenBits>(c);
        const __m128i clear = _mm_and_si128(
            _mm_cmpeq_epi16(c.r, sr), _mm_and_si128(_mm_cmpeq_epi16(c.g, sg), _mm_cmpeq_epi16(c.b, sb)));
        __m128i *at = reinterpret_cast<__m128i *>(dst + x);
        const __m128i old = _mm_loadu_si128(at);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(clear, old), _mm_andnot_si128(clear, v)));
        const unsigned bits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(clear, _mm_setzero_si128())));
        opaque[x >> 3] = (unsigned char)(~bits & 0xffu);
    }
    shaped_row16_plain_from<GreenBits>(src, dst, opaque, x, n, shape);
}

// Ordered dithering eight pixels a step: the steps start at multiples of 8,
// so the lanes' thresholds are the matrix row twice.
template <int GreenBits>
__attribute__((target("ssse3"))) void ordered_row16_ssse3(const unsigned char *src, uint16_t *dst,
                                                          int n, const unsigned char thresholds[4]) {
    const short t0 = thresholds[0], t1 = thresholds[1], t2 = thresholds[2], t3 = thresholds[3];
    const __m128i m = _mm_setr_epi16(t0, t1, t2, t3, t0, t1, t2, t3);
    const __m128i seven = _mm_set1_epi16(7), eight = _mm_set1_epi16(8);
    const __m128i below248 = _mm_set1_epi16(248);
    // The level of a component of 5 kept bits.
    const auto level5 = [&](__m128i c) {
        const __m128i raise = _mm_and_si128(_mm_cmpgt_epi16(_mm_and_si128(c, seven), m),
                                            _mm_cmpgt_epi16(below248, c));
        return _mm_srli_epi16(_mm_add_epi16(c, _mm_and_si128(raise, eight)), 3);
    };
    const auto level6 = [&](__m128i c) {
        const __m128i twice_dropped = _mm_slli_epi16(_mm_and_si128(c, _mm_set1_epi16(3)), 1);
        const __m128i raise = _mm_and_si128(_mm_cmpgt_epi16(twice_dropped, m),
                                            _mm_cmpgt_epi16(_mm_set1_epi16(252), c));
        return _mm_srli_epi16(_mm_add_epi16(c, _mm_and_si128(raise, _mm_set1_epi16(4))), 2);
    };
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const unsigned char *s = src + 3 * size_t(x);
        const Lanes8 c = split8(s);
        const __m128i rv = _mm_slli_epi16(level5(c.r), GreenBits == 6 ? 11 : 10);
        const __m128i gv = _mm_slli_epi16(GreenBits == 6 ? level6(c.g) : level5(c.g), 5);
        const __m128i v = _mm_or_si128(_mm_or_si128(rv, gv), level5(c.b));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), v);
    }
    ordered_row16_plain_from<GreenBits>(src, dst, x, n, thresholds);
}

template <int GreenBits> OrderedRow16Fn best_ordered16() {
    return have_ssse3() ? ordered_row16_ssse3<GreenBits> : ordered_row16_plain<GreenBits>;
}

template <int Order> ShapedRow32Fn best_shaped32() {
    return have_ssse3() ? shaped_row32_ssse3<Order> : shaped_row32_plain<Order>;
}
template <int GreenBits> ShapedRow16Fn best_shaped16() {
    return have_ssse3() ? shaped_row16_ssse3<GreenBits> : shaped_row16_plain<GreenBits>;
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
template <int Order> ShapedRow32Fn best_shaped32() { return shaped_row32_plain<Order>; }
template <int GreenBits> ShapedRow16Fn best_shaped16() { return shaped_row16_plain<GreenBits>; }
template <int GreenBits> OrderedRow16Fn best_ordered16() { return ordered_row16_plain<GreenBits>; }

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

ShapedRow32Fn shaped_row32_converter(int order) {
    switch (order) {
    case 1: return best_shaped32<1>();
    case 2: return best_shaped32<2>();
    case 3: return best_shaped32<3>();
    case 4: return best_shaped32<4>();
    case 5: return best_shaped32<5>();
    default: return best_shaped32<0>();
    }
}

ShapedRow16Fn shaped_row16_converter(int green_bits) {
    return green_bits == 6 ? best_shaped16<6>() : best_shaped16<5>();
}

OrderedRow16Fn ordered_row16_converter(int green_bits) {
    return green_bits == 6 ? best_ordered16<6>() : best_ordered16<5>();
}

}  // namespace quoll::render
