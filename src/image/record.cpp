// Filling new image records and making their keys: shared by every road that
// creates an image (data, loaders, clones, drawables, XPM arrays, PNG in memory).
#include "internal.h"
#include "image/cache_internal.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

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
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    char *key = n >= 0 ? static_cast<char *>(std::malloc(size_t(n) + 1)) : nullptr;
    if (key) std::vsnprintf(key, size_t(n) + 1, fmt, again);
    va_end(again);
    return key;
}

char *created_key() {
    unsigned int r = unsigned(std::rand());  // drawn before the time is read
    return make_key("creat_%lx_%x", static_cast<unsigned long>(std::time(nullptr)), r);
}

void image_enter(GdkQuollImage *im) {
    if (QuollData *d = ctx(); d && d->image_cache_on) _gdk_quoll_add_image(im, im->filename);
    _gdk_quoll_calc_map_tables(im);
}

GdkQuollImage *image_from_pixels(unsigned char *rgb, int w, int h) {
    char *key = created_key();
    if (!key) {
        std::free(rgb);
        return nullptr;
    }
    GdkQuollImage *im = image_new(rgb, w, h, key);
    if (im) image_enter(im);
    return im;
}

}  // namespace quoll

extern "C" {

GdkQuollImage *gdk_quoll_create_image_from_data(unsigned char *data, unsigned char *alpha, int w,
                                                int h) noexcept {
    QUOLL_UTILS_CHECK(data != NULL, nullptr);
    QUOLL_UTILS_CHECK(w > 0, nullptr);
    QUOLL_UTILS_CHECK(h > 0, nullptr);
    (void)alpha;  // created images carry no alpha channel
    size_t bytes;
    if (!quoll::rgb_bytes(w, h, &bytes)) return nullptr;
    auto *rgb = static_cast<unsigned char *>(std::malloc(bytes));
    if (!rgb) return nullptr;
    std::memcpy(rgb, data, bytes);
    return quoll::image_from_pixels(rgb, w, h);
}

void gdk_quoll_set_image_border(GdkQuollImage *im, GdkQuollBorder *border) noexcept {
    if (!im || !border) return;
    GdkQuollBorder &b = im->border;
    if (b.left == border->left && b.right == border->right && b.top == border->top &&
        b.bottom == border->bottom)
        return;
    _gdk_quoll_dirty_pixmaps(im);
    b = *border;
}

void gdk_quoll_get_image_border(GdkQuollImage *im, GdkQuollBorder *border) noexcept {
    if (im && border) *border = im->border;
}

void gdk_quoll_set_image_shape(GdkQuollImage *im, GdkQuollColor *color) noexcept {
    if (!im || !color) return;
    im->shape_color.r = color->r;
    im->shape_color.g = color->g;
    im->shape_color.b = color->b;
    _gdk_quoll_dirty_pixmaps(im);
}

void gdk_quoll_get_image_shape(GdkQuollImage *im, GdkQuollColor *color) noexcept {
    if (!im || !color) return;
    color->r = im->shape_color.r;
    color->g = im->shape_color.g;
    color->b = im->shape_color.b;
}

void gdk_quoll_changed_image(GdkQuollImage *im) noexcept {
    if (!im) return;
    _gdk_quoll_dirty_images(im);
    _gdk_quoll_dirty_pixmaps(im);
    _gdk_quoll_clean_caches();
}

// Both go through the cache's release even with the cache switched off: an
// image cached while it was on must leave its entry, and the release frees an
// image the cache does not hold at once.
void gdk_quoll_destroy_image(GdkQuollImage *im) noexcept {
    if (!im) return;
    _gdk_quoll_free_image(im);
    _gdk_quoll_clean_caches();
}

void gdk_quoll_kill_image(GdkQuollImage *im) noexcept {
    if (!im) return;
    _gdk_quoll_flush_image(im);  // before the release, which may free it
    _gdk_quoll_free_image(im);
    _gdk_quoll_clean_caches();
}

void _gdk_quoll_nullify_image(GdkQuollImage *im) noexcept {
    if (!im) return;
    quoll::forget_image(im);
    std::free(im->rgb_data);
    std::free(im->alpha_data);
    if (im->pixmap) _gdk_quoll_free_pixmappmap(im->pixmap);  // its mask goes with it
    std::free(im->filename);
    std::free(im->map);
    std::free(im);
}

}  // extern "C"
