/*
 * Makes test pictures, writes them as PNM files, runs the external image tools on them and gathers
 * what a reader returns in a form that is easy to compare. Everything happens in one scratch
 * folder: sh() changes into it and path() names files in it, so commands can use bare file names.
 * Decoded tool output comes back through tool_pnm() and parse_pnm(), reader output through load(),
 * load_tiff() or load_mem(), which share take() for copying and freeing the buffer. Helpers such
 * as shaped() and high_bytes() compute the expected bytes for diff().
 */
#include "fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace qc {

// The folder is made on the first call and its name kept for the rest of the run.
std::string dir() {
    static std::string d;
    if (d.empty()) {
        d = qt::scratch_dir() + "/codecs";
        mkdir(d.c_str(), 0700);
    }
    return d;
}

std::string path(const std::string &name) { return dir() + "/" + name; }

bool sh(const std::string &cmd) {
    // The command stands outside the quotes, so it may hold pipes, redirections and further &&
    // steps.
    std::string full = "cd '" + dir() + "' && " + cmd;
    int st = std::system(full.c_str());
    // -1 means that no shell could be started; a shell ended by a signal has no exit code and
    // counts as a failure too.
    if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        ADD_FAILURE() << "command failed (" << st << "): " << cmd;
        return false;
    }
    return true;
}

