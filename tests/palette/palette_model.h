// What a palette render must show, worked out apart from the library from the
// matching rules: nearest colour by the sum of absolute differences (first of
// equals), or the 5-5-5 table; error diffusion with floor division by 16.
#pragma once

#include "quoll_test.h"

#include <vector>

namespace pt {

struct PaletteModel {
    std::vector<GdkQuollColor> palette;
    std::vector<unsigned char> table;  // 32768 entries, or empty for types 0 and 2
};

struct Source {
    int w, h;
    std::vector<unsigned char> rgb;     // w * h * 3
    bool shaped = false;
    int shape[3] = {-1, -1, -1};
    std::vector<unsigned char> map;     // empty or 768 bytes
};

// A w x h source of one grey level, without shape colour or map.
inline Source make_source(int w, int h, unsigned char grey) {
    Source s;
    s.w = w, s.h = h;
    s.rgb.assign(size_t(w) * h * 3, grey);
    return s;
}

// The pixel value of every destination pixel of a render at the source's own
// size, rows top to bottom; -1 where the pixel is transparent.
std::vector<long> expected_pixels(const PaletteModel &m, const Source &s, int render_type);

// The table the library should build for `palette`, from the representatives.
std::vector<unsigned char> expected_table(const std::vector<GdkQuollColor> &palette);

}  // namespace pt
