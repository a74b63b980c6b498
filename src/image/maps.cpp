// The map tables: what each 8-bit input of a channel becomes under the
// image's modifiers. The whole-image modifier runs first, then each channel's.
#include "internal.h"

#include <cmath>
#include <cstring>

namespace {

bool neutral(const GdkQuollModifier &m) {
    return m.gamma == 256 && m.brightness == 256 && m.contrast == 256;
}

// f(x, m): contrast around the middle grey, brightness as an offset, then gamma.
unsigned char transfer(int x, const GdkQuollModifier &m) {
    double g = m.gamma / 256.0;
    if (g < 0.01) g = 0.01;
    double b = m.brightness / 256.0, c = m.contrast / 256.0;
    double v = (x / 256.0 - 0.5) * c + 0.5 + (b - 1.0);
    double r = v > 0 ? std::pow(v, 1.0 / g) * 256.0 : 0.0;
    if (r > 255.0) r = 255.0;
    if (r < 0.0) r = 0.0;
    return static_cast<unsigned char>(r);
}

// One channel's table composed with `m`: out[i] = f(in[i], m).
void compose(unsigned char *table, const GdkQuollModifier &m) {
    if (neutral(m)) return;  // f is the identity there
    unsigned char f[256];
    for (int i = 0; i < 256; i++) f[i] = transfer(i, m);
    for (int i = 0; i < 256; i++) table[i] = f[table[i]];
}

}  // namespace

extern "C" void _gdk_quoll_calc_map_tables(GdkQuollImage *im) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    if (neutral(im->mod) && neutral(im->rmod) && neutral(im->gmod) && neutral(im->bmod)) {
        if (im->map) {
            std::free(im->map);
            im->map = nullptr;
            _gdk_quoll_dirty_pixmaps(im);
            _gdk_quoll_clean_caches();
        }
        return;
    }
    if (!im->map) {
        im->map = static_cast<unsigned char *>(std::malloc(768));
        if (!im->map) return;
    }
    unsigned char *map = im->map;
    for (int i = 0; i < 256; i++) map[i] = transfer(i, im->mod);
    std::memcpy(map + 256, map, 256);
    std::memcpy(map + 512, map, 256);
    compose(map, im->rmod);
    compose(map + 256, im->gmod);
    compose(map + 512, im->bmod);
    _gdk_quoll_dirty_pixmaps(im);
    _gdk_quoll_clean_caches();
}
