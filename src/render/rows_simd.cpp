// SSSE3 row converters: 4 (24-bit values) or 8 (15/16-bit values) pixels a
// step with byte shuffles, and AVX2 ones for shaped rows, twice that. Offered
// only where the processor has the instructions.
#include "render/rows.h"

#include "levels.h"

#include <cstring>

#ifdef QUOLL_HAVE_X86_SIMD
#include <immintrin.h>
#endif

namespace quoll::render {

#ifdef QUOLL_HAVE_X86_SIMD
namespace {

#define QUOLL_SSSE3 __attribute__((target("ssse3")))
#define QUOLL_SSSE3_STEP [[gnu::always_inline]] QUOLL_SSSE3 inline

// The shuffle that turns four 3-byte pixels into four values of the format.
template <class Pix> QUOLL_SSSE3_STEP __m128i shuffle32() {
    constexpr int hi = Pix::high, mid = Pix::mid, lo = Pix::low;
    return _mm_setr_epi8(lo, mid, hi, -1, 3 + lo, 3 + mid, 3 + hi, -1, 6 + lo, 6 + mid, 6 + hi, -1,
                         9 + lo, 9 + mid, 9 + hi, -1);
}

template <class Pix> void row_tail(const unsigned char *src, typename Pix::word *dst, int n) {
    for (int x = 0; x < n; x++, src += 3) {
        const auto v = typename Pix::word(Pix::pack(src[0], src[1], src[2]));
        std::memcpy(dst + x, &v, sizeof v);
    }
}

// Four pixels from one 16-byte load: the load reaches 4 bytes past the
// fourth pixel, so a step is only taken while two more pixels follow in the
// row; the rest goes one pixel at a time. (Only little-endian hosts get here.)
template <class Pix> QUOLL_SSSE3 void row32(const unsigned char *src, uint32_t *dst, int n) {
    const __m128i shuffle = shuffle32<Pix>();
    int x = 0;
    // Eight pixels a step first: a loop of one four-pixel step is so short
    // that its speed hung on where the linker put it (1.2-2 x when it
    // straddled a 64-byte line). The second load needs two pixels past x + 8.
    for (; x + 10 <= n; x += 8, src += 24) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_shuffle_epi8(a, shuffle));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x + 4), _mm_shuffle_epi8(b, shuffle));
    }
    for (; x + 6 <= n; x += 4, src += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_shuffle_epi8(v, shuffle));
    }
    row_tail<Pix>(src, dst + x, n - x);
}

// Eight pixels (24 bytes) from two overlapping loads, bytes 0-15 and 8-23,
// their components gathered into 16-bit lanes: component c from the first
// load by split_at[c][0], from the second by split_at[c][1].
alignas(16) constexpr signed char split_at[3][2][16] = {
    {{0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, -1, 13, -1}},
    {{1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, -1, 11, -1, 14, -1}},
    {{2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1}}};
QUOLL_SSSE3_STEP __m128i split_shuffle(int c, int from) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(split_at[c][from]));
}
struct Lanes8 {
    __m128i r, g, b;
};
QUOLL_SSSE3_STEP __m128i pick(__m128i a, __m128i b, int c) {
    return _mm_or_si128(_mm_shuffle_epi8(a, split_shuffle(c, 0)), _mm_shuffle_epi8(b, split_shuffle(c, 1)));
}
QUOLL_SSSE3_STEP Lanes8 split8(const unsigned char *s) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 8));
    return {pick(a, b, 0), pick(a, b, 1), pick(a, b, 2)};
}

