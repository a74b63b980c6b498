// Scaled clone and drawable read-back against their gdk-pixbuf peers, side by
// side in one run; prints each time and the ratio to the peer.
#include <gdk_quoll.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Best of `runs` timings of `reps` calls, in milliseconds a call.
double best_ms(const std::function<void()> &fn, int reps = 10, int runs = 5) {
    double best = 1e30;
    for (int r = 0; r < runs; r++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; i++) fn();
        std::chrono::duration<double, std::milli> dt = std::chrono::steady_clock::now() - t0;
        best = std::min(best, dt.count() / reps);
    }
    return best;
}

void report(const char *what, double ours, const char *peer, double theirs) {
    std::printf("%-28s %8.3f ms   %-36s %8.3f ms   ratio %.2f\n", what, ours, peer, theirs,
                ours / theirs);
}

}  // namespace

int main(int argc, char **argv) {
    gdk_init(&argc, &argv);
    gdk_quoll_init();
    if (!_gdk_quoll_data) {
        std::fprintf(stderr, "no context\n");
        return 1;
    }
    const int W = 1024, H = 768;
    std::vector<unsigned char> rgb(size_t(W) * H * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (unsigned char)(i * 7 + i / 3071);

    GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), nullptr, W, H);
    GdkPixbuf *pb = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, W, H, W * 3,
                                             nullptr, nullptr);
    const double clone = best_ms([&] { gdk_quoll_kill_image(gdk_quoll_clone_scaled_image(im, 1600, 1200)); });
    const double scale = best_ms([&] { g_object_unref(gdk_pixbuf_scale_simple(pb, 1600, 1200, GDK_INTERP_NEAREST)); });
    report("clone_scaled 1024x768->1600x1200", clone, "gdk_pixbuf_scale_simple NEAREST", scale);

    // A pixmap with the image's pixels in it.
    GdkPixmap *pm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, W, H, _gdk_quoll_data->depth);
    GdkGC *gc = gdk_gc_new(pm);
    gdk_draw_rgb_image(pm, gc, 0, 0, W, H, GDK_RGB_DITHER_NONE, rgb.data(), W * 3);
    gdk_flush();
    GdkColormap *cmap = gdk_drawable_get_colormap(_gdk_quoll_data->gdk_base_window);
    if (!cmap) cmap = gdk_colormap_get_system();
    const double ours = best_ms([&] {
        gdk_quoll_kill_image(gdk_quoll_create_image_from_drawable(pm, nullptr, 0, 0, W, H));
    });
    const double theirs = best_ms([&] {
        g_object_unref(gdk_pixbuf_get_from_drawable(nullptr, pm, cmap, 0, 0, 0, 0, W, H));
    });
    report("read-back 1024x768", ours, "gdk_pixbuf_get_from_drawable", theirs);
    // A fast wrong answer is no answer: on a true-colour 24-bit display the
    // read-back gives back exactly what was drawn.
    if (_gdk_quoll_data->depth == 24) {
        GdkQuollImage *back = gdk_quoll_create_image_from_drawable(pm, nullptr, 0, 0, W, H);
        const bool same = back && std::equal(rgb.begin(), rgb.end(), back->rgb_data);
        std::printf("read-back pixels %s\n", same ? "match the drawn image" : "DIFFER from the drawn image");
        gdk_quoll_kill_image(back);
        if (!same) return 1;
    }

    g_object_unref(gc);
    g_object_unref(pm);
    g_object_unref(pb);
    gdk_quoll_kill_image(im);
    return 0;
}
