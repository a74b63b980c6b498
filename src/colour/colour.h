// Palette state shared by the matchers and the palette render routines.
#pragma once

#include "internal.h"

#include <cstdint>

namespace quoll {

// One allocation never takes more colours than a byte of the index table can name.
constexpr int kMaxPaletteColors = 256;
constexpr size_t kIndexTableSize = 32768;

// The 5-5-5 cell of an 8-bit colour: red in the top five bits, blue in the low.
inline int index_cell(int r, int g, int b) { return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3); }

// The entry of `pal[0..n)` nearest to (r, g, b) by the sum of absolute
// differences; the first of equally near entries wins. -1 for an empty palette.
// Distances are 64-bit so that any int a caller passes is safe.
inline int palette_nearest(const GdkQuollColor *pal, int n, int r, int g, int b) {
    int best = -1;
    int64_t best_d = INT64_MAX;
    for (int i = 0; i < n; i++) {
        int64_t dr = int64_t(r) - pal[i].r, dg = int64_t(g) - pal[i].g, db = int64_t(b) - pal[i].b;
        int64_t dist = (dr < 0 ? -dr : dr) + (dg < 0 ? -dg : dg) + (db < 0 ? -db : db);
        if (dist < best_d) {
            best_d = dist;
            best = i;
        }
    }
    return best;
}

// Whether the palette render types have a palette and a table to index; when
// not, the render falls back on the undithered true-colour routine.
inline bool palette_ready(const QuollData *d) {
    return d->num_colors > 0 && d->palette && d->rgb_index_table;
}

// Rebuilds d->rgb_index_table from d->palette with the palette search, whatever
// render type is in force (the table is only ever read as palette indexes).
// The table is left NULL when it cannot be allocated.
void build_index_table(QuollData *d);

}  // namespace quoll
