// colormap_bench: how the one colormap of an 8-bit PseudoColor display is
// shared between the library's palette, GdkRGB and GTK widgets. Each scenario
// runs in a process of its own on a private Xvfb of its own (the library's
// context lives until its process ends) and starts the three in the order
// given. Prints, per scenario: the colours the library got, the mean error
// (0-255 per component, no dithering) of a test card rendered by the library
// and drawn by GdkRGB, whether GdkRGB fell back to a private colormap, the
// worst error of a GTK button's style colours and the cells left free.
// No timings: this measures colours, for the README's advice.
#include <gdk_quoll.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "private_xvfb.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using quoll_bench::start_private_xvfb;
using quoll_bench::stop_private_xvfb;

const int W = 256, H = 192;

Display *dpy() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The colours a pixmap shows through a colormap, against the RGB it should show.
double mean_error(Pixmap pixmap, Colormap cmap, const std::vector<unsigned char> &rgb) {
    XColor cells[256];
    for (int i = 0; i < 256; i++) cells[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(dpy(), cmap, cells, 256);
    XImage *img = XGetImage(dpy(), pixmap, 0, 0, W, H, AllPlanes, ZPixmap);
    if (!img) return -1;
    double sum = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const XColor &c = cells[XGetPixel(img, x, y) & 255];
            const unsigned char *p = &rgb[(size_t(y) * W + x) * 3];
            sum += std::abs((c.red >> 8) - p[0]) + std::abs((c.green >> 8) - p[1]) + std::abs((c.blue >> 8) - p[2]);
        }
    XDestroyImage(img);
    return sum / (double(W) * H * 3);
}

// Cells still free in the default colormap (allocated one by one, then freed).
int free_cells() {
    Colormap cmap = DefaultColormap(dpy(), DefaultScreen(dpy()));
    std::vector<unsigned long> got;
    unsigned long pixel;
    while (got.size() < 256 && XAllocColorCells(dpy(), cmap, False, nullptr, 0, &pixel, 1)) got.push_back(pixel);
    if (!got.empty()) XFreeColors(dpy(), cmap, got.data(), int(got.size()), 0);
    return int(got.size());
}

// The colours of GdkRGB's cube, as a palette file: every pixel that drawing all
// 32768 5-5-5 colours without dithering uses, with the colour it shows.
void write_gdkrgb_palette(const char *path) {
    std::vector<unsigned char> all(size_t(32768) * 3);
    for (int i = 0; i < 32768; i++) {
        all[size_t(i) * 3] = static_cast<unsigned char>((i >> 10) << 3 | (i >> 12));
        all[size_t(i) * 3 + 1] = static_cast<unsigned char>(((i >> 5) & 31) << 3 | ((i >> 7) & 7));
        all[size_t(i) * 3 + 2] = static_cast<unsigned char>((i & 31) << 3 | ((i >> 2) & 7));
    }
    GdkPixmap *p = gdk_pixmap_new(gdk_get_default_root_window(), 256, 128, 8);
    gdk_drawable_set_colormap(p, gdk_rgb_get_colormap());
    GdkGC *gc = gdk_gc_new(p);
    gdk_draw_rgb_image(p, gc, 0, 0, 256, 128, GDK_RGB_DITHER_NONE, all.data(), 256 * 3);
    XImage *img = XGetImage(dpy(), GDK_PIXMAP_XID(p), 0, 0, 256, 128, AllPlanes, ZPixmap);
    bool used[256] = {};
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++) used[XGetPixel(img, x, y) & 255] = true;
    XDestroyImage(img);
    XColor cells[256];
    for (int i = 0; i < 256; i++) cells[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(dpy(), gdk_x11_colormap_get_xcolormap(gdk_rgb_get_colormap()), cells, 256);
    FILE *f = std::fopen(path, "w");
    if (!f) std::exit(1);
    for (int i = 0; i < 256; i++)
        if (used[i]) std::fprintf(f, "0x%02x 0x%02x 0x%02x\n", cells[i].red >> 8, cells[i].green >> 8, cells[i].blue >> 8);
    std::fclose(f);
    g_object_unref(gc);
    g_object_unref(p);
}

