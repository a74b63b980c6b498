// Pieces every reader shares: the size gate with its messages, the bound on
// short data, and the shape-colour rule.
#pragma once

#include "internal.h"

#include <climits>

namespace quoll::load {

// The largest image any reader accepts: its RGB buffer, its 4-byte-a-pixel row
// buffers and every int the rest of the library computes from the size
// (width * height * 4) stay representable. Refused before anything is allocated.
inline constexpr size_t kMaxPixels = size_t(INT_MAX) / 4;

// Short pixel data is no failure (what is missing stays black), but an input
// may not amplify itself without bound: one whose length is known (a regular
// file, bytes in memory) must hold at least 1/16 of the least number of bytes
// its declared pixels can take in its encoding.
inline constexpr unsigned kShortFraction = 16;

// The fixed refusals of one reader: the prefix of its messages, the word that
// ends them, and whether a side may exceed 32767 (the codec readers: only the
// pixel cap counts). A quiet gate refuses without a word.
struct Gate {
    const char *prefix;
    const char *source = "file";
    bool sides = true;
    bool quiet = false;
};
inline constexpr Gate kCodecGate{"gdk_quoll ERROR: ", "file", false};
// The pixel cap alone, without a word, for callers that report it their way.
inline constexpr Gate kCapOnly{"", "", false, true};

// A header's width and height: each side at most 32767 (else its message),
// both positive (silently), and the pixel cap (its message).
bool size_ok(const Gate &g, long long w, long long h);

// The short-data bound above: `left` bytes of input (-1: not known), `least`
// the fewest bytes the complete pixel data can take.
bool holds_enough(const Gate &g, long long left, uint64_t least);

// Shape colour of loaded images: transparent pixels are (255, 0, 255); an opaque
// pixel of that colour moves to (254, 0, 255) so the shape colour marks only
// transparent ones.
inline void put_transparent(unsigned char *d) {
    d[0] = 255;
    d[1] = 0;
    d[2] = 255;
}
inline void put_opaque(unsigned char *d, unsigned char r, unsigned char g, unsigned char b) {
    d[0] = (r == 255 && g == 0 && b == 255) ? 254 : r;
    d[1] = g;
    d[2] = b;
}

// The record of an image whose reader reported transparent pixels: they are
// its shape colour.
inline void shape_transparent(GdkQuollImage *im) {
    im->shape_color.r = 255;
    im->shape_color.g = 0;
    im->shape_color.b = 255;
}

// The opaque rule over a whole row already in place.
inline void unshape_row(unsigned char *d, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, d += 3)
        if (d[0] == 255 && d[1] == 0 && d[2] == 255) d[0] = 254;
}

// 8-bit alpha: 128 and above is opaque.
inline bool opaque(unsigned char a) { return a >= 128; }

// One row of 8-bit samples, CH a pixel (grey, grey and alpha, RGB, RGBA), into
// RGB under the shape-colour rule; true when the row held a transparent pixel.
// Three-byte rows are converted in place in `d`.
template <int CH>
bool shape_row(const unsigned char *s, unsigned char *d, size_t w) {
    if constexpr (CH == 3) {
        (void)s;  // in place: only the opaque rule to apply
        unshape_row(d, w);
        return false;
    } else {
        bool transparent = false;
        for (size_t i = 0; i < w; ++i, s += CH, d += 3) {
            if constexpr (CH == 1) {
                d[0] = d[1] = d[2] = s[0];
            } else if (opaque(s[CH - 1])) {
                if constexpr (CH == 2)
                    d[0] = d[1] = d[2] = s[0];
                else
                    put_opaque(d, s[0], s[1], s[2]);
            } else {
                put_transparent(d);
                transparent = true;
            }
        }
        return transparent;
    }
}

// The routine for each number of samples a pixel.
using ShapeRow = bool (*)(const unsigned char *, unsigned char *, size_t);
inline constexpr ShapeRow kShapeRows[5] = {nullptr, shape_row<1>, shape_row<2>, shape_row<3>,
                                           shape_row<4>};

}  // namespace quoll::load
