// The TIFF reader: libtiff's RGBA interface, read through the caller's own
// stream (no second descriptor to leak or to move the stream's offset under it).
#include "load/codec.h"

#include <tiffio.h>

#include <bit>
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace quoll::load {
namespace {

// Largest single allocation libtiff may make for one image (strips, tiles).
constexpr tmsize_t kMaxCodecAlloc = tmsize_t(1) << 30;

// The stream, with offsets counted from where the image data starts. A
// regular file is read with pread on its descriptor at offsets of our own
// (large direct reads; the descriptor's offset and the stream's buffer stay
// as they were); anything else (a pipe, a memory stream) goes through stdio.
struct Source {
    FILE *f;
    off_t base;
    int fd;      // -1: use the stream
    off_t pos;   // with fd: the offset from base
    off_t size;  // with fd: bytes from base to the end
};

tmsize_t src_read(thandle_t h, void *buf, tmsize_t n) {
    auto *s = static_cast<Source *>(h);
    if (n <= 0) return 0;
    if (s->fd < 0) return tmsize_t(std::fread(buf, 1, size_t(n), s->f));
    size_t done = 0;
    while (done < size_t(n)) {
        ssize_t r = pread(s->fd, static_cast<char *>(buf) + done, size_t(n) - done, s->base + s->pos);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
        s->pos += r;
    }
    return tmsize_t(done);
}
tmsize_t src_write(thandle_t, void *, tmsize_t) { return -1; }
toff_t src_seek(thandle_t h, toff_t off, int whence) {
    auto *s = static_cast<Source *>(h);
    // libtiff passes relative offsets as two's-complement toff_t.
    int64_t rel = int64_t(off);
    if (s->fd >= 0) {
        int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->size;
        if (whence == SEEK_SET && off > toff_t(INT64_MAX)) return toff_t(-1);
        int64_t to;
        if (__builtin_add_overflow(from, rel, &to) || to < 0 || to > INT64_MAX - s->base)
            return toff_t(-1);
        s->pos = off_t(to);
        return toff_t(to);
    }
    if (whence == SEEK_SET) {
        if (off > toff_t(INT64_MAX) - toff_t(s->base)) return toff_t(-1);
        if (fseeko(s->f, s->base + off_t(off), SEEK_SET) != 0) return toff_t(-1);
    } else if (fseeko(s->f, off_t(rel), whence) != 0) {
        return toff_t(-1);
    }
    off_t at = ftello(s->f);
    return at < s->base ? toff_t(-1) : toff_t(at - s->base);
}
int src_close(thandle_t) { return 0; }  // the caller closes its stream
toff_t src_size(thandle_t h) {
    auto *s = static_cast<Source *>(h);
    if (s->fd >= 0) return toff_t(s->size);
    off_t here = ftello(s->f);
    if (here < 0 || fseeko(s->f, 0, SEEK_END) != 0) return 0;
    off_t end = ftello(s->f);
    fseeko(s->f, here, SEEK_SET);
    return end < s->base ? 0 : toff_t(end - s->base);
}

Source source_of(FILE *f) {
    Source s{f, ftello(f), -1, 0, 0};
    struct stat st;
    int fd = fileno(f);
    if (s.base >= 0 && fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= s.base) {
        s.fd = fd;
        s.size = st.st_size - s.base;
    }
    return s;
}

int no_map(thandle_t, void **, toff_t *) { return 0; }
void no_unmap(thandle_t, void *, toff_t) {}

// Warnings (unknown tags and the like) are noise for a loader; errors go on
// to libtiff's own handler.
int quiet_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// RGBA pixels (red in bits 0-7, green 8-15, blue 16-23, alpha 24-31) to RGB.
// Without an alpha channel libtiff writes alpha 255 everywhere and only the
// opaque rule remains; the variant is chosen once per image.
template <bool Alpha>
bool to_rgb(const uint32_t *s, unsigned char *d, size_t pixels) {
    bool transparent = false;
    for (size_t i = 0; i < pixels; ++i, d += 3) {
        uint32_t p = s[i];
        if (Alpha && !opaque((unsigned char)TIFFGetA(p))) {
            put_transparent(d);
            transparent = true;
            continue;
        }
        if ((p & 0xFFFFFFu) == 0xFF00FFu) p -= 1;  // red 255 -> 254
        if (std::endian::native == std::endian::little && i + 1 < pixels) {
            // One store; its fourth byte is overwritten by the next pixel.
            std::memcpy(d, &p, 4);
        } else {
            d[0] = (unsigned char)TIFFGetR(p);
            d[1] = (unsigned char)TIFFGetG(p);
            d[2] = (unsigned char)TIFFGetB(p);
        }
    }
    return transparent;
}
using ToRgb = bool (*)(const uint32_t *, unsigned char *, size_t);


// Any layout libtiff knows, through its RGBA interface.
bool read_rgba(TIFF *tif, uint32_t w, uint32_t h, unsigned char *rgb, bool *transparent) {
    char emsg[1024];
    TIFFRGBAImage img;
    if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&img, tif, 0, emsg)) {
        TIFFErrorExtR(tif, TIFFFileName(tif), "%s", emsg);
        return false;
    }
    c_ptr<TIFFRGBAImage, TIFFRGBAImageEnd> img_end(&img);
    img.req_orientation = ORIENTATION_TOPLEFT;

    // Decoded a strip (or a row of tiles) at a time, so the RGBA rows stay
    // small and the RGB buffer is the only large one. Files stored in another
    // orientation are decoded whole, so libtiff can turn them.
    uint32_t band = h;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (orientation == ORIENTATION_TOPLEFT) {
        uint32_t rows = 0;
        if (TIFFIsTiled(tif))
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
        else
            TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
        // One strip (or row of tiles) a call, so a damaged one fails alone.
        if (rows > 0 && rows < h) band = rows;
    }
    // Zeroed: parts of a damaged file that libtiff skips come out black (or
    // transparent), never as whatever the allocation held.
    malloc_ptr<uint32_t> raster(static_cast<uint32_t *>(std::calloc(size_t(w) * band, sizeof(uint32_t))));
    if (!raster) return false;
    uint16_t extra = 0;
    uint16_t *kinds = nullptr;
    bool alpha = TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra > 0;
    ToRgb convert = alpha ? to_rgb<true> : to_rgb<false>;
    bool t = false;
    for (uint32_t y = 0; y < h; y += band) {
        uint32_t n = std::min(band, h - y);
        img.row_offset = int(y);
        img.col_offset = 0;
        unsigned char *rows = rgb + size_t(y) * w * 3;
        if (TIFFRGBAImageGet(&img, raster.get(), w, n)) {
            t |= convert(raster.get(), rows, size_t(w) * n);
        } else if (y == 0) {
            return false;  // nothing of the image could be read
        } else {
            std::memset(rows, 0, size_t(w) * n * 3);  // a damaged strip: black, go on
        }
    }
    *transparent = t;
    return true;
}

