// The library's own multi-image format: a "TAV 1" line, then entries of an
// "IMAGE ..." line followed directly by the RGB bytes. Only this format keeps
// the shape colour and the border.
#include "save/staged.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using namespace quoll::save;

constexpr size_t kMaxArgument = 4096;  // path and name together, NUL included

// "path;name" split at the last ';'; no name, or an empty one, is "default".
// A name with white space would make the entry line unreadable, so it is refused.
bool split_argument(const char *file, std::string &path, std::string &name) {
    size_t len = strnlen(file, kMaxArgument);
    if (len >= kMaxArgument) return false;
    std::string text(file, len);
    size_t semi = text.rfind(';');
    path = text.substr(0, semi);
    name = semi == std::string::npos ? std::string() : text.substr(semi + 1);
    if (name.empty()) name = "default";
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7f) return false;
    return !path.empty();
}

bool write_entry(FILE *f, const GdkQuollImage *im, const std::string &name, size_t n) {
    const GdkQuollColor &c = im->shape_color;
    const GdkQuollBorder &b = im->border;
    return write_fmt(f, "IMAGE %zu %s %i %i %i %i %i %i %i %i %i\n", n, name.c_str(),
                     im->rgb_width, im->rgb_height, c.r, c.g, c.b, b.left, b.right, b.top,
                     b.bottom) &&
           write_all(f, im->rgb_data, n);
}

// Copies the file at `path` to `out`; sets `empty` when there was nothing to
// copy (missing or empty file). False when the file exists but cannot be read.
bool copy_existing(const std::string &path, FILE *out, bool &empty) {
    empty = true;
    FILE *in = std::fopen(path.c_str(), "rb");
    if (!in) return errno == ENOENT;
    quoll::file_ptr guard(in);
    char buf[32768];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, in)) > 0) {
        empty = false;
        if (!write_all(out, buf, got)) return false;
    }
    return !std::ferror(in);
}

int write_tav(GdkQuollImage *im, const char *file, bool append) {
    size_t n;
    if (!_gdk_quoll_data || !file || !image_bytes(im, &n)) return 0;
    std::string path, name;
    if (!split_argument(file, path, name)) return 0;
    StagedFile s;
    FILE *f = stage_fopen(s, path.c_str());
    if (!f) return 0;
    bool ok = true, fresh = true;
    if (append) {
        // The entries already there are copied first, so a failed append
        // leaves the original untouched.
        ok = !s.direct && copy_existing(s.target, f, fresh);
    }
    if (ok && fresh) ok = write_fmt(f, "TAV 1\n");
    ok = ok && write_entry(f, im, name, n);
    return stage_finish(s, f, ok);
}

}  // namespace

extern "C" {

int gdk_quoll_save_image_to_tav(GdkQuollImage *im, const char *file) noexcept {
    return quoll::guarded(0, [&] { return write_tav(im, file, false); });
}

int gdk_quoll_add_image_to_tav(GdkQuollImage *im, const char *file) noexcept {
    return quoll::guarded(0, [&] { return write_tav(im, file, true); });
}

}  // extern "C"
