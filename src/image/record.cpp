// Filling new image records and making their keys: shared by every road that
// creates an image (data, loaders, clones, drawables, XPM arrays, PNG in memory).
#include "internal.h"

#include <cstdarg>
#include <cstring>

namespace quoll {

GdkQuollImage *image_new(unsigned char *rgb, int w, int h, char *filename) {
    auto *im = static_cast<GdkQuollImage *>(std::calloc(1, sizeof(GdkQuollImage)));
    if (!im) {
        std::free(rgb);
        std::free(filename);
        return nullptr;
    }
    im->rgb_width = w;
    im->rgb_height = h;
    im->rgb_data = rgb;
    im->filename = filename;
    im->shape_color.r = im->shape_color.g = im->shape_color.b = -1;
    im->cache = 1;
    if (QuollData *d = ctx()) {
        im->mod = d->mod;
        im->rmod = d->rmod;
        im->gmod = d->gmod;
        im->bmod = d->bmod;
    } else {
        im->mod = im->rmod = im->gmod = im->bmod = GdkQuollModifier{256, 256, 256};
    }
    return im;
}

char *make_key(const char *fmt, ...) {
    char buf[129];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return strdup(buf);
}

}  // namespace quoll