// The worst component error of a realised button's style colours.
int widget_error() {
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *button = gtk_button_new_with_label("OK");
    gtk_container_add(GTK_CONTAINER(win), button);
    gtk_widget_realize(button);
    GtkStyle *s = gtk_widget_get_style(button);
    Colormap cmap = gdk_x11_colormap_get_xcolormap(gtk_widget_get_colormap(button));
    int worst = 0;
    for (int state = 0; state < 5; state++) {
        const GdkColor *colours[] = {&s->fg[state], &s->bg[state], &s->light[state], &s->dark[state],
                                     &s->mid[state], &s->text[state], &s->base[state]};
        for (const GdkColor *c : colours) {
            XColor shown{};
            shown.pixel = c->pixel;
            XQueryColor(dpy(), cmap, &shown);
            worst = std::max({worst, std::abs((shown.red >> 8) - (c->red >> 8)),
                              std::abs((shown.green >> 8) - (c->green >> 8)),
                              std::abs((shown.blue >> 8) - (c->blue >> 8))});
        }
    }
    gtk_widget_destroy(win);
    return worst;
}

// One scenario: the steps q (the library, with the palette file PALETTE), m
// (GdkRGB's least number of colours set to 64), r (GdkRGB's colour cube) and g
// (GTK widgets) in the order given; D writes GdkRGB's colours to PALETTE.
int run_scenario(int argc, char **argv, const std::string &steps, const char *palette) {
    if (!start_private_xvfb("640x480x8")) {
        std::fprintf(stderr, "colormap_bench: cannot start Xvfb\n");
        return 3;
    }
    std::atexit(stop_private_xvfb);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "colormap_bench: cannot open the display\n");
        return 3;
    }
    std::vector<unsigned char> card = quoll_bench::test_card(W, H);
    bool started = false;
    for (char step : steps) {
        if (step == 'q') {
            GdkQuollInitParams params{};
            params.flags = QUOLL_PARAM_PALETTE_FILE | QUOLL_PARAM_DITHER | QUOLL_PARAM_REMAP;
            params.palette_file = const_cast<char *>(palette);
            params.remap = 1;
            gdk_quoll_init_params(&params);
            started = _gdk_quoll_data != nullptr;
        } else if (step == 'r') {
            gdk_rgb_get_colormap();
        } else if (step == 'm') {
            gdk_rgb_set_min_colors(64);  // a smaller cube rather than a private colormap
        } else if (step == 'g') {
            widget_error();
        } else if (step == 'D') {
            write_gdkrgb_palette(palette);
            return 0;
        }
    }
    std::string line = "  library ";
    char buf[160];
    if (steps.find('q') != std::string::npos) {
        if (!started) {
            line += "did not start";
        } else {
            GdkQuollImage *im = gdk_quoll_create_image_from_data(card.data(), nullptr, W, H);
            gdk_quoll_set_render_type(QUOLL_RENDER_PALETTE_FAST);
            gdk_quoll_render(im, W, H);
            GdkPixmap *p = gdk_quoll_move_image(im);
            std::snprintf(buf, sizeof buf, "%3d colours, error %5.1f", _gdk_quoll_data->num_colors,
                          mean_error(GDK_PIXMAP_XID(p), _gdk_quoll_data->root_colormap, card));
            line += buf;
            gdk_quoll_free_pixmap(p);
            gdk_quoll_kill_image(im);
        }
    } else {
        line += "(not started)            ";
    }
    if (steps.find('r') != std::string::npos) {
        GdkColormap *cm = gdk_rgb_get_colormap();
        GdkPixmap *p = gdk_pixmap_new(gdk_get_default_root_window(), W, H, 8);
        gdk_drawable_set_colormap(p, cm);
        GdkGC *gc = gdk_gc_new(p);
        gdk_draw_rgb_image(p, gc, 0, 0, W, H, GDK_RGB_DITHER_NONE, card.data(), W * 3);
        std::snprintf(buf, sizeof buf, " | GdkRGB error %5.1f", mean_error(GDK_PIXMAP_XID(p),
                      gdk_x11_colormap_get_xcolormap(cm), card));
        line += buf;
        // A private colormap shows right only while it is installed; beside
        // the library's images and the widgets the default one is.
        if (cm != gdk_colormap_get_system()) {
            std::snprintf(buf, sizeof buf, " in a private colormap, %5.1f through the default one",
                          mean_error(GDK_PIXMAP_XID(p), DefaultColormap(dpy(), DefaultScreen(dpy())), card));
            line += buf;
        }
        g_object_unref(gc);
        g_object_unref(p);
    }
    if (steps.find('g') != std::string::npos) {
        std::snprintf(buf, sizeof buf, " | widgets' worst error %3d", widget_error());
        line += buf;
    }
    std::snprintf(buf, sizeof buf, " | free cells %3d", free_cells());
    line += buf;
    std::printf("%s\n", line.c_str());
    return 0;
}