// A file that cannot be opened gives empty bytes and no message, so callers have to check for
// that.
Bytes read_file(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &p, const Bytes &b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

namespace {

// Next whitespace-separated token of a PNM header, skipping comments.
bool token(const Bytes &b, size_t &i, std::string &out) {
    out.clear();
    while (i < b.size()) {
        // A comment counts only where a token could begin. The skip stops on the newline, which
        // the next round drops as whitespace.
        if (b[i] == '#') {
            while (i < b.size() && b[i] != '\n') i++;
        } else if (std::isspace(b[i])) {
            i++;
        } else {
            break;
        }
    }
    while (i < b.size() && !std::isspace(b[i])) out += char(b[i++]);
    return !out.empty();
}

}  // namespace

// *out is written only on success. Every header form ends up in the same four numbers, and the
// sample code below is shared.
bool parse_pnm(const Bytes &b, Pnm *out) {
    size_t i = 0;
    std::string t;
    if (!token(b, i, t)) return false;
    Pnm p;
    if (t == "P5" || t == "P6") {
        p.channels = t == "P5" ? 1 : 3;
        std::string ws, hs, ms;
        if (!token(b, i, ws) || !token(b, i, hs) || !token(b, i, ms)) return false;
        p.w = std::stoi(ws), p.h = std::stoi(hs), p.maxval = std::stoi(ms);
    } else if (t == "P7") {
        // PAM headers are pairs of key and value in any order; keys not listed here are read and
        // ignored.
        std::string k, v;
        while (token(b, i, k) && k != "ENDHDR") {
            // Its value may be several words, so the rest of the line is dropped instead of one
            // token.
            if (k == "TUPLTYPE") {
                while (i < b.size() && b[i] != '\n') i++;
                continue;
            }
            if (!token(b, i, v)) return false;
            if (k == "WIDTH") p.w = std::stoi(v);
            if (k == "HEIGHT") p.h = std::stoi(v);
            if (k == "DEPTH") p.channels = std::stoi(v);
            if (k == "MAXVAL") p.maxval = std::stoi(v);
        }
    } else {
        return false;
    }
    // Exactly one byte may be skipped here: a first sample of 10 or 32 looks like whitespace but
    // belongs to the picture.
    i++;  // the single whitespace after the header
    size_t n = size_t(p.w) * p.h * p.channels;
    size_t bps = p.maxval > 255 ? 2 : 1;
    // Checked before any sample is read. A 5 x 4 P6 with maxval 65535 has 60 samples and needs 120
    // bytes; extra bytes after them are allowed.
    if (p.w <= 0 || p.h <= 0 || i + n * bps > b.size()) return false;
    p.v.resize(n);
    // Two-byte samples are stored high byte first.
    for (size_t k = 0; k < n; k++)
        p.v[k] = bps == 2 ? unsigned(b[i + 2 * k]) << 8 | b[i + 2 * k + 1] : b[i + k];
    *out = std::move(p);
    return true;
}

bool tool_pnm(const std::string &cmd, Pnm *out) {
    // The counter gives each call its own output file, so later calls do not overwrite earlier
    // results.
    static int n = 0;
    std::string tmp = "tool_out_" + std::to_string(n++) + ".pnm";
    if (!sh(cmd + " > " + tmp)) return false;
    bool ok = parse_pnm(read_file(path(tmp)), out);
    if (!ok) ADD_FAILURE() << "unreadable output of: " << cmd;
    return ok;
}

// With maxval 65535, 0x1234 becomes 0x12. Smaller ranges are stretched to 0..255: with maxval 15,
// 7 becomes 7 * 255 / 15 = 119.
Bytes high_bytes(const Pnm &p) {
    Bytes out(p.v.size());
    for (size_t i = 0; i < p.v.size(); i++)
        out[i] = p.maxval > 255 ? (p.v[i] >> 8) : p.maxval == 255 ? p.v[i] : p.v[i] * 255 / p.maxval;
    return out;
}

static void write_header_and(const std::string &p, const std::string &header, const Bytes &data) {
    Bytes all(header.begin(), header.end());
    all.insert(all.end(), data.begin(), data.end());
    write_file(p, all);
}

// maxval goes into the header only and the bytes are written as given, so the caller must keep the
// samples within it.
void write_ppm(const std::string &p, int w, int h, const Bytes &rgb, int maxval) {
    write_header_and(p, "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                            std::to_string(maxval) + "\n", rgb);
}

void write_pgm(const std::string &p, int w, int h, const Bytes &grey, int maxval) {
    write_header_and(p, "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n" +
                            std::to_string(maxval) + "\n", grey);
}

void write_pam(const std::string &p, int w, int h, const Bytes &rgba) {
    write_header_and(p, "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                            "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", rgba);
}

// Writes two bytes a sample in every case, so maxval must be above 255; PNM readers expect single
// bytes below that.
void write_pnm16(const std::string &p, int w, int h, int channels, const std::vector<unsigned> &v,
                 int maxval) {
    Bytes data;
    for (unsigned s : v) {
        data.push_back((unsigned char)(s >> 8));
        data.push_back((unsigned char)(s & 255));
    }
    write_header_and(p, std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " +
                            std::to_string(h) + "\n" + std::to_string(maxval) + "\n", data);
}

// Takes over the reader's buffer: copies w * h * 3 bytes and frees it, so callers never hold the
// raw pointer. A null buffer gives the default Loaded, with ok false and sizes of 0.
static Loaded take(unsigned char *buf, int w, int h, int t) {
    Loaded l;
    if (!buf) return l;
    l.ok = true;
    l.w = w, l.h = h, l.transparent = t;
    l.rgb.assign(buf, buf + size_t(w) * h * 3);
    std::free(buf);
    return l;
}

Loaded load(GdkQuollLoader reader, const std::string &p) {
    FILE *f = std::fopen(p.c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "cannot open " << p;
        return {};
    }
    // The -1 start values show up in the result if a reader returns a buffer without setting them.
    int w = -1, h = -1, t = -1;
    unsigned char *buf = reader(f, &w, &h, &t);
    std::fclose(f);
    return take(buf, w, h, t);
}

Loaded load_tiff(const std::string &p) {
    FILE *f = std::fopen(p.c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "cannot open " << p;
        return {};
    }
    int w = -1, h = -1, t = -1;
    unsigned char *buf = _gdk_quoll_loadtiff(f, p.c_str(), &w, &h, &t);
    std::fclose(f);
    return take(buf, w, h, t);
}

Loaded load_mem(GdkQuollLoader reader, const Bytes &data) {
    static unsigned char empty = 0;
    // fmemopen may refuse a size of 0, so empty data is given as one dummy byte. The const_cast is
    // for the signature only, as the stream is opened for reading.
    FILE *f = fmemopen(data.empty() ? &empty : const_cast<unsigned char *>(data.data()),
                       data.empty() ? 1 : data.size(), "rb");
    if (!f) return {};
    // Using up the dummy byte leaves the stream at its end, so the reader gets nothing.
    if (data.empty()) std::fgetc(f);  // an empty stream
    int w = -1, h = -1, t = -1;
    unsigned char *buf = reader(f, &w, &h, &t);
    std::fclose(f);
    return take(buf, w, h, t);
}

Bytes shaped(const Bytes &rgb, const Bytes *alpha, bool shape_opaque, bool *any_transparent) {
    Bytes out = rgb;
    bool any = false;
    for (size_t i = 0; i * 3 < out.size(); i++) {
        unsigned char *p = &out[i * 3];
        // Alpha 127 is transparent and 128 opaque. The transparent pixel loses its own colour and
        // takes the shape colour.
        if (alpha && (*alpha)[i] < 128) {
            p[0] = 255, p[1] = 0, p[2] = 255;
            any = true;
        } else if (shape_opaque && p[0] == 255 && p[1] == 0 && p[2] == 255) {
            p[0] = 254;
        }
    }
    // Only transparency from alpha is reported; an opaque pixel that had the shape colour does not
    // count.
    if (any_transparent) *any_transparent = any;
    return out;
}

Bytes grey_to_rgb(const Bytes &g) {
    Bytes out;
    out.reserve(g.size() * 3);
    for (unsigned char v : g) out.insert(out.end(), {v, v, v});
    return out;
}

// Red runs from 0 to 255 across and green down; for a width of 5, red is 0, 63, 127, 191, 255.
// Both sizes must be at least 2 because of the division by w - 1 and h - 1.
Bytes pattern(int w, int h) {
    Bytes v = qt::make_rgb(w, h, [&](int x, int y) {
        return qt::Rgb{(unsigned char)(x * 255 / (w - 1)), (unsigned char)(y * 255 / (h - 1)),
                       (unsigned char)((x * 7 + y * 13) & 255)};
    });
    // The formula gives black here; the shape colour is put in so that readers meet it in an
    // opaque pixel.
    v[0] = 255, v[1] = 0, v[2] = 255;
    return v;
}

std::string diff(const Bytes &a, const Bytes &b) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    // n counts the differing bytes, and its step from 0 to 1 fixes the first position. Divided by
    // 3, that position gives the pixel in an RGB buffer.
    size_t n = 0, first = 0;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i] && n++ == 0) first = i;
    if (!n) return "";
    std::ostringstream s;
    s << n << " bytes differ, first at " << first << ": " << int(a[first]) << " vs "
      << int(b[first]);
    return s.str();
}

}  // namespace qc
