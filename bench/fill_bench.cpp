// The fill members alone, each timed many times in a row: the fastest and the
// median run of render_bench's and palette_bench's workloads, without the
// round trip that those benches' samples include. For comparing two builds
// to a few per cent on a busy machine (bench/compare_builds.sh -f): the
// fastest run hardly moves with the machine's load. On private Xvfb servers
// of depth 24, 16 and 8, one process each.
//
// fill_bench [runs]   runs a workload `runs` times (default 200; fewer for
//                     the slow ones)
#include "private_xvfb.h"
#include "render_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Workload {
    const char *name;
    int src_w, src_h, w, h;
    bool shaped;
    int render_type, ordered;  // ordered: -1 leaves the context's choice
    double share;  // of the runs: fewer for the slow workloads, more for the icon
};

void time_one(const Workload &wl, int depth, int runs) {
    QuollData *d = _gdk_quoll_data;
    const std::vector<unsigned char> pic =
        depth == 8 ? quoll_bench::test_card(wl.src_w, wl.src_h)
                   : quoll_bench::picture(wl.src_w, wl.src_h, wl.shaped);
    GdkQuollImage *im = gdk_quoll_create_image_from_data(const_cast<unsigned char *>(pic.data()),
                                                         nullptr, wl.src_w, wl.src_h);
    if (!im) std::exit(1);
    if (wl.shaped) {
        GdkQuollColor c{255, 0, 255, 0};
        gdk_quoll_set_image_shape(im, &c);
    }
    d->render_type = static_cast<signed char>(wl.render_type);
    if (wl.ordered >= 0) d->ordered_dither = static_cast<signed char>(wl.ordered);
    for (int fast = 0; fast < (depth == 8 ? 1 : 2); fast++) {
        d->fast_render = static_cast<signed char>(fast);
        quoll_bench::FillOnly fill(im, wl.w, wl.h);
        fill.run();  // warm-up
        const int n = std::max(5, int(runs * wl.share));
        std::vector<double> t(static_cast<size_t>(n));
        for (double &s : t) {
            const auto a = std::chrono::steady_clock::now();
            fill.run();
            s = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
        }
        std::sort(t.begin(), t.end());
        char label[96];
        std::snprintf(label, sizeof label, "fill %d-bit %s%s", depth, wl.name,
                      depth == 8 ? "" : fast ? " [FastRender on]" : " [FastRender off]");
        std::printf("%-60s fastest %10.2f us  median %10.2f us\n", label, t.front() * 1000,
                    t[t.size() / 2] * 1000);
        std::fflush(stdout);
    }
    gdk_quoll_destroy_image(im);
}

int run_depth(int depth, int runs) {
    if (!quoll_bench::start_private_xvfb("1600x1200x" + std::to_string(depth))) {
        std::fprintf(stderr, "fill_bench: cannot start Xvfb\n");
        return 1;
    }
    std::atexit(quoll_bench::stop_private_xvfb);
    if (!quoll_bench::open_display("fill_bench")) return 1;
    if (depth == 8) {
        quoll_bench::start_with_palette(std::string(QUOLL_SOURCE_DATA) + "/quoll.pal");
    } else {
        gdk_quoll_init();
    }
    if (!_gdk_quoll_data) {
        std::fprintf(stderr, "fill_bench: the library did not start\n");
        return 1;
    }
    const int T = QUOLL_RENDER_TRUECOLOR, D = QUOLL_RENDER_TRUECOLOR_DITHER;
    static const Workload truecolour[] = {
        {"1024x768 own size", 1024, 768, 1024, 768, false, T, -1, 1},
        {"scaled to 1600x1200", 1024, 768, 1600, 1200, false, T, -1, 0.25},
        {"shaped 1024x768", 1024, 768, 1024, 768, true, T, -1, 0.5},
        {"shaped, scaled to 1600x1200", 1024, 768, 1600, 1200, true, T, -1, 0.125},
        {"64x64 icon", 64, 64, 64, 64, false, T, -1, 20},
    };
    static const Workload dithered[] = {
        {"dithered ordered", 1024, 768, 1024, 768, false, D, 1, 0.5},
        {"dithered error diffusion", 1024, 768, 1024, 768, false, D, 0, 0.125},
    };
    static const Workload palette[] = {
        {"palette type 1 (table)", 1024, 768, 1024, 768, false, QUOLL_RENDER_PALETTE_FAST, -1, 0.5},
        {"palette type 3 (dithered table)", 1024, 768, 1024, 768, false,
         QUOLL_RENDER_PALETTE_DITHER_FAST, -1, 0.125},
        {"palette type 0 (search)", 1024, 768, 1024, 768, false, QUOLL_RENDER_PALETTE, -1, 0.0625},
        {"palette type 2 (dithered search)", 1024, 768, 1024, 768, false, QUOLL_RENDER_PALETTE_DITHER,
         -1, 0.0625},
    };
    if (depth == 8) {
        for (const Workload &w : palette) time_one(w, depth, runs);
    } else {
        for (const Workload &w : truecolour) time_one(w, depth, runs);
        if (depth == 16)
            for (const Workload &w : dithered) time_one(w, depth, runs);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
    int status = 0;
    for (int depth : {24, 16, 8}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const int rc = run_depth(depth, runs);
            std::fflush(stdout);
            std::exit(rc);
        }
        int st = 0;
        if (child < 0 || waitpid(child, &st, 0) != child || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
            status = 1;
    }
    return status;
}