// Runs one scenario in a new process; a server that could not be reached (two
// servers racing for one display number) is tried again.
int run_child(const char *self, const char *steps, const std::string &palette) {
    int status = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            execl(self, self, "--steps", steps, palette.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 3) break;
    }
    std::printf("  failed (%s %d)\n", WIFSIGNALED(status) ? "signal" : "exit",
                WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--steps") == 0) return run_scenario(1, argv, argv[2], argv[3]);
    std::string shipped = std::string(QUOLL_SOURCE_DATA) + "/quoll.pal";
    char dir[] = "/tmp/colormap_bench_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string cube = std::string(dir) + "/gdkrgb.pal";
    if (run_child(argv[0], "D", cube) != 0) return 1;
    int cube_colours = 0;
    if (FILE *f = std::fopen(cube.c_str(), "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;) cube_colours += c == '\n';
        std::fclose(f);
    }
    struct {
        const char *steps, *what;
        bool cube;
    } scenarios[] = {
        {"q", "library alone, quoll.pal", false},
        {"r", "GdkRGB alone", false},
        {"qr", "library first (quoll.pal), then GdkRGB", false},
        {"rq", "GdkRGB first, then library (quoll.pal)", false},
        {"qrg", "library (quoll.pal), GdkRGB, then GTK widgets", false},
        {"qr", "library first with GdkRGB's cube, then GdkRGB", true},
        {"rq", "GdkRGB first, then library with GdkRGB's cube", true},
        {"rqg", "GdkRGB first, then library with GdkRGB's cube, then GTK widgets", true},
        {"qmr", "library first with GdkRGB's cube, then GdkRGB with gdk_rgb_set_min_colors(64)", true},
    };
    // The shipped gdkrgb.pal should hold exactly these colours.
    auto colour_lines = [](const std::string &path) {
        std::vector<std::string> lines;
        if (FILE *f = std::fopen(path.c_str(), "r")) {
            char l[128];
            while (std::fgets(l, sizeof l, f))
                if (l[0] == '0') lines.push_back(l);
            std::fclose(f);
        }
        return lines;
    };
    bool same = colour_lines(cube) == colour_lines(std::string(QUOLL_SOURCE_DATA) + "/gdkrgb.pal");
    std::printf("8-bit PseudoColor Xvfb, test card %d x %d, no dithering; GdkRGB's colours: %d (%s data/gdkrgb.pal)\n",
                W, H, cube_colours, same ? "the same as" : "NOT the same as");
    int status = 0;
    for (const auto &s : scenarios) {
        std::printf("%s:\n", s.what);
        status |= run_child(argv[0], s.steps, s.cube ? cube : shipped);
    }
    unlink(cube.c_str());
    rmdir(dir);
    return status;
}
