// Nearest-colour matching: the pixel (or palette index) that shows a colour
// best on the context's visual, with the residual error of the match.
#include "colour/colour.h"

#include <climits>
#include <cstdio>

namespace quoll {
namespace {

// a - b without overflow; residuals of absurd inputs saturate.
int sub_sat(int a, int b) {
    int out;
    if (__builtin_sub_overflow(a, b, &out)) return b > 0 ? INT_MIN : INT_MAX;
    return out;
}

// The true-colour answer from the visual's bits; -1 when the depth has no formula
// (the caller then answers 0 and leaves the components alone).
int truecolour_pixel(const QuollData *d, int *r, int *g, int *b) {
    switch (d->depth) {
    case 15: {
        int pixel = (*r & 0xf8) << 7 | (*g & 0xf8) << 2 | (*b & 0xf8) >> 3;
        *r &= 7, *g &= 7, *b &= 7;
        return pixel;
    }
    case 16: {
        int pixel = (*r & 0xf8) << 8 | (*g & 0xfc) << 3 | (*b & 0xf8) >> 3;
        *r &= 7, *g &= 3, *b &= 7;
        return pixel;
    }
    case 24:
    case 32: {
        int rr = *r & 0xff, gg = *g & 0xff, bb = *b & 0xff;
        int pixel;
        switch (d->component_order) {
        case 0: pixel = rr << 16 | gg << 8 | bb; break;
        case 1: pixel = rr << 16 | bb << 8 | gg; break;
        case 2: pixel = bb << 16 | rr << 8 | gg; break;
        case 3: pixel = bb << 16 | gg << 8 | rr; break;
        case 4: pixel = gg << 16 | rr << 8 | bb; break;
        case 5: pixel = gg << 16 | bb << 8 | rr; break;
        default: pixel = 0; break;
        }
        *r = *g = *b = 0;
        return pixel;
    }
    default:
        return -1;
    }
}

// Both matchers: `want_index` selects the palette index instead of the pixel.
int best_match(int *r, int *g, int *b, bool want_index) {
    QuollData *d = ctx();
    if (!d) {
        diag("Quoll ERROR: No QuollData initialised\n");
        return -1;
    }
    if (!r || !g || !b) return -1;
    if (d->render_type == QUOLL_RENDER_TRUECOLOR || d->render_type == QUOLL_RENDER_TRUECOLOR_DITHER) {
        int pixel = truecolour_pixel(d, r, g, b);
        return pixel < 0 ? 0 : pixel;
    }
    int i = d->palette ? palette_nearest(d->palette, d->num_colors, *r, *g, *b) : -1;
    if (i < 0) return 0;
    const GdkQuollColor &e = d->palette[i];
    *r = sub_sat(*r, e.r), *g = sub_sat(*g, e.g), *b = sub_sat(*b, e.b);
    return want_index ? i : e.pixel;
}

// 5-bit to 8-bit with the top bits repeated: 0 stays 0, 31 becomes 255.
constexpr int widen5(int v) { return (v << 3) | (v >> 2); }

}  // namespace

void build_index_table(QuollData *d) {
    std::free(d->rgb_index_table);
    d->rgb_index_table = static_cast<unsigned char *>(std::malloc(kIndexTableSize));
    unsigned char *t = d->rgb_index_table;
    if (!t) return;
    const GdkQuollColor *pal = d->palette;
    int n = pal ? d->num_colors : 0;
    for (int r5 = 0; r5 < 32; r5++)
        for (int g5 = 0; g5 < 32; g5++)
            for (int b5 = 0; b5 < 32; b5++) {
                int i = palette_nearest(pal, n, widen5(r5), widen5(g5), widen5(b5));
                t[r5 << 10 | g5 << 5 | b5] = static_cast<unsigned char>(i < 0 ? 0 : i);
            }
}

}  // namespace quoll

int gdk_quoll_best_color_match(int *r, int *g, int *b) noexcept {
    return quoll::best_match(r, g, b, false);
}

int _gdk_quoll_index_best_color_match(int *r, int *g, int *b) noexcept {
    return quoll::best_match(r, g, b, true);
}
