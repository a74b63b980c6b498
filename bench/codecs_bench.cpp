// Loading the same 1024 x 768 picture as PNG, JPEG, GIF and TIFF: this
// library's readers against gdk-pixbuf and against each codec library alone
// decoding straight to RGB (the limit), side by side in one run, median of
// several runs each. Prints the ratios and the targets.
#include <gdk_quoll.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int W = 1024, H = 768;
constexpr int kRuns = 31;
std::string g_dir;

// g_dir must be set first; main does so before any file is made or read.
std::string path(const char *name) { return g_dir + "/" + name; }

// A photo-like picture: smooth gradients with some texture and noise.
void make_files() {
    std::vector<unsigned char> rgb(size_t(W) * H * 3);
    unsigned seed = 1;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Unsigned arithmetic wraps by definition, and the seed is fixed, so the picture is
            // the same on every run.
            seed = seed * 1103515245u + 12345u;
            // The top four bits give 0 to 15, so the noise runs from -8 to 7.
            int n = int(seed >> 28) - 8;
            unsigned char *p = &rgb[(size_t(y) * W + x) * 3];
            // The gradient reaches 254 at x = 1023, and noise of 7 would make that 261, hence the
            // clamp; at the left edge the noise can take it below 0.
            p[0] = (unsigned char)std::clamp(x * 255 / W + n, 0, 255);
            p[1] = (unsigned char)std::clamp(y * 255 / H + n, 0, 255);
            // Repeats over 64-pixel blocks with values from 40 to 229 before the noise: x = 5, y =
            // 3 gives 6 * 3 + 40 = 58.
            p[2] = (unsigned char)std::clamp(((x ^ y) & 63) * 3 + 40 + n, 0, 255);
        }
    FILE *f = std::fopen(path("b.ppm").c_str(), "wb");
    std::fprintf(f, "P6\n%d %d\n255\n", W, H);
    std::fwrite(rgb.data(), 1, rgb.size(), f);
    std::fclose(f);
    // All four files come from the same PPM. The && chain stops at the first tool that fails, so
    // one missing program is enough to end the bench below.
    std::string cmd = "cd '" + g_dir + "' && pnmtopng b.ppm > b.png && cjpeg -quality 90 b.ppm > b.jpg"
                      " && convert b.ppm -colors 256 b.gif && convert b.ppm -compress lzw b.tif";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the files (pnmtopng, cjpeg, convert)\n");
        std::exit(1);
    }
}

