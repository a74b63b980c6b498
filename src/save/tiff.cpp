// TIFF writer: 8-bit RGB, contiguous, LZW, strips of libtiff's default size.
#include "save/staged.h"

#include <tiffio.h>
#include <unistd.h>

namespace {

using namespace quoll::save;

bool encode(TIFF *tif, const GdkQuollImage *im) {
    const uint32_t w = uint32_t(im->rgb_width), h = uint32_t(im->rgb_height);
    // A libtiff without an LZW encoder accepts the tag but fails every strip;
    // each call is tested, so that shows as a failed save.
    if (!TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w) || !TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h) ||
        !TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) ||
        !TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) ||
        !TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ||
        !TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) ||
        !TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) ||
        !TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) ||
        !TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)))
        return false;
    const size_t stride = size_t(w) * 3;
    for (uint32_t y = 0; y < h; y++)
        if (TIFFWriteScanline(tif, im->rgb_data + size_t(y) * stride, y, 0) < 0) return false;
    return TIFFFlush(tif) == 1;
}

int save_tiff(GdkQuollImage *im, const char *file, GdkQuollSaveInfo *) {
    size_t n;
    if (!file || !image_bytes(im, &n)) return 0;
    StagedFile s;
    int fd = stage_create(s, file);
    if (fd < 0) return 0;
    // libtiff closes the descriptor it was given; ours stays for a checked close.
    int tfd = dup(fd);
    TIFF *tif = tfd < 0 ? nullptr : TIFFFdOpen(tfd, s.temp.c_str(), "w");
    if (!tif) {
        if (tfd >= 0) close(tfd);
        close(fd);
        return 0;
    }
    bool ok = encode(tif, im);
    TIFFClose(tif);
    if (close(fd) != 0) ok = false;
    return ok && stage_commit(s);
}

}  // namespace

extern "C" {
QUOLL_API GdkQuollSaver _gdk_quoll_savetiff = save_tiff;
}
