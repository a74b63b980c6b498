// The load dispatcher: image cache, format probes, the reader through its
// codec slot, and the converter as the last resort.
#include "load/codec.h"
#include "load/readers.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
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

// Standard input that cannot seek (a pipe) is copied into a temporary file
// before anything reads it: the probes rewind, and the converter needs a file
// of its own to read. Input beyond kSpoolLimit bytes is refused.
constexpr size_t kSpoolLimit = size_t(1) << 30;

struct Spool {
    FILE *f = nullptr;
    std::string path;
    Spool() = default;
    Spool(const Spool &) = delete;
    Spool &operator=(const Spool &) = delete;
    ~Spool() {
        if (f) std::fclose(f);
        if (!path.empty()) unlink(path.c_str());
    }
};

bool stdin_seekable() { return lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0 || errno != ESPIPE; }

bool spool_stdin(Spool *s) {
    const char *dir = std::getenv("TMPDIR");
    if (!dir || dir[0] != '/') dir = "/tmp";
    std::string path = std::string(dir) + "/gdk_quoll-stdin-XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) return false;
    s->path = path;
    if (!(s->f = fdopen(fd, "w+b"))) {
        close(fd);
        return false;
    }
    static char buf[65536];
    size_t total = 0, n;
    while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        total += n;
        if (total > kSpoolLimit || std::fwrite(buf, 1, n, s->f) != n) return false;
    }
    return !std::ferror(stdin) && std::fflush(s->f) == 0 && std::fseek(s->f, 0, SEEK_SET) == 0;
}

// The name the converter is given: literal_path, so that it reads exactly the
// file that was opened here. Standard input that was read here is read again
// by the converter: the spooled copy of a pipe, else the same descriptor,
// from its start.
std::string converter_name(const char *file, const Spool &spool) {
    if (std::strcmp(file, "-") != 0) return literal_path(file);
    if (!spool.path.empty()) return literal_path(spool.path);
    lseek(STDIN_FILENO, 0, SEEK_SET);
    return file;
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
void convert(const char *file, const Spool &spool, Loaded *out) {
    std::string name = converter_name(file, spool);
    FILE *in = _gdk_quoll_open_helper(kConvert, name.c_str(), "rb");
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

    // Standard input is never closed here; a spooled copy closes with its spool.
    const bool from_stdin = std::strcmp(file, "-") == 0;
    Spool spool;
    FILE *in;
    if (!from_stdin) {
        in = std::fopen(file, "rb");
    } else if (stdin_seekable()) {
        in = stdin;
    } else {
        in = spool_stdin(&spool) ? spool.f : nullptr;
    }
    if (!in) return nullptr;
    const bool ours = in != stdin && in != spool.f;
    Loaded got;
    Format fmt = probe(in);
    if (fmt == Format::Unknown && d->fallback) {
        // The converter reads the file itself; ours closes once, here.
        if (ours) std::fclose(in);
        convert(file, spool, &got);
    } else {
        read_with(fmt, in, file, &got);
        if (ours) std::fclose(in);
    }
    if (!got.rgb && d->fallback) convert(file, spool, &got);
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
        shape_transparent(im);
    }
    image_enter(im);
    return im;
}

// Renders a new image at its own size and hands the pixmap and mask out as
// the load-to-pixmap entry points do; releases the image (kill: also out of
// the image cache). 1 on success; 0 with both outputs cleared when the render
// fails or there is no image (NULL: the load failed).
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

}  // namespace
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