// The 15/16-bit values of eight pixels' lanes: red's top 5 bits to its place,
// green's top bits below it, blue's to bits 4-0.
template <class Pix> QUOLL_SSSE3_STEP __m128i pack8(const Lanes8 &c) {
    constexpr int g = Pix::green_bits, red_at = Pix::red_shift;
    const __m128i red_mask = _mm_set1_epi16(short(0x1f << red_at));
    const __m128i green_mask = _mm_set1_epi16(short(((1 << g) - 1) << 5));
    const __m128i rv = _mm_and_si128(_mm_slli_epi16(c.r, red_at - 3), red_mask);
    const __m128i gv = _mm_and_si128(_mm_slli_epi16(c.g, g - 3), green_mask);
    return _mm_or_si128(_mm_or_si128(rv, gv), _mm_srli_epi16(c.b, 3));
}

template <class Pix> QUOLL_SSSE3 void row16(const unsigned char *src, uint16_t *dst, int n) {
    int x = 0;
    for (; x + 8 <= n; x += 8, src += 24)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), pack8<Pix>(split8(src)));
    row_tail<Pix>(src, dst + x, n - x);
}

// Eight cells a step, each looked up as soon as it is out of the register:
// a row of cells stored and read back costs more than the look-ups.
QUOLL_SSSE3 void cell_byte_row(const unsigned char *src, uint8_t *dst, int n,
                               const unsigned char *cell_bytes) {
    int x = 0;
    for (; x + 8 <= n; x += 8, src += 24) {
        const __m128i cells = pack8<Rgb555>(split8(src));
        const uint64_t lo = uint64_t(_mm_cvtsi128_si64(cells));
        const uint64_t hi = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(cells, cells)));
        // Written out: as a loop the compiler keeps the shifts variable.
        dst[x] = cell_bytes[lo & 0x7fff];
        dst[x + 1] = cell_bytes[(lo >> 16) & 0x7fff];
        dst[x + 2] = cell_bytes[(lo >> 32) & 0x7fff];
        dst[x + 3] = cell_bytes[(lo >> 48) & 0x7fff];
        dst[x + 4] = cell_bytes[hi & 0x7fff];
        dst[x + 5] = cell_bytes[(hi >> 16) & 0x7fff];
        dst[x + 6] = cell_bytes[(hi >> 32) & 0x7fff];
        dst[x + 7] = cell_bytes[(hi >> 48) & 0x7fff];
    }
    for (; x < n; x++, src += 3) dst[x] = cell_bytes[Rgb555::pack(src[0], src[1], src[2])];
}

// Scaled rows, 16 bytes a step where the plan found the step's window; the
// other steps and the columns after the last whole step go word by word.
template <class Word>
QUOLL_SSSE3 void gather16(const Word *line, Word *dst, const int *cols, const GatherStep *steps,
                          int n) {
    constexpr int k = gather_step_words<Word>;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(line);
    int x = 0;
    for (; x + k <= n; x += k, steps++) {
        if (steps->from < 0) {
            for (int j = 0; j < k; j++) std::memcpy(dst + x + j, line + cols[x + j], sizeof(Word));
            continue;
        }
        const __m128i window = _mm_loadu_si128(
            reinterpret_cast<const __m128i *>(bytes + size_t(steps->from) * sizeof(Word)));
        const __m128i pick = _mm_loadu_si128(reinterpret_cast<const __m128i *>(steps->pick));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_shuffle_epi8(window, pick));
    }
    for (; x < n; x++) std::memcpy(dst + x, line + cols[x], sizeof(Word));
}

// Scaled 24-bit rows straight from the source row, four words a step where
// the plan found the step's window.
template <class Pix>
QUOLL_SSSE3 void packed_gather16(const unsigned char *src, uint32_t *dst, const int *offsets,
                                 const GatherStep *steps, int n) {
    constexpr int k = packed_gather_step;
    const auto one = [&](int x) {
        const unsigned char *s = src + offsets[x];
        const uint32_t v = Pix::pack(s[0], s[1], s[2]);
        std::memcpy(dst + x, &v, sizeof v);
    };
    int x = 0;
    for (; x + k <= n; x += k, steps++) {
        if (steps->from < 0) {
            for (int j = 0; j < k; j++) one(x + j);
            continue;
        }
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + steps->from));
        const __m128i pick = _mm_loadu_si128(reinterpret_cast<const __m128i *>(steps->pick));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_shuffle_epi8(window, pick));
    }
    for (; x < n; x++) one(x);
}