// 8-bit RGB in strips, top row first: libtiff's strips are the RGB rows
// themselves, decoded straight into the buffer (what the RGBA interface would
// give, without packing and unpacking every pixel).
bool plain_rgb(TIFF *tif) {
    uint16_t bps = 0, spp = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT, extra = 0;
    uint16_t *kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
    return TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_RGB &&
           bps == 8 && spp == 3 && extra == 0 && planar == PLANARCONFIG_CONTIG &&
           format == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT && !TIFFIsTiled(tif);
}

bool read_rgb_strips(TIFF *tif, uint32_t w, uint32_t h, unsigned char *rgb) {
    uint32_t rps = h;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    if (rps == 0 || rps > h) rps = h;
    size_t row = size_t(w) * 3;
    for (uint32_t y = 0, strip = 0; y < h; y += rps, ++strip) {
        uint32_t n = std::min(rps, h - y);
        unsigned char *rows = rgb + size_t(y) * row;
        tmsize_t want = tmsize_t(size_t(n) * row);
        tmsize_t got = TIFFReadEncodedStrip(tif, strip, rows, want);
        if (got < 0 && y == 0) return false;  // nothing of the image could be read
        // A damaged strip, or the part of one that is missing: black, go on.
        if (got < want) std::memset(rows + (got > 0 ? got : 0), 0, size_t(want - (got > 0 ? got : 0)));
        unshape_row(rows, size_t(w) * n);
    }
    return true;
}

// The strips (or tiles) must be there and hold the image: the bytes they
// have inside the file must reach the short-data bound of the least the
// declared image takes. Uncompressed, that is the samples themselves; a
// PackBits run of 2 bytes stands for at most 128; other codecs (fax codes
// above all) are allowed 65536 to 1.
bool striles_hold(TIFF *tif, Source *src, uint32_t w, uint32_t h) {
    uint16_t bps = 1, spp = 1, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const uint64_t raw = (uint64_t(w) * bps * spp + 7) / 8 * h;
    const uint64_t least = compression == COMPRESSION_NONE       ? raw
                           : compression == COMPRESSION_PACKBITS ? raw / 64
                                                                 : raw / 65536;
    const uint64_t size = src_size(src);  // 0: not known
    const uint64_t want = least / kShortFraction;
    const uint32_t n = TIFFNumberOfStrips(tif);
    uint64_t present = 0;
    for (uint32_t i = 0; i < n && present < want; i++) {
        const uint64_t at = TIFFGetStrileOffset(tif, i), count = TIFFGetStrileByteCount(tif, i);
        if (!at) continue;  // a strip without a place is missing
        present += size ? std::min(count, at < size ? size - at : 0) : count;
    }
    return holds_enough(kCodecGate, (long long)std::min<uint64_t>(present, INT64_MAX), least);
}

unsigned char *load_tiff(FILE *f, const char *file, int *width, int *height, int *transparent) {
    if (!f) return nullptr;
    Source src = source_of(f);
    if (src.base < 0) return nullptr;
    c_ptr<TIFFOpenOptions, TIFFOpenOptionsFree> opts(TIFFOpenOptionsAlloc());
    if (!opts) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), kMaxCodecAlloc);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), quiet_warning, nullptr);
    c_ptr<TIFF, TIFFClose> tif(TIFFClientOpenExt(file ? file : "", "r", &src, src_read, src_write,
                                                 src_seek, src_close, src_size, no_map, no_unmap,
                                                 opts.get()));
    if (!tif) return nullptr;
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) || !size_ok(kCodecGate, w, h) ||
        !striles_hold(tif.get(), &src, w, h))
        return nullptr;

    malloc_ptr<unsigned char> rgb(alloc_pixels(long(w), long(h), 3));
    if (!rgb) return nullptr;
    bool t = false;
    if (!(plain_rgb(tif.get()) ? read_rgb_strips(tif.get(), w, h, rgb.get())
                               : read_rgba(tif.get(), w, h, rgb.get(), &t)))
        return nullptr;
    *width = int(w);
    *height = int(h);
    *transparent = t ? 1 : 0;
    return rgb.release();
}

}  // namespace
}  // namespace quoll::load

extern "C" {
GdkQuollTiffLoader _gdk_quoll_loadtiff = quoll::load::load_tiff;
}
