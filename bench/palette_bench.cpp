// palette_bench [runs]: renders a 1024 x 768 image on a private 8-bit
// PseudoColor Xvfb with the palette render types 1 (table look-up) and 3
// (dithered table look-up), and draws the same RGB buffer with GdkRGB
// (GDK_RGB_DITHER_NONE and GDK_RGB_DITHER_MAX) into a new pixmap, in one run.
// Also times the fill members alone (on a client-side XImage made once) and
// the fresh-segment floor: what every render pays on this server before any
// pixel is written (the render's own shared-memory steps: a new segment and its
// pages, the server's attachment, the transfer, the round trips, the release). The renders run on the three roads:
// the default (a fresh segment each call), kept ("Shm_Keep_Segment on") and plain ("Mit-Shm off"). Prints each
// workload's median time and the ratios, with the targets of the key's road.
#include "private_xvfb.h"
#include "render_support.h"
#include <gdk/gdkx.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using quoll_bench::FillOnly;
using quoll_bench::FreshSegment;
using quoll_bench::start_private_xvfb;
using quoll_bench::stop_private_xvfb;
using quoll_bench::test_card;

using Fns = std::vector<std::function<void()>>;

// Medians of workloads timed in turns, so that a ratio's two sides see the
// same load; every workload here makes its own round trip.
std::vector<double> in_turns(int runs, const Fns &fns, std::vector<double> *fastest = nullptr) {
    return quoll_bench::medians_interleaved(runs, 1, fns, {}, fastest);
}

double median_ms(int runs, const std::function<void()> &fn) { return in_turns(runs, {fn})[0]; }

}  // namespace