// Shaped rows: the shape colour's value is compared with each pixel's (24-bit
// values are the components rearranged, so equal values mean equal colours;
// 15/16-bit values drop bits, so there the components are compared). A
// transparent pixel's word becomes 0, so nothing of the row is read back.
// Eight pixels a step, so each step writes one whole byte of bits.
template <class Pix>
QUOLL_SSSE3 void shaped_row32(const unsigned char *src, uint32_t *dst, unsigned char *opaque, int n,
                              const int shape[3]) {
    const __m128i shuffle = shuffle32<Pix>();
    const bool matchable = shape[0] <= 255 && shape[1] <= 255 && shape[2] <= 255;
    if (!matchable) {
        // Nothing is transparent: every pixel is stored.
        row32<Pix>(src, dst, n);
        std::memset(opaque, 0xff, size_t(n) / 8);
        if (n & 7) opaque[n / 8] = (unsigned char)((1u << (n & 7)) - 1);
        return;
    }
    const __m128i shape_value = _mm_set1_epi32(int(Pix::pack(shape[0], shape[1], shape[2])));
    int x = 0;
    // The second load reaches 4 bytes past pixel x + 8: see row32.
    for (; x + 10 <= n; x += 8) {
        const unsigned char *s = src + 3 * size_t(x);
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s)), shuffle);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 12)), shuffle);
        const __m128i clear_a = _mm_cmpeq_epi32(a, shape_value);
        const __m128i clear_b = _mm_cmpeq_epi32(b, shape_value);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_andnot_si128(clear_a, a));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x + 4), _mm_andnot_si128(clear_b, b));
        const unsigned clear = unsigned(_mm_movemask_ps(_mm_castsi128_ps(clear_a))) |
                               unsigned(_mm_movemask_ps(_mm_castsi128_ps(clear_b))) << 4;
        opaque[x >> 3] = (unsigned char)~clear;
    }
    if (x + 6 <= n) {
        // Four more pixels: the tail keeps their bits.
        const __m128i v = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * size_t(x))), shuffle);
        const __m128i clear = _mm_cmpeq_epi32(v, shape_value);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_andnot_si128(clear, v));
        opaque[x >> 3] = (unsigned char)(~unsigned(_mm_movemask_ps(_mm_castsi128_ps(clear))) & 15u);
        x += 4;
    }
    shaped_row_tail<Pix>(src, dst, opaque, x, n, shape);
}

template <class Pix>
QUOLL_SSSE3 void shaped_row16(const unsigned char *src, uint16_t *dst, unsigned char *opaque, int n,
                              const int shape[3]) {
    // A component above 255 never equals a byte: 256 in its lane does the same.
    const __m128i sr = _mm_set1_epi16(short(shape[0] > 255 ? 256 : shape[0]));
    const __m128i sg = _mm_set1_epi16(short(shape[1] > 255 ? 256 : shape[1]));
    const __m128i sb = _mm_set1_epi16(short(shape[2] > 255 ? 256 : shape[2]));
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const Lanes8 c = split8(src + 3 * size_t(x));
        const __m128i v = pack8<Pix>(c);
        const __m128i clear = _mm_and_si128(
            _mm_cmpeq_epi16(c.r, sr), _mm_and_si128(_mm_cmpeq_epi16(c.g, sg), _mm_cmpeq_epi16(c.b, sb)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_andnot_si128(clear, v));
        const unsigned bits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(clear, _mm_setzero_si128())));
        opaque[x >> 3] = (unsigned char)(~bits & 0xffu);
    }
    shaped_row_tail<Pix>(src, dst, opaque, x, n, shape);
}

