// Rendering against the peers a GDK program would pick instead, side by side
// in one run, on private Xvfb servers this program starts itself:
//   GdkRGB      gdk_draw_rgb_image into a new pixmap,
//   gdk-pixbuf  gdk_pixbuf_render_pixmap_and_mask (after gdk_pixbuf_scale_simple
//               with GDK_INTERP_NEAREST for scaled output),
//   transfer    a shared XImage put into a new pixmap, its pixels rewritten
//               (untimed) before each put, as a render's are: the cost of
//               moving new pixels alone, which no renderer can beat. Pixels
//               the server has read before may still sit in its core's
//               caches, where a render's new pixels never are: on a machine
//               whose cores do not all share one cache, putting the same
//               pixels again costs much less than putting new ones (the
//               "unchanged pixels" line).
// Each workload runs on the three roads a render can take, side by side:
//   default      a fresh segment each call,
//   kept         "Shm_Keep_Segment on": the context's kept segments, and a
//                plain XImage for small images,
//   Mit-Shm off  plain XImages,
// with two more lines that tell where the time of a default render goes:
//   fill alone      the fill member on a client-side XImage,
//   fresh segment   what every render through shared memory does besides the
//                   fill: a new segment, its pages, the server's attachment,
//                   the transfer and the release (the render's own steps,
//                   without writing a pixel).
// Every sample includes making and freeing the pixmap and a round trip, so
// that server time counts. Prints medians and ratios with the targets.
//
// render_bench            runs everything (24 and 16 bits)
// render_bench --depth N  runs one depth against $DISPLAY
#include "private_xvfb.h"
#include "render_support.h"
#include <gdk/gdkx.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using quoll_bench::FillOnly;
using quoll_bench::FreshSegment;
using quoll_bench::picture;

Display *dpy() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

using Fns = std::vector<std::function<void()>>;

// Medians of workloads timed in turns (the two sides of a ratio side by side
// in time as well), each sample ending with a round trip so that server time
// counts.
// `before[k]`, where given, runs untimed before every call of fns[k].
std::vector<double> in_turns(int samples, int inner, const Fns &fns, const Fns &before = {}) {
    return quoll_bench::medians_interleaved(samples, inner, fns, [] { XSync(dpy(), False); },
                                            nullptr, before);
}

double median_ms(int samples, int inner, const std::function<void()> &fn,
                 const std::function<void()> &before = {}) {
    return in_turns(samples, inner, {fn}, {before})[0];
}

struct Quoll {
    GdkQuollImage *im;
    Quoll(const std::vector<unsigned char> &rgb, int w, int h, bool shaped) {
        unsigned char *copy = static_cast<unsigned char *>(std::malloc(rgb.size()));
        std::memcpy(copy, rgb.data(), rgb.size());
        im = gdk_quoll_create_image_from_data(copy, nullptr, w, h);
        std::free(copy);
        if (!im) {
            std::fprintf(stderr, "cannot create an image\n");
            std::exit(1);
        }
        if (shaped) {
            GdkQuollColor c{255, 0, 255, 0};
            gdk_quoll_set_image_shape(im, &c);
        }
    }
    ~Quoll() { gdk_quoll_destroy_image(im); }
    void render(int w, int h) {
        if (!gdk_quoll_render(im, w, h)) {
            std::fprintf(stderr, "render failed\n");
            std::exit(1);
        }
        GdkPixmap *p = gdk_quoll_move_image(im);
        GdkBitmap *m = gdk_quoll_move_mask(im);
        if (m) gdk_quoll_free_bitmap(m);
        gdk_quoll_free_pixmap(p);
    }
};

void gdkrgb(const std::vector<unsigned char> &rgb, int w, int h, GdkRgbDither dither) {
    GdkPixmap *p = gdk_pixmap_new(gdk_get_default_root_window(), w, h, -1);
    GdkGC *gc = gdk_gc_new(p);
    gdk_draw_rgb_image(p, gc, 0, 0, w, h, dither, const_cast<guchar *>(rgb.data()), w * 3);
    g_object_unref(gc);
    g_object_unref(p);
}

