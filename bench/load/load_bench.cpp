// The library's own readers (PNM, BMP, XPM) against gdk-pixbuf and against
// the limit, reading the file's bytes into memory, side by side in one run.
// The files sit in the page cache, so the limit is memory speed.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk_quoll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_dir;
std::string path(const std::string &n) { return g_dir + "/" + n; }

// Best of `runs` timings of fn, in seconds.
double best(const std::function<void()> &fn, int runs) {
    // Starts above any real timing, so the first run always replaces it. Other load on the machine
    // can only add time, which makes the minimum the steadiest figure.
    double b = 1e9;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        b = std::min(b, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return b;
}

// Each run opens the file afresh and frees the result, so allocation and release are timed along
// with the decoding.
double ours(GdkQuollLoader reader, const std::string &file) {
    return best([&] {
        FILE *f = std::fopen(file.c_str(), "rb");
        int w, h, t;
        std::free(reader(f, &w, &h, &t));
        std::fclose(f);
    }, 15);
}

double pixbuf(const std::string &file) {
    return best([&] {
        GdkPixbuf *p = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
        if (p) g_object_unref(p);
    }, 15);
}

// Opens, allocates, frees and closes like the two readers, so the difference is the decoding. The
// size comes from seeking to the end; a short read aborts, since its time would mean nothing.
double limit(const std::string &file) {
    return best([&] {
        FILE *f = std::fopen(file.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::rewind(f);
        void *buf = std::malloc(size_t(n));
        if (std::fread(buf, 1, size_t(n), f) != size_t(n)) std::abort();
        std::free(buf);
        std::fclose(f);
    }, 15);
}

void write_ppm(const std::string &file, int w, int h) {
    FILE *f = std::fopen(file.c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
    std::vector<unsigned char> row(size_t(w) * 3);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // The casts keep the low eight bits. At x = 300, y = 5 the three bytes are 41 (from
            // 297), 54 (from 310) and 23 (1500 >> 6).
            row[size_t(x) * 3] = static_cast<unsigned char>(x ^ y);
            row[size_t(x) * 3 + 1] = static_cast<unsigned char>(x + 2 * y);
            row[size_t(x) * 3 + 2] = static_cast<unsigned char>(x * y >> 6);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/quoll-load-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    write_ppm(path("b.ppm"), 1024, 768);
    write_ppm(path("big.ppm"), 4096, 3072);
    // The other formats are all made from the 1024 x 768 file; the large picture is read only as
    // P6. Compression is turned off for the 8-bit BMP, so its reader is timed on plain pixel rows.
    std::string cmd = "cd '" + g_dir + "' && ppmtopgm b.ppm > b.pgm && ppmtobmp -bpp 24 b.ppm > b.bmp 2>/dev/null"
                      " && convert b.ppm -colors 200 -type palette -compress none bmp3:b8.bmp"
                      " && convert b.ppm -colors 200 b.xpm";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the files (netpbm, convert)\n");
        return 1;
    }
    struct Row {
        // file is a bare name that path() completes, so g_dir must be set before the rows are
        // used.
        const char *name, *file;
        GdkQuollLoader reader;
    } rows[] = {
        {"P6 1024x768", "b.ppm", _gdk_quoll_loadppm},  {"P6 4096x3072", "big.ppm", _gdk_quoll_loadppm},
        {"P5 1024x768", "b.pgm", _gdk_quoll_loadppm},  {"BMP 24-bit", "b.bmp", _gdk_quoll_loadbmp},
        {"BMP 8-bit", "b8.bmp", _gdk_quoll_loadbmp},   {"XPM 200 colours", "b.xpm", _gdk_quoll_loadxpm},
    };
    std::printf("%-18s %10s %10s %10s %12s %12s %10s\n", "file", "quoll ms", "pixbuf ms", "limit ms",
                "quoll/limit", "quoll/pixbuf", "quoll GB/s");
    for (auto &r : rows) {
        std::string f = path(r.file);
        // Each figure is the best of 15 runs, and the three contenders run one after another, not
        // in turns.
        double q = ours(r.reader, f), p = pixbuf(f), l = limit(f);
        FILE *fp = std::fopen(f.c_str(), "rb");
        int w, h, t;
        // One more load, outside the timing, just to learn the picture's size for the throughput.
        std::free(r.reader(fp, &w, &h, &t));
        std::fclose(fp);
        // Counts decoded RGB bytes, not file bytes, so a grey P5 also counts three bytes a pixel.
        // A 1024 x 768 picture is 2,359,296 bytes; loaded in 1 ms, that is about 2.36 GB/s.
        double out_gb = double(w) * h * 3 / 1e9;
        std::printf("%-18s %10.3f %10.3f %10.3f %12.2f %12.2f %10.2f\n", r.name, q * 1e3, p * 1e3, l * 1e3,
                    q / l, q / p, out_gb / q);
    }
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
