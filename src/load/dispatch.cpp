// The load dispatcher: image cache, format probes, the reader through its
// codec slot, and the converter as the last resort.
#include "load/dispatch.h"

#include <string>
#include <unistd.h>

namespace quoll::load {
namespace {

enum class Format { Pnm, Jpeg, Tiff, Tav, Xpm, Png, Gif, Bmp, Unknown };

Format probe(FILE *f) {
    if (_gdk_quoll_ispnm(f)) return Format::Pnm;
    if (_gdk_quoll_isjpeg(f)) return Format::Jpeg;
    if (_gdk_quoll_istiff(f)) return Format::Tiff;
    if (_gdk_quoll_istav(f)) return Format::Tav;
    if (_gdk_quoll_isxpm(f)) return Format::Xpm;
    if (_gdk_quoll_ispng(f)) return Format::Png;
    if (_gdk_quoll_isgif(f)) return Format::Gif;
    if (_gdk_quoll_isbmp(f)) return Format::Bmp;
    return Format::Unknown;
}

const char kConvert[] = "%C/convert %s pnm:-";

// The name the converter is given: literal_path, so that it reads exactly the
// file that was opened here, except for "-": that is the standard input that
// was read here, and the converter reads the same descriptor, from its start.
std::string converter_name(const char *file) {
    if (std::strcmp(file, "-") == 0) {
        lseek(STDIN_FILENO, 0, SEEK_SET);
        return file;
    }
    return literal_path(file);
}

FILE *open_converter(const char *file) {
    std::string name = converter_name(file);
    return _gdk_quoll_open_helper(kConvert, name.c_str(), "rb");
}

struct Loaded {
    unsigned char *rgb = nullptr;
    int w = 0, h = 0, transparent = 0;
    bool from_tav = false;
    GdkQuollColor shape{-1, -1, -1, 0};
    GdkQuollBorder border{0, 0, 0, 0};
};

void read_with(Format fmt, FILE *in, const char *file, Loaded *out) {
    GdkQuollLoader slot = nullptr;
    switch (fmt) {
    case Format::Tav:
        out->rgb = read_tav(in, &out->w, &out->h, &out->shape, &out->border);
        out->from_tav = out->rgb != nullptr;
        return;
    case Format::Tiff:
        if (_gdk_quoll_loadtiff) out->rgb = _gdk_quoll_loadtiff(in, file, &out->w, &out->h, &out->transparent);
        return;
    case Format::Jpeg: slot = _gdk_quoll_loadjpeg; break;
    case Format::Xpm: slot = _gdk_quoll_loadxpm; break;
    case Format::Png: slot = _gdk_quoll_loadpng; break;
    case Format::Gif: slot = _gdk_quoll_loadgif; break;
    case Format::Bmp: slot = _gdk_quoll_loadbmp; break;
    case Format::Pnm:
    case Format::Unknown: slot = _gdk_quoll_loadppm; break;
    }
    if (slot) out->rgb = slot(in, &out->w, &out->h, &out->transparent);
}

// What the converter makes of the file, read as PNM.
void convert(const char *file, Loaded *out) {
    FILE *in = open_converter(file);
    if (!in) return;
    out->transparent = 0;
    if (_gdk_quoll_loadppm) out->rgb = _gdk_quoll_loadppm(in, &out->w, &out->h, &out->transparent);
    _gdk_quoll_close_helper(in);
}

GdkQuollImage *load_image(const char *file) {
    QuollData *d = ctx();
    if (!file || !d) return nullptr;
    if (d->image_cache_on)
        if (GdkQuollImage *hit = _gdk_quoll_find_image(file)) return hit;

    const bool from_stdin = std::strcmp(file, "-") == 0;
    FILE *in = from_stdin ? stdin : std::fopen(file, "rb");
    if (!in) return nullptr;
    Loaded got;
    Format fmt = probe(in);
    if (fmt == Format::Unknown && d->fallback) {
        // The converter reads the file itself; ours closes once, here.
        if (!from_stdin) std::fclose(in);
        convert(file, &got);
    } else {
        read_with(fmt, in, file, &got);
        if (!from_stdin) std::fclose(in);
    }
    if (!got.rgb && d->fallback) convert(file, &got);
    if (!got.rgb) {
        diagf("gdk_quoll ERROR: Cannot load image: %s\nAll fallbacks failed.\n", file);
        return nullptr;
    }

    GdkQuollImage *im = image_new(got.rgb, got.w, got.h, strdup(file));
    if (!im) {
        diag("gdk_quoll ERROR: Cannot allocate RAM for image data\n");
        return nullptr;
    }
    if (got.from_tav) {
        im->shape_color.r = got.shape.r;
        im->shape_color.g = got.shape.g;
        im->shape_color.b = got.shape.b;
        im->border = got.border;
    } else if (got.transparent) {
        codec::shape_transparent(im);
    }
    image_enter(im);
    return im;
}

}  // namespace

int render_own_size(GdkQuollImage *im, GdkPixmap **pmap, GdkBitmap **mask, bool kill) {
    auto release = kill ? gdk_quoll_kill_image : gdk_quoll_destroy_image;
    if (!im || !gdk_quoll_render(im, im->rgb_width, im->rgb_height)) {
        if (im) release(im);
        if (pmap) *pmap = nullptr;
        if (mask) *mask = nullptr;
        return 0;
    }
    if (pmap) {
        *pmap = gdk_quoll_move_image(im);
        // The mask goes with the pixmap the caller now holds: the record
        // keeps no pointer to it, handed out or not.
        GdkBitmap *m = gdk_quoll_move_mask(im);
        if (mask) *mask = m;
    } else if (mask) {
        // Without the pixmap the mask would go with the record's release.
        *mask = im->shape_mask ? gdk_quoll_copy_mask(im) : nullptr;
    }
    release(im);
    return 1;
}

}  // namespace quoll::load

extern "C" {

GdkQuollImage *gdk_quoll_load_image(const char *file) noexcept {
    return quoll::guarded(nullptr, [&] { return quoll::load::load_image(file); });
}

int gdk_quoll_load_file_to_pixmap(const char *filename, GdkPixmap **pmap,
                                  GdkBitmap **mask) noexcept {
    QUOLL_UTILS_CHECK(filename != NULL, 0);
    return quoll::load::render_own_size(gdk_quoll_load_image(filename), pmap, mask, false);
}

int gdk_quoll_data_to_pixmap(char **data, GdkPixmap **pmap, GdkBitmap **mask) noexcept {
    QUOLL_UTILS_CHECK(data != NULL, 0);
    return quoll::load::render_own_size(gdk_quoll_create_image_from_xpm_data(data), pmap, mask, true);
}

GdkQuollImage *gdk_quoll_inlined_png_to_image(const unsigned char *data, int length) noexcept {
    return _gdk_quoll_inlined_png_to_image ? _gdk_quoll_inlined_png_to_image(data, length) : nullptr;
}

GdkQuollImage *gdk_quoll_load_alpha(const char *file) noexcept {
    return _gdk_quoll_load_alpha_png ? _gdk_quoll_load_alpha_png(file) : nullptr;
}

}  // extern "C"
