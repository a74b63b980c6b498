// The palette: reading a palette file, allocating its colours read-only in the
// context's colormap, giving them back, and the best colour for a GdkColor.
#include "colour/colour.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quoll {
namespace {

// One number of a colour line, read the way "%x" reads it: leading blanks,
// an optional sign, an optional 0x, at least one hex digit. Saturates instead
// of overflowing; a negative value comes back negative (and clamps to 0).
bool read_hex(const char *&p, long *out) {
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    long v = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); p++) {
        int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                 : std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
        v = std::min(v * 16 + digit, 0x10000L);  // anything this large clamps to 255 anyway
    }
    *out = neg ? -v : v;
    return true;
}

// Only a regular file is read (a FIFO or /dev/zero would never end), and only
// this much of it: 256 colour lines take at most 64 KB.
constexpr size_t kPaletteBytes = 1 << 20;

int clamp_byte(long v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

// Gives the context's palette pixels back to the colormap in one request.
void release_pixels(QuollData *d) {
    if (d->num_colors > 0 && d->palette && d->display && d->root_colormap) {
        // Cached pixmaps drawn with cells about to be given back would show
        // whatever those cells hold next.
        stale_all_pixmaps();
        malloc_ptr<unsigned long> pixels(static_cast<unsigned long *>(
            std::malloc(size_t(d->num_colors) * sizeof(unsigned long))));
        if (pixels) {
            for (int i = 0; i < d->num_colors; i++)
                pixels.get()[i] = static_cast<unsigned long>(d->palette[i].pixel);
            XFreeColors(d->display, d->root_colormap, pixels.get(), d->num_colors, 0);
        } else {
            for (int i = 0; i < d->num_colors; i++) {
                unsigned long pixel = static_cast<unsigned long>(d->palette[i].pixel);
                XFreeColors(d->display, d->root_colormap, &pixel, 1, 0);
            }
        }
    }
    d->num_colors = 0;
}

}  // namespace
}  // namespace quoll

int gdk_quoll_load_colors(char *file) noexcept {
    QuollData *d = quoll::ctx();
    if (!d || !file) return 0;
    quoll::file_ptr f;
    if (file[0] == '/') {
        quoll::malloc_ptr<char> path(quoll::x11root_path(file));
        if (path) f.reset(quoll::open_regular(path.get(), quoll::kPaletteBytes));
    } else {
        f.reset(quoll::open_regular(file, quoll::kPaletteBytes));
    }
    if (!f) {
        quoll::diagf("GQuoll ERROR: Cannot find palette file %s\n", file);
        return 0;
    }
    int cols[quoll::kMaxPaletteColors * 3];
    int n = 0;
    // Lines longer than 255 characters are read in pieces, each taken as a line.
    char line[256];
    while (n < quoll::kMaxPaletteColors && std::fgets(line, sizeof line, f.get())) {
        if (line[0] != '0') continue;
        const char *p = line;
        long r, g, b;
        if (!quoll::read_hex(p, &r) || !quoll::read_hex(p, &g) || !quoll::read_hex(p, &b)) continue;
        cols[n * 3] = quoll::clamp_byte(r);
        cols[n * 3 + 1] = quoll::clamp_byte(g);
        cols[n * 3 + 2] = quoll::clamp_byte(b);
        n++;
    }
    f.reset();
    _gdk_quoll_palettealloc(n, cols);
    return 1;
}

void _gdk_quoll_palettealloc(int num, int *cols) noexcept {
    QuollData *d = quoll::ctx();
    if (!d) return;
    if (num < 0 || !cols) num = 0;
    num = std::min(num, quoll::kMaxPaletteColors);

    // The cells of the palette being replaced go back first, or every reload
    // would keep them allocated for the life of the process.
    quoll::release_pixels(d);
    std::free(d->palette);
    std::free(d->palette_requested);
    size_t entries = size_t(std::max(num, 1));
    d->palette = static_cast<GdkQuollColor *>(std::calloc(entries, sizeof(GdkQuollColor)));
    d->palette_requested = static_cast<GdkQuollColor *>(std::calloc(entries, sizeof(GdkQuollColor)));
    if (!d->palette || !d->palette_requested) {
        std::free(d->palette);
        std::free(d->palette_requested);
        d->palette = d->palette_requested = nullptr;
        num = 0;
    }

    // Without a colormap nothing can be allocated (and asking would raise an X error).
    bool can_alloc = d->display && d->root_colormap;
    int got = 0;
    for (int i = 0; i < num; i++) {
        int r = quoll::clamp_byte(cols[i * 3]), g = quoll::clamp_byte(cols[i * 3 + 1]),
            b = quoll::clamp_byte(cols[i * 3 + 2]);
        GdkQuollColor &req = d->palette_requested[i];
        req = GdkQuollColor{r, g, b, 0};
        XColor xc{};
        xc.red = static_cast<unsigned short>(r * 257);
        xc.green = static_cast<unsigned short>(g * 257);
        xc.blue = static_cast<unsigned short>(b * 257);
        xc.flags = DoRed | DoGreen | DoBlue;
        if (!can_alloc || !XAllocColor(d->display, d->root_colormap, &xc)) continue;
        int pixel = static_cast<int>(xc.pixel);
        bool duplicate = false;
        for (int k = 0; k < got && !duplicate; k++) duplicate = d->palette[k].pixel == pixel;
        if (duplicate) {
            // The server counted a second reference on the cell; give it back now,
            // since only one reference per pixel is ever freed.
            XFreeColors(d->display, d->root_colormap, &xc.pixel, 1, 0);
            continue;
        }
        d->palette[got++] = GdkQuollColor{xc.red >> 8, xc.green >> 8, xc.blue >> 8, pixel};
        req.pixel = pixel;
    }
    d->num_colors = got;
    // The table always matches the palette it indexes, whoever allocated it.
    quoll::build_index_table(d);
}

void gdk_quoll_free_colors() noexcept {
    if (QuollData *d = quoll::ctx()) quoll::release_pixels(d);
}

void gdk_quoll_best_color_get(GdkColor *c) noexcept {
    if (!c) return;
    int r = c->red >> 8, g = c->green >> 8, b = c->blue >> 8;
    int ar = r, ag = g, ab = b;
    int pixel = gdk_quoll_best_color_match(&r, &g, &b);
    if (!quoll::ctx()) {
        c->pixel = static_cast<guint32>(-1);
        c->red = c->green = c->blue = 0;
        return;
    }
    c->pixel = static_cast<guint32>(pixel);
    auto shown = [](int asked, int residual) {
        long v = long(asked) - residual;
        return static_cast<guint16>(quoll::clamp_byte(v) * 257);
    };
    c->red = shown(ar, r);
    c->green = shown(ag, g);
    c->blue = shown(ab, b);
}
