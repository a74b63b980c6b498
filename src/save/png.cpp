// PNG writer: 8-bit RGBA, alpha 0 exactly where a pixel equals the shape colour.
#include "save/staged.h"

#include <png.h>

namespace {

using namespace quoll::save;

// Everything between setjmp and a libpng longjmp lives here: plain pointers
// only, the row buffer allocated before the jump point and freed on both paths.
bool encode(FILE *f, const GdkQuollImage *im) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    size_t row_bytes;
    png_bytep row = nullptr;
    if (info && quoll::mul(size_t(im->rgb_width), 4, &row_bytes))
        row = static_cast<png_bytep>(std::malloc(row_bytes));
    if (!info || !row) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        std::free(row);
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(im->rgb_width), png_uint_32(im->rgb_height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_8 sig;
    sig.red = sig.green = sig.blue = sig.alpha = 8;
    sig.gray = 0;
    png_set_sBIT(png, info, &sig);
    png_write_info(png, info);
    for (int y = 0; y < im->rgb_height; y++) {
        quoll::shaped_rgba_row(im, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    std::free(row);
    png_destroy_write_struct(&png, &info);
    return true;
}

int save_png(GdkQuollImage *im, const char *file, GdkQuollSaveInfo *) {
    size_t n;
    if (!file || !image_bytes(im, &n)) return 0;
    return write_staged(file, [im](FILE *f) { return encode(f, im); });
}

}  // namespace

extern "C" {
QUOLL_API GdkQuollSaver _gdk_quoll_savepng = save_png;
}
