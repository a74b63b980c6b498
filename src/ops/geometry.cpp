// Geometric operations on image records: crop, clone, scaled clone, flips and
// transposition. They work on the RGB buffer (and the alpha buffer, which
// always follows the pixels); colour modifiers are never baked in.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace {

using quoll::malloc_ptr;

// ---- pixel-size generic loops (3: RGB, 1: alpha) ------------------------------

// Copies the w x h rectangle at (x, y) of a src_w-wide buffer into `dst`.
template <size_t N>
void copy_rect(const unsigned char *src, size_t src_w, size_t x, size_t y, size_t w, size_t h,
               unsigned char *dst) {
    const size_t row = w * N;
    for (size_t j = 0; j < h; j++) std::memcpy(dst + j * row, src + ((y + j) * src_w + x) * N, row);
}

template <size_t N>
void flip_rows_horizontal(unsigned char *buf, size_t w, size_t h) {
    for (size_t j = 0; j < h; j++) {
        unsigned char *row = buf + j * w * N;
        for (size_t i = 0; i < w / 2; i++) std::swap_ranges(row + i * N, row + i * N + N, row + (w - 1 - i) * N);
    }
}

template <size_t N>
void flip_rows_vertical(unsigned char *buf, size_t w, size_t h) {
    const size_t row = w * N;
    for (size_t j = 0; j < h / 2; j++)
        std::swap_ranges(buf + j * row, buf + j * row + row, buf + (h - 1 - j) * row);
}

// Pixel (c, r) of the w x h source becomes pixel (r, c) of the h x w result.
// Walks in tiles so both buffers are read and written with some locality.
template <size_t N>
void transpose(const unsigned char *src, size_t w, size_t h, unsigned char *dst) {
    constexpr size_t T = 32;
    for (size_t r0 = 0; r0 < h; r0 += T)
        for (size_t c0 = 0; c0 < w; c0 += T) {
            const size_t r1 = std::min(h, r0 + T), c1 = std::min(w, c0 + T);
            for (size_t r = r0; r < r1; r++)
                for (size_t c = c0; c < c1; c++) std::memcpy(dst + (c * h + r) * N, src + (r * w + c) * N, N);
        }
}

// ---- shared steps ---------------------------------------------------------------

bool usable(const GdkQuollImage *im) {
    return im && im->rgb_data && im->rgb_width > 0 && im->rgb_height > 0;
}

struct Rect {
    int x, y, w, h;
};

// Clamps (x, y, w, h) to the image; false when nothing of it is left. Works in
// 64 bits so extreme arguments cannot wrap.
bool clamp_rect(const GdkQuollImage *im, int x, int y, int w, int h, Rect *out) {
    long long X = x, Y = y, Wd = w, Ht = h;
    if (X < 0) Wd += X, X = 0;
    if (Y < 0) Ht += Y, Y = 0;
    const long long W = im->rgb_width, H = im->rgb_height;
    if (X >= W || Y >= H || Wd <= 0 || Ht <= 0) return false;
    if (Wd > W - X) Wd = W - X;
    if (Ht > H - Y) Ht = H - Y;
    *out = Rect{int(X), int(Y), int(Wd), int(Ht)};
    return true;
}

// Each side keeps the part of the old border that lies inside the rectangle,
// and no side is wider (taller) than the rectangle itself.
GdkQuollBorder cropped_border(const GdkQuollImage *im, const Rect &r) {
    const long long W = im->rgb_width, H = im->rgb_height;
    const GdkQuollBorder &b = im->border;
    auto side = [](long long v, long long limit) { return int(std::clamp(v, 0LL, limit)); };
    GdkQuollBorder n;
    n.left = side(r.x < b.left ? (long long)b.left - r.x : 0, r.w);
    n.top = side(r.y < b.top ? (long long)b.top - r.y : 0, r.h);
    n.right = side(W - b.right < r.x + (long long)r.w ? b.right - (W - (r.x + (long long)r.w)) : 0, r.w);
    n.bottom = side(H - b.bottom < r.y + (long long)r.h ? b.bottom - (H - (r.y + (long long)r.h)) : 0, r.h);
    return n;
}

// A key of a new image: the source's name (empty when it has none), the time
// and a random number, so clones never meet their source in the caches.
char *new_key(const GdkQuollImage *src, const int *size) {
    const char *name = src->filename ? src->filename : "";
    const long now = long(std::time(nullptr));
    if (size)
        return quoll::make_key("%s_%lx_%x_%x_%x", name, now, unsigned(size[0]), unsigned(size[1]),
                               unsigned(std::rand()));
    return quoll::make_key("%s_%lx_%x", name, now, unsigned(std::rand()));
}