struct Pixbuf {
    GdkPixbuf *pb;
    std::vector<unsigned char> rgba;
    Pixbuf(const std::vector<unsigned char> &rgb, int w, int h, bool alpha) {
        if (!alpha) {
            pb = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, w, h, w * 3,
                                          nullptr, nullptr);
            return;
        }
        rgba.resize(size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; i++) {
            const unsigned char *s = &rgb[i * 3];
            std::memcpy(&rgba[i * 4], s, 3);
            rgba[i * 4 + 3] = (s[0] == 255 && s[1] == 0 && s[2] == 255) ? 0 : 255;
        }
        pb = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, w, h, w * 4,
                                      nullptr, nullptr);
    }
    ~Pixbuf() { g_object_unref(pb); }
    void render(int w, int h) {
        GdkPixbuf *src = pb, *scaled = nullptr;
        if (w != gdk_pixbuf_get_width(pb) || h != gdk_pixbuf_get_height(pb))
            src = scaled = gdk_pixbuf_scale_simple(pb, w, h, GDK_INTERP_NEAREST);
        GdkPixmap *p = nullptr;
        GdkBitmap *m = nullptr;
        gdk_pixbuf_render_pixmap_and_mask(src, &p, &m, 128);
        if (m) g_object_unref(m);
        if (p) g_object_unref(p);
        if (scaled) g_object_unref(scaled);
    }
};

// A shared XImage of the display's depth (and a mask); each sample puts it
// into a new pixmap, after rewrite() or not.
struct Transfer {
    quoll_bench::SharedXImage img, mask;
    int w, h;
    bool ok;
    Transfer(int width, int height, bool shaped)
        : img(width, height, _gdk_quoll_data->depth, 0x5a), mask(shaped ? width : 0, height, 1, 0x5a),
          w(width), h(height), ok(img.img && (!shaped || mask.img)) {}
    void rewrite() {
        img.rewrite();
        mask.rewrite();
    }
    void put() {
        Display *d = dpy();
        const Window root = DefaultRootWindow(d);
        const int depth = DefaultDepth(d, DefaultScreen(d));
        Pixmap p = XCreatePixmap(d, root, unsigned(w), unsigned(h), unsigned(depth));
        GC gc = XCreateGC(d, p, 0, nullptr);
        XShmPutImage(d, p, gc, img.img, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
        Pixmap m = 0;
        GC mgc = nullptr;
        if (mask.img) {
            m = XCreatePixmap(d, root, unsigned(w), unsigned(h), 1);
            mgc = XCreateGC(d, m, 0, nullptr);
            XShmPutImage(d, m, mgc, mask.img, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
        }
        XSync(d, False);
        XFreeGC(d, gc);
        XFreePixmap(d, p);
        if (mask.img) {
            XFreeGC(d, mgc);
            XFreePixmap(d, m);
        }
    }
};

// Shared memory of this process that is resident (kilobytes in
// /proc/self/status), in megabytes.
double resident_shm_mb() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "RssShmem: %lf", &kb) == 1) break;
    std::fclose(f);
    return kb / 1024;
}

struct Row {
    std::string workload;
    double quoll;
    std::string peer;
    double peer_ms;
    double target;  // 0: no target
};
std::vector<Row> rows;

void report(const std::string &workload, double q, const std::string &peer, double p,
            double target = 0) {
    rows.push_back({workload, q, peer, p, target});
    const double ratio = q / p;
    std::printf("%-44s quoll %8.3f ms  %-22s %8.3f ms  ratio %5.2f", workload.c_str(), q,
                peer.c_str(), p, ratio);
    if (target > 0) std::printf("  target <= %.2f %s", target, ratio <= target ? "met" : "MISSED");
    std::printf("\n");
    std::fflush(stdout);
}

// With the key on, what each way of transfer costs by size: every render
// through the kept segment (by shared pixmap or shared XImage) against every
// render through a plain XImage, 50 renders and then one round trip, as a
// program drawing many icons would. Where plain wins is where the render
// sends small images the plain way (quoll::render::plain_below).
void transfer_choice(int samples) {
    namespace R = quoll::render;
    QuollData *d = _gdk_quoll_data;
    quoll_bench::OnRoad keep(quoll_bench::Road::kept);
    const size_t saved = R::plain_below;
    const signed char pixmaps = d->shm_pixmaps;
    std::printf("-- key on, per render (50 renders, one round trip): plain XImage against the kept segment\n");
    for (int side : {16, 32, 64, 96, 128, 192, 256, 384}) {
        const std::vector<unsigned char> pic = picture(side, side, false);
        Quoll q(pic, side, side, false);
        R::plain_below = SIZE_MAX;
        const double plain = median_ms(samples, 50, [&] { q.render(side, side); });
        R::plain_below = 0;
        const double xi = (d->shm_pixmaps = 0, median_ms(samples, 50, [&] { q.render(side, side); }));
        d->shm_pixmaps = pixmaps;
        const double sp = pixmaps ? median_ms(samples, 50, [&] { q.render(side, side); }) : 0;
        std::printf("   %3dx%-3d %7zu bytes   plain %7.1f us   kept shared XImage %7.1f us   kept shared pixmap %7.1f us\n",
                    side, side, size_t(side) * side * (d->depth > 16 ? 4 : 2), plain * 1000, xi * 1000,
                    sp * 1000);
    }
    R::plain_below = saved;
}

