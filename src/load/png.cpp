// The PNG readers: from a stream, from memory (a whole image record) and with
// the alpha channel kept as a buffer of its own. One decoder serves all three.
#include "load/codec.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace quoll::load {
namespace {

// ---- row conversion ---------------------------------------------------------
// libpng delivers 8-bit rows of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA)
// bytes a pixel; one routine per layout, picked once per image. Three-byte rows
// are decoded straight into the RGB buffer and converted in place.

// Alpha kept apart: colours unchanged, alpha copied (255 for RGB rows).
template <int CH>
void alpha_row(const unsigned char *s, unsigned char *d, unsigned char *a, size_t w) {
    if constexpr (CH == 3) {
        std::memset(a, 255, w);  // the colours are already in place
        return;
    }
    for (size_t i = 0; i < w; ++i, s += CH, d += 3) {
        if constexpr (CH == 1 || CH == 2) {
            d[0] = d[1] = d[2] = s[0];
        } else {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
        if constexpr (CH == 2) a[i] = s[1];
        if constexpr (CH == 4) a[i] = s[3];
    }
}

using AlphaRow = void (*)(const unsigned char *, unsigned char *, unsigned char *, size_t);
constexpr AlphaRow kAlphaRows[5] = {nullptr, alpha_row<1>, alpha_row<2>, alpha_row<3>,
                                    alpha_row<4>};

// ---- the decoder ------------------------------------------------------------

// Bytes in memory handed to libpng's read callback.
struct MemSource {
    const unsigned char *start, *current, *end;
};

void mem_read(png_structp png, png_bytep out, png_size_t n) {
    auto *src = static_cast<MemSource *>(png_get_io_ptr(png));
    size_t left = size_t(src->end - src->current);
    if (n > left) {
        // A short read is an error: libpng must not parse stale bytes.
        std::memcpy(out, src->current, left);
        src->current = src->end;
        png_error(png, "Read Error");
    }
    std::memcpy(out, src->current, n);
    src->current += n;
}

// Everything one decode owns. Lives in the caller's frame so the error return
// (a longjmp into png_decode) finds every pointer to release; it holds no
// object with a destructor.
struct PngJob {
    FILE *file;            // input: a stream, or
    MemSource *mem;        // bytes in memory
    bool keep_alpha;       // the alpha reader's conversion
    png_structp png;
    png_infop info;
    unsigned char *rgb;    // results, handed over on success
    unsigned char *alpha;
    unsigned char *rows;   // decoded rows that are not RGB
    png_bytep *row_ptrs;   // interlaced images
    int width, height;
    bool transparent;
};

void release(PngJob *job) {
    png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr, nullptr);
    std::free(job->rows);
    std::free(job->row_ptrs);
    job->rows = nullptr;
    job->row_ptrs = nullptr;
}

void fail(PngJob *job) {
    release(job);
    std::free(job->rgb);
    std::free(job->alpha);
    job->rgb = job->alpha = nullptr;
}

// Chunks the readers never use; skipping them also keeps a compressed text
// or profile chunk from being inflated at all.
constexpr png_byte kIgnoredChunks[] = "iCCP\0iTXt\0sPLT\0tEXt\0zTXt";

void convert_row(PngJob *job, int ch, const unsigned char *src, int y) {
    size_t w = size_t(job->width);
    unsigned char *dst = job->rgb + size_t(y) * w * 3;
    if (job->keep_alpha)
        kAlphaRows[ch](src, dst, job->alpha ? job->alpha + size_t(y) * w : nullptr, w);
    else if (kShapeRows[ch](src, dst, w))
        job->transparent = true;
}

// The steps of one decode; false on any refusal. Plain C style: libpng's
// errors longjmp back to png_decode, which releases everything either way.
bool png_steps(PngJob *job) {
    png_structp png = job->png;
    png_infop info = job->info;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, 5);
    if (job->mem)
        png_set_read_fn(png, job->mem, mem_read);
    else
        png_init_io(png, job->file);

    png_read_info(png, info);
    png_uint_32 w, h;
    int depth, ctype, interlace;
    png_get_IHDR(png, info, &w, &h, &depth, &ctype, &interlace, nullptr, nullptr);
    if (!size_ok(kCodecGate, w, h)) return false;
    job->width = int(w);
    job->height = int(h);

