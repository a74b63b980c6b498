// Pieces both rendering benchmarks time: the steps of a render's transfer
// alone, and the fill member alone. Needs a started library context.
#pragma once

#include "render/fill.h"

#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace quoll_bench {

// The steps of a render through a new segment, with no pixel written: the
// shared pixmap method where the server offers it, else a shared XImage.
struct FreshSegment {
    int w, h;
    bool shaped;
    FreshSegment(int width, int height, bool s) : w(width), h(height), shaped(s) {}
    struct One {
        XShmSegmentInfo info{};
        XImage *img = nullptr;
        Pixmap shm_pixmap = 0, pixmap = 0;
        GC gc = nullptr;
    };
    static void setup(One &o, int w, int h, int depth, bool shm_pixmap) {
        Display *d = _gdk_quoll_data->display;
        QuollData *q = _gdk_quoll_data;
        o.img = XShmCreateImage(d, q->visual, unsigned(depth), ZPixmap, nullptr, &o.info,
                                unsigned(w), unsigned(h));
        const size_t bytes = size_t(o.img->bytes_per_line) * size_t(h);
        o.info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        o.info.shmaddr = o.img->data = static_cast<char *>(shmat(o.info.shmid, nullptr, 0));
        madvise(o.info.shmaddr, bytes, 23 /* MADV_POPULATE_WRITE, as the render asks */);
        o.info.readOnly = False;
        XShmAttach(d, &o.info);
        XGCValues v;
        v.graphics_exposures = False;
        if (shm_pixmap) {
            o.shm_pixmap = XShmCreatePixmap(d, q->base_window, o.info.shmaddr, &o.info,
                                            unsigned(w), unsigned(h), unsigned(depth));
            o.gc = XCreateGC(d, o.shm_pixmap, GCGraphicsExposures, &v);
            o.pixmap = XCreatePixmap(d, q->base_window, unsigned(w), unsigned(h), unsigned(depth));
            XCopyArea(d, o.shm_pixmap, o.pixmap, o.gc, 0, 0, unsigned(w), unsigned(h), 0, 0);
            XFreePixmap(d, o.shm_pixmap);
        } else {
            o.pixmap = XCreatePixmap(d, q->base_window, unsigned(w), unsigned(h), unsigned(depth));
            o.gc = XCreateGC(d, o.pixmap, GCGraphicsExposures, &v);
            XShmPutImage(d, o.pixmap, o.gc, o.img, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
        }
    }
    static void release(One &o) {
        Display *d = _gdk_quoll_data->display;
        XShmDetach(d, &o.info);
        XDestroyImage(o.img);
        shmdt(o.info.shmaddr);
        shmctl(o.info.shmid, IPC_RMID, nullptr);
        XFreeGC(d, o.gc);
        XFreePixmap(d, o.pixmap);  // the render's caller would free it later
    }
    void run() {
        QuollData *q = _gdk_quoll_data;
        const bool shm_pixmap = q->shm_pixmaps;
        One image, mask;
        setup(image, w, h, q->depth, shm_pixmap);
        if (shaped) setup(mask, w, h, 1, shm_pixmap);
        XSync(q->display, False);
        release(image);
        if (shaped) release(mask);
        XSync(q->display, False);
    }
};

// The fill member alone, on a client-side XImage whose pages are already
// there: the CPU share of a render, without segments or the server.
struct FillOnly {
    XImage *img = nullptr, *mask = nullptr;
    std::vector<int> xo, err;
    std::vector<unsigned char *> rows;
    GdkQuollImage *im;
    int w, h;
    FillOnly(GdkQuollImage *image, int width, int height) : im(image), w(width), h(height) {
        QuollData *d = _gdk_quoll_data;
        img = XCreateImage(d->display, d->visual, unsigned(d->depth), ZPixmap, 0, nullptr,
                           unsigned(w), unsigned(h), 32, 0);
        img->data = static_cast<char *>(std::calloc(size_t(img->bytes_per_line), size_t(h)));
        mask = XCreateImage(d->display, d->visual, 1, ZPixmap, 0, nullptr, unsigned(w),
                            unsigned(h), 32, 0);
        mask->data = static_cast<char *>(std::calloc(size_t(mask->bytes_per_line), size_t(h)));
        xo.resize(w);
        rows.resize(h);
        err.resize(size_t(w + 2) * 6);
        quoll::render::for_each_axis(w, im->rgb_width, 0, 0, [&](int x, int s) { xo[x] = s * 3; });
        quoll::render::for_each_axis(h, im->rgb_height, 0, 0, [&](int y, int s) {
            rows[y] = im->rgb_data + size_t(s) * im->rgb_width * 3;
        });
    }
    ~FillOnly() {
        XDestroyImage(img);
        XDestroyImage(mask);
    }
    FillOnly(const FillOnly &) = delete;
    FillOnly &operator=(const FillOnly &) = delete;
    void run() {
        QuollData *d = _gdk_quoll_data;
        const bool shaped = im->shape_color.r >= 0;
        std::fill(err.begin(), err.end(), 0);
        quoll::render::FillJob job;
        job.im = im;
        job.width = w;
        job.height = h;
        job.image = img;
        job.mask = shaped ? mask : nullptr;
        job.err_a = err.data();
        job.err_b = err.data() + (w + 2) * 3;
        job.x_offsets = xo.data();
        job.row_ptrs = rows.data();
        job.own_columns = quoll::render::axis_is_own(w, im->rgb_width);
        const int key = quoll::render::format_key(*d);
        const bool mapped = im->map != nullptr;
        const bool ran = shaped ? (mapped ? quoll::render::fill_shaped_mapped(job, key)
                                          : quoll::render::fill_shaped(job, key))
                                : (mapped ? quoll::render::fill_unshaped_mapped(job, key)
                                          : quoll::render::fill_unshaped(job, key));
        if (!ran) std::abort();
    }
};

}  // namespace quoll_bench