// With the key on, a large render sent in bands as the fill goes (so the
// server copies one band while the fill writes the next) against the same
// render sent in one piece, by image size and band size, in turns. Where
// bands win is where the render sends them (quoll::render::band_bytes).
void band_choice(int samples) {
    namespace R = quoll::render;
    quoll_bench::OnRoad keep(quoll_bench::Road::kept);
    const size_t saved = R::band_bytes;
    const size_t sizes[] = {0, 64 << 10, 128 << 10, 256 << 10, 512 << 10};
    std::printf("-- key on, per render: in one piece against bands of 64, 128, 256, 512 KB\n");
    struct Case {
        int w, h;
        bool shaped;
    };
    for (auto [w, h, shaped] : {Case{256, 256, false}, Case{384, 384, false}, Case{512, 512, false},
                                Case{1024, 768, false}, Case{1024, 768, true}, Case{1600, 1200, false}}) {
        const std::vector<unsigned char> pic = picture(w, h, shaped);
        Quoll q(pic, w, h, shaped);
        Fns fns;
        for (size_t b : sizes) fns.push_back([&, b] { R::band_bytes = b; q.render(w, h); });
        const std::vector<double> t = in_turns(samples, 1, fns);
        std::printf("   %4dx%-4d%s one piece %7.1f us   bands", w, h, shaped ? " shaped" : "       ",
                    t[0] * 1000);
        for (size_t i = 1; i < t.size(); i++) std::printf(" %7.1f", t[i] * 1000);
        std::printf(" us\n");
    }
    R::band_bytes = saved;
}

