// Pieces both rendering benchmarks time: the steps of a render's transfer
// alone, the bare transfer, the fill member alone, and the three roads a
// render can take. Needs a started library context.
#pragma once

#include "render/fill.h"
#include "render/segment.h"
#include "render/transfer.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace quoll_bench {

// Medians (ms per call) of workloads timed in turns: one sample of each, then
// the next round. Whatever else the machine does meanwhile falls on all of
// them alike, so the ratio of two of them holds still where medians taken one
// after the other drift apart. A sample is `inner` calls and then `finish`
// (a round trip, say), after one untimed call and `finish`: so each sample
// finds the caches as a run of its own calls leaves them, not as the other
// workloads do (a render right after GdkRGB's takes up to twice as long).
// `fastest`, if given, gets each one's fastest sample. `before[k]`, where
// given, runs before every call of workload k, untimed.
inline std::vector<double> medians_interleaved(int samples, int inner,
                                               const std::vector<std::function<void()>> &fns,
                                               const std::function<void()> &finish = {},
                                               std::vector<double> *fastest = nullptr,
                                               const std::vector<std::function<void()>> &before = {}) {
    using clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> t(fns.size());
    for (int s = 0; s < samples; s++)
        for (size_t k = 0; k < fns.size(); k++) {
            const std::function<void()> none, &prepare = k < before.size() ? before[k] : none;
            if (prepare) prepare();
            fns[k]();
            if (finish) finish();
            double ms = 0;
            auto a = clock::now();
            for (int i = 0; i < inner; i++) {
                if (prepare) {
                    ms += std::chrono::duration<double, std::milli>(clock::now() - a).count();
                    prepare();
                    a = clock::now();
                }
                fns[k]();
            }
            if (finish) finish();
            ms += std::chrono::duration<double, std::milli>(clock::now() - a).count();
            t[k].push_back(ms / inner);
        }
    std::vector<double> median;
    if (fastest) fastest->clear();
    for (auto &v : t) {
        std::sort(v.begin(), v.end());
        median.push_back(v[v.size() / 2]);
        if (fastest) fastest->push_back(v.front());
    }
    return median;
}

// render_bench's test picture: smooth gradients with some noise, and a
// magenta disc (the shape colour) for the shaped workloads.
inline std::vector<unsigned char> picture(int w, int h, bool with_hole) {
    std::vector<unsigned char> v(size_t(w) * h * 3);
    unsigned seed = 12345;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            seed = seed * 1103515245u + 12345u;
            const int n = int(seed >> 28) - 8;
            unsigned char *p = &v[(size_t(y) * w + x) * 3];
            p[0] = (unsigned char)std::clamp(x * 255 / w + n, 0, 255);
            p[1] = (unsigned char)std::clamp(y * 255 / h + n, 0, 255);
            p[2] = (unsigned char)std::clamp(((x + y) * 255) / (w + h) - n, 0, 254);
            const int dx = x - w / 2, dy = y - h / 2;
            if (with_hole && dx * dx + dy * dy < (h / 3) * (h / 3)) p[0] = 255, p[1] = 0, p[2] = 255;
        }
    return v;
}

// Opens GDK's display (the one in $DISPLAY) for a bench whose own command
// line is not at hand: a stand-in of the program's name alone. Says why not.
inline bool open_display(const char *program) {
    std::string name(program);
    int argc = 1;
    char *argv_store[] = {name.data(), nullptr};
    char **argv = argv_store;
    if (gdk_init_check(&argc, &argv)) return true;
    std::fprintf(stderr, "%s: cannot open the display\n", program);
    return false;
}

// palette_bench's start of the library: this palette file, dithering and
// remapping on.
inline void start_with_palette(std::string palette_file) {
    GdkQuollInitParams params{};
    params.flags = QUOLL_PARAM_PALETTE_FILE | QUOLL_PARAM_DITHER | QUOLL_PARAM_REMAP;
    params.palette_file = palette_file.data();
    params.dither = 1;
    params.remap = 1;
    gdk_quoll_init_params(&params);
}

