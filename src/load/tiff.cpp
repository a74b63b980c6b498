// The TIFF reader: libtiff's RGBA interface, read through the caller's own
// stream (no second descriptor to leak or to move the stream's offset under it).
#include "load/codec.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <sys/types.h>

namespace {

using namespace quoll;

// Largest single allocation libtiff may make for one image (strips, tiles).
constexpr tmsize_t kMaxCodecAlloc = tmsize_t(1) << 30;

// The stream, with offsets counted from where the image data starts.
struct Source {
    FILE *f;
    off_t base;
};

tmsize_t src_read(thandle_t h, void *buf, tmsize_t n) {
    auto *s = static_cast<Source *>(h);
    return n <= 0 ? 0 : tmsize_t(std::fread(buf, 1, size_t(n), s->f));
}
tmsize_t src_write(thandle_t, void *, tmsize_t) { return -1; }
toff_t src_seek(thandle_t h, toff_t off, int whence) {
    auto *s = static_cast<Source *>(h);
    off_t to;
    if (whence == SEEK_SET) {
        if (off > toff_t(INT64_MAX) - toff_t(s->base)) return toff_t(-1);
        to = s->base + off_t(off);
        if (fseeko(s->f, to, SEEK_SET) != 0) return toff_t(-1);
    } else {
        // libtiff passes relative offsets as two's-complement toff_t.
        if (fseeko(s->f, off_t(int64_t(off)), whence) != 0) return toff_t(-1);
    }
    off_t at = ftello(s->f);
    return at < s->base ? toff_t(-1) : toff_t(at - s->base);
}
int src_close(thandle_t) { return 0; }  // the caller closes its stream
toff_t src_size(thandle_t h) {
    auto *s = static_cast<Source *>(h);
    off_t here = ftello(s->f);
    if (here < 0 || fseeko(s->f, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(s->f);
    fseeko(s->f, here, SEEK_SET);
    return end < s->base ? 0 : toff_t(end - s->base);
}
int no_map(thandle_t, void **, toff_t *) { return 0; }
void no_unmap(thandle_t, void *, toff_t) {}

// Warnings (unknown tags and the like) are noise for a loader; errors go on
// to libtiff's own handler.
int quiet_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Image row y comes from raster row height - 1 - y (the raster starts at the
// bottom); red in bits 0-7, green 8-15, blue 16-23, alpha 24-31.
bool convert(const uint32_t *raster, unsigned char *rgb, size_t w, size_t h) {
    bool transparent = false;
    for (size_t y = 0; y < h; ++y) {
        const uint32_t *s = raster + (h - 1 - y) * w;
        unsigned char *d = rgb + y * w * 3;
        for (size_t x = 0; x < w; ++x, d += 3) {
            uint32_t p = s[x];
            if (codec::opaque(TIFFGetA(p))) {
                codec::put_opaque(d, TIFFGetR(p), TIFFGetG(p), TIFFGetB(p));
            } else {
                codec::put_transparent(d);
                transparent = true;
            }
        }
    }
    return transparent;
}

struct TiffCloser {
    void operator()(TIFF *t) const { TIFFClose(t); }
};
struct RasterFree {
    void operator()(uint32_t *p) const { _TIFFfree(p); }
};
struct OptionsFree {
    void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
};

unsigned char *load_tiff(FILE *f, const char *file, int *width, int *height, int *transparent) {
    if (!f) return nullptr;
    Source src{f, ftello(f)};
    if (src.base < 0) return nullptr;
    std::unique_ptr<TIFFOpenOptions, OptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxCodecAlloc);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), quiet_warning, nullptr);
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt(file ? file : "", "r", &src, src_read,
                                                            src_write, src_seek, src_close,
                                                            src_size, no_map, no_unmap, opts.get()));
    if (!tif) return nullptr;
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) || !codec::size_ok(long(w), long(h)))
        return nullptr;
    size_t pixels = size_t(w) * size_t(h);
    std::unique_ptr<uint32_t, RasterFree> raster(
        static_cast<uint32_t *>(_TIFFmalloc(tmsize_t(pixels * sizeof(uint32_t)))));
    if (!raster) return nullptr;
    // Parts of a damaged file that cannot be read stay opaque black rather
    // than whatever the allocation held.
    std::fill_n(raster.get(), pixels, uint32_t(0xFF000000u));
    if (!TIFFReadRGBAImage(tif.get(), w, h, raster.get(), 0)) return nullptr;
    unsigned char *rgb = alloc_pixels(long(w), long(h), 3);
    if (!rgb) return nullptr;
    bool t = convert(raster.get(), rgb, w, h);
    *width = int(w);
    *height = int(h);
    *transparent = t ? 1 : 0;
    return rgb;
}

}  // namespace

extern "C" {
GdkQuollTiffLoader _gdk_quoll_loadtiff = load_tiff;
}