// AVX2: sixteen pixels a step, the same arithmetic in both 128-bit lanes
// (pixels 0-7 in the low lanes, 8-15 in the high ones); what remains of the
// row, from a multiple of 16 pixels and so from a whole byte of bits, goes to
// the SSSE3 converter.
#define QUOLL_AVX2 __attribute__((target("avx2")))
#define QUOLL_AVX2_STEP [[gnu::always_inline]] QUOLL_AVX2 inline

QUOLL_AVX2_STEP __m256i load_lanes(const unsigned char *low, const unsigned char *high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(high)), 1);
}
// split8's shuffles, for both lanes.
QUOLL_AVX2_STEP __m256i split_lanes(int c, int from) {
    return _mm256_broadcastsi128_si256(split_shuffle(c, from));
}

// The opaque bits of 16 pixels whose transparent bits are `clear`.
QUOLL_AVX2_STEP void put_bits16(unsigned char *opaque, unsigned clear) {
    const uint16_t bits = uint16_t(~clear);
    std::memcpy(opaque, &bits, sizeof bits);  // little-endian: the first eight pixels first
}

// Runs `step` (16 pixels at x, stored; returns their transparent bits, the
// first pixel lowest) from x = 0 while x + 16 <= limit: four steps to each
// store of 64 opaque bits, then the steps left over one at a time. Returns
// where the steps ended. Stored a step at a time between the pixel stores,
// the bits held up the fill into a kept segment that the server had just
// read, where each pixel store waits for the other core: the shaped fill took
// 1.2-1.45 x the unshaped one there, against 0.92-1.02 x so (1024x768, 16
// and 24 bits).
template <class Step> QUOLL_AVX2_STEP int opaque_steps16(const Step &step, unsigned char *opaque, int limit) {
    int x = 0;
    for (; x + 64 <= limit; x += 64) {
        const uint64_t clear = uint64_t(step(x)) | uint64_t(step(x + 16)) << 16 |
                               uint64_t(step(x + 32)) << 32 | uint64_t(step(x + 48)) << 48;
        const uint64_t bits = ~clear;
        std::memcpy(opaque + x / 8, &bits, sizeof bits);  // little-endian: the first pixels first
    }
    for (; x + 16 <= limit; x += 16) put_bits16(opaque + x / 8, step(x));
    return x;
}

// Sixteen pixels, as two rows of eight 3-byte pixels (24 bytes) spread over
// the lanes, four in each. The loads take 32 bytes, 8 past the pixels; a
// row's last step (Last) masks them off, so the row needs no one-pixel tail
// (which, a call each row, cost the 1024x768 fill a fifth of its time).
template <class Pix> struct Shaped32Step {
    const unsigned char *src;
    uint32_t *dst;
    __m256i shuffle, shape_value;
    __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    template <bool Last = false> QUOLL_AVX2_STEP unsigned at(int x) const {
        const unsigned char *s = src + 3 * size_t(x);
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        const __m256i high =
            Last ? _mm256_maskload_epi32(reinterpret_cast<const int *>(s + 24),
                                         _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0))
                 : _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 24));
        const __m256i a = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(low, spread), shuffle);
        const __m256i b = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(high, spread), shuffle);
        const __m256i clear_a = _mm256_cmpeq_epi32(a, shape_value);
        const __m256i clear_b = _mm256_cmpeq_epi32(b, shape_value);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), _mm256_andnot_si256(clear_a, a));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x + 8), _mm256_andnot_si256(clear_b, b));
        return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(clear_a))) |
               unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(clear_b))) << 8;
    }
    QUOLL_AVX2_STEP unsigned operator()(int x) const { return at(x); }
};

