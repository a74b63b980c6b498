#include "colour/nearest.h"

#include <cstring>

namespace quoll {

NearestSearch::NearestSearch(const GdkQuollColor *pal, int n)
    : pal_(pal), n_(pal ? n : 0), simd_(levels().simd) {
    // Entries are bytes of the pool; the index table holds no more either.
    if (n_ <= 0 || n_ > kMaxPaletteColors) return;
    start_ = static_cast<int *>(std::malloc(kIndexTableSize * sizeof(int)));
    count_ = static_cast<unsigned short *>(std::malloc(kIndexTableSize * sizeof(unsigned short)));
    if (!start_ || !count_) {
        std::free(start_);
        std::free(count_);
        start_ = nullptr;
        count_ = nullptr;
        return;
    }
    std::memset(start_, 0xff, kIndexTableSize * sizeof(int));
#ifdef QUOLL_NEAREST_BLOCKS
    blocks_ = simd_ && cpu_has_sse2();
    for (int i = 0; i < n_; i++)
        if (pal_[i].r < 0 || pal_[i].r > 255 || pal_[i].g < 0 || pal_[i].g > 255 || pal_[i].b < 0 ||
            pal_[i].b > 255)
            blocks_ = false;
#endif
}

NearestSearch::~NearestSearch() {
    std::free(start_);
    std::free(count_);
    std::free(pool_);
}

bool NearestSearch::build(int cell) {
    // Room for the longest list: every entry, or its blocks of 64 bytes.
    const size_t room = blocks_ ? size_t(n_ + 15) / 16 * 64 : size_t(n_);
    if (cap_ - used_ < room) {
        size_t cap = cap_ ? cap_ * 2 : room * 64;
        auto *pool = static_cast<unsigned char *>(std::realloc(pool_, cap));
        if (!pool) return false;
        pool_ = pool;
        cap_ = cap;
    }
    // The cell's box, per component: [lo, lo + 7].
    const int lo[3] = {(cell >> 10) << 3, ((cell >> 5) & 31) << 3, (cell & 31) << 3};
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
    for (int i = 0; i < n_; i++) {
        near_far(pal_[i], &near);
        if (near <= bound) list[count++] = static_cast<unsigned char>(i);
    }
    unsigned char *out = pool_ + used_;
    start_[cell] = int(used_);
    if (!blocks_) {
        std::memcpy(out, list, size_t(count));
        count_[cell] = static_cast<unsigned short>(count);
        used_ += size_t(count);
        return true;
    }
    const int nblocks = (count + 15) / 16;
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
