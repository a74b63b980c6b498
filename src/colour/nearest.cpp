/*
 * Prepares a nearest-colour search over a borrowed palette and packs the candidates of one cell at
 * a time into a single growing pool. The constructor sets up the per-cell arrays and picks the
 * list layout; nearest() then calls build() when a colour falls in a cell that has no list yet.
 * build() records where the list starts and how long it is, and nearest() reads it back by the
 * same layout. Where the arrays or the pool cannot be had, nearest() scans the whole palette.
 */
#include "colour/nearest.h"

#include <cstring>

#ifdef QUOLL_NEAREST_BLOCKS
#include <smmintrin.h>
#endif

namespace quoll {

// Keeps the pointer and does not copy the entries, so the palette must outlive the search and stay
// unchanged: lists already built would describe the old colours.
NearestSearch::NearestSearch(const GdkQuollColor *pal, int n)
    : pal_(pal), n_(pal ? n : 0), simd_(levels().simd) {
    // Entries are bytes of the pool; the index table holds no more either.
    if (n_ <= 0 || n_ > kMaxPaletteColors) return;
    start_ = static_cast<int *>(std::malloc(kIndexTableSize * sizeof(int)));
    count_ = static_cast<unsigned short *>(std::malloc(kIndexTableSize * sizeof(unsigned short)));
    // Both arrays or neither: nearest() tests start_ alone before it uses them.
    if (!start_ || !count_) {
        std::free(start_);
        std::free(count_);
        start_ = nullptr;
        count_ = nullptr;
        return;
    }
    // Bytes of 0xff make each int -1, the mark of an unbuilt cell. count_ needs no filling, as it
    // is read only once start_ is set.
    std::memset(start_, 0xff, kIndexTableSize * sizeof(int));
#ifdef QUOLL_NEAREST_BLOCKS
    // Blocks store components as bytes, so one entry out of range rules them out: 300 would be
    // stored as 44.
    blocks_ = simd_ && cpu_has_sse2();
    for (int i = 0; i < n_; i++)
        if (pal_[i].r < 0 || pal_[i].r > 255 || pal_[i].g < 0 || pal_[i].g > 255 || pal_[i].b < 0 ||
            pal_[i].b > 255)
            blocks_ = false;
    eights_ = blocks_ && cpu_has_sse41();
#endif
}

#ifdef QUOLL_NEAREST_BLOCKS
#define QUOLL_SSE41 __attribute__((target("sse4.1")))

namespace {
// The distances of four candidates from `colour`, each in its 32 bits.
[[gnu::always_inline]] QUOLL_SSE41 inline __m128i four_distances(const unsigned char *four,
                                                                 __m128i colour) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(four));
    // Unsigned saturating subtraction gives 0 one way and the difference the other, so OR yields
    // the absolute difference: 10 against 30 gives 0 and 20, hence 20.
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(c, colour), _mm_subs_epu8(colour, c));
    return _mm_madd_epi16(_mm_maddubs_epi16(diff, _mm_set1_epi8(1)), _mm_set1_epi16(1));
}
}  // namespace

// The padding repeats the first candidate, which ties with it and so never
// wins: of equal distances the lowest lane is taken, and lanes keep palette order.
QUOLL_SSE41 int NearestSearch::nearest_in_eight(const unsigned char *list, int r, int g, int b) {
    const __m128i colour = _mm_set1_epi32(r | g << 8 | b << 16);
    const __m128i all =
        _mm_packs_epi32(four_distances(list, colour), four_distances(list + 16, colour));
    return list[32 + _mm_extract_epi16(_mm_minpos_epu16(all), 1)];
}
#endif

NearestSearch::~NearestSearch() {
    std::free(start_);
    std::free(count_);
    std::free(pool_);
}

bool NearestSearch::build(int cell) {
    // Room for the longest list: every entry, or its blocks of 64 bytes.
    const size_t room = blocks_ ? size_t(n_ + 15) / 16 * 64 : size_t(n_);
    if (cap_ - used_ < room) {
        // Doubling is enough, since the first pool already holds 64 lists of the longest kind. A
        // failed realloc leaves the old pool and the cell unbuilt, so a later call tries again.
        size_t cap = cap_ ? cap_ * 2 : room * 64;
        auto *pool = static_cast<unsigned char *>(std::realloc(pool_, cap));
        if (!pool) return false;
        pool_ = pool;
        cap_ = cap;
    }
    // The cell's box, per component: [lo, lo + 7].
    const int lo[3] = {(cell >> 10) << 3, ((cell >> 5) & 31) << 3, (cell & 31) << 3};
    // Returns the farthest distance from the box and sets the nearest. For a component range of 8
    // to 15, a value of 20 adds 5 to near and 12 to far.
    auto near_far = [&lo](const GdkQuollColor &e, int *near) {
        const int v[3] = {e.r, e.g, e.b};
        int n = 0, f = 0;
        for (int k = 0; k < 3; k++) {
            const int a = lo[k], z = lo[k] + 7;
            n += v[k] < a ? a - v[k] : v[k] > z ? v[k] - z : 0;
            const int da = v[k] > a ? v[k] - a : a - v[k], dz = v[k] > z ? v[k] - z : z - v[k];
            f += da > dz ? da : dz;
        }
        *near = n;
        return f;
    };
    int bound = 1 << 30, near;
    for (int i = 0; i < n_; i++) {
        const int far = near_far(pal_[i], &near);
        if (far < bound) bound = far;
    }
    unsigned char list[kMaxPaletteColors];
    int count = 0;
    // Needs a second pass because the bound depends on all entries. The entry that set it always
    // passes, so the list is never empty and list[0] can serve as padding.
    for (int i = 0; i < n_; i++) {
        near_far(pal_[i], &near);
        if (near <= bound) list[count++] = static_cast<unsigned char>(i);
    }
    unsigned char *out = pool_ + used_;
    // An offset, not a pointer, because a later realloc may move the pool.
    start_[cell] = int(used_);
    if (!blocks_) {
        std::memcpy(out, list, size_t(count));
        count_[cell] = static_cast<unsigned short>(count);
        used_ += size_t(count);
        return true;
    }
    if (eights_ && count <= 8) {
        for (int k = 0; k < 8; k++) {
            const GdkQuollColor &e = pal_[list[k < count ? k : 0]];
            out[4 * k] = static_cast<unsigned char>(e.r);
            out[4 * k + 1] = static_cast<unsigned char>(e.g);
            out[4 * k + 2] = static_cast<unsigned char>(e.b);
            out[4 * k + 3] = 0;
            out[32 + k] = list[k < count ? k : 0];
        }
        count_[cell] = static_cast<unsigned short>(eight_flag | count);
        used_ += 40;
        return true;
    }
    const int nblocks = (count + 15) / 16;
    // With 20 candidates there are two blocks; candidate 17 has its red at byte 65, green at 81,
    // blue at 97 and index at 113, and slots 20 to 31 are padding.
    for (int k = 0; k < nblocks * 16; k++) {
        const int i = list[k < count ? k : 0];
        unsigned char *block = out + size_t(k / 16) * 64;
        block[k % 16] = static_cast<unsigned char>(pal_[i].r);
        block[16 + k % 16] = static_cast<unsigned char>(pal_[i].g);
        block[32 + k % 16] = static_cast<unsigned char>(pal_[i].b);
        block[48 + k % 16] = static_cast<unsigned char>(i);
    }
    count_[cell] = static_cast<unsigned short>(nblocks);
    used_ += size_t(nblocks) * 64;
    return true;
}

}  // namespace quoll