// A new record around `rgb` (taken over) that inherits the source's shape
// colour and modifiers, with `border`, its own map tables and, when the cache
// is on, an entry in the image cache.
GdkQuollImage *derive(const GdkQuollImage *src, unsigned char *rgb, unsigned char *alpha, int w,
                      int h, const GdkQuollBorder &border, const int *key_size) {
    GdkQuollImage *im = quoll::image_new(rgb, w, h, new_key(src, key_size));
    if (!im) {
        std::free(alpha);
        return nullptr;
    }
    im->alpha_data = alpha;
    im->shape_color.r = src->shape_color.r;
    im->shape_color.g = src->shape_color.g;
    im->shape_color.b = src->shape_color.b;
    im->border = border;
    im->mod = src->mod;
    im->rmod = src->rmod;
    im->gmod = src->gmod;
    im->bmod = src->bmod;
    quoll::image_enter(im);
    return im;
}

// Source index of each of the n new positions along one axis of a source of
// `len` with borders `lo` and `hi` kept unscaled and the middle stretched.
// Borders are first bounded by the source so every index stays inside it.
void axis_table(long long len, long long lo, long long hi, long long n, size_t stride,
                size_t *out) {
    lo = std::clamp(lo, 0LL, len);
    hi = std::clamp(hi, 0LL, len - lo);
    long long l = lo, r = hi, m = 0, step = 0;
    if (n < lo + hi) {
        l = n / 2;
        r = n - l;
    } else {
        m = n - lo - hi;
        if (m > 0) step = ((len - lo - hi) * 65536) / m;
    }
    long long k = 0;
    for (long long i = 0; i < l; i++) out[k++] = size_t(i) * stride;
    long long pos = l * 65536;
    for (long long i = 0; i < m; i++, pos += step) out[k++] = size_t(std::min(pos >> 16, len - 1)) * stride;
    for (long long i = len - r; i < len; i++) out[k++] = size_t(i) * stride;
}

// One row of a scaled clone: pixel i is the source pixel at offset xt[i].
// Wide moves four bytes a pixel, the fourth overwritten by the next pixel,
// and may be used only where a byte follows every source pixel.
template <bool Wide>
void scale_row(const unsigned char *src, const size_t *xt, size_t w, unsigned char *d) {
    size_t i = 0;
    if constexpr (Wide)
        for (; i + 1 < w; i++, d += 3) std::memcpy(d, src + xt[i], 4);
    for (; i < w; i++, d += 3) std::memcpy(d, src + xt[i], 3);
}

// Mirrors the pixels (and alpha) left to right or top to bottom, with the
// border sides that face each other swapped.
template <bool Horizontal>
void flip(GdkQuollImage *im) {
    if (!usable(im)) return;
    const size_t w = size_t(im->rgb_width), h = size_t(im->rgb_height);
    if constexpr (Horizontal) {
        flip_rows_horizontal<3>(im->rgb_data, w, h);
        if (im->alpha_data) flip_rows_horizontal<1>(im->alpha_data, w, h);
        std::swap(im->border.left, im->border.right);
    } else {
        flip_rows_vertical<3>(im->rgb_data, w, h);
        if (im->alpha_data) flip_rows_vertical<1>(im->alpha_data, w, h);
        std::swap(im->border.top, im->border.bottom);
    }
    gdk_quoll_changed_image(im);  // the cached record and its pixmaps are stale
}

}  // namespace

void gdk_quoll_crop_image(GdkQuollImage *im, int x, int y, int w, int h) noexcept {
    Rect r;
    if (!usable(im) || !clamp_rect(im, x, y, w, h, &r)) return;
    malloc_ptr<unsigned char> rgb(quoll::alloc_pixels(r.w, r.h, 3));
    if (!rgb) return;
    malloc_ptr<unsigned char> alpha;
    if (im->alpha_data) {
        alpha.reset(quoll::alloc_pixels(r.w, r.h, 1));
        if (!alpha) return;
        copy_rect<1>(im->alpha_data, size_t(im->rgb_width), r.x, r.y, r.w, r.h, alpha.get());
    }
    copy_rect<3>(im->rgb_data, size_t(im->rgb_width), r.x, r.y, r.w, r.h, rgb.get());
    im->border = cropped_border(im, r);
    std::free(im->rgb_data);
    im->rgb_data = rgb.release();
    if (im->alpha_data) {
        std::free(im->alpha_data);
        im->alpha_data = alpha.release();
    }
    im->rgb_width = r.w;
    im->rgb_height = r.h;
    gdk_quoll_changed_image(im);  // the cached record and its pixmaps are stale
}

GdkQuollImage *gdk_quoll_crop_and_clone_image(GdkQuollImage *im, int x, int y, int w,
                                              int h) noexcept {
    Rect r;
    if (!usable(im) || !clamp_rect(im, x, y, w, h, &r)) return nullptr;
    unsigned char *rgb = quoll::alloc_pixels(r.w, r.h, 3);
    if (!rgb) return nullptr;
    copy_rect<3>(im->rgb_data, size_t(im->rgb_width), r.x, r.y, r.w, r.h, rgb);
    return derive(im, rgb, nullptr, r.w, r.h, cropped_border(im, r), nullptr);
}