template <class Pix>
QUOLL_AVX2 void shaped_row32_avx2(const unsigned char *src, uint32_t *dst, unsigned char *opaque,
                                  int n, const int shape[3]) {
    int x = 0;
    if (shape[0] <= 255 && shape[1] <= 255 && shape[2] <= 255) {
        const Shaped32Step<Pix> step{src, dst, _mm256_broadcastsi128_si256(shuffle32<Pix>()),
                                     _mm256_set1_epi32(int(Pix::pack(shape[0], shape[1], shape[2])))};
        // A step reads 8 bytes past its pixels: 3 more must follow in the row.
        x = opaque_steps16(step, opaque, n - 3);
        if (x + 16 <= n) {
            put_bits16(opaque + x / 8, step.template at<true>(x));
            x += 16;
        }
    }
    if (x < n) shaped_row32<Pix>(src + 3 * size_t(x), dst + x, opaque + x / 8, n - x, shape);
}

template <class Pix> struct Shaped16Step {
    static constexpr int g_bits = Pix::green_bits, red_at = Pix::red_shift;
    const unsigned char *src;
    uint16_t *dst;
    __m256i sr, sg, sb;
    __m256i r0 = split_lanes(0, 0), r1 = split_lanes(0, 1), g0 = split_lanes(1, 0),
            g1 = split_lanes(1, 1), b0 = split_lanes(2, 0), b1 = split_lanes(2, 1);
    __m256i red_mask = _mm256_set1_epi16(short(0x1f << red_at));
    __m256i green_mask = _mm256_set1_epi16(short(((1 << g_bits) - 1) << 5));
    QUOLL_AVX2_STEP unsigned operator()(int x) const {
        // As split8 and pack8, for pixels x to x + 7 and x + 8 to x + 15 at once.
        const unsigned char *s = src + 3 * size_t(x);
        const __m256i a = load_lanes(s, s + 24), b = load_lanes(s + 8, s + 32);
        const __m256i r = _mm256_or_si256(_mm256_shuffle_epi8(a, r0), _mm256_shuffle_epi8(b, r1));
        const __m256i g = _mm256_or_si256(_mm256_shuffle_epi8(a, g0), _mm256_shuffle_epi8(b, g1));
        const __m256i bl = _mm256_or_si256(_mm256_shuffle_epi8(a, b0), _mm256_shuffle_epi8(b, b1));
        const __m256i rv = _mm256_and_si256(_mm256_slli_epi16(r, red_at - 3), red_mask);
        const __m256i gv = _mm256_and_si256(_mm256_slli_epi16(g, g_bits - 3), green_mask);
        const __m256i v = _mm256_or_si256(_mm256_or_si256(rv, gv), _mm256_srli_epi16(bl, 3));
        const __m256i clear = _mm256_and_si256(
            _mm256_cmpeq_epi16(r, sr), _mm256_and_si256(_mm256_cmpeq_epi16(g, sg), _mm256_cmpeq_epi16(bl, sb)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), _mm256_andnot_si256(clear, v));
        // Packed to bytes within each lane: pixels 0-7 at bits 0-7, 8-15 at bits 16-23.
        const unsigned m =
            unsigned(_mm256_movemask_epi8(_mm256_packs_epi16(clear, _mm256_setzero_si256())));
        return (m & 0xffu) | (m >> 8 & 0xff00u);
    }
};

template <class Pix>
QUOLL_AVX2 void shaped_row16_avx2(const unsigned char *src, uint16_t *dst, unsigned char *opaque,
                                  int n, const int shape[3]) {
    // A component above 255 never equals a byte: 256 in its lane does the same.
    const auto lane = [](int c) { return short(c > 255 ? 256 : c); };
    const Shaped16Step<Pix> step{src, dst, _mm256_set1_epi16(lane(shape[0])),
                                 _mm256_set1_epi16(lane(shape[1])), _mm256_set1_epi16(lane(shape[2]))};
    const int x = opaque_steps16(step, opaque, n);
    shaped_row16<Pix>(src + 3 * size_t(x), dst + x, opaque + x / 8, n - x, shape);
}

