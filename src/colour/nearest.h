// The exact nearest palette entry, fast: the same answer as palette_nearest
// (smallest sum of absolute differences, first of equals) from a short list of
// candidates per 5-5-5 cell instead of the whole palette.
//
// For a colour inside a cell, no entry can be nearer than the bound M, the
// smallest over all entries of their farthest distance from the cell. So only
// entries whose nearest distance from the cell is at most M can win; that
// includes every entry tied with the winner, and the lists keep palette order,
// so the first of equals still wins. Lists are built the first time a cell is
// asked for. Without memory for them the search falls back on the whole palette.
//
// At the SIMD level, where SSE2 is there and every component is a byte, a
// cell's list is held in blocks of 16 candidates (their reds, greens, blues
// and indexes, 16 bytes each), and the 16 distances of a block are worked out
// at once; the last block is padded with the list's first entry, which can
// never beat it. Where SSE4.1 is there too, a list of at most eight (most
// lists) is held as eight candidates of four bytes (red, green, blue, 0) and
// their indexes, and one shuffle-free pass gives all eight distances and the
// first of the nearest. The level is taken when the search is made.
#pragma once

#include "colour/colour.h"
#include "levels.h"

#ifdef QUOLL_HAVE_SSE2
#include <emmintrin.h>
#define QUOLL_NEAREST_BLOCKS 1
#endif

namespace quoll {

class NearestSearch {
public:
    NearestSearch(const GdkQuollColor *pal, int n);
    ~NearestSearch();
    NearestSearch(const NearestSearch &) = delete;
    NearestSearch &operator=(const NearestSearch &) = delete;

    // Whether it was made with the SIMD level on (a kept search made at
    // another level is made anew).
    bool made_with_simd() const { return simd_; }

    // Index of the nearest entry to (r, g, b), components 0 to 255; -1 for an
    // empty palette.
    int nearest(int r, int g, int b) {
        if (!start_) return palette_nearest(pal_, n_, r, g, b);
        const int cell = index_cell(r, g, b);
        if (start_[cell] < 0 && !build(cell)) return palette_nearest(pal_, n_, r, g, b);
        const unsigned char *c = pool_ + start_[cell];
        const int count = count_[cell];
#ifdef QUOLL_NEAREST_BLOCKS
        if (count & eight_flag) return nearest_in_eight(c, r, g, b);
        if (blocks_) return nearest_in_blocks(c, count, r, g, b);
#endif
        int best = -1, best_d = 1 << 30;
        for (int k = 0; k < count; k++) {
            const GdkQuollColor &e = pal_[c[k]];
            int dr = r - e.r, dg = g - e.g, db = b - e.b;
            int d = (dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db);
            if (d < best_d) best_d = d, best = c[k];
        }
        return best;
    }

private:
    bool build(int cell);

    // count_ of a list held as eight (40 bytes: the candidates, then their indexes).
    static constexpr unsigned short eight_flag = 0x8000;
    static int nearest_in_eight(const unsigned char *list, int r, int g, int b);

#ifdef QUOLL_NEAREST_BLOCKS
    // The first of the nearest among `count` blocks of 64 bytes.
    static int nearest_in_blocks(const unsigned char *block, int count, int r, int g, int b) {
        const __m128i vr = _mm_set1_epi8(char(r)), vg = _mm_set1_epi8(char(g)), vb = _mm_set1_epi8(char(b));
        const __m128i zero = _mm_setzero_si128();
        auto absdiff = [](__m128i a, __m128i v) { return _mm_or_si128(_mm_subs_epu8(a, v), _mm_subs_epu8(v, a)); };
        int best = -1, best_d = 1 << 30;
        for (int k = 0; k < count; k++, block += 64) {
            const __m128i dr = absdiff(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block)), vr);
            const __m128i dg = absdiff(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16)), vg);
            const __m128i db = absdiff(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 32)), vb);
            const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(dr, zero), _mm_unpacklo_epi8(dg, zero)),
                                             _mm_unpacklo_epi8(db, zero));
            const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(dr, zero), _mm_unpackhi_epi8(dg, zero)),
                                             _mm_unpackhi_epi8(db, zero));
            __m128i m = _mm_min_epi16(lo, hi);
            m = _mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
            m = _mm_min_epi16(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
            m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, _MM_SHUFFLE(2, 3, 0, 1)));
            const int d = _mm_cvtsi128_si32(m) & 0xffff;
            if (d < best_d) {
                // The first candidate of the block at that distance.
                const __m128i at = _mm_set1_epi16(short(d));
                const int mask = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(lo, at), _mm_cmpeq_epi16(hi, at)));
                best_d = d;
                best = block[48 + __builtin_ctz(unsigned(mask))];
            }
        }
        return best;
    }
#endif

    const GdkQuollColor *pal_;
    int n_;
    int *start_ = nullptr;             // per cell: offset into pool_, -1 until built
    unsigned short *count_ = nullptr;  // per cell: number of candidates
    unsigned char *pool_ = nullptr;    // candidate indexes, palette order per cell (or blocks)
    size_t used_ = 0, cap_ = 0;
    bool simd_;
    bool blocks_ = false;              // lists held in blocks (count_ counts blocks)
    bool eights_ = false;              // short lists held as eight
};

}  // namespace quoll
