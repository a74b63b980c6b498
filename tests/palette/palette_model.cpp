/*
 * Works out, without calling the library, the colour table and the pixel values that the tests
 * expect. Both rest on one linear search for the nearest palette entry, so ties fall the same way
 * in the table and in exact matching. The pixel walk runs left to right and top to bottom and
 * hands the matching error on to pixels it has yet to visit.
 */
#include "quoll_test.h"

#include "palette_model.h"

#include <cstdlib>

namespace pt {
namespace {

// An empty palette gives 0, which is then no valid index, so callers need at least one colour.
int nearest(const std::vector<GdkQuollColor> &pal, int r, int g, int b) {
    int best = 0, best_d = 1 << 30;
    for (size_t i = 0; i < pal.size(); i++) {
        int d = std::abs(r - pal[i].r) + std::abs(g - pal[i].g) + std::abs(b - pal[i].b);
        if (d < best_d) best_d = d, best = int(i);
    }
    return best;
}

// Floor of a / 16 for either sign.
int floor16(int a) {
    int q = a / 16;
    // Division truncates towards zero: -7 / 16 is 0 and the remainder moves it to -1, while -32
    // stays at -2.
    return (a % 16 != 0 && a < 0) ? q - 1 : q;
}

int clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

}  // namespace

std::vector<unsigned char> expected_table(const std::vector<GdkQuollColor> &palette) {
    std::vector<unsigned char> t(32768);
    // Widening repeats the top bits, so level 31 becomes 248 + 7 = 255 and level 16 becomes 132.
    for (int r = 0; r < 32; r++)
        for (int g = 0; g < 32; g++)
            for (int b = 0; b < 32; b++)
                t[size_t(r * 1024 + g * 32 + b)] = static_cast<unsigned char>(
                    nearest(palette, r * 8 + r / 4, g * 8 + g / 4, b * 8 + b / 4));
    return t;
}

std::vector<long> expected_pixels(const PaletteModel &m, const Source &s, int type) {
    bool dither = type == 2 || type == 3, fast = type == 1 || type == 3;
    std::vector<long> out(size_t(s.w) * s.h, -1);
    // error carried to (x, y) per component, kept for two rows
    std::vector<int> here(size_t(s.w + 2) * 3), below(size_t(s.w + 2) * 3);
    auto pick = [&](int r, int g, int b) {
        return fast ? int(m.table[size_t((r / 8) * 1024 + (g / 8) * 32 + b / 8)]) : nearest(m.palette, r, g, b);
    };
    for (int y = 0; y < s.h; y++) {
        std::fill(below.begin(), below.end(), 0);
        for (int x = 0; x < s.w; x++) {
            const unsigned char *p = &s.rgb[(size_t(y) * s.w + x) * 3];
            int c[3] = {p[0], p[1], p[2]};
            // The raw colour is tested, before the map. A skipped pixel keeps -1 and drops the
            // error carried to it.
            if (s.shaped && c[0] == s.shape[0] && c[1] == s.shape[1] && c[2] == s.shape[2]) continue;
            if (!s.map.empty())
                for (int k = 0; k < 3; k++) c[k] = s.map[size_t(k * 256 + c[k])];
            if (dither)
                for (int k = 0; k < 3; k++) c[k] = clamp(c[k] + here[size_t(x + 1) * 3 + k]);
            int i = pick(c[0], c[1], c[2]);
            const GdkQuollColor &e = m.palette[size_t(i)];
            if (dither) {
                int err[3] = {c[0] - e.r, c[1] - e.g, c[2] - e.b};
                for (int k = 0; k < 3; k++) {
                    // Slot x + 1 belongs to pixel x, so the spare columns take what falls off
                    // either edge. Shares are floored one by one: an error of -1 sends -1 to all
                    // four neighbours.
                    here[size_t(x + 2) * 3 + k] += floor16(err[k] * 7);
                    below[size_t(x) * 3 + k] += floor16(err[k] * 3);
                    below[size_t(x + 1) * 3 + k] += floor16(err[k] * 5);
                    below[size_t(x + 2) * 3 + k] += floor16(err[k]);
                }
            }
            out[size_t(y) * s.w + x] = e.pixel;
        }
        std::swap(here, below);
    }
    return out;
}

}  // namespace pt
