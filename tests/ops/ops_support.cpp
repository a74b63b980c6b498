/*
 * Builds image records from plain C allocations and reads them back for the suites. make_image
 * fills the pixels from pattern, so comparing at with pattern tells which source pixel landed
 * where. The library itself is started at most once, through started.
 */
#include "ops_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ops {

QuollData *started() {
    if (_gdk_quoll_data) return _gdk_quoll_data;
    // Static, so the characters that p.palette_file points to outlive this call.
    static std::string name = qt::install_palette();
    GdkQuollInitParams p{};
    p.flags = QUOLL_PARAM_PALETTE_FILE;
    p.palette_file = name.data();
    QuollData *d = qt::start(&p);
    EXPECT_NE(d, nullptr);
    return d;
}

qt::Rgb pattern(int x, int y) {
    return qt::Rgb{(unsigned char)x, (unsigned char)y, (unsigned char)(7 * x + 3 * y)};
}

GdkQuollImage *make_image(int w, int h, bool with_alpha, const char *name) {
    // The zeroed memory leaves members not set below, such as the border, at zero or null.
    auto *im = static_cast<GdkQuollImage *>(std::calloc(1, sizeof(GdkQuollImage)));
    im->rgb_width = w;
    im->rgb_height = h;
    std::vector<unsigned char> rgb = qt::make_rgb(w, h, pattern);
    im->rgb_data = static_cast<unsigned char *>(std::malloc(rgb.size()));
    std::memcpy(im->rgb_data, rgb.data(), rgb.size());
    if (with_alpha) {
        im->alpha_data = static_cast<unsigned char *>(std::malloc(size_t(w) * h));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) im->alpha_data[size_t(y) * w + x] = (unsigned char)(x ^ y);
    }
    // The record gets its own copy, independent of the caller's string.
    im->filename = name ? strdup(name) : nullptr;
    im->shape_color = GdkQuollColor{-1, -1, -1, 0};
    im->cache = 1;
    im->mod = im->rmod = im->gmod = im->bmod = GdkQuollModifier{256, 256, 256};
    return im;
}

qt::Rgb at(const GdkQuollImage *im, int x, int y) {
    // Widening y first keeps the offset out of int arithmetic.
    const unsigned char *p = im->rgb_data + (size_t(y) * im->rgb_width + x) * 3;
    return qt::Rgb{p[0], p[1], p[2]};
}

std::string border_str(const GdkQuollBorder &b) {
    return std::to_string(b.left) + "," + std::to_string(b.right) + "," + std::to_string(b.top) +
           "," + std::to_string(b.bottom);
}

}  // namespace ops
