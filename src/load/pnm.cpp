// The PNM reader: P1 to P6. It also reads whatever no probe recognised and
// the PNM stream that the converter writes.
#include "load/codec.h"
#include "load/cursor.h"
#include "load/pixels.h"
#include "load/readers.h"

#include <algorithm>

namespace quoll::load {
namespace {

enum class Kind { P1, P2, P3, P4, P5, P6 };

constexpr int kLine = 256;  // header lines hold at most 255 characters

constexpr Gate kGate{"gdk_quoll ERROR: "};

// Raw samples of two bytes (maximum value above 255), most significant
// first, scaled to 0-255 with rounding.
template <int Channels>
void read_wide(Cursor &in, unsigned char *out, size_t pixels, uint32_t maxval) {
    for (size_t i = 0; i < pixels; i++) {
        for (int c = 0; c < Channels; c++) {
            uint32_t v = std::min(in.be16(), maxval);
            if (in.overrun()) return;
            unsigned char s = static_cast<unsigned char>((uint64_t(v) * 255 + maxval / 2) / maxval);
            if (Channels == 1)
                out[0] = out[1] = out[2] = s;
            else
                out[c] = s;
        }
        out += 3;
    }
}

// Plain (text) samples: runs of digits separated by any other byte. A
// number counts only once some byte follows it.
template <bool Grey>
void read_plain(Cursor &in, unsigned char *out, size_t bytes, uint32_t maxval) {
    size_t pos = 0;
    uint64_t n = 0;
    int digits = 0;
    while (pos < bytes) {
        int c = in.get();
        if (c < 0) return;
        if (c >= '0' && c <= '9') {
            // The number buffer held 255 digits; later ones are cut off.
            if (digits < 255) {
                digits++;
                if (n <= (UINT64_MAX - 9) / 10) n = n * 10 + uint64_t(c - '0');
                else n = UINT64_MAX;
            }
            continue;
        }
        if (!digits) continue;
        uint64_t s = maxval == 255 ? n : (n > UINT64_MAX / 255 ? UINT64_MAX : n * 255) / maxval;
        unsigned char v = static_cast<unsigned char>(s & 0xff);
        if (Grey) {
            out[pos] = out[pos + 1] = out[pos + 2] = v;
            pos += 3;
        } else {
            out[pos++] = v;
        }
        n = 0;
        digits = 0;
    }
}

void read_p4(Cursor &in, unsigned char *out, int w, int h) {
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w;) {
            int c = in.get();
            if (c < 0) return;
            for (int bit = 7; bit >= 0 && x < w; bit--, x++, out += 3) {
                unsigned char v = (c >> bit) & 1 ? 0 : 255;
                out[0] = out[1] = out[2] = v;
            }
        }
}

void read_p1(Cursor &in, unsigned char *out, size_t bytes) {
    for (size_t pos = 0; pos < bytes;) {
        int c = in.get();
        if (c < 0) return;
        if (c != '0' && c != '1') continue;
        unsigned char v = c == '1' ? 0 : 255;
        out[pos] = out[pos + 1] = out[pos + 2] = v;
        pos += 3;
    }
}

// Raw samples of one byte with a maximum below 128 are brought to full range
// by a shift, as the format's small maxima expect.
void widen_raw(unsigned char *buf, size_t n, int maxval) {
    int shift = maxval <= 1 ? 7 : maxval <= 3 ? 6 : maxval <= 7 ? 5 : maxval <= 15 ? 4
              : maxval <= 31 ? 3 : maxval <= 63 ? 2 : maxval <= 127 ? 1 : 0;
    if (!shift) return;
    for (size_t i = 0; i < n; i++) buf[i] = static_cast<unsigned char>(buf[i] << shift);
}

}  // namespace

