// JPEG writer: baseline tables at the quality (quality * 100) >> 8.
#include "save/staged.h"

#include <csetjmp>
#include <jpeglib.h>

namespace {

using namespace quoll::save;

struct ErrorJump {
    jpeg_error_mgr mgr;  // first, so the library's pointer is also ours
    std::jmp_buf jump;
};

// A fatal libjpeg error returns to the writer instead of ending the process.
[[noreturn]] void error_exit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<ErrorJump *>(cinfo->err)->jump, 1);
}

// Only plain records between setjmp and the libjpeg longjmp.
bool encode(FILE *f, const GdkQuollImage *im, int quality) {
    // Zeroed, so that destroying it after an error inside the create call is safe.
    jpeg_compress_struct cinfo{};
    ErrorJump err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = error_exit;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = JDIMENSION(im->rgb_width);
    cinfo.image_height = JDIMENSION(im->rgb_height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t(im->rgb_width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = im->rgb_data + size_t(cinfo.next_scanline) * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

int save_jpeg(GdkQuollImage *im, const char *file, GdkQuollSaveInfo *info) {
    size_t n;
    if (!file || !info || !image_bytes(im, &n)) return 0;
    long long q = (static_cast<long long>(info->quality) * 100) >> 8;
    const int quality = int(q < 0 ? 0 : q > 100 ? 100 : q);
    return write_staged(file, [im, quality](FILE *f) { return encode(f, im, quality); });
}

}  // namespace

extern "C" {
QUOLL_API GdkQuollSaver _gdk_quoll_savejpeg = save_jpeg;
}
