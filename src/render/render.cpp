// gdk_quoll_render: one image into one pixmap (and shape mask) of a requested
// size, through a shared pixmap, a shared XImage or a plain XImage.
#include "render/fill.h"
#include "render/transfer.h"

#include <algorithm>

namespace quoll::render {

Step fail_step = Step::none;
void (*after_setup)() = nullptr;

namespace {

bool refused(Step s) { return fail_step == s; }

// Larger than this X cannot make a pixmap.
constexpr int max_side = 32767;

// Fills the job a band of `band` rows at a time (see band_rows), each band
// sent on as soon as it is written. False when no member writes the format.
bool fill_in_bands(FillJob &job, int key, bool shaped, int band, Staging &t) {
    const FillFn fill = image_fill(job, key, shaped);
    if (!fill) return false;
    // Each band is a job over its own rows: XImages that start at the
    // band's first row, and the band's source rows.
    XImage image = *job.image, mask = job.mask ? *job.mask : XImage{};
    FillJob part = job;
    part.image = &image;
    part.mask = job.mask ? &mask : nullptr;
    for (int y = 0; y < job.height; y += band) {
        const int rows = std::min(band, job.height - y);
        image.data = job.image->data + size_t(y) * size_t(job.image->bytes_per_line);
        image.height = rows;
        if (job.mask) {
            mask.data = job.mask->data + size_t(y) * size_t(job.mask->bytes_per_line);
            mask.height = rows;
        }
        part.height = rows;
        part.row_ptrs = job.row_ptrs + y;
        fill(part);
        t.send_rows(y, rows);
    }
    return true;
}

}  // namespace
}  // namespace quoll::render

using namespace quoll;
using namespace quoll::render;

int gdk_quoll_render(GdkQuollImage *im, int width, int height) noexcept {
    QuollData *d = ctx();
    if (!im || !d || width < 1 || height < 1 || width > max_side || height > max_side) return 0;
    if (!im->rgb_data || im->rgb_width < 1 || im->rgb_height < 1) return 0;

    if (d->pixmap_cache_on) {
        GdkPixmap *found = nullptr;
        GdkBitmap *found_mask = nullptr;
        _gdk_quoll_find_pixmap(im, width, height, &found, &found_mask);
        if (found) {
            GdkPixmap *previous = im->pixmap;
            im->width = width;
            im->height = height;
            im->pixmap = found;
            im->shape_mask = found_mask;
            // The record's reference to another pixmap goes, as on a miss.
            if (previous && previous != found) {
                _gdk_quoll_free_pixmappmap(previous);
                _gdk_quoll_clean_caches();
            }
            return 1;
        }
    }
    if (GdkPixmap *previous = im->pixmap) {
        im->pixmap = nullptr;
        im->shape_mask = nullptr;
        _gdk_quoll_free_pixmappmap(previous);
        _gdk_quoll_clean_caches();  // so a replaced pixmap does not linger
    }
    im->pixmap = nullptr;
    im->shape_mask = nullptr;

    const int estimate = d->depth <= 8 ? 1 : d->depth <= 16 ? 2 : d->depth <= 24 ? 3 : 4;
    size_t shm_bytes = 0;
    pixel_bytes(width, height, size_t(estimate), &shm_bytes);
    const bool too_big = d->shm_max_size != 0 && int64_t(shm_bytes) > int64_t(d->shm_max_size);
    im->width = width;
    im->height = height;

    malloc_ptr<int> dither(refused(Step::dither_buffer)
                               ? nullptr
                               : static_cast<int *>(std::calloc(size_t(width + 2) * 3 * 2, sizeof(int))));
    if (!dither) {
        diag("ERROR: Cannot allocate RAM for image dither buffer\n");
        return 0;
    }
    malloc_ptr<int> x_offsets(refused(Step::x_offsets)
                                  ? nullptr
                                  : static_cast<int *>(std::malloc(size_t(width) * sizeof(int))));
    if (!x_offsets) {
        diag("ERROR: Cannot allocate X co-ord buffer\n");
        return 0;
    }
    malloc_ptr<unsigned char *> row_ptrs(
        refused(Step::row_ptrs)
            ? nullptr
            : static_cast<unsigned char **>(std::malloc(size_t(height) * sizeof(unsigned char *))));
    if (!row_ptrs) {
        diag("ERROR: Cannot allocate Y co-ord buffer\n");
        return 0;
    }
    {
        int *cols = x_offsets.get();
        for_each_axis(width, im->rgb_width, im->border.left, im->border.right,
                      [cols](int x, int s) { cols[x] = s * 3; });
        unsigned char **rows = row_ptrs.get();
        unsigned char *rgb = im->rgb_data;
        const size_t stride = size_t(im->rgb_width) * 3;
        for_each_axis(height, im->rgb_height, im->border.top, im->border.bottom,
                      [=](int y, int s) { rows[y] = rgb + size_t(s) * stride; });
    }

    const bool shaped = im->shape_color.r >= 0 && im->shape_color.g >= 0 && im->shape_color.b >= 0;
    Staging t(d, width, height, shaped);
    if (!t.prepare(estimate, !too_big)) return 0;

    if (after_setup) after_setup();
    FillJob job(im, width, height, t.image, t.mask, dither.get(), x_offsets.get(), row_ptrs.get());
    const int band = t.band_rows();
    const bool filled = band > 0 ? fill_in_bands(job, format_key(*d), shaped, band, t)
                                 : fill_image(job, format_key(*d), shaped);
    // No member writes this format: the XImages hold unwritten memory, which
    // must not reach the server as a finished pixmap.
    if (!filled) return 0;

    const auto [xpixmap, xmask] = t.transfer();
    GdkPixmap *pixmap = gdk_quoll_pixmap_foreign_new(width, height, d->depth, xpixmap);
    GdkBitmap *mask = xmask ? gdk_quoll_pixmap_foreign_new(width, height, 1, xmask) : nullptr;
    if (!pixmap || (xmask && !mask)) {
        // Could not be wrapped: free what the wrappers do not own.
        if (pixmap) g_object_unref(pixmap); else XFreePixmap(d->display, xpixmap);
        if (mask) g_object_unref(mask); else if (xmask) XFreePixmap(d->display, xmask);
        XSync(d->display, False);
        return 0;
    }
    im->pixmap = pixmap;
    im->shape_mask = mask;
    // (The shared methods synchronised when they let go of their segments;
    // the kept ones need not.)
    if (t.wants_sync()) XSync(d->display, False);
    _gdk_quoll_add_pixmap(im, width, height, nullptr, nullptr);
    return 1;
}
