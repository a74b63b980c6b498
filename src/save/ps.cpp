// Encapsulated PostScript: one page, the image hex-encoded, placed inside the
// printable area of the chosen paper with its aspect ratio kept.
#include "save/staged.h"

#include <cmath>
#include <iterator>
#include <string>
#include <climits>
#include <vector>

namespace {

using namespace quoll::save;

struct Paper {
    int w, h;
};
// In points; the index is GdkQuollSaveInfo::page_size.
constexpr Paper kPapers[] = {{540, 720}, {612, 792}, {612, 1008}, {595, 842},
                             {842, 1190}, {420, 595}, {612, 936}};
constexpr int kMargin = 35;

// Draws with `image` where the printer has no `colorimage`: each RGB triple
// becomes the grey (20 r + 32 g + 12 b) / 64.
constexpr const char *kColourProlog =
    "/colorimage where\n"
    "{ pop }\n"
    "{\n"
    "/colortogray {\n"
    "/rgbdata exch store\n"
    "rgbdata length 3 idiv\n"
    "/npixls exch store\n"
    "/rgbindx 0 store\n"
    "0 1 npixls 1 sub {\n"
    "grays exch\n"
    "rgbdata rgbindx       get 20 mul\n"
    "rgbdata rgbindx 1 add get 32 mul\n"
    "rgbdata rgbindx 2 add get 12 mul\n"
    "add add 64 idiv\n"
    "put\n"
    "/rgbindx rgbindx 3 add store\n"
    "} for\n"
    "grays 0 npixls getinterval\n"
    "} bind def\n"
    "/mergeprocs {\n"
    "dup length\n"
    "3 -1 roll\n"
    "dup\n"
    "length\n"
    "dup\n"
    "5 1 roll\n"
    "3 -1 roll\n"
    "add\n"
    "array cvx\n"
    "dup\n"
    "3 -1 roll\n"
    "0 exch\n"
    "putinterval\n"
    "dup\n"
    "4 2 roll\n"
    "putinterval\n"
    "} bind def\n"
    "/colorimage {\n"
    "pop pop\n"
    "{colortogray} mergeprocs\n"
    "image\n"
    "} bind def\n"
    "} ifelse\n";

// v / 1024 rounding down, on the 32-bit value the placement works with.
int32_t s10(int64_t v) { return int32_t(uint32_t(v)) >> 10; }

// Floating-point result cut toward zero, kept inside int.
int32_t cut(double v) {
    if (!(v > double(INT_MIN))) return v != v ? 0 : INT_MIN;
    if (v >= double(INT_MAX)) return INT_MAX;
    return int32_t(v);
}

struct Placement {
    int x, y, sw, sh;
};

Placement place(int w, int h, const GdkQuollSaveInfo &info) {
    Paper paper = info.page_size >= 0 && info.page_size < int(std::size(kPapers))
                      ? kPapers[info.page_size]
                      : Paper{0, 0};
    int pw = paper.w - 2 * kMargin, ph = paper.h - 2 * kMargin;
    int sw = s10(int64_t(pw) * info.scaling);
    int sh = cut(double(h) / double(w) * sw);
    int mh = s10(int64_t(ph) * info.scaling);
    if (mh < sh) {
        sh = mh;
        sw = cut(double(w) / double(h) * mh);
    }
    return {s10((int64_t(pw) - sw) * info.xjustification) + kMargin,
            s10((int64_t(ph) - sh) * info.yjustification) + kMargin, sw, sh};
}

constexpr char kHex[] = "0123456789abcdef";

inline char *hex_byte(char *o, unsigned v) {
    *o++ = kHex[v >> 4];
    *o++ = kHex[v & 15];
    return o;
}

// The two ways of writing a pixel: its three bytes, or one grey byte.
struct ColourPixel {
    static constexpr size_t kDigits = 6;
    static char *put(char *o, const unsigned char *p) {
        return hex_byte(hex_byte(hex_byte(o, p[0]), p[1]), p[2]);
    }
};
struct GreyPixel {
    static constexpr size_t kDigits = 2;
    static char *put(char *o, const unsigned char *p) {
        return hex_byte(o, (unsigned(p[0]) + p[1] + p[2]) / 3);
    }
};

// One hex line per row, top row first.
template <class Pixel> bool write_rows(FILE *f, const GdkQuollImage *im) {
    size_t w = size_t(im->rgb_width);
    std::vector<char> line(w * Pixel::kDigits + 1);
    const unsigned char *p = im->rgb_data;
    for (int y = 0; y < im->rgb_height; y++) {
        char *o = line.data();
        for (size_t x = 0; x < w; x++, p += 3) o = Pixel::put(o, p);
        *o++ = '\n';
        if (!write_all(f, line.data(), size_t(o - line.data()))) return false;
    }
    return true;
}

// The file name as the title comment; a control character in it (a line
// break above all) would end the comment and put the rest of the name into
// the PostScript program, so each becomes '?'.
std::string title_of(const char *file) {
    std::string t(file);
    for (char &c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return t;
}

bool write_eps(FILE *f, const GdkQuollImage *im, const char *file, const GdkQuollSaveInfo &info) {
    int w = im->rgb_width, h = im->rgb_height;
    Placement pl = place(w, h, info);
    bool colour = info.color != 0;
    if (!write_fmt(f,
                   "%%!PS-Adobe-2.0 EPSF-2.0\n"
                   "%%%%Title: %s\n"
                   "%%%%Creator: Quoll by Tolvane\n"
                   "%%%%BoundingBox: %i %i %i %i\n"
                   "%%%%Pages: 1\n"
                   "%%%%DocumentFonts:\n"
                   "%%%%EndComments\n"
                   "%%%%EndProlog\n"
                   "%%%%Page: 1 1\n"
                   "/origstate save def\n"
                   "20 dict begin\n",
                   title_of(file).c_str(), pl.x, pl.y, pl.x + pl.sw, pl.y + pl.sh))
        return false;
    if (!write_fmt(f,
                   "/pix %lld string def\n"
                   "/grays %i string def\n"
                   "/npixls 0 def\n"
                   "/rgbindx 0 def\n"
                   "%i %i translate\n"
                   "%i %i scale\n",
                   colour ? 3LL * w : (long long)w, w, pl.x, pl.y, pl.sw, pl.sh))
        return false;
    if (colour && std::fputs(kColourProlog, f) < 0) return false;
    if (!write_fmt(f,
                   "%i %i 8\n"
                   "[%i 0 0 -%i 0 %i]\n"
                   "{currentfile pix readhexstring pop}\n"
                   "%s\n"
                   "\n",
                   w, h, w, h, h, colour ? "false 3 colorimage" : "image"))
        return false;
    return (colour ? write_rows<ColourPixel>(f, im) : write_rows<GreyPixel>(f, im)) &&
           write_fmt(f, "\nshowpage\nend\norigstate restore\n%%%%Trailer\n");
}

int save_ps(GdkQuollImage *im, const char *file, GdkQuollSaveInfo *info) {
    size_t n;
    if (!file || !info || !image_bytes(im, &n)) return 0;
    return write_staged(file, [&](FILE *f) { return write_eps(f, im, file, *info); });
}

}  // namespace

extern "C" {
QUOLL_API GdkQuollSaver _gdk_quoll_saveps = save_ps;
}