// The steps of a render through a new segment, with no pixel written: the
// shared pixmap method where the server offers it, else a shared XImage.
struct FreshSegment {
    int w, h;
    bool shaped;
    FreshSegment(int width, int height, bool s) : w(width), h(height), shaped(s) {}
    struct One {
        quoll::ShmSegment seg;
        XImage *img = nullptr;
        Pixmap shm_pixmap = 0, pixmap = 0;
        GC gc = nullptr;
    };
    static void setup(One &o, int w, int h, int depth, bool shm_pixmap) {
        Display *d = _gdk_quoll_data->display;
        QuollData *q = _gdk_quoll_data;
        o.img = XShmCreateImage(d, q->visual, unsigned(depth), ZPixmap, nullptr, o.seg.info(),
                                unsigned(w), unsigned(h));
        if (o.seg.make(d, size_t(o.img->bytes_per_line) * size_t(h)) != quoll::ShmSegment::Made::ok)
            std::abort();
        o.seg.prefault();
        o.img->data = o.seg.data();
        o.seg.attach_server();
        XGCValues v;
        v.graphics_exposures = False;
        if (shm_pixmap) {
            o.shm_pixmap = XShmCreatePixmap(d, q->base_window, o.seg.data(), o.seg.info(),
                                            unsigned(w), unsigned(h), unsigned(depth));
            o.gc = XCreateGC(d, o.shm_pixmap, GCGraphicsExposures, &v);
            o.pixmap = XCreatePixmap(d, q->base_window, unsigned(w), unsigned(h), unsigned(depth));
            XCopyArea(d, o.shm_pixmap, o.pixmap, o.gc, 0, 0, unsigned(w), unsigned(h), 0, 0);
        } else {
            o.pixmap = XCreatePixmap(d, q->base_window, unsigned(w), unsigned(h), unsigned(depth));
            o.gc = XCreateGC(d, o.pixmap, GCGraphicsExposures, &v);
            XShmPutImage(d, o.pixmap, o.gc, o.img, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
        }
        o.seg.in_use();
    }
    // As the render lets go: server objects, detaches, then one round trip.
    static void free_server_side(One &o) {
        Display *d = _gdk_quoll_data->display;
        XFreeGC(d, o.gc);
        if (o.shm_pixmap) XFreePixmap(d, o.shm_pixmap);
        XFreePixmap(d, o.pixmap);  // the render's caller would free it later
        o.seg.detach_server();
    }
    void run() {
        QuollData *q = _gdk_quoll_data;
        const bool shm_pixmap = q->shm_pixmaps;
        One image, mask;
        setup(image, w, h, q->depth, shm_pixmap);
        if (shaped) setup(mask, w, h, 1, shm_pixmap);
        free_server_side(image);
        if (shaped) free_server_side(mask);
        for (One *o : {&image, &mask}) {
            if (o->img) XDestroyImage(o->img);
            o->seg.release();
        }
    }
};

// A shared XImage of the display's depth over a segment of its own, filled
// with `byte`; the bare transfer puts it into new pixmaps.
struct SharedXImage {
    quoll::ShmSegment seg;
    XImage *img = nullptr;
    unsigned char byte_;
    SharedXImage(int w, int h, int depth, int byte) : byte_((unsigned char)byte) {
        QuollData *q = _gdk_quoll_data;
        if (!q->shm || w < 1 || h < 1) return;
        img = XShmCreateImage(q->display, q->visual, unsigned(depth), ZPixmap, nullptr, seg.info(),
                              unsigned(w), unsigned(h));
        if (!img) return;
        if (seg.make(q->display, size_t(img->bytes_per_line) * size_t(h)) !=
            quoll::ShmSegment::Made::ok) {
            XDestroyImage(img);
            img = nullptr;
            return;
        }
        img->data = seg.data();
        std::memset(img->data, byte, seg.size());
        seg.attach_server();
    }
    ~SharedXImage() {
        if (img) XDestroyImage(img);
    }
    // New pixels, as a render writes before every transfer (the caller
    // makes sure the server has read the old ones).
    void rewrite() {
        if (img) std::memset(img->data, ++byte_, seg.size());
    }
    SharedXImage(const SharedXImage &) = delete;
    SharedXImage &operator=(const SharedXImage &) = delete;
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
        quoll::render::FillJob job(im, w, h, img, shaped ? mask : nullptr, err.data(), xo.data(),
                                   rows.data());
        if (!quoll::render::fill_image(job, quoll::render::format_key(*d), shaped)) std::abort();
    }
};

// The roads a render can take, set for as long as the object lives:
// the default (a fresh segment each call), "Shm_Keep_Segment on", and
// "Mit-Shm off" (plain XImages).
enum class Road { fresh, kept, plain };
inline const char *road_name(Road r) {
    return r == Road::fresh ? "default" : r == Road::kept ? "kept" : "Mit-Shm off";
}
class OnRoad {
  public:
    explicit OnRoad(Road r) : shm_(_gdk_quoll_data->shm), pixmaps_(_gdk_quoll_data->shm_pixmaps) {
        quoll::render::set_keep_segments(r == Road::kept);
        if (r == Road::plain) _gdk_quoll_data->shm = _gdk_quoll_data->shm_pixmaps = 0;
    }
    ~OnRoad() {
        quoll::render::set_keep_segments(false);
        _gdk_quoll_data->shm = shm_;
        _gdk_quoll_data->shm_pixmaps = pixmaps_;
    }
    OnRoad(const OnRoad &) = delete;
    OnRoad &operator=(const OnRoad &) = delete;

  private:
    signed char shm_, pixmaps_;
};

}  // namespace quoll_bench
