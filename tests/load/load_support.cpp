/*
 * Moves fixture bytes to and from scratch files, runs image readers over them and turns each
 * result into a Pix that tests can compare. convert_pixels takes the reference path, through a
 * shell command and parse_p6, while read_file and read_bytes both end in run. Failure travels as a
 * Pix whose ok is false.
 */
#include "load_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace lt {

std::string tmp(const std::string &name) { return qt::scratch_dir() + "/" + name; }

bool sh(const std::string &cmd) { return std::system(cmd.c_str()) == 0; }

Bytes slurp(const std::string &path) {
    // A file that can't be opened gives empty bytes, which parse_p6 then rejects.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void spit(const std::string &path, const Bytes &data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data.data()),
                                                std::streamsize(data.size()));
}
void spit(const std::string &path, const std::string &s) { spit(path, text(s)); }

Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const std::string &s) {
    a.insert(a.end(), s.begin(), s.end());
    return a;
}
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Reads the P6 that convert writes with -depth 8.
static Pix parse_p6(const Bytes &d) {
    Pix p;
    std::string head(d.begin(), d.begin() + std::min<size_t>(d.size(), 64));
    int w, h, m, n = 0;
    if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &w, &h, &m, &n) != 3) return p;
    // %n counts the characters through the maximum, and one whitespace byte follows it: a 13 x 7
    // header with maximum 255 gives n = 11, so pixels start at 12.
    size_t off = size_t(n) + 1;
    if (d.size() < off + size_t(w) * h * 3) return p;
    p.w = w, p.h = h, p.ok = true;
    p.rgb.assign(d.begin() + long(off), d.begin() + long(off + size_t(w) * h * 3));
    return p;
}

Pix convert_pixels(const std::string &path) {
    std::string out = path + ".convert.ppm";
    if (!sh("convert '" + path + "' -depth 8 ppm:'" + out + "'")) return {};
    return parse_p6(slurp(out));
}

static Pix run(GdkQuollLoader reader, FILE *f) {
    Pix p;
    if (!f) return p;
    // Odd presets make an output that the reader never set show up as -7 in the Pix.
    int w = -7, h = -7, t = -7;
    unsigned char *rgb = reader(f, &w, &h, &t);
    // The reader's buffer must come from malloc and hold w * h * 3 bytes; it is copied, then freed
    // here.
    if (rgb) {
        p.ok = true, p.w = w, p.h = h, p.transparent = t;
        p.rgb.assign(rgb, rgb + size_t(w) * h * 3);
        std::free(rgb);
    }
    std::fclose(f);
    return p;
}

Pix read_file(GdkQuollLoader reader, const std::string &path) {
    return run(reader, std::fopen(path.c_str(), "rb"));
}

Pix read_bytes(GdkQuollLoader reader, const Bytes &data) {
    // fmemopen of 0 bytes is refused; an empty file stands in.
    if (data.empty()) return run(reader, std::fopen("/dev/null", "rb"));
    // fmemopen uses the caller's buffer and wants it writable, so the const input is copied first.
    static Bytes keep;
    keep = data;
    return run(reader, fmemopen(keep.data(), keep.size(), "rb"));
}

void write_sample_ppm(const std::string &path, int w, int h) {
    Bytes d = text("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The cast keeps the low 8 bits: x = 12, y = 6 gives 270, stored as 14.
            d.push_back(static_cast<unsigned char>(x * 19 + y * 7));
            d.push_back(static_cast<unsigned char>(x * 5 + y * 31));
            d.push_back(static_cast<unsigned char>(x * y * 11 + 3));
        }
    spit(path, d);
}

Px pixels(const Pix &p) {
    Px v;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
        v.push_back(uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2]);
    return v;
}

int max_diff(const Pix &a, const Pix &b) {
    // An image that failed to load also gives -1.
    if (!a.ok || !b.ok || a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size()) return -1;
    int m = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) m = std::max(m, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return m;
}

}  // namespace lt