// Ordered dithering eight pixels a step: the steps start at multiples of 8,
// so the lanes' thresholds are the matrix row twice.
template <class Pix>
QUOLL_SSSE3 void ordered_row16(const unsigned char *src, uint16_t *dst, int n,
                               const unsigned char thresholds[4]) {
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
        const Lanes8 c = split8(src + 3 * size_t(x));
        const __m128i rv = _mm_slli_epi16(level5(c.r), Pix::red_shift);
        const __m128i gv = _mm_slli_epi16(Pix::green_bits == 6 ? level6(c.g) : level5(c.g), 5);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x),
                         _mm_or_si128(_mm_or_si128(rv, gv), level5(c.b)));
    }
    ordered_row_tail<Pix>(src, dst, x, n, thresholds);
}

template <class Pix> constexpr bool is_16 = Pix::key == 15 || Pix::key == 16;
template <class Pix> constexpr bool is_24 = Pix::key == 24;

}  // namespace

template <class Pix> RowFn<Pix> simd_row_converter() {
    if (!cpu_has_ssse3()) return nullptr;
    if constexpr (is_16<Pix>) return row16<Pix>;
    else if constexpr (is_24<Pix>) return row32<Pix>;
    else return nullptr;
}
template <class Pix> ShapedRowFn<Pix> simd_shaped_row_converter() {
    if (!cpu_has_ssse3()) return nullptr;
    const bool avx2 = cpu_has_avx2();
    if constexpr (is_16<Pix>) return avx2 ? shaped_row16_avx2<Pix> : shaped_row16<Pix>;
    else if constexpr (is_24<Pix>) return avx2 ? shaped_row32_avx2<Pix> : shaped_row32<Pix>;
    else return nullptr;
}
template <class Pix> OrderedRowFn<Pix> simd_ordered_row_converter() {
    if (!cpu_has_ssse3()) return nullptr;
    return ordered_row16<Pix>;
}
CellByteRowFn simd_cell_byte_row_converter() { return cpu_has_ssse3() ? cell_byte_row : nullptr; }
template <class Word> GatherFn<Word> simd_gather_converter() {
    return cpu_has_ssse3() ? gather16<Word> : nullptr;
}
template <class Pix> PackedGatherFn<Pix> simd_packed_gather_converter() {
    return cpu_has_ssse3() ? packed_gather16<Pix> : nullptr;
}

#else

template <class Pix> RowFn<Pix> simd_row_converter() { return nullptr; }
template <class Pix> ShapedRowFn<Pix> simd_shaped_row_converter() { return nullptr; }
template <class Pix> OrderedRowFn<Pix> simd_ordered_row_converter() { return nullptr; }
CellByteRowFn simd_cell_byte_row_converter() { return nullptr; }
template <class Word> GatherFn<Word> simd_gather_converter() { return nullptr; }
template <class Pix> PackedGatherFn<Pix> simd_packed_gather_converter() { return nullptr; }

#endif

#define QUOLL_ROWS_OF(Pix)                                                                      \
    template RowFn<Pix> simd_row_converter<Pix>();                                              \
    template ShapedRowFn<Pix> simd_shaped_row_converter<Pix>();
#define QUOLL_ORDERED_ROWS_OF(Pix) template OrderedRowFn<Pix> simd_ordered_row_converter<Pix>();
QUOLL_ROW_FORMATS(QUOLL_ROWS_OF)
QUOLL_ORDERED_ROW_FORMATS(QUOLL_ORDERED_ROWS_OF)
#define QUOLL_GATHER_OF(Word) template GatherFn<Word> simd_gather_converter<Word>();
QUOLL_GATHER_WORDS(QUOLL_GATHER_OF)
#define QUOLL_PACKED_GATHER_OF(Pix) template PackedGatherFn<Pix> simd_packed_gather_converter<Pix>();
QUOLL_PACKED_GATHER_FORMATS(QUOLL_PACKED_GATHER_OF)
#undef QUOLL_PACKED_GATHER_OF
#undef QUOLL_ROWS_OF
#undef QUOLL_ORDERED_ROWS_OF
#undef QUOLL_GATHER_OF

}  // namespace quoll::render