unsigned char *read_pnm(FILE *f, int *w, int *h, int *transparent) {
    if (transparent) *transparent = 0;
    if (!f || !w || !h) return nullptr;
    Cursor in(f);
    char line[kLine];
    if (!in.line(line, kLine)) return nullptr;
    static const struct {
        const char *magic;
        Kind kind;
    } magics[] = {{"P6", Kind::P6}, {"P5", Kind::P5}, {"P4", Kind::P4},
                  {"P3", Kind::P3}, {"P2", Kind::P2}, {"P1", Kind::P1}};
    Kind kind{};
    bool known = false;
    for (auto &m : magics)
        if (line[0] == m.magic[0] && line[1] == m.magic[1]) {
            kind = m.kind;
            known = true;
            break;
        }
    if (!known) return nullptr;

    do {
        if (!in.line(line, kLine)) return nullptr;
    } while (line[0] == '#');
    int size[2];
    if (!scan_ints(line, size, 2) || size[0] <= 0 || size[1] <= 0) return nullptr;
    if (!size_ok(kGate, size[0], size[1])) return nullptr;
    const int width = size[0], height = size[1];

    int maxval = 255;
    if (kind != Kind::P1 && kind != Kind::P4) {
        if (!in.line(line, kLine)) return nullptr;
        if (!scan_ints(line, &maxval, 1) || maxval <= 0) return nullptr;
        // Two-byte raw samples stop at 65535; anything above is no PNM.
        if ((kind == Kind::P5 || kind == Kind::P6) && maxval > 65535) return nullptr;
    }

    // The fewest bytes the complete pixel data takes: raw samples, one bit a
    // pixel, or a digit and a separator per text sample ("0" and "1" need no
    // separator).
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    const uint64_t sample = maxval > 255 ? 2 : 1;
    uint64_t least = 0;
    switch (kind) {
    case Kind::P6: least = pixels * 3 * sample; break;
    case Kind::P5: least = pixels * sample; break;
    case Kind::P4: least = uint64_t((width + 7) / 8) * uint64_t(height); break;
    case Kind::P3: least = pixels * 3 * 2; break;
    case Kind::P2: least = pixels * 2; break;
    case Kind::P1: least = pixels; break;
    }
    if (!holds_enough(kGate, in.left(), least)) return nullptr;

    const size_t bytes = size_t(pixels) * 3;
    // One-byte raw samples fill the buffer in one read and clear only what
    // the input did not supply; everything else starts from zero.
    const bool raw = (kind == Kind::P5 || kind == Kind::P6) && maxval <= 255;
    auto *buf = static_cast<unsigned char *>(raw ? std::malloc(bytes) : std::calloc(bytes, 1));
    if (!buf) {
        diag("gdk_quoll ERROR: Cannot allocate RAM for RGB data in file");
        return nullptr;
    }
    size_t filled = 0;  // raw bytes read, for the small-maximum shift
    switch (kind) {
    case Kind::P6:
        if (maxval > 255) {
            read_wide<3>(in, buf, size_t(pixels), uint32_t(maxval));
        } else {
            filled = in.read(buf, bytes);
            std::memset(buf + filled, 0, bytes - filled);
        }
        break;
    case Kind::P5:
        if (maxval > 255) {
            read_wide<1>(in, buf, size_t(pixels), uint32_t(maxval));
        } else {
            // Grey bytes land in the buffer's last third and spread forward,
            // so the expansion never overwrites bytes it has still to read.
            unsigned char *grey = buf + bytes - pixels;
            size_t got = in.read(grey, pixels);
            grey_to_rgb(grey, got, buf);
            filled = got * 3;
            std::memset(buf + filled, 0, bytes - filled);
        }
        break;
    case Kind::P4:
        read_p4(in, buf, width, height);
        break;
    case Kind::P3:
        read_plain<false>(in, buf, bytes, uint32_t(maxval));
        break;
    case Kind::P2:
        read_plain<true>(in, buf, bytes, uint32_t(maxval));
        break;
    case Kind::P1:
        read_p1(in, buf, bytes);
        break;
    }
    // Bytes the input did not supply are zero and stay so.
    if ((kind == Kind::P5 || kind == Kind::P6) && maxval < 128) widen_raw(buf, filled, maxval);
    *w = width;
    *h = height;
    return buf;
}

}  // namespace quoll::load

extern "C" {
GdkQuollLoader _gdk_quoll_loadppm = quoll::load::read_pnm;
}
