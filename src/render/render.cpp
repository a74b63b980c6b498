// gdk_quoll_render: one image into one pixmap (and shape mask) of a requested
// size, through a shared pixmap, a shared XImage or a plain XImage.
#include "render/fill.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstring>
#include <utility>

namespace quoll::render {

Step fail_step = Step::none;
void (*after_setup)() = nullptr;

namespace {

bool refused(Step s) { return fail_step == s; }

// Larger than this X cannot make a pixmap.
constexpr int max_side = 32767;

// A fresh segment costs one page fault per page as the fill first writes it;
// asking the kernel for all its pages at once is much cheaper. Harmless where
// the kernel does not know the request.
void prefault(void *addr, size_t bytes) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    madvise(addr, bytes, MADV_POPULATE_WRITE);
}

// One XImage over a shared segment: what has been made so far, so that a
// failure or the end of the transfer releases exactly that.
struct SharedImage {
    XShmSegmentInfo *info = nullptr;
    XImage **last = nullptr;  // the context's last_image / last_mask_image
    XImage *img = nullptr;
    bool have_id = false, have_addr = false, x_attached = false;

    // The four failure messages of one attempt, in the order of its steps.
    struct Texts {
        const char *image, *shmget, *shmat, *fallback;
    };

    bool create(Display *dpy, Visual *visual, int depth, int w, int h, Step s_image,
                Step s_shmget, Step s_shmat, const Texts &t) {
        img = refused(s_image) ? nullptr
                               : XShmCreateImage(dpy, visual, unsigned(depth), ZPixmap, nullptr,
                                                 info, unsigned(w), unsigned(h));
        if (!img) return fail(t.image, t.fallback);
        size_t bytes;
        if (!mul(size_t(img->bytes_per_line), size_t(img->height), &bytes))
            return fail(t.shmget, t.fallback);
        // Private to this user: nobody else may read or change rendered pixels.
        info->shmid = refused(s_shmget) ? -1 : shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (info->shmid == -1) return fail(t.shmget, t.fallback);
        have_id = true;
        void *addr = refused(s_shmat) ? reinterpret_cast<void *>(-1) : shmat(info->shmid, nullptr, 0);
        if (addr == reinterpret_cast<void *>(-1)) return fail(t.shmat, t.fallback);
        have_addr = true;
        prefault(addr, bytes);
        info->shmaddr = img->data = static_cast<char *>(addr);
        info->readOnly = False;
        XShmAttach(dpy, info);
        x_attached = true;
        *last = img;
        return true;
    }
    bool fail(const char *error, const char *fallback) {
        diag(error);
        diag_more(fallback);
        return false;
    }
    // Detach and free: the server's attachment, the XImage, ours, the segment.
    // The server must have attached before the segment goes away, so a caller
    // that has not synchronised since the attach does so between the steps.
    void detach_server(Display *dpy) {
        if (x_attached) XShmDetach(dpy, info);
    }
    void free_local() {
        if (img) XDestroyImage(img);  // a shared XImage does not free its data
        if (have_addr) shmdt(info->shmaddr);
        if (have_id) shmctl(info->shmid, IPC_RMID, nullptr);
        img = nullptr;
        have_id = have_addr = x_attached = false;
        *last = nullptr;
    }
};

enum class Method { shared_pixmap, shared_ximage, plain };

// Everything one render makes on its way to the server.
struct Target {
    Display *dpy;
    QuollData *d;
    int w, h;
    bool shaped;
    Method method = Method::plain;
    SharedImage shm_image, shm_mask;
    XImage *image = nullptr, *mask = nullptr;  // the XImages the fill writes
    Pixmap pixmap = 0, mask_pixmap = 0;        // made by the set-up
    GC gc = nullptr, mask_gc = nullptr;

    Target(QuollData *ctx, int width, int height, bool s)
        : dpy(ctx->display), d(ctx), w(width), h(height), shaped(s) {
        shm_image.info = &d->shm_info;
        shm_image.last = &d->last_image;
        shm_mask.info = &d->shm_mask_info;
        shm_mask.last = &d->last_mask_image;
    }

    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;
    ~Target() { release(); }

    // The finished pixmaps, which from now on belong to the caller.
    std::pair<Pixmap, Pixmap> take() {
        const std::pair<Pixmap, Pixmap> p{pixmap, mask_pixmap};
        pixmap = mask_pixmap = 0;
        return p;
    }

    GC make_gc(Pixmap on) {
        XGCValues v;
        v.graphics_exposures = False;
        return XCreateGC(dpy, on, GCGraphicsExposures, &v);
    }

