// Median lookup time in the image and pixmap caches with 10,000 entries,
// against a plain walk of a list from the head (with the same move-to-head)
// as the peer, measured side by side in one run.
#include "internal.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 10000;
constexpr int kImages = 1000;  // pixmap cache: 10 sizes of each
// Works out to 10 sizes for each image, so both caches hold 10,000 entries and one index from 0 to
// 9,999 picks an entry in either.
constexpr int kSizes = kEntries / kImages;
// 16,384 probes, more than there are entries, so some names come up more than once; the benchmarks
// wrap round to the start when they run past the end.
constexpr int kProbes = 1 << 14;

QuollData g_ctx;
std::vector<std::string> g_names;
std::vector<GdkQuollImage *> g_images;  // image cache records, by name index
// Has kImages records rather than kEntries, so it is indexed by k / kSizes, not by k.
std::vector<GdkQuollImage *> g_rendered;  // pixmap cache records
std::vector<int> g_order;  // random probe sequence

// ---- the peer: one plain list walked from the head ----------------------------

QuollImageCacheEntry *g_walk_images;
QuollPixmapCacheEntry *g_walk_pixmaps;

// Expects e to be in the list already. Every entry but the head must have a valid prev, because it
// is followed without a test. With A, B, C and a hit on C, B becomes the tail, C points to A, and
// the order is C, A, B.
template <class E> void walk_to_head(E *&head, E *e) {
    if (e == head) return;
    e->prev->next = e->next;
    if (e->next) e->next->prev = e->prev;
    e->prev = nullptr;
    e->next = head;
    head->prev = e;
    head = e;
}

// Each name that doesn't match still costs a comparison through the 35 characters that all the
// names share before their numbers. A hit goes to the head, so the order of the list keeps
// changing as the probes run.
GdkQuollImage *walk_find_image(const char *file) {
    for (QuollImageCacheEntry *e = g_walk_images; e; e = e->next)
        if (!e->dirty && std::strcmp(e->file, file) == 0) {
            e->refcount++;
            walk_to_head(g_walk_images, e);
            return e->image;
        }
    return nullptr;
}

// The image pointer and size are tested before any string, so names are compared only for an entry
// that already fits. An entry with no file matches on image and size alone. The entries made in
// setup hold null pixmaps, so the result only serves to keep the call alive.
GdkPixmap *walk_find_pixmap(GdkQuollImage *im, int w, int h) {
    for (QuollPixmapCacheEntry *e = g_walk_pixmaps; e; e = e->next)
        if (e->image == im && e->width == w && e->height == h && !e->dirty &&
            (!e->file || (im->filename && std::strcmp(e->file, im->filename) == 0))) {
            e->refcount++;
            walk_to_head(g_walk_pixmaps, e);
            return e->pixmap;
        }
    return nullptr;
}

// Leaves e->prev alone, so the caller must pass an entry whose prev is already null. The entry
// pushed last ends up at the head.
template <class E> void push(E *&head, E *e) {
    e->next = head;
    if (head) head->prev = e;
    head = e;
}

// Must run once, before any benchmark: it appends to the global vectors and fills both kinds of
// cache with the same records in the same order.
void setup() {
    g_ctx.mod = g_ctx.rmod = g_ctx.gmod = g_ctx.bmod = GdkQuollModifier{256, 256, 256};
    g_ctx.depth = 24;
    g_ctx.image_cache_size = g_ctx.pixmap_cache_size = 1 << 30;
    // The add calls below take no context argument, so the global pointer has to be set before
    // them.
    _gdk_quoll_data = &g_ctx;
    char buf[128];
    for (int i = 0; i < kEntries; i++) {
        std::snprintf(buf, sizeof buf, "/home/someone/pictures/holiday/img_%05d.png", i);
        g_names.push_back(buf);
        // One pixel of three bytes is enough, as lookups go by name and its value doesn't matter.
        // The name is duplicated because buf is overwritten on the next round.
        auto *im = quoll::image_new(static_cast<unsigned char *>(std::malloc(3)), 1, 1, strdup(buf));
        g_images.push_back(im);
        _gdk_quoll_add_image(im, buf);
        push(g_walk_images, new QuollImageCacheEntry{strdup(buf), im, 1, 0, nullptr, nullptr});
    }
    for (int i = 0; i < kImages; i++) {
        // Both numbers change with i, so the names differ: i = 1 gives creat_6500001_1eef.
        std::snprintf(buf, sizeof buf, "creat_%x_%x", 0x6500000 + i, i * 7919);
        auto *im = quoll::image_new(static_cast<unsigned char *>(std::malloc(3)), 1, 1, strdup(buf));
        g_rendered.push_back(im);
        for (int s = 0; s < kSizes; s++) {
            // The ten entries of an image differ only in size, 32 x 32 up to 41 x 41. Null pixmaps
            // and masks let the bench run without a display.
            _gdk_quoll_add_pixmap(im, 32 + s, 32 + s, nullptr, nullptr);
            push(g_walk_pixmaps, new QuollPixmapCacheEntry{im, strdup(buf), 0, 32 + s, 32 + s, nullptr,
                                                           nullptr, nullptr, nullptr, 1, nullptr,
                                                           nullptr});
        }
    }
    // The fixed seed gives the same probe sequence on every run, and the indexed and the walked
    // lookups share it.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> pick(0, kEntries - 1);
    for (int i = 0; i < kProbes; i++) g_order.push_back(pick(rng));
}

