// The AVX-512 member of diffuse_avx512.h. Only the walker is compiled for
// AVX-512 here: it is defined (included) inside the target region, and the
// policy and stores that it inlines take their instructions from it. Everything
// else this file includes comes first, defined as everywhere else, so no
// inline function that other files share is emitted here with AVX-512 code.
// The walker's instances here are of a policy type of this file's own,
// which keeps them (and their lambdas) internal to it.
#include "render/diffuse_avx512.h"

#include "render/loops.h"
#include "render/palette_loops.h"

#include <immintrin.h>

#include <array>

#if defined(__SSE2__) && defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi2,avx512vl,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2,avx512vl,avx512bw")
#endif
#include "render/diffuse.h"

namespace quoll::render {
namespace {
// What the level gains is registers: with 32 the shares of the rows in
// flight stay in them (with 16 the shares of the right neighbours are kept
// on the stack, on the path from one pixel to the next, and the member is
// no faster than the SSE2 one). A row three columns behind the one above
// (not two) finds the entry it reads stored a column earlier, which takes
// the store and the load off that path too.
//
// In the live loop four rows share each register, one in each quarter, so
// each vector instruction serves four pixels; only the cell, its look-up and
// the pixel's byte go row by row. Eight rows are in flight: two such sets,
// whose chains of steps run side by side (twelve gained on a quiet host,
// nothing on a busy one, and read more streams of rows). The arithmetic of
// each quarter is the SSE2 member's (palette_loops.h), with the shares in four
// products instead of two, so the error needs no copy into both halves of a
// lane. Rows 1 to 3 of a set read the entries that the rows above them
// finished two steps before: those stay in registers, and only row 3's goes
// through the error row, which takes three of each step's four loads and
// stores of entries away (the set's step is about 8 % faster).
struct Avx512KeptTable : VectorDiffusion<true, true, true> {
    using VectorDiffusion::VectorDiffusion;
    static constexpr int rows_at_once = 8, lag = 3, bundle = 4;
    // Rows 0 and 1 in the low lane, 2 and 3 in the high one; each lane as
    // two rows' Carry, the first row in the low half.
    struct Bundle {
        __m256i right;        // the shares for the right neighbours
        __m256i below;        // the entries below the last pixels, still collecting
        __m256i below_right;  // and those below right of them
        __m256i done1, done2;  // the entries finished a step and two steps before
    };
    [[gnu::always_inline]] static __m128i halves(const unsigned char *a, const unsigned char *b) {
        const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a)));
        return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double *>(b)));
    }
    [[gnu::always_inline]] static __m256i quarters(const unsigned char *a, const unsigned char *b,
                                                   const unsigned char *c, const unsigned char *d) {
        return _mm256_set_m128i(halves(c, d), halves(a, b));
    }
    // The entries that rows 0 to 2 finished at column x of the first row
    // (row 3's is not kept: the row below it is the next set's, or the next group's).
    static __m256i finished(const unsigned char *line, int x) {
        auto at = [&](int k) { return line + size_t(x - lag * k) * 8; };
        return quarters(at(0), at(1), at(2), at(2));
    }
    static Bundle join(const std::array<Carry, bundle> &c, const unsigned char *line, int x) {
        auto lanes = [&](auto part) {
            return _mm256_set_m128i(part(c[2], c[3]), part(c[0], c[1]));
        };
        return {lanes([](const Carry &a, const Carry &b) { return _mm_unpacklo_epi64(a.right, b.right); }),
                lanes([](const Carry &a, const Carry &b) { return _mm_unpackhi_epi64(a.below, b.below); }),
                lanes([](const Carry &a, const Carry &b) { return _mm_unpacklo_epi64(a.below, b.below); }),
                finished(line, x - 1), finished(line, x - 2)};
    }
    static void split(const Bundle &t, std::array<Carry, bundle> &c, unsigned char *line, int x) {
        for (int lane = 0; lane < 2; lane++) {
            const __m128i right = lane ? _mm256_extracti128_si256(t.right, 1) : _mm256_castsi256_si128(t.right);
            const __m128i below = lane ? _mm256_extracti128_si256(t.below, 1) : _mm256_castsi256_si128(t.below);
            const __m128i below_right =
                lane ? _mm256_extracti128_si256(t.below_right, 1) : _mm256_castsi256_si128(t.below_right);
            Carry &a = c[size_t(2 * lane)], &b = c[size_t(2 * lane + 1)];
            a.right = right;
            b.right = _mm_unpackhi_epi64(right, right);
            a.below = _mm_unpacklo_epi64(below_right, below);
            b.below = _mm_unpackhi_epi64(below_right, below);
        }
        // Rows 1 to 3 read these two steps' entries at the columns after the
        // live loop, which go row by row through the error row.
        for (int step = 1; step <= 2; step++) {
            const __m256i done = step == 1 ? t.done1 : t.done2;
            const __m128i low = _mm256_castsi256_si128(done);
            put_low(line, x - step, low);
            put_high(line, x - step - lag, low);
            put_low(line, x - step - 2 * lag, _mm256_extracti128_si256(done, 1));
        }
    }
    [[gnu::always_inline]] void pixels_at(Bundle &t, unsigned char *line, int x, const unsigned char *sa,
                                          const unsigned char *sb, const unsigned char *sc,
                                          const unsigned char *sd, uint32_t &va, uint32_t &vb, uint32_t &vc,
                                          uint32_t &vd) const {
        int32_t fa, fb, fc, fd;
        std::memcpy(&fa, sa, 4);
        std::memcpy(&fb, sb, 4);
        std::memcpy(&fc, sc, 4);
        std::memcpy(&fd, sd, 4);
        const __m128i four = _mm_insert_epi32(
            _mm_insert_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(fa), fb, 1), fc, 2), fd, 3);
        const __m256i colour = _mm256_cvtepu8_epi16(four);
        // Row 0's entry above from the line; those of rows 1 to 3 are what
        // rows 0 to 2 finished two steps before, still in a register.
        int64_t first;
        std::memcpy(&first, line + size_t(x + 1) * 8, 8);
        const __m256i above = _mm256_alignr_epi64(t.done2, _mm256_set1_epi64x(first), 3);
        const __m256i sum = _mm256_adds_epi16(_mm256_add_epi16(colour, above), t.right);
        const __m256i clamped = _mm256_packus_epi16(sum, sum);
        const __m256i level = _mm256_unpacklo_epi8(clamped, _mm256_setzero_si256());
        const uint64_t ab = uint64_t(_mm_cvtsi128_si64(_mm256_castsi256_si128(clamped)));
        const uint64_t cd = uint64_t(_mm_cvtsi128_si64(_mm256_extracti128_si256(clamped, 1)));
        // (The masks from memory, in asm: in registers they would crowd out the rows' pointers.)
        static const uint64_t tops_a = 0xf8f8f8, tops_b = tops_a << 32;
        uint64_t ca, cb, cc, cd_;
        asm("pextq %2, %1, %0" : "=r"(ca) : "r"(ab), "m"(tops_a));
        asm("pextq %2, %1, %0" : "=r"(cb) : "r"(ab), "m"(tops_b));
        asm("pextq %2, %1, %0" : "=r"(cc) : "r"(cd), "m"(tops_a));
        asm("pextq %2, %1, %0" : "=r"(cd_) : "r"(cd), "m"(tops_b));
        auto entry = [this](uint64_t cell) { return reinterpret_cast<const unsigned char *>(words + cell); };
        const unsigned char *ea = entry(ca), *eb = entry(cb), *ec = entry(cc), *ed = entry(cd_);
        const __m256i err = _mm256_sub_epi16(level, quarters(ea, eb, ec, ed));
        constexpr short k1 = 1 << 12, k3 = 3 << 12, k5 = 5 << 12, k7 = 7 << 12;
        auto share = [err](short k) {
            return _mm256_mulhi_epi16(err, _mm256_set_epi16(0, k, k, k, 0, k, k, k, 0, k, k, k, 0, k, k, k));
        };
        const __m256i s7 = share(k7), s3 = share(k3), s5 = share(k5), s1 = share(k1);
        const __m256i done = _mm256_add_epi16(t.below, s3);
        // Only row 3's entry goes to the line now (for the row below it).
        put_high(line, x - 3 * lag, _mm256_extracti128_si256(done, 1));
        t.done2 = t.done1;
        t.done1 = done;
        t.below = _mm256_add_epi16(t.below_right, s5);
        t.below_right = s1;
        t.right = s7;
        va = ea[6];
        vb = eb[6];
        vc = ec[6];
        vd = ed[6];
    }
};
}  // namespace

template <class Mask, bool Shaped, bool Mapped, bool Own> void kept_table_bytes_avx512(const FillJob &job) {
    diffuse_fill<Avx512KeptTable, StoreWord<uint8_t>, Mask, Shaped, Mapped, Own>(job);
}

// Every mask, map and kind of columns (a mask for shaped images only).
#define QUOLL_KEPT_AVX512(M, S)                                                \
    template void kept_table_bytes_avx512<M, S, false, true>(const FillJob &);  \
    template void kept_table_bytes_avx512<M, S, false, false>(const FillJob &); \
    template void kept_table_bytes_avx512<M, S, true, true>(const FillJob &);   \
    template void kept_table_bytes_avx512<M, S, true, false>(const FillJob &);
QUOLL_KEPT_AVX512(NoMask, false)
QUOLL_KEPT_AVX512(MaskPutPixel, true)
QUOLL_KEPT_AVX512(MaskPacked, true)
#undef QUOLL_KEPT_AVX512

}  // namespace quoll::render
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