int main(int argc, char **argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    if (!start_private_xvfb("1280x1024x8")) {
        std::fprintf(stderr, "palette_bench: cannot start Xvfb\n");
        return 1;
    }
    std::atexit(stop_private_xvfb);
    if (!gdk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "palette_bench: cannot open the display\n");
        return 1;
    }
    quoll_bench::start_with_palette(std::string(QUOLL_SOURCE_DATA) + "/quoll.pal");
    QuollData *d = _gdk_quoll_data;
    if (!d) {
        std::fprintf(stderr, "palette_bench: the library did not start\n");
        return 1;
    }
    const int w = 1024, h = 768;
    std::vector<unsigned char> rgb = test_card(w, h);
    GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), nullptr, w, h);
    if (!im) return 1;

    // GdkRGB draws into a pixmap of the screen's depth with its own colormap
    // (it allocates its colour cube on first use).
    GdkColormap *rgb_cmap = gdk_rgb_get_colormap();
    GdkWindow *root = gdk_get_default_root_window();
    auto gdkrgb = [&](GdkRgbDither dither) {
        return [&, dither] {
            GdkPixmap *p = gdk_pixmap_new(root, w, h, gdk_visual_get_system()->depth);
            gdk_drawable_set_colormap(p, rgb_cmap);
            GdkGC *gc = gdk_gc_new(p);
            gdk_draw_rgb_image(p, gc, 0, 0, w, h, dither, rgb.data(), w * 3);
            XSync(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), False);
            g_object_unref(gc);
            g_object_unref(p);
        };
    };
    // The transfer limit: a shared XImage filled once, put into a new pixmap.
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    quoll_bench::SharedXImage limit(w, h, d->depth, 1);
    XImage *shared = limit.img;
    auto transfer = [&] {
        Pixmap p = XCreatePixmap(dpy, d->base_window, w, h, unsigned(d->depth));
        GC gc = XCreateGC(dpy, p, 0, nullptr);
        XShmPutImage(dpy, p, gc, shared, 0, 0, 0, 0, w, h, False);
        XSync(dpy, False);
        XFreeGC(dpy, gc);
        XFreePixmap(dpy, p);
    };
    auto quoll = [&](int type) {
        return [&, type] {
            gdk_quoll_set_render_type(type);
            if (!gdk_quoll_render(im, w, h)) std::abort();
            gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
            XSync(dpy, False);  // the server's share counts, as GdkRGB's does
        };
    };
    std::printf("8-bit PseudoColor, %d x %d, palette of %d colours, FastRender %s, MIT-SHM %s, median of %d\n", w,
                h, d->num_colors, d->fast_render ? "on" : "off", d->shm ? "on" : "off", runs);
    {
        // The fill alone and the fixed cost around it, against the same peers.
        FillOnly fill(im, w, h);
        auto fill_of = [&](int type) {
            return [&, type] {
                d->render_type = static_cast<signed char>(type);
                fill.run();
            };
        };
        // The peers, the four fills and the floor in turns.
        const int types[] = {1, 3, 0, 2};
        Fns fns = {gdkrgb(GDK_RGB_DITHER_NONE), gdkrgb(GDK_RGB_DITHER_MAX)};
        for (int type : types) fns.push_back(fill_of(type));
        if (d->shm) fns.push_back([&] { FreshSegment(w, h, false).run(); });
        std::vector<double> fastest;
        const std::vector<double> m = in_turns(runs, fns, &fastest);
        const double none = m[0], max = m[1];
        std::printf("Fill alone (pre-made 8-bit XImage, no segment, no server)\n");
        for (int i = 0; i < 4; i++) {
            const int type = types[i];
            const double t = m[2 + i], best = fastest[2 + i];
            static const char *const names[] = {"search", "table", "dithered search", "dithered table"};
            const bool dithered = type >= 2;
            std::printf("  fill type %d (%s)%*s %8.2f ms   GdkRGB %s %8.2f ms   ratio %.2f   (fastest %.2f ms)\n",
                        type, names[type], int(17 - std::strlen(names[type])), "", t,
                        dithered ? "DITHER_MAX " : "DITHER_NONE", dithered ? max : none, t / (dithered ? max : none),
                        best);
        }
        if (d->shm) {
            const double seg = m[6];
            std::printf("  fresh-segment floor (no fill) %.2f ms = %.2f x GdkRGB DITHER_MAX (%.2f ms)\n", seg,
                        seg / max, max);
        }
    }
    using quoll_bench::Road;
    for (int fast : {0, 1}) {
        d->fast_render = static_cast<signed char>(fast);
        // Each road's renders in turns with the peers of its lines (and on
        // the kept road the transfer limit); a road holds for a whole block.
        double t1[3], t3[3], none[3], max[3], floor = 0;
        const Road roads[] = {Road::fresh, Road::kept, Road::plain};
        for (int r = 0; r < 3; r++) {
            quoll_bench::OnRoad on(roads[r]);
            Fns fns = {quoll(QUOLL_RENDER_PALETTE_FAST), quoll(QUOLL_RENDER_PALETTE_DITHER_FAST),
                       gdkrgb(GDK_RGB_DITHER_NONE), gdkrgb(GDK_RGB_DITHER_MAX)};
            if (roads[r] == Road::kept && shared) fns.push_back(transfer);
            const std::vector<double> m = in_turns(runs, fns);
            t1[r] = m[0], t3[r] = m[1], none[r] = m[2], max[r] = m[3];
            if (fns.size() > 4) floor = m[4];
        }
        std::printf("FastRender %s (default = a fresh segment each call, kept = Shm_Keep_Segment on, "
                    "plain = Mit-Shm off)\n", fast ? "on" : "off");
        if (shared) {
            std::printf("  transfer limit (shared XImage into a new pixmap) %.2f ms: type 1 kept %.2f x, type 3 kept %.2f x\n",
                        floor, t1[1] / floor, t3[1] / floor);
        }
        for (int r = 0; r < 3; r++) {
            std::printf("  %-11s type 1 (table)           %8.2f ms   GdkRGB DITHER_NONE %8.2f ms   ratio %.2f", road_name(roads[r]),
                        t1[r], none[r], t1[r] / none[r]);
            if (roads[r] == Road::kept && d->shm)
                std::printf(" (target <= 0.50 %s)", t1[r] / none[r] <= 0.5 ? "met" : "MISSED");
            std::printf("\n  %-11s type 3 (dithered table)  %8.2f ms   GdkRGB DITHER_MAX  %8.2f ms   ratio %.2f",
                        road_name(roads[r]), t3[r], max[r], t3[r] / max[r]);
            if (roads[r] == Road::kept && d->shm)
                std::printf(" (target <= 1.00 %s)", t3[r] / max[r] <= 1.0 ? "met" : "MISSED");
            std::printf("\n");
        }
        if (!fast) {
            // the searching types have no peer; for the record
            double t0 = median_ms(runs, quoll(QUOLL_RENDER_PALETTE));
            double t2 = median_ms(runs, quoll(QUOLL_RENDER_PALETTE_DITHER));
            std::printf("  type 0 (search)          %8.2f ms   type 2 (dithered search) %8.2f ms\n", t0, t2);
        }
    }
    gdk_quoll_kill_image(im);
    return 0;
}