    if (ctype == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (depth == 16) png_set_strip_16(png);
    if (depth < 8) {
        // Small grey samples are widened to 0-255, not just unpacked.
        if (ctype == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(png);
        else
            png_set_packing(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    int ch = png_get_channels(png, info);
    if (ch < 1 || ch > 4 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != size_t(w) * size_t(ch))
        return false;

    job->rgb = alloc_pixels(long(w), long(h), 3);
    // Grey without transparency has nothing to keep as alpha.
    if (job->keep_alpha && ch != 1) job->alpha = alloc_pixels(long(w), long(h), 1);
    if (!job->rgb || (job->keep_alpha && ch != 1 && !job->alpha)) return false;

    size_t rgb_row = size_t(w) * 3;
    size_t src_row = size_t(w) * size_t(ch);
    if (passes == 1) {
        // One row at a time: three-byte rows land in the RGB buffer itself.
        if (ch != 3 && !(job->rows = static_cast<unsigned char *>(std::malloc(src_row)))) return false;
        for (png_uint_32 y = 0; y < h; ++y) {
            unsigned char *src = ch == 3 ? job->rgb + size_t(y) * rgb_row : job->rows;
            png_read_row(png, src, nullptr);
            convert_row(job, ch, src, int(y));
        }
    } else {
        // Interlaced: every pass revisits every row, so all rows stay decoded.
        job->row_ptrs = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * size_t(h)));
        if (ch != 3) job->rows = alloc_pixels(long(w), long(h), size_t(ch));
        if (!job->row_ptrs || (ch != 3 && !job->rows)) return false;
        for (png_uint_32 y = 0; y < h; ++y)
            job->row_ptrs[y] = ch == 3 ? job->rgb + size_t(y) * rgb_row : job->rows + size_t(y) * src_row;
        png_read_image(png, job->row_ptrs);
        for (png_uint_32 y = 0; y < h; ++y) convert_row(job, ch, job->row_ptrs[y], int(y));
    }
    return true;
}

// One exit: the libpng structures and row buffers always go; the results
// stay only on success.
bool png_decode(PngJob *job) {
    volatile bool ok = false;
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (job->png && (job->info = png_create_info_struct(job->png))) {
        if (setjmp(png_jmpbuf(job->png)) == 0) ok = png_steps(job);
    }
    if (ok)
        release(job);
    else
        fail(job);
    return ok;
}

bool buggy_libpng() { return std::strcmp(png_get_libpng_ver(nullptr), "1.0.2") == 0; }

// ---- the three readers -----------------------------------------------------

unsigned char *load_png(FILE *f, int *width, int *height, int *transparent) {
    if (buggy_libpng()) {
        diag("WARNING! You have libpng 1.0.2\nIt has a known bug that corrupts images on "
             "load.\nplease use 1.0.1. PNG support is disabled.\n");
        return nullptr;
    }
    if (!f) return nullptr;
    PngJob job{};
    job.file = f;
    if (!png_decode(&job)) return nullptr;
    *width = job.width;
    *height = job.height;
    *transparent = job.transparent ? 1 : 0;
    return job.rgb;
}

GdkQuollImage *inlined_png_to_image(const unsigned char *data, int length) {
    if (buggy_libpng()) {
        diag("WARNING! You have libpng 1.0.2\nIt has a known bug that corrupts images on "
             "load.\nplease use 1.0.1.\n");
        return nullptr;
    }
    if (!data || length <= 0) return nullptr;
    MemSource src{data, data, data + length};
    PngJob job{};
    job.mem = &src;
    if (!png_decode(&job)) return nullptr;
    GdkQuollImage *im = image_from_pixels(job.rgb, job.width, job.height);
    if (im && job.transparent) shape_transparent(im);
    return im;
}

GdkQuollImage *loader_alpha_png(const char *file) {
    QUOLL_PNG_CHECK(file != NULL, nullptr);
    file_ptr f(std::fopen(file, "rb"));
    if (!f) return nullptr;
    PngJob job{};
    job.file = f.get();
    job.keep_alpha = true;
    bool ok = png_decode(&job);
    f.reset();
    if (!ok) return nullptr;
    // A new image like any other (neutral modifiers), but outside the caches
    // and without a name.
    GdkQuollImage *im = image_new(job.rgb, job.width, job.height, nullptr);
    if (!im) {
        std::free(job.alpha);
        return nullptr;
    }
    im->alpha_data = job.alpha;
    im->cache = 0;
    return im;
}

}  // namespace
}  // namespace quoll::load

extern "C" {
GdkQuollLoader _gdk_quoll_loadpng = quoll::load::load_png;
GdkQuollImage *(*_gdk_quoll_inlined_png_to_image)(const unsigned char *, int) = quoll::load::inlined_png_to_image;
GdkQuollImage *(*_gdk_quoll_load_alpha_png)(const char *) = quoll::load::loader_alpha_png;
}
