// gdk_quoll_save_image: the library's own writers by extension, otherwise a
// converter fed with binary PPM ("convert" first, a PBM tool when "convert"
// cannot be started).
#include "save/staged.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace quoll::save;

struct BuiltIn {
    const char *ext;
    GdkQuollSaver *slot;  // read at call time, so a program may replace a writer
};
const BuiltIn kBuiltIns[] = {
    {"ppm", &_gdk_quoll_saveppm}, {"pnm", &_gdk_quoll_saveppm}, {"pgm", &_gdk_quoll_saveppm},
    {"ps", &_gdk_quoll_saveps},   {"jpeg", &_gdk_quoll_savejpeg}, {"jpg", &_gdk_quoll_savejpeg},
    {"png", &_gdk_quoll_savepng}, {"tiff", &_gdk_quoll_savetiff}, {"tif", &_gdk_quoll_savetiff},
};

struct Conversion {
    const char *ext;
    const char *command;  // a "%Q" row is not offered through the PBM tools
};
const Conversion kConversions[] = {
    {"bmp", "%Q %N/ppmtobmp > %s"},
    {"gif", "%Q %N/ppmtogif -interlace > %s"},
    {"ilbm", "%N/ppmtoilbm -24if -hires -lace -compress > %s"},
    {"ilb", "%N/ppmtoilbm -24if -hires -lace -compress > %s"},
    {"iff", "%N/ppmtoilbm -24if -hires -lace -compress > %s"},
    {"icr", "%N/ppmtoicr > %s"},
    {"map", "%N/ppmtomap > %s"},
    {"mit", "%N/ppmtomitsu -sharpness 4 > %s"},
    {"mitsu", "%N/ppmtomitsu -sharpness 4 > %s"},
    {"pcx", "%N/ppmtopcx -24bit -packed > %s"},
    {"pi1", "%N/ppmtopi1 > %s"},
    {"pic", "%Q %N/ppmtopict > %s"},
    {"pict", "%Q %N/ppmtopict > %s"},
    {"pj", "%N/ppmtopj > %s"},
    {"pjxl", "%N/ppmtopjxl > %s"},
    {"puz", "%N/ppmtopuzz > %s"},
    {"puzz", "%N/ppmtopuzz > %s"},
    {"rgb3", "%N/ppmtorgb3 > %s"},
    {"six", "%N/ppmtosixel > %s"},
    {"sixel", "%N/ppmtosixel > %s"},
    {"tga", "%N/ppmtotga -rgb > %s"},
    {"targa", "%N/ppmtotga -rgb > %s"},
    {"uil", "%N/ppmtouil > %s"},
    {"xpm", "%Q %N/ppmtoxpm > %s"},
    {"yuv", "%N/ppmtoyuv > %s"},
    {"rast", "%N/pnmtorast -rle > %s"},
    {"ras", "%N/pnmtorast -rle > %s"},
    {"sgi", "%N/pnmtosgi > %s"},
    {"sir", "%N/pnmtosir > %s"},
    {"xwd", "%N/pnmtoxwd > %s"},
};

const char *conversion_for(const char *ext) {
    for (const Conversion &c : kConversions)
        if (same_ext(ext, c.ext)) return c.command;
    return nullptr;
}

// Feeds the image as binary PPM to a converter that writes `file`. The
// converter writes a temporary file beside it, which replaces `file` only
// when the program exited normally with status 0 and left something behind.
int convert_to(GdkQuollImage *im, const char *file, const char *ext, size_t n) {
    StagedFile s;
    int fd = stage_create(s, file);
    if (fd < 0) return 0;
    close(fd);
    std::string name = quoll::literal_path(s.temp);
    // "convert" expands "%d", "%[...]" and the like in the name it writes
    // and turns "%%" into "%"; doubled, every '%' of the folder stays literal.
    std::string escaped;
    for (char c : name) escaped += c == '%' ? std::string("%%") : std::string(1, c);
    FILE *out = _gdk_quoll_open_helper("%C/convert pnm:- %s", escaped.c_str(), "wb");
    if (!out) {
        const char *command = conversion_for(ext);
        if (!command) return 0;
        out = _gdk_quoll_open_helper(command, name.c_str(), "wb");
        if (!out) return 0;
    }
    bool ok = write_fmt(out, "P6\n# Created by Quoll\n%i %i\n255\n", im->rgb_width,
                        im->rgb_height) &&
              write_all(out, im->rgb_data, n) && std::fflush(out) == 0;
    if (_gdk_quoll_close_helper(out) != 0) ok = false;
    if (!ok) return 0;
    struct stat st;
    if (!s.direct && (stat(s.temp.c_str(), &st) != 0 || st.st_size == 0)) return 0;
    return stage_commit(s);
}

}  // namespace

extern "C" int gdk_quoll_save_image(GdkQuollImage *im, const char *file,
                                    GdkQuollSaveInfo *info) noexcept {
    if (!im || !file) return 0;
    GdkQuollSaveInfo defaults = {208, 1024, 512, 512, 1, 1};
    if (!info) info = &defaults;
    const char *ext = _gdk_quoll_getextension(file);
    if (!ext) ext = "";
    for (const BuiltIn &b : kBuiltIns)
        if (same_ext(ext, b.ext)) return *b.slot ? (*b.slot)(im, file, info) : 0;
    size_t n;
    if (!_gdk_quoll_data || !_gdk_quoll_data->fallback || !image_bytes(im, &n)) return 0;
    return quoll::guarded(0, [&] { return convert_to(im, file, ext, n); });
}