// Takes its argument by value because sorting reorders it. t must not be empty; for 31 runs the
// result is element 15, the 16th smallest.
double median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The three contenders take turns, so a busy machine slows each alike.
void measure(const std::function<void()> *fn, double *out) {
    // One list for each contender, in the order of fn; out gets the medians in that same order.
    std::vector<double> t[3];
    for (int i = 0; i < kRuns; i++)
        for (int k = 0; k < 3; k++) {
            auto a = std::chrono::steady_clock::now();
            fn[k]();
            t[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
        }
    for (int k = 0; k < 3; k++) out[k] = median(t[k]);
}

// Opening, decoding, freeing and closing all fall inside the timing, as they do for the other two
// contenders. The size and the third result are discarded.
void quoll(GdkQuollLoader reader, const char *name) {
    FILE *f = std::fopen(path(name).c_str(), "rb");
    int w, h, t;
    std::free(reader(f, &w, &h, &t));
    std::fclose(f);
}

// The TIFF reader also wants the file name, so it doesn't fit GdkQuollLoader and has a wrapper of
// its own.
void quoll_tiff() {
    FILE *f = std::fopen(path("b.tif").c_str(), "rb");
    int w, h, t;
    std::free(_gdk_quoll_loadtiff(f, "b.tif", &w, &h, &t));
    std::fclose(f);
}

void pixbuf(const char *name) {
    GdkPixbuf *p = gdk_pixbuf_new_from_file(path(name).c_str(), nullptr);
    // g_object_unref must not be given null, which is what a failed load returns.
    if (p) g_object_unref(p);
}

// ---- each codec alone, straight to an RGB buffer -------------------------------

void png_limit() {
    FILE *f = std::fopen(path("b.png").c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    auto *rgb = static_cast<unsigned char *>(std::malloc(size_t(w) * h * 3));
    // No transforms are set, so the file must hold non-interlaced 8-bit RGB; alpha or 16-bit
    // samples would need more than the w * 3 bytes that each row has here.
    for (png_uint_32 y = 0; y < h; y++) png_read_row(png, rgb + size_t(y) * w * 3, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(rgb);
    std::fclose(f);
}

void jpeg_limit() {
    FILE *f = std::fopen(path("b.jpg").c_str(), "rb");
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_decompress, which already reports
    // through it. The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    // Has to stand between jpeg_read_header, which sets the defaults, and jpeg_start_decompress,
    // which acts on the settings.
    c.do_fancy_upsampling = FALSE;  // as the reader decodes
    jpeg_start_decompress(&c);
    auto *rgb = static_cast<unsigned char *>(std::malloc(size_t(c.output_width) * c.output_height * 3));
    // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter. Every
    // line must be read before jpeg_finish_decompress.
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = rgb + size_t(c.output_scanline) * c.output_width * 3;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::free(rgb);
    std::fclose(f);
}

void gif_limit() {
    int err;
    GifFileType *g = DGifOpenFileName(path("b.gif").c_str(), &err);
    GifRecordType type;
    // Skips records up to the first image. An extension is a chain of sub-blocks, and it has to be
    // read until the block pointer comes back null before the next record type can be read.
    while (DGifGetRecordType(g, &type) == GIF_OK && type != IMAGE_DESC_RECORD_TYPE) {
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType *b;
            DGifGetExtension(g, &code, &b);
            while (b) DGifGetExtensionNext(g, &b);
        }
    }
    DGifGetImageDesc(g);
    int w = g->Image.Width, h = g->Image.Height;
    // An image's own colour map takes precedence over the one for the whole screen.
    ColorMapObject *m = g->Image.ColorMap ? g->Image.ColorMap : g->SColorMap;
    std::vector<GifByteType> line(w);
    auto *rgb = static_cast<unsigned char *>(std::malloc(size_t(w) * h * 3));
    for (int y = 0; y < h; y++) {
        DGifGetLine(g, line.data(), w);
        unsigned char *d = rgb + size_t(y) * w * 3;
        for (int x = 0; x < w; x++, d += 3) {
            // An index beyond the map falls back to its first colour: with 128 colours, a pixel of
            // 200 is drawn as entry 0.
            const GifColorType &c = m->Colors[line[x] < m->ColorCount ? line[x] : 0];
            d[0] = c.Red, d[1] = c.Green, d[2] = c.Blue;
        }
    }
    DGifCloseFile(g, &err);
    std::free(rgb);
}

void tiff_limit() {
    TIFF *t = TIFFOpen(path("b.tif").c_str(), "r");
    uint32_t w, h;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    // libtiff's RGBA interface writes four bytes a pixel, so this buffer is a third larger than
    // the RGB ones: 3,145,728 bytes for the bench picture.
    auto *raster = static_cast<uint32_t *>(_TIFFmalloc(tmsize_t(w) * h * 4));
    // Asks for the top row first, since the plain call would put the bottom row first. The final 0
    // tells libtiff not to stop at the first error.
    TIFFReadRGBAImageOriented(t, w, h, raster, ORIENTATION_TOPLEFT, 0);
    _TIFFfree(raster);
    TIFFClose(t);
}

}  // namespace

int main() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/quoll-codecs-bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    g_dir = tmpl;
    make_files();
    struct Row {
        const char *format;
        // The order matters: measure returns its medians in it, and the ratios below take 0 as
        // this library, 1 as gdk-pixbuf and 2 as the codec.
        std::function<void()> fn[3];  // gdk_quoll, gdk-pixbuf, codec alone
        // The largest ratio to the codec alone that still counts as ok. A load of 6 ms against 5
        // ms gives 1.20 and prints OVER for PNG.
        double target;
    } rows[] = {
        {"PNG", {[] { quoll(_gdk_quoll_loadpng, "b.png"); }, [] { pixbuf("b.png"); }, png_limit}, 1.1},
        {"JPEG", {[] { quoll(_gdk_quoll_loadjpeg, "b.jpg"); }, [] { pixbuf("b.jpg"); }, jpeg_limit}, 1.1},
        {"GIF", {[] { quoll(_gdk_quoll_loadgif, "b.gif"); }, [] { pixbuf("b.gif"); }, gif_limit}, 1.2},
        {"TIFF", {quoll_tiff, [] { pixbuf("b.tif"); }, tiff_limit}, 1.2},
    };
    std::printf("median of %d loads of a %d x %d picture (ms)\n", kRuns, W, H);
    std::printf("%-6s %9s %12s %13s %13s %14s\n", "format", "gdk_quoll", "gdk-pixbuf", "codec alone",
                "quoll/codec", "quoll/pixbuf");
    for (Row &r : rows) {
        for (auto &f : r.fn) f();  // warm the page cache and the libraries
        double ms[3];
        measure(r.fn, ms);
        double a = ms[0], b = ms[1], c = ms[2];
        std::printf("%-6s %9.2f %12.2f %13.2f %8.2fx %s %9.2fx %s\n", r.format, a, b, c, a / c,
                    a / c <= r.target ? "ok " : "OVER", a / b, a < b ? "ok" : "SLOWER");
    }
    std::printf("targets: quoll/codec at most 1.1 (PNG, JPEG) and 1.2 (GIF, TIFF); faster than gdk-pixbuf\n");
    std::string rm = "rm -rf '" + g_dir + "'";
    // The exit status tells only whether the directory was removed; a missed target shows in the
    // table but doesn't change it.
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
