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

#include <smmintrin.h>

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
// What the level gains is registers: with 32 the shares of six rows in
// flight stay in them (with 16 the shares of the right neighbours are kept
// on the stack, on the path from one pixel to the next, and the member is
// no faster than the SSE2 one). A row three columns behind the one above
// (not two) finds the entry it reads stored a column earlier, which takes
// the store and the load off that path too.
//
// In the live loop two rows share each register, one in each half, so each
// vector instruction serves two pixels; only the cell, its look-up and the
// pixel's byte go row by row. The arithmetic of each half is the SSE2
// member's (palette_loops.h), with the shares in four products instead of
// two, so the error needs no copy into both halves.
struct Avx512KeptTable : VectorDiffusion<true, true, true> {
    using VectorDiffusion::VectorDiffusion;
    static constexpr int rows_at_once = 6, lag = 3;
    struct Pair {
        __m128i right;        // the shares for the right neighbours
        __m128i below;        // the entries below the last pixels, still collecting
        __m128i below_right;  // and those below right of them
    };
    static Pair join(const Carry &a, const Carry &b) {
        return {_mm_unpacklo_epi64(a.right, b.right), _mm_unpackhi_epi64(a.below, b.below),
                _mm_unpacklo_epi64(a.below, b.below)};
    }
    static void split(const Pair &p, Carry &a, Carry &b) {
        a.right = p.right;
        b.right = _mm_unpackhi_epi64(p.right, p.right);
        a.below = _mm_unpacklo_epi64(p.below_right, p.below);
        b.below = _mm_unpackhi_epi64(p.below_right, p.below);
    }
    [[gnu::always_inline]] static __m128i halves(const unsigned char *a, const unsigned char *b) {
        const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a)));
        return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double *>(b)));
    }
    [[gnu::always_inline]] void pixels_at(Pair &c, unsigned char *line, int xa, const unsigned char *sa, int xb,
                                          const unsigned char *sb, uint32_t &va, uint32_t &vb) const {
        int32_t fa, fb;
        std::memcpy(&fa, sa, 4);
        std::memcpy(&fb, sb, 4);
        const __m128i zero = _mm_setzero_si128();
        const __m128i colour = _mm_unpacklo_epi8(_mm_insert_epi32(_mm_cvtsi32_si128(fa), fb, 1), zero);
        const __m128i above = halves(line + size_t(xa + 1) * 8, line + size_t(xb + 1) * 8);
        const __m128i sum = _mm_adds_epi16(_mm_add_epi16(colour, above), c.right);
        const __m128i clamped = _mm_packus_epi16(sum, sum);
        const __m128i v = _mm_unpacklo_epi8(clamped, zero);
        const uint64_t packed = uint64_t(_mm_cvtsi128_si64(clamped));
        // (The masks from memory, in asm: in registers they would crowd out the rows' pointers.)
        static const uint64_t tops_a = 0xf8f8f8, tops_b = tops_a << 32;
        uint64_t ca, cb;
        asm("pextq %2, %1, %0" : "=r"(ca) : "r"(packed), "m"(tops_a));
        asm("pextq %2, %1, %0" : "=r"(cb) : "r"(packed), "m"(tops_b));
        const uint64_t *ea = words + ca, *eb = words + cb;
        const __m128i err = _mm_sub_epi16(
            v, halves(reinterpret_cast<const unsigned char *>(ea), reinterpret_cast<const unsigned char *>(eb)));
        constexpr short k1 = 1 << 12, k3 = 3 << 12, k5 = 5 << 12, k7 = 7 << 12;
        const __m128i s7 = _mm_mulhi_epi16(err, _mm_set_epi16(0, k7, k7, k7, 0, k7, k7, k7));
        const __m128i s3 = _mm_mulhi_epi16(err, _mm_set_epi16(0, k3, k3, k3, 0, k3, k3, k3));
        const __m128i s5 = _mm_mulhi_epi16(err, _mm_set_epi16(0, k5, k5, k5, 0, k5, k5, k5));
        const __m128i s1 = _mm_mulhi_epi16(err, _mm_set_epi16(0, k1, k1, k1, 0, k1, k1, k1));
        const __m128i done = _mm_add_epi16(c.below, s3);
        put_low(line, xa, done);
        put_high(line, xb, done);
        c.below = _mm_add_epi16(c.below_right, s5);
        c.below_right = s1;
        c.right = s7;
        va = reinterpret_cast<const unsigned char *>(ea)[6];
        vb = reinterpret_cast<const unsigned char *>(eb)[6];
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