GdkQuollImage *gdk_quoll_clone_image(GdkQuollImage *im) noexcept {
    QUOLL_UTILS_CHECK(im != NULL, nullptr);
    if (!usable(im)) return nullptr;
    size_t n;
    if (!quoll::rgb_bytes(im->rgb_width, im->rgb_height, &n)) return nullptr;
    malloc_ptr<unsigned char> rgb(static_cast<unsigned char *>(std::malloc(n)));
    if (!rgb) return nullptr;
    std::memcpy(rgb.get(), im->rgb_data, n);
    malloc_ptr<unsigned char> alpha;
    if (im->alpha_data) {
        alpha.reset(static_cast<unsigned char *>(std::malloc(n / 3)));
        if (!alpha) return nullptr;
        std::memcpy(alpha.get(), im->alpha_data, n / 3);
    }
    return derive(im, rgb.release(), alpha.release(), im->rgb_width, im->rgb_height, im->border,
                  nullptr);
}

GdkQuollImage *gdk_quoll_clone_scaled_image(GdkQuollImage *im, int w, int h) noexcept {
    QUOLL_UTILS_CHECK(im != NULL, nullptr);
    QUOLL_UTILS_CHECK(w > 0, nullptr);
    QUOLL_UTILS_CHECK(h > 0, nullptr);
    if (!usable(im)) return nullptr;
    malloc_ptr<unsigned char> rgb(quoll::alloc_pixels(w, h, 3));
    if (!rgb) return nullptr;
    malloc_ptr<size_t> xtab(static_cast<size_t *>(std::malloc(size_t(w) * sizeof(size_t))));
    if (!xtab) {
        quoll::diag("ERROR: Cannot allocate X co-ord buffer\n");
        return nullptr;
    }
    malloc_ptr<size_t> ytab(static_cast<size_t *>(std::malloc(size_t(h) * sizeof(size_t))));
    if (!ytab) {
        quoll::diag("ERROR: Cannot allocate Y co-ord buffer\n");
        return nullptr;
    }
    const GdkQuollBorder &b = im->border;
    const size_t src_row = size_t(im->rgb_width) * 3;
    axis_table(im->rgb_width, b.left, b.right, w, 3, xtab.get());
    axis_table(im->rgb_height, b.top, b.bottom, h, src_row, ytab.get());

    const size_t row = size_t(w) * 3;
    const size_t src_bytes = src_row * size_t(im->rgb_height);
    const size_t *xt = xtab.get();
    unsigned char *out = rgb.get();
    for (int j = 0; j < h; j++) {
        unsigned char *d = out + size_t(j) * row;
        if (j > 0 && ytab.get()[j] == ytab.get()[j - 1]) {
            std::memcpy(d, d - row, row);  // same source row as the one above
            continue;
        }
        const unsigned char *s = im->rgb_data + ytab.get()[j];
        // Only the last source row has no byte after its last pixel.
        if (ytab.get()[j] + src_row < src_bytes)
            scale_row<true>(s, xt, size_t(w), d);
        else
            scale_row<false>(s, xt, size_t(w), d);
    }
    const int size[2] = {w, h};
    return derive(im, rgb.release(), nullptr, w, h, im->border, size);
}

void gdk_quoll_flip_image_horizontal(GdkQuollImage *im) noexcept { flip<true>(im); }

void gdk_quoll_flip_image_vertical(GdkQuollImage *im) noexcept { flip<false>(im); }

void gdk_quoll_rotate_image(GdkQuollImage *im) noexcept {
    if (!usable(im)) return;
    const size_t w = size_t(im->rgb_width), h = size_t(im->rgb_height);
    malloc_ptr<unsigned char> rgb(quoll::alloc_pixels(im->rgb_width, im->rgb_height, 3));
    if (!rgb) return;
    malloc_ptr<unsigned char> alpha;
    if (im->alpha_data) {
        alpha.reset(quoll::alloc_pixels(im->rgb_width, im->rgb_height, 1));
        if (!alpha) return;
        transpose<1>(im->alpha_data, w, h, alpha.get());
        std::free(im->alpha_data);
        im->alpha_data = alpha.release();
    }
    transpose<3>(im->rgb_data, w, h, rgb.get());
    std::free(im->rgb_data);
    im->rgb_data = rgb.release();
    std::swap(im->rgb_width, im->rgb_height);
    const GdkQuollBorder old = im->border;
    im->border = GdkQuollBorder{old.top, old.bottom, old.left, old.right};
    gdk_quoll_changed_image(im);  // the cached record and its pixmaps are stale
}
