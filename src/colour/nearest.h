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
#pragma once

#include "colour/colour.h"

namespace quoll {

class NearestSearch {
public:
    NearestSearch(const GdkQuollColor *pal, int n);
    ~NearestSearch();
    NearestSearch(const NearestSearch &) = delete;
    NearestSearch &operator=(const NearestSearch &) = delete;

    // Index of the nearest entry to (r, g, b), components 0 to 255; -1 for an
    // empty palette.
    int nearest(int r, int g, int b) {
        if (!start_) return palette_nearest(pal_, n_, r, g, b);
        const int cell = index_cell(r, g, b);
        if (start_[cell] < 0 && !build(cell)) return palette_nearest(pal_, n_, r, g, b);
        const unsigned char *c = pool_ + start_[cell];
        const int count = count_[cell];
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

    const GdkQuollColor *pal_;
    int n_;
    int *start_ = nullptr;             // per cell: offset into pool_, -1 until built
    unsigned short *count_ = nullptr;  // per cell: number of candidates
    unsigned char *pool_ = nullptr;    // candidate indexes, palette order per cell
    size_t used_ = 0, cap_ = 0;
};

}  // namespace quoll
