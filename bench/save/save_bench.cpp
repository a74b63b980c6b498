// bench_save [FOLDER]: saves one 1024 x 768 picture as PNG, JPEG (quality 81),
// LZW TIFF and PPM with gdk_quoll_save_image, with gdk_pixbuf_save at the
// same settings, and with ImageMagick's convert, and prints the ratios.
// PPM is compared with a bare write of the same bytes (the memory limit).
#include <gdk_quoll.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Times one synthetic picture through several encoders and prints the best time of each and the
// library's ratio to its rival. The pixels are made once: the library reads them through a
// GdkQuollImage, gdk-pixbuf through wrappers over the RGB array and an RGBA copy, and convert from
// a PPM written beforehand. Each timed call runs inside seconds() and hands its outcome to
// check(), whose answers gather in one flag. A failed save is printed and the run goes on, but the
// exit status becomes 1.
constexpr int W = 1024, H = 768;

// Smooth shading with a little noise and a few hard edges, like a photo.
std::vector<unsigned char> picture() {
    std::vector<unsigned char> px(size_t(W) * H * 3);
    unsigned seed = 12345;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // The fixed start value and wrapping unsigned arithmetic give the same noise on every
            // run, so times from different runs compare. Three bits less 4 give -4 to 3.
            seed = seed * 1103515245u + 12345u;
            int noise = int((seed >> 16) & 7) - 4;
            unsigned char *p = &px[(size_t(y) * W + x) * 3];
            // Blocks of 128 x 96 whose column and row numbers add up to 0, 5 or 10. Elsewhere blue
            // is at most 127 + 3 = 130, so the 230 set below makes a step of at least 100 at their
            // edges.
            bool box = (x / 128 + y / 96) % 5 == 0;
            p[0] = static_cast<unsigned char>(std::clamp(x * 255 / W + noise, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(y * 255 / H + noise, 0, 255));
            p[2] = static_cast<unsigned char>(box ? 230 : std::clamp((x + y) * 128 / (W + H) + noise, 0, 255));
        }
    return px;
}

double seconds(const std::function<void()> &fn, int runs) {
    // The fastest run is the one least disturbed by other work on the machine. With `runs` at 0
    // this start value would come back.
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        best = std::min(best, d.count());
    }
    return best;
}

bool check(bool ok, const char *what) {
    if (!ok) std::fprintf(stderr, "bench_save: %s failed\n", what);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    std::string dir = argc > 1 ? argv[1] : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    dir += "/quoll-bench-save." + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);

    std::vector<unsigned char> rgb = picture();
    GdkQuollImage im{};
    im.rgb_width = W;
    im.rgb_height = H;
    im.rgb_data = rgb.data();
    // A negative red stands for "no shape colour", the same test FillOnly::run makes.
    im.shape_color = {-1, -1, -1, 0};

    // gdk-pixbuf gets the same pixels; for PNG with an alpha channel, since
    // this library always writes RGBA.
    std::vector<unsigned char> rgba(size_t(W) * H * 4);
    for (size_t i = 0; i < size_t(W) * H; i++) {
        std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
        rgba[i * 4 + 3] = 255;
    }
    // Neither wrapper copies the pixels or frees them (no destroy function is given), so rgb and
    // rgba must outlive both.
    GdkPixbuf *pb_rgb = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, W, H, W * 3,
                                                 nullptr, nullptr);
    GdkPixbuf *pb_rgba = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, W, H, W * 4,
                                                  nullptr, nullptr);
    std::string src = dir + "/src.ppm";
    {
        FILE *f = std::fopen(src.c_str(), "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", W, H);
        std::fwrite(rgb.data(), 1, rgb.size(), f);
        std::fclose(f);
    }

    struct Format {
        const char *ext, *pixbuf_type, *key, *value, *convert_opts;
        GdkPixbuf *pb;
        double target;
    } formats[] = {
        {"png", "png", nullptr, nullptr, "", pb_rgba, 1.1},
        {"jpg", "jpeg", "quality", "81", "-quality 81", pb_rgb, 1.1},
        {"tif", "tiff", "compression", "5", "-compress lzw", pb_rgb, 0},
    };
    std::printf("saving %d x %d RGB (best of several runs)\n", W, H);
    std::printf("%-5s %12s %12s %12s %16s\n", "", "gdk_quoll", "gdk-pixbuf", "convert", "quoll/pixbuf");
    bool ok = true;
    for (const Format &f : formats) {
        std::string ours = dir + "/ours." + f.ext, theirs = dir + "/pixbuf." + f.ext,
                    conv = dir + "/convert." + f.ext;
        double a = seconds([&] { ok &= check(gdk_quoll_save_image(&im, ours.c_str(), nullptr) == 1, f.ext); }, 7);
        double b = seconds(
            [&] {
                GError *err = nullptr;
                // For PNG the key is null, which ends the option list right there; the other
                // formats pass one key and value before the closing null.
                ok &= check(gdk_pixbuf_save(f.pb, theirs.c_str(), f.pixbuf_type, &err, f.key, f.value,
                                            nullptr),
                            f.pixbuf_type);
                if (err) g_error_free(err);
            },
            7);
        std::string cmd = "convert " + src + " " + f.convert_opts + " " + conv;
        double c = seconds([&] { ok &= check(std::system(cmd.c_str()) == 0, "convert"); }, 3);
        char target[32] = "";
        // A target of 0 means none is printed. The target is for the reader and does not touch the
        // exit status.
        if (f.target > 0) std::snprintf(target, sizeof target, " (target %.1f)", f.target);
        std::printf("%-5s %10.2fms %10.2fms %10.2fms %10.2fx%s\n", f.ext, a * 1e3, b * 1e3, c * 1e3, a / b,
                    target);
    }

    std::string ppm = dir + "/ours.ppm", raw = dir + "/raw.ppm";
    double a = seconds([&] { ok &= check(gdk_quoll_save_image(&im, ppm.c_str(), nullptr) == 1, "ppm"); }, 15);
    double b = seconds(
        [&] {
            FILE *f = std::fopen(raw.c_str(), "wb");
            std::fprintf(f, "P6\n%d %d\n255\n", W, H);
            std::fwrite(rgb.data(), 1, rgb.size(), f);
            // fclose writes out what stdio still buffers, so its result belongs to the check and
            // its time to the measurement.
            ok &= check(std::fclose(f) == 0, "bare write");
        },
        15);
    std::string cmd = "convert " + src + " " + dir + "/convert.ppm";
    double c = seconds([&] { ok &= check(std::system(cmd.c_str()) == 0, "convert"); }, 3);
    // `a` is in seconds and the picture has 1024 * 768 * 3 = 2359296 bytes, so a save of 1 ms
    // prints as 2.36 GB/s.
    std::printf("%-5s %10.2fms %10.2fms %10.2fms %10.2fx (against a bare write; %.2f GB/s)\n", "ppm",
                a * 1e3, b * 1e3, c * 1e3, a / b, rgb.size() / a / 1e9);

    g_object_unref(pb_rgb);
    g_object_unref(pb_rgba);
    std::system(("rm -rf " + dir).c_str());
    return ok ? 0 : 1;
}
