// Rendering against the peers a GDK program would pick instead, side by side
// in one run, on private Xvfb servers this program starts itself:
//   GdkRGB      gdk_draw_rgb_image into a new pixmap,
//   gdk-pixbuf  gdk_pixbuf_render_pixmap_and_mask (after gdk_pixbuf_scale_simple
//               with GDK_INTERP_NEAREST for scaled output),
//   transfer    a pre-filled shared XImage put into a new pixmap: the cost of
//               moving the pixels alone, which no renderer can beat.
// Two more lines tell where the time of a render goes:
//   fresh segment   what every render through shared memory does besides the
//                   fill: a new segment, its pages, the server's attachment,
//                   the transfer and the release (the render's own steps,
//                   without writing a pixel);
//   kept segment    fill alone plus the transfer limit: what a render would
//                   cost if its segment could stay from one call to the next.
// Every sample includes making and freeing the pixmap and a round trip, so
// that server time counts. Prints medians and ratios with the targets.
//
// render_bench            runs everything (24 and 16 bits)
// render_bench --depth N  runs one depth against $DISPLAY
#include "render_support.h"
#include <gdk/gdkx.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using quoll_bench::FillOnly;
using quoll_bench::FreshSegment;

Display *dpy() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

double median_ms(int samples, int inner, const std::function<void()> &fn) {
    std::vector<double> t;
    fn();  // warm-up
    for (int s = 0; s < samples; s++) {
        auto a = std::chrono::steady_clock::now();
        for (int i = 0; i < inner; i++) fn();
        XSync(dpy(), False);
        auto b = std::chrono::steady_clock::now();
        t.push_back(std::chrono::duration<double, std::milli>(b - a).count() / inner);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// A photograph-like test picture: smooth gradients with some noise, and a
// magenta area (the shape colour) for the shaped workload.
std::vector<unsigned char> picture(int w, int h, bool with_hole) {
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

// A shared XImage of the display's depth (and a mask), filled once; each
// sample puts it into a new pixmap.
struct Transfer {
    XImage *img = nullptr, *mask = nullptr;
    XShmSegmentInfo info{}, minfo{};
    int w, h;
    bool ok = false;
    static XImage *make(int w, int h, int depth, XShmSegmentInfo *si) {
        Display *d = dpy();
        XImage *x = XShmCreateImage(d, DefaultVisual(d, DefaultScreen(d)), unsigned(depth),
                                    ZPixmap, nullptr, si, unsigned(w), unsigned(h));
        if (!x) return nullptr;
        si->shmid = shmget(IPC_PRIVATE, size_t(x->bytes_per_line) * h, IPC_CREAT | 0600);
        si->shmaddr = x->data = static_cast<char *>(shmat(si->shmid, nullptr, 0));
        si->readOnly = False;
        XShmAttach(d, si);
        XSync(d, False);
        shmctl(si->shmid, IPC_RMID, nullptr);
        std::memset(x->data, 0x5a, size_t(x->bytes_per_line) * h);
        return x;
    }
    Transfer(int width, int height, bool shaped) : w(width), h(height) {
        if (!XShmQueryExtension(dpy())) return;
        img = make(w, h, DefaultDepth(dpy(), DefaultScreen(dpy())), &info);
        if (shaped) mask = make(w, h, 1, &minfo);
        ok = img && (!shaped || mask);
    }
    ~Transfer() {
        for (auto [x, si] : {std::pair{img, &info}, std::pair{mask, &minfo}})
            if (x) {
                XShmDetach(dpy(), si);
                XDestroyImage(x);
                shmdt(si->shmaddr);
            }
    }
    void put() {
        Display *d = dpy();
        const Window root = DefaultRootWindow(d);
        const int depth = DefaultDepth(d, DefaultScreen(d));
        Pixmap p = XCreatePixmap(d, root, unsigned(w), unsigned(h), unsigned(depth));
        GC gc = XCreateGC(d, p, 0, nullptr);
        XShmPutImage(d, p, gc, img, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
        Pixmap m = 0;
        GC mgc = nullptr;
        if (mask) {
            m = XCreatePixmap(d, root, unsigned(w), unsigned(h), 1);
            mgc = XCreateGC(d, m, 0, nullptr);
            XShmPutImage(d, m, mgc, mask, 0, 0, 0, 0, unsigned(w), unsigned(h), False);
        }
        XSync(d, False);
        XFreeGC(d, gc);
        XFreePixmap(d, p);
        if (mask) {
            XFreeGC(d, mgc);
            XFreePixmap(d, m);
        }
    }
};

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

int run_depth(int depth) {
    int argc = 1;
    char arg0[] = "render_bench";
    char *argv_store[] = {arg0, nullptr};
    char **argv = argv_store;
    if (!gdk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    gdk_quoll_init();
    QuollData *d = _gdk_quoll_data;
    if (!d) {
        std::fprintf(stderr, "gdk_quoll_init made no context\n");
        return 1;
    }
    gdk_rgb_init();
    std::printf("\n== %d bits: depth %d, render depth %d, MIT-SHM %d, shared pixmaps %d ==\n",
                depth, d->depth, d->render_depth, int(d->shm), int(d->shm_pixmaps));
    const int W = 1024, H = 768;
    const std::vector<unsigned char> pic = picture(W, H, false), holed = picture(W, H, true);
    const std::vector<unsigned char> icon = picture(64, 64, false);
    const int samples = 11;

    for (int fast = 0; fast < 2; fast++) {
        d->fast_render = (signed char)fast;
        const std::string tag = fast ? " [FastRender on]" : " [FastRender off]";
        d->render_type = QUOLL_RENDER_TRUECOLOR;
        Quoll q(pic, W, H, false), qs(holed, W, H, true), qi(icon, 64, 64, false);
        Transfer lim(W, H, false), lim_shaped(W, H, true), lim_big(1600, 1200, false),
            lim_icon(64, 64, false);
        Pixbuf pb(pic, W, H, false), pbs(holed, W, H, true), pbi(icon, 64, 64, false);

        const double own = median_ms(samples, 1, [&] { q.render(W, H); });
        FillOnly fill_own(q.im, W, H), fill_big(q.im, 1600, 1200), fill_shaped(qs.im, W, H),
            fill_shaped_big(qs.im, 1600, 1200);
        const double rgb_none = median_ms(samples, 1, [&] { gdkrgb(pic, W, H, GDK_RGB_DITHER_NONE); });
        report("fill alone 1024x768" + tag, median_ms(samples, 1, [&] { fill_own.run(); }),
               "GdkRGB DITHER_NONE", rgb_none);
        report("fill alone 1600x1200" + tag, median_ms(samples, 1, [&] { fill_big.run(); }),
               "GdkRGB DITHER_NONE", rgb_none);
        report("fill alone shaped 1024x768" + tag,
               median_ms(samples, 1, [&] { fill_shaped.run(); }), "GdkRGB DITHER_NONE", rgb_none);
        report("fill alone shaped 1600x1200" + tag,
               median_ms(samples, 1, [&] { fill_shaped_big.run(); }), "GdkRGB DITHER_NONE", rgb_none);
        report("1024x768 own size" + tag, own, "GdkRGB DITHER_NONE", rgb_none,
               depth == 24 ? 0.5 : 0);
        if (lim.ok) report("1024x768 own size" + tag, own, "transfer limit",
                           median_ms(samples, 1, [&] { lim.put(); }), depth == 24 ? 3.0 : 0);
        report("1024x768 own size" + tag, own, "gdk-pixbuf",
               median_ms(samples, 1, [&] { pb.render(W, H); }));
        const double fill_ms = median_ms(samples, 1, [&] { fill_own.run(); });
        if (lim.ok) {
            FreshSegment fresh(W, H, false);
            report("fresh segment, no fill, 1024x768" + tag,
                   median_ms(samples, 1, [&] { fresh.run(); }), "GdkRGB DITHER_NONE", rgb_none);
            report("kept segment (fill + transfer) 1024x768" + tag,
                   fill_ms + median_ms(samples, 1, [&] { lim.put(); }), "GdkRGB DITHER_NONE",
                   rgb_none);
        }

        const double big = median_ms(samples, 1, [&] { q.render(1600, 1200); });
        report("scaled to 1600x1200" + tag, big, "gdk-pixbuf scale+render",
               median_ms(samples, 1, [&] { pb.render(1600, 1200); }), 0.3);
        if (lim_big.ok) {
            const double put_big = median_ms(samples, 1, [&] { lim_big.put(); });
            report("scaled to 1600x1200" + tag, big, "transfer limit 1600x1200", put_big);
            FreshSegment fresh(1600, 1200, false);
            const double pb_big = median_ms(samples, 1, [&] { pb.render(1600, 1200); });
            report("fresh segment, no fill, 1600x1200" + tag,
                   median_ms(samples, 1, [&] { fresh.run(); }), "gdk-pixbuf scale+render", pb_big);
            report("kept segment (fill + transfer) 1600x1200" + tag,
                   median_ms(samples, 1, [&] { fill_big.run(); }) + put_big,
                   "gdk-pixbuf scale+render", pb_big);
        }

        const double shaped = median_ms(samples, 1, [&] { qs.render(W, H); });
        report("shaped 1024x768" + tag, shaped, "quoll unshaped", own, 1.5);
        report("shaped 1024x768" + tag, shaped, "gdk-pixbuf with alpha",
               median_ms(samples, 1, [&] { pbs.render(W, H); }));
        if (lim_shaped.ok) report("shaped 1024x768" + tag, shaped, "transfer limit + mask",
                                  median_ms(samples, 1, [&] { lim_shaped.put(); }));

        if (depth == 16) {
            const double rgbmax =
                median_ms(samples, 1, [&] { gdkrgb(pic, W, H, GDK_RGB_DITHER_MAX); });
            d->render_type = QUOLL_RENDER_TRUECOLOR_DITHER;
            for (int ordered = 1; ordered >= 0; ordered--) {
                d->ordered_dither = (signed char)ordered;
                const double dq = median_ms(samples, 1, [&] { q.render(W, H); });
                const double dfill = median_ms(samples, 1, [&] { fill_own.run(); });
                report(std::string("fill alone, dithered ") + (ordered ? "ordered" : "error diffusion") + tag,
                       dfill, "GdkRGB DITHER_MAX", rgbmax);
                report(std::string("16-bit dithered, ") + (ordered ? "ordered" : "error diffusion") + tag,
                       dq, "GdkRGB DITHER_MAX", rgbmax, 0.5);
                if (lim.ok)
                    report(std::string("kept segment, dithered ") + (ordered ? "ordered" : "error diffusion") + tag,
                           dfill + median_ms(samples, 1, [&] { lim.put(); }), "GdkRGB DITHER_MAX", rgbmax);
            }
            if (lim.ok) {
                FreshSegment fresh(W, H, false);
                report("fresh segment, no fill, 1024x768" + tag,
                       median_ms(samples, 1, [&] { fresh.run(); }), "GdkRGB DITHER_MAX", rgbmax);
            }
            d->render_type = QUOLL_RENDER_TRUECOLOR;
            d->ordered_dither = 1;
        }

        const int n = 1000;
        const double qicon = median_ms(5, n, [&] { qi.render(64, 64); });
        report("64x64 icon, per call" + tag, qicon, "GdkRGB DITHER_NONE",
               median_ms(5, n, [&] { gdkrgb(icon, 64, 64, GDK_RGB_DITHER_NONE); }));
        report("64x64 icon, per call" + tag, qicon, "gdk-pixbuf",
               median_ms(5, n, [&] { pbi.render(64, 64); }));
        if (lim_icon.ok) report("64x64 icon, per call" + tag, qicon, "transfer limit",
                                median_ms(5, n, [&] { lim_icon.put(); }));
    }
    return 0;
}

// Starts a private Xvfb of `depth` bits and returns its pid; *display gets ":N".
pid_t start_xvfb(int depth, std::string *display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen = "1920x1200x" + std::to_string(depth);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               screen.c_str(), "-ac", (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return -1;
    char name[16];
    std::snprintf(name, sizeof name, ":%d", std::atoi(buf));
    display->assign(name);
    return pid;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--depth") == 0) return run_depth(std::atoi(argv[2]));
    int status_all = 0;
    for (int depth : {24, 16}) {
        std::string display;
        pid_t xvfb = start_xvfb(depth, &display);
        if (xvfb <= 0) {
            std::fprintf(stderr, "could not start Xvfb\n");
            return 1;
        }
        // No settings file of the user's: the defaults are measured.
        char home[] = "/tmp/quoll-bench.XXXXXX";
        const bool have_home = mkdtemp(home) != nullptr;
        pid_t child = fork();
        if (child == 0) {
            if (have_home) setenv("HOME", home, 1), setenv("X11ROOT", home, 1);
            setenv("DISPLAY", display.c_str(), 1);
            const std::string d = std::to_string(depth);
            execl("/proc/self/exe", argv[0], "--depth", d.c_str(), (char *)nullptr);
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) status_all = 1;
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
        if (have_home) rmdir(home);
    }
    return status_all;
}
