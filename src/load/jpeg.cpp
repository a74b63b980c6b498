// The JPEG reader: colour rows are decoded straight into the RGB buffer, grey
// rows through a small buffer and widened.
#include "load/codec.h"
#include "load/cursor.h"

#include <csetjmp>
#include <cstring>

#include <jpeglib.h>

namespace quoll::load {
namespace {

// A progressive file may repeat scans without end; a real one has a few dozen.
constexpr int kMaxScans = 256;
// Memory libjpeg may take for its own buffers (progressive coefficients).
constexpr long kMaxCodecMemory = 1L << 30;
constexpr int kMaxRowsPerRead = 16;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf back;
};

// Fatal errors print libjpeg's message and return to the reader.
void fatal_error(j_common_ptr c) {
    (*c->err->output_message)(c);
    std::longjmp(reinterpret_cast<ErrorManager *>(c->err)->back, 1);
}

void count_scans(j_common_ptr c) {
    if (c->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans)
        std::longjmp(reinterpret_cast<ErrorManager *>(c->err)->back, 1);
}

// Everything one decode owns; the error return finds it here. No member has a
// destructor.
struct JpegJob {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    unsigned char *rgb;
    unsigned char *grey;   // row buffers of grey images
    int width, height;
};

// The steps of one decode; false on any refusal. Plain C style: libjpeg's
// fatal errors longjmp back to jpeg_decode, which releases everything.
bool jpeg_steps(JpegJob *job, FILE *f) {
    j_decompress_ptr cinfo = &job->cinfo;
    const long long length = stream_left(f);
    jpeg_create_decompress(cinfo);
    job->progress.progress_monitor = count_scans;
    cinfo->progress = &job->progress;
    cinfo->mem->max_memory_to_use = kMaxCodecMemory;
    jpeg_stdio_src(cinfo, f);
    jpeg_read_header(cinfo, TRUE);
    if (!size_ok(kCodecGate, cinfo->image_width, cinfo->image_height)) return false;
    // libjpeg fills what a cut file lacks with grey, so a header alone would
    // make a whole image: every 8 x 8 block takes a Huffman code of a bit at
    // least in the first scan.
    const uint64_t blocks = uint64_t((cinfo->image_width + 7) / 8) * ((cinfo->image_height + 7) / 8);
    if (!holds_enough(kCodecGate, length, blocks / 8)) return false;
    cinfo->do_fancy_upsampling = FALSE;
    cinfo->do_block_smoothing = FALSE;
    jpeg_start_decompress(cinfo);

    int w = int(cinfo->output_width), h = int(cinfo->output_height);
    int comps = cinfo->output_components;
    if (!size_ok(kCodecGate, w, h) || (comps != 1 && comps != 3)) return false;
    job->width = w;
    job->height = h;
    if (!(job->rgb = alloc_pixels(w, h, 3))) return false;
    int per_read = cinfo->rec_outbuf_height;
    if (per_read > kMaxRowsPerRead) {
        diag("gdk_quoll ERROR: JPEG uses line buffers > 16. Cannot load.\n");
        return false;
    }
    if (per_read < 1) per_read = 1;

    size_t rgb_row = size_t(w) * 3;
    JSAMPROW rows[kMaxRowsPerRead];
    if (comps == 3) {
        while (cinfo->output_scanline < cinfo->output_height) {
            JDIMENSION y = cinfo->output_scanline;
            int n = 0;
            for (; n < per_read && y + JDIMENSION(n) < cinfo->output_height; ++n)
                rows[n] = job->rgb + size_t(y + JDIMENSION(n)) * rgb_row;
            if (jpeg_read_scanlines(cinfo, rows, JDIMENSION(n)) == 0) return false;  // never spin
        }
    } else {
        if (!(job->grey = alloc_pixels(w, per_read, 1))) return false;
        for (int i = 0; i < per_read; ++i) rows[i] = job->grey + size_t(i) * size_t(w);
        while (cinfo->output_scanline < cinfo->output_height) {
            JDIMENSION y = cinfo->output_scanline;
            JDIMENSION got = jpeg_read_scanlines(cinfo, rows, JDIMENSION(per_read));
            if (got == 0) return false;
            for (JDIMENSION r = 0; r < got; ++r) {
                const unsigned char *s = rows[r];
                unsigned char *d = job->rgb + size_t(y + r) * rgb_row;
                for (int x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// One exit: the decompressor and the row buffers always go; the RGB buffer
// stays only on success.
bool jpeg_decode(JpegJob *job, FILE *f) {
    volatile bool ok = false;
    job->cinfo.err = jpeg_std_error(&job->err.pub);
    job->err.pub.error_exit = fatal_error;
    if (setjmp(job->err.back) == 0) ok = jpeg_steps(job, f);
    jpeg_destroy_decompress(&job->cinfo);
    std::free(job->grey);
    job->grey = nullptr;
    if (!ok) {
        std::free(job->rgb);
        job->rgb = nullptr;
    }
    return ok;
}

unsigned char *load_jpeg(FILE *f, int *width, int *height, int *transparent) {
    *transparent = 0;
    if (!f) return nullptr;
    // The job is large (the decompressor) but short-lived; zeroed so the
    // error return only ever frees pointers that were set.
    auto *job = static_cast<JpegJob *>(std::calloc(1, sizeof(JpegJob)));
    if (!job) return nullptr;
    unsigned char *rgb = nullptr;
    if (jpeg_decode(job, f)) {
        rgb = job->rgb;
        *width = job->width;
        *height = job->height;
    }
    std::free(job);
    return rgb;
}

}  // namespace
}  // namespace quoll::load

extern "C" {
GdkQuollLoader _gdk_quoll_loadjpeg = quoll::load::load_jpeg;
}