void BM_image_indexed(benchmark::State &state) {
    // Starts again from 0 on each call, so every repetition begins at the same place in the probe
    // sequence.
    size_t i = 0;
    for (auto _ : state) {
        int k = g_order[i++ % kProbes];
        benchmark::DoNotOptimize(_gdk_quoll_find_image(g_names[k].c_str()));
    }
}

void BM_image_walk(benchmark::State &state) {
    size_t i = 0;
    for (auto _ : state) {
        int k = g_order[i++ % kProbes];
        benchmark::DoNotOptimize(walk_find_image(g_names[k].c_str()));
    }
}

void BM_pixmap_indexed(benchmark::State &state) {
    size_t i = 0;
    GdkPixmap *p;
    GdkBitmap *m;
    for (auto _ : state) {
        int k = g_order[i++ % kProbes];
        // Splits k into image and size: k = 1234 asks for image 123 at 36 x 36. The walk below
        // uses the same split, so both look for the same entries.
        _gdk_quoll_find_pixmap(g_rendered[k / kSizes], 32 + k % kSizes, 32 + k % kSizes, &p, &m);
        benchmark::DoNotOptimize(p);
    }
}

void BM_pixmap_walk(benchmark::State &state) {
    size_t i = 0;
    for (auto _ : state) {
        int k = g_order[i++ % kProbes];
        benchmark::DoNotOptimize(
            walk_find_pixmap(g_rendered[k / kSizes], 32 + k % kSizes, 32 + k % kSizes));
    }
}

// With 11 repetitions the median is one measured value, not a mean of two. Nanoseconds must stay
// the unit, because the reporter stores times in the benchmark's own unit and the table labels
// them as ns.
#define CACHE_BENCH(fn) \
    BENCHMARK(fn)->Repetitions(11)->ReportAggregatesOnly(true)->MinTime(0.05)->Unit(benchmark::kNanosecond)
CACHE_BENCH(BM_image_indexed);
CACHE_BENCH(BM_image_walk);
CACHE_BENCH(BM_pixmap_indexed);
CACHE_BENCH(BM_pixmap_walk);

// Keeps the medians for the closing table.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    // Keyed by the bare function name, without the suffixes that the settings add to the printed
    // name, so main can rebuild the key from "image" or "pixmap".
    std::map<std::string, double> median_ns;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                median_ns[r.run_name.function_name] = r.GetAdjustedRealTime();
        // Passes the runs on so that the usual console output still appears.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    setup();
    MedianReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nmedian lookup time, %d entries\n", kEntries);
    std::printf("%-10s %14s %18s %10s\n", "cache", "indexed (ns)", "linear walk (ns)", "walk/index");
    for (const char *what : {"image", "pixmap"}) {
        // Looking up a missing key yields 0, so a benchmark left out by a command-line filter
        // drops its row below instead of causing a division by zero.
        double a = rep.median_ns["BM_" + std::string(what) + "_indexed"];
        double b = rep.median_ns["BM_" + std::string(what) + "_walk"];
        if (a > 0 && b > 0) std::printf("%-10s %14.1f %18.1f %9.0fx\n", what, a, b, b / a);
    }
    benchmark::Shutdown();
    return 0;
}
