// PPM and PGM writers: the save slot for "ppm", "pnm" and "pgm" names, and the
// bare P6 writer of gdk_quoll_save_image_to_ppm. Pixels go out as they are
// stored: no modifiers, no shape colour.
#include "save/staged.h"

#include <cstring>
#include <vector>

namespace {

using namespace quoll::save;

// Grey bytes a row at a time: (r + g + b) / 3 rounding down.
bool write_grey(FILE *f, const GdkQuollImage *im) {
    size_t w = size_t(im->rgb_width);
    std::vector<unsigned char> row(w);
    const unsigned char *p = im->rgb_data;
    for (int y = 0; y < im->rgb_height; y++) {
        for (size_t x = 0; x < w; x++, p += 3) row[x] = (unsigned(p[0]) + p[1] + p[2]) / 3;
        if (!write_all(f, row.data(), w)) return false;
    }
    return true;
}

int save_pnm(GdkQuollImage *im, const char *file, GdkQuollSaveInfo *) {
    size_t n;
    if (!file || !image_bytes(im, &n)) return 0;
    const char *ext = _gdk_quoll_getextension(file);
    bool grey = ext && std::strcmp(ext, "pgm") == 0;  // exactly "pgm": "PGM" stays colour
    return write_staged(file, [&](FILE *f) {
        return write_fmt(f, "%s\n# Created by Quoll\n%i %i\n255\n", grey ? "P5" : "P6",
                         im->rgb_width, im->rgb_height) &&
               (grey ? write_grey(f, im) : write_all(f, im->rgb_data, n));
    });
}

}  // namespace

extern "C" {

QUOLL_API GdkQuollSaver _gdk_quoll_saveppm = save_pnm;

int gdk_quoll_save_image_to_ppm(GdkQuollImage *im, const char *file) noexcept {
    size_t n;
    if (!_gdk_quoll_data || !file || !image_bytes(im, &n)) return 0;
    return write_staged(file, [&](FILE *f) {
        return write_fmt(f, "P6\n%i %i\n255\n", im->rgb_width, im->rgb_height) &&
               write_all(f, im->rgb_data, n);
    });
}

}  // extern "C"