int run_depth(int depth) {
    using quoll_bench::OnRoad;
    using quoll_bench::Road;
    if (!quoll_bench::open_display("render_bench")) return 1;
    gdk_quoll_init();
    QuollData *d = _gdk_quoll_data;
    if (!d) {
        std::fprintf(stderr, "gdk_quoll_init made no context\n");
        return 1;
    }
    gdk_rgb_init();
    std::printf("\n== %d bits: depth %d, render depth %d, MIT-SHM %d, shared pixmaps %d ==\n",
                depth, d->depth, d->render_depth, int(d->shm), int(d->shm_pixmaps));
    const int W = 1024, H = 768, BW = 1600, BH = 1200;
    const std::vector<unsigned char> pic = picture(W, H, false), holed = picture(W, H, true);
    const std::vector<unsigned char> icon = picture(64, 64, false);
    const int samples = 11;
    // The lines that carry targets take more samples. The kept road's ratios
    // compare two renders of a few tenths of a millisecond, which one busy
    // moment of the machine moves. The default road's compare a render with
    // its fill and a fresh segment, each of which varies by 5-15 % from one
    // sample to the next (a new segment's pages, the server's attachment):
    // with 11 samples the medians' ratio strays by up to +-0.1 around its
    // true value, with 31 by about +-0.05.
    const int target_samples = 31;
    // What `f` returns, measured with the library on road `r`.
    auto on = [](Road r, const auto &f) {
        OnRoad road(r);
        return f();
    };
    if (d->shm) transfer_choice(samples), band_choice(samples);

    for (int fast = 0; fast < 2; fast++) {
        d->fast_render = (signed char)fast;
        const std::string tag = fast ? " [FastRender on]" : " [FastRender off]";
        d->render_type = QUOLL_RENDER_TRUECOLOR;
        Quoll q(pic, W, H, false), qs(holed, W, H, true), qi(icon, 64, 64, false);
        Transfer lim(W, H, false), lim_shaped(W, H, true), lim_icon(64, 64, false);
        Pixbuf pb(pic, W, H, false), pbs(holed, W, H, true), pbi(icon, 64, 64, false);
        FillOnly fill_own(q.im, W, H), fill_big(q.im, BW, BH), fill_shaped(qs.im, W, H),
            fill_shaped_big(qs.im, BW, BH);
        std::printf("-- the three roads%s: default (fresh segment), kept (Shm_Keep_Segment on), "
                    "plain (Mit-Shm off)\n", tag.c_str());

        // One workload on every road, with the fill alone and the fresh
        // segment alone; the default road's time against their sum. The
        // sides of each target are timed in turns (a road holds for a whole
        // block: leaving the kept one gives its segments up): the default
        // render with the fill and the fresh segment, the kept one with
        // `beside` (each after its `beside_before`, untimed), whose medians
        // follow the render's in the result.
        auto roads_of = [&](const std::string &name, Quoll &qq, int w, int h, FillOnly &fill,
                            bool shaped, const Fns &beside, const Fns &beside_before = {}) {
            FreshSegment fresh(w, h, shaped);
            Fns with_parts = {[&] { qq.render(w, h); }, [&] { fill.run(); }};
            if (d->shm) with_parts.push_back([&] { fresh.run(); });
            std::vector<double> dflt = on(Road::fresh, [&] { return in_turns(target_samples, 1, with_parts); }), kept;
            dflt.resize(3);  // no fresh segment without MIT-SHM
            {
                OnRoad road(Road::kept);
                Fns fns = {[&] { qq.render(w, h); }}, before = {{}};
                fns.insert(fns.end(), beside.begin(), beside.end());
                before.insert(before.end(), beside_before.begin(), beside_before.end());
                kept = in_turns(target_samples, 1, fns, before);
                std::printf("   (the key's segments hold %.2f MB; shared memory resident in this "
                            "process %.2f MB)\n",
                            double(quoll::render::kept_bytes()) / (1 << 20), resident_shm_mb());
            }
            const double plain =
                on(Road::plain, [&] { return median_ms(samples, 1, [&] { qq.render(w, h); }); });
            const double f = dflt[1], seg = dflt[2];
            std::printf("%-44s default %8.3f ms  kept %8.3f ms  Mit-Shm off %8.3f ms  (fill alone %.3f, "
                        "fresh segment %.3f)\n",
                        (name + tag).c_str(), dflt[0], kept[0], plain, f, seg);
            if (d->shm) report(name + ", default" + tag, dflt[0], "fresh segment + fill alone", seg + f, 1.1);
            return kept;
        };
        auto rgb = [&](GdkRgbDither dither) { return [&, dither] { gdkrgb(pic, W, H, dither); }; };
        auto put = [](Transfer &t) { return [&t] { if (t.ok) t.put(); }; };
        auto rewrite = [](Transfer &t) { return [&t] { if (t.ok) t.rewrite(); }; };
        const std::vector<double> own =
            roads_of("1024x768 own size", q, W, H, fill_own, false,
                     {rgb(GDK_RGB_DITHER_NONE), put(lim), put(lim)}, {{}, rewrite(lim)});
        const std::vector<double> big = roads_of("scaled to 1600x1200", q, BW, BH, fill_big, false,
                                                 {[&] { pb.render(BW, BH); }});
        const std::vector<double> shaped = roads_of(
            "shaped 1024x768", qs, W, H, fill_shaped, true,
            {[&] { q.render(W, H); }});
        const std::vector<double> shaped_big = roads_of("shaped, scaled to 1600x1200", qs, BW, BH,
                                                        fill_shaped_big, true, {[&] { pbs.render(BW, BH); }});

        if (d->shm) {
            std::printf("-- targets with the key on%s\n", tag.c_str());
            report("1024x768 own size, kept" + tag, own[0], "GdkRGB DITHER_NONE", own[1],
                   depth == 24 ? 0.35 : 0);
            if (lim.ok) {
                report("1024x768 own size, kept" + tag, own[0], "transfer limit", own[2],
                       depth == 24 ? 1.5 : 0);
                report("1024x768 own size, kept" + tag, own[0], "transfer, unchanged pixels", own[3]);
            }
            report("1024x768 own size, kept" + tag, own[0], "gdk-pixbuf",
                   median_ms(samples, 1, [&] { pb.render(W, H); }));
            report("scaled to 1600x1200, kept" + tag, big[0], "gdk-pixbuf scale+render", big[1], 0.3);
            report("shaped 1024x768, kept" + tag, shaped[0], "kept unshaped", shaped[1], 1.3);
            if (lim_shaped.ok)
                report("shaped 1024x768, kept" + tag, shaped[0], "transfer limit + mask",
                       median_ms(samples, 1, put(lim_shaped), rewrite(lim_shaped)));
            report("shaped 1024x768, kept" + tag, shaped[0], "gdk-pixbuf with alpha",
                   median_ms(samples, 1, [&] { pbs.render(W, H); }));
            report("shaped, scaled to 1600x1200, kept" + tag, shaped_big[0],
                   "gdk-pixbuf scale+render, alpha", shaped_big[1], 0.4);
        }

        if (depth == 16) {
            d->render_type = QUOLL_RENDER_TRUECOLOR_DITHER;
            for (int ordered = 1; ordered >= 0; ordered--) {
                d->ordered_dither = (signed char)ordered;
                const std::string kind = ordered ? "ordered" : "error diffusion";
                const std::vector<double> kept =
                    roads_of("16-bit dithered, " + kind, q, W, H, fill_own, false, {rgb(GDK_RGB_DITHER_MAX)});
                const double rgbmax = kept[1];
                report("fill alone, dithered " + kind + tag, median_ms(samples, 1, [&] { fill_own.run(); }),
                       "GdkRGB DITHER_MAX", rgbmax);
                if (d->shm)
                    report("16-bit dithered, " + kind + ", kept" + tag, kept[0], "GdkRGB DITHER_MAX", rgbmax,
                           ordered ? 0.3 : 0.7);
            }
            d->render_type = QUOLL_RENDER_TRUECOLOR;
            d->ordered_dither = 1;
        }

        // Icons: 50 renders, then one round trip, per icon; the kept road in
        // turns with GdkRGB, the target's peer.
        const int n = 50, icon_samples = 21;
        auto icon_render = [&] { qi.render(64, 64); };
        const double idflt = on(Road::fresh, [&] { return median_ms(icon_samples, n, icon_render); });
        const std::vector<double> ikept = on(Road::kept, [&] {
            return in_turns(icon_samples, n,
                            {icon_render, [&] { gdkrgb(icon, 64, 64, GDK_RGB_DITHER_NONE); }});
        });
        const double iplain = on(Road::plain, [&] { return median_ms(icon_samples, n, icon_render); });
        const double rgb_icon = ikept[1];
        std::printf("%-44s default %8.4f ms  kept %8.4f ms  Mit-Shm off %8.4f ms\n",
                    ("64x64 icon, per call" + tag).c_str(), idflt, ikept[0], iplain);
        report("64x64 icon, per call, default" + tag, idflt, "GdkRGB DITHER_NONE", rgb_icon);
        report("64x64 icon, per call, key on" + tag, ikept[0], "GdkRGB DITHER_NONE", rgb_icon,
               d->shm ? 2.0 : 0);
        report("64x64 icon, per call, key on" + tag, ikept[0], "gdk-pixbuf",
               median_ms(icon_samples, n, [&] { pbi.render(64, 64); }));
        if (lim_icon.ok) report("64x64 icon, per call, key on" + tag, ikept[0], "transfer limit",
                                median_ms(icon_samples, n, put(lim_icon), rewrite(lim_icon)));
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--depth") == 0) return run_depth(std::atoi(argv[2]));
    int status_all = 0;
    for (int depth : {24, 16}) {
        if (!quoll_bench::start_private_xvfb("1920x1200x" + std::to_string(depth))) {
            std::fprintf(stderr, "could not start Xvfb\n");
            return 1;
        }
        // No settings file of the user's: the defaults are measured.
        char home[] = "/tmp/quoll-bench.XXXXXX";
        const bool have_home = mkdtemp(home) != nullptr;
        pid_t child = fork();
        if (child == 0) {
            if (have_home) setenv("HOME", home, 1), setenv("X11ROOT", home, 1);
            const std::string d = std::to_string(depth);
            execl("/proc/self/exe", argv[0], "--depth", d.c_str(), (char *)nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) status_all = 1;
        quoll_bench::stop_private_xvfb();
        if (have_home) rmdir(home);
    }
    return status_all;
}