    // Frees whatever the set-up made that has not been handed on.
    void release() {
        if (gc) XFreeGC(dpy, gc);
        if (mask_gc) XFreeGC(dpy, mask_gc);
        if (pixmap) XFreePixmap(dpy, pixmap);
        if (mask_pixmap) XFreePixmap(dpy, mask_pixmap);
        gc = mask_gc = nullptr;
        pixmap = mask_pixmap = 0;
        if (method == Method::plain) {
            if (image) XDestroyImage(image);  // takes its buffer with it
            if (mask) XDestroyImage(mask);
        } else {
            const bool attached = shm_image.x_attached || shm_mask.x_attached;
            shm_image.detach_server(dpy);
            shm_mask.detach_server(dpy);
            // The server must have read and attached before the segments go.
            if (attached) XSync(dpy, False);
            shm_image.free_local();
            shm_mask.free_local();
        }
        image = mask = nullptr;
    }

    bool setup_shared(bool shared_pixmap) {
        method = shared_pixmap ? Method::shared_pixmap : Method::shared_ximage;
        using S = Step;
        static constexpr SharedImage::Texts sp_image{
            "QUOLL ERROR: Mit-SHM can't create XImage for Shared Pixmap Wrapper\n",
            "QUOLL ERROR: SHM can't get SHM Identifier for Shared Pixmap Wrapper\n",
            "QUOLL ERROR: SHM can't attach SHM Segment for Shared Pixmap Wrapper\n",
            "             Falling back on Shared XImages\n"};
        static constexpr SharedImage::Texts sp_mask{
            "QUOLL ERROR: Mit-SHM can't create XImage for Shared Pixmap mask Wrapper\n",
            "QUOLL ERROR: SHM can't get SHM Identifier for Shared Pixmap mask Wrapper\n",
            "QUOLL ERROR: SHM can't attach SHM Segment for Shared Pixmap mask Wrapper\n",
            "             Falling back on Shared XImages\n"};
        static constexpr SharedImage::Texts si_image{
            "QUOLL ERROR: Mit-SHM can't create Shared XImage\n",
            "QUOLL ERROR: SHM can't get SHM Identifier for Shared XImage\n",
            "QUOLL ERROR: SHM can't attach SHM Segment for Shared XImage\n",
            "             Falling back on XImages\n"};
        static constexpr SharedImage::Texts si_mask{
            "QUOLL ERROR: Mit-SHM can't create Shared XImage mask\n",
            "Quoll ERROR: SHM can't get SHM Identifier for Shared XImage mask\n",
            "Quoll ERROR: SHM can't attach SHM Segment for Shared XImage mask\n",
            "             Falling back on XImages\n"};
        const bool ok_image =
            shared_pixmap
                ? shm_image.create(dpy, d->visual, d->depth, w, h, S::sp_image, S::sp_shmget,
                                   S::sp_shmat, sp_image)
                : shm_image.create(dpy, d->visual, d->depth, w, h, S::si_image, S::si_shmget,
                                   S::si_shmat, si_image);
        if (!ok_image) return release(), false;
        image = shm_image.img;
        pixmap = shared_pixmap ? XShmCreatePixmap(dpy, d->base_window, shm_image.img->data,
                                                  &d->shm_info, unsigned(w), unsigned(h),
                                                  unsigned(d->depth))
                               : XCreatePixmap(dpy, d->base_window, unsigned(w), unsigned(h),
                                               unsigned(d->depth));
        gc = make_gc(pixmap);
        if (!shaped) return true;
        const bool ok_mask =
            shared_pixmap
                ? shm_mask.create(dpy, d->visual, 1, w, h, S::sp_mask_image, S::sp_mask_shmget,
                                  S::sp_mask_shmat, sp_mask)
                : shm_mask.create(dpy, d->visual, 1, w, h, S::si_mask_image, S::si_mask_shmget,
                                  S::si_mask_shmat, si_mask);
        if (!ok_mask) return release(), false;
        mask = shm_mask.img;
        mask_pixmap = shared_pixmap ? XShmCreatePixmap(dpy, d->base_window, shm_mask.img->data,
                                                       &d->shm_mask_info, unsigned(w),
                                                       unsigned(h), 1)
                                    : XCreatePixmap(dpy, d->base_window, unsigned(w),
                                                    unsigned(h), 1);
        mask_gc = make_gc(mask_pixmap);
        return true;
    }

    bool say(const char *message) {
        diag(message);
        release();
        return false;
    }

    // A plain XImage over a buffer of our own; `estimate` bytes a pixel first,
    // then as many as the server's format needs.
    bool setup_plain(int estimate) {
        method = Method::plain;
        size_t bytes = 0;
        char *buf = nullptr;
        if (!refused(Step::plain_buffer) && pixel_bytes(w, h, size_t(estimate), &bytes))
            buf = static_cast<char *>(std::malloc(bytes));
        if (!buf) return say("QUOLL ERROR: Cannot allocate RAM for XImage data\n");
        image = refused(Step::plain_image)
                    ? nullptr
                    : XCreateImage(dpy, d->visual, unsigned(d->depth), ZPixmap, 0, buf,
                                   unsigned(w), unsigned(h), 8, 0);
        if (!image) {
            std::free(buf);
            return say("QUOLL ERROR: Cannot allocate XImage buffer\n");
        }
        char *sized = nullptr;
        if (mul(size_t(image->bytes_per_line), size_t(h), &bytes))
            sized = static_cast<char *>(std::realloc(image->data, bytes));
        if (!sized) return say("QUOLL ERROR: Cannot allocate RAM for XImage data\n");
        image->data = sized;
        pixmap = refused(Step::plain_pixmap)
                     ? 0
                     : XCreatePixmap(dpy, d->base_window, unsigned(w), unsigned(h),
                                     unsigned(d->depth));
        if (!pixmap) return say("QUOLL ERROR: Cannot create pixmap\n");
        gc = make_gc(pixmap);
        if (!shaped) return true;
        char *mbuf = nullptr;
        if (!refused(Step::plain_mask_buffer) && pixel_bytes((w >> 3) + 8, h, 1, &bytes))
            mbuf = static_cast<char *>(std::malloc(bytes));
        if (!mbuf) return say("QUOLL ERROR: Cannot allocate RAM for shape XImage data\n");
        mask = refused(Step::plain_mask_image)
                   ? nullptr
                   : XCreateImage(dpy, d->visual, 1, ZPixmap, 0, mbuf, unsigned(w), unsigned(h),
                                  8, 0);
        if (!mask) {
            std::free(mbuf);
            return say("QUOLL ERROR: Cannot allocate XImage shape buffer\n");
        }
        mask_pixmap = refused(Step::plain_mask_pixmap)
                          ? 0
                          : XCreatePixmap(dpy, d->base_window, unsigned(w), unsigned(h), 1);
        if (!mask_pixmap) return say("QUOLL ERROR: Cannot create shape pixmap\n");
        mask_gc = make_gc(mask_pixmap);
        return true;
    }

    // Moves the pixels into ordinary pixmaps; afterwards `pixmap` and
    // `mask_pixmap` are the results, and nothing else of the set-up is left.
    void transfer() {
        const unsigned uw = unsigned(w), uh = unsigned(h);
        switch (method) {
        case Method::shared_ximage:
            XShmPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, uw, uh, False);
            if (mask) XShmPutImage(dpy, mask_pixmap, mask_gc, mask, 0, 0, 0, 0, uw, uh, False);
            break;
        case Method::shared_pixmap: {
            // Copies into ordinary pixmaps, so the result does not depend on the segment.
            Pixmap copy = XCreatePixmap(dpy, d->base_window, uw, uh, unsigned(d->depth));
            XCopyArea(dpy, pixmap, copy, gc, 0, 0, uw, uh, 0, 0);
            Pixmap mask_copy = 0;
            if (mask) {
                mask_copy = XCreatePixmap(dpy, d->base_window, uw, uh, 1);
                XCopyArea(dpy, mask_pixmap, mask_copy, mask_gc, 0, 0, uw, uh, 0, 0);
            }
            XFreePixmap(dpy, pixmap);
            if (mask_pixmap) XFreePixmap(dpy, mask_pixmap);
            pixmap = copy;
            mask_pixmap = mask_copy;
            break;
        }
        case Method::plain:
            XPutImage(dpy, pixmap, gc, image, 0, 0, 0, 0, uw, uh);
            if (mask) XPutImage(dpy, mask_pixmap, mask_gc, mask, 0, 0, 0, 0, uw, uh);
            break;
        }
        // The results are handed on; the rest goes. The server handles
        // requests in order, so one round trip after the detach requests
        // covers both: it has read the segments and let go of them.
        const Pixmap keep = pixmap, keep_mask = mask_pixmap;
        pixmap = mask_pixmap = 0;
        release();
        pixmap = keep;
        mask_pixmap = keep_mask;
    }
};

}  // namespace
}  // namespace quoll::render

using namespace quoll;
using namespace quoll::render;

int gdk_quoll_render(GdkQuollImage *im, int width, int height) {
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
    Target t(d, width, height, shaped);
    bool ready = false;
    if (d->shm && !too_big) {
        if (d->shm_pixmaps) ready = t.setup_shared(true);
        if (!ready) ready = t.setup_shared(false);
    }
    if (!ready && !t.setup_plain(estimate)) return 0;

    if (after_setup) after_setup();
    const bool mapped = im->map != nullptr;
    const int key = format_key(*d);
    FillFn fill = select_fill(*d, key, shaped, mapped, t.image, t.mask,
                              force_generic_writing ? Writing::Generic : Writing::Auto);
    // No member writes this format: the XImages hold unwritten memory, which
    // must not reach the server as a finished pixmap.
    if (!fill) return 0;
    fill(im, width, height, t.image, t.mask, dither.get(), dither.get() + size_t(width + 2) * 3,
         x_offsets.get(), row_ptrs.get());

    t.transfer();
    const auto [xpixmap, xmask] = t.take();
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
    // (The shared methods synchronised when they let go of their segments.)
    if (t.method == Method::plain) XSync(d->display, False);
    _gdk_quoll_add_pixmap(im, width, height, nullptr, nullptr);
    return 1;
}
