// The Windows BMP reader: 1, 4, 8, 16, 24 and 32 bits, uncompressed, RLE8
// and bit fields. Rows are stored bottom first.
#include "load/dispatch.h"

#include <algorithm>
#include <bit>

namespace quoll::load {
namespace {

struct Header {
    uint32_t data_offset = 0, info_size = 0;
    int32_t width = 0, height = 0;
    int bpp = 0;
    uint32_t compression = 0, colours = 0;
};

// One channel of a packed pixel: its mask, shift and width. Channels
// narrower than 8 bits are widened by repeating their bits (31 becomes
// 255), wider ones keep their top 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    void set(uint32_t m) {
        mask = m;
        shift = m ? std::countr_zero(m) : 0;  // a mask of 0 has shift 0
        bits = std::bit_width(m >> shift);
    }
    unsigned char operator()(uint32_t v) const {
        uint32_t c = (v & mask) >> shift;
        if (bits >= 8) return static_cast<unsigned char>(c >> (bits - 8));
        if (bits == 0) return 0;
        uint32_t o = c << (8 - bits);
        for (int k = bits; k < 8; k += bits) o |= o >> bits;
        return static_cast<unsigned char>(o);
    }
};

// The palette: an index beyond the colours the file supplies gives colour 0.
struct Palette {
    unsigned char *rgb;
    uint32_t count;
    const unsigned char *at(uint32_t i) const { return rgb + (i < count ? i : 0) * 3; }
};

inline void put(unsigned char *p, const unsigned char *c) {
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
}

// Uncompressed rows are read whole (pixels and padding) and decoded from
// memory; a row cut short by the end of the input keeps the pixels whose
// bytes arrived and is the last one.
template <int Bits>
void decode_indexed(Cursor &in, const Header &hd, const Palette &pal, unsigned char *rgb,
                    unsigned char *row_buf, size_t row_len) {
    const int w = hd.width;
    for (int y = hd.height - 1; y >= 0; y--) {
        unsigned char *row = rgb + size_t(y) * size_t(w) * 3;
        const size_t got = in.read(row_buf, row_len);
        const int have = int(std::min<size_t>(size_t(w), got * 8 / Bits));
        for (int x = 0; x < have; x++) {
            const unsigned bit = unsigned(x) * Bits;
            const unsigned v = (row_buf[bit / 8] >> (8 - Bits - bit % 8)) & ((1u << Bits) - 1);
            put(row + size_t(x) * 3, pal.at(v));
        }
        if (got < row_len) return;
    }
}

template <int Bytes>
void decode_direct(Cursor &in, const Header &hd, const Channel *ch, unsigned char *rgb,
                   unsigned char *row_buf, size_t row_len) {
    const int w = hd.width;
    for (int y = hd.height - 1; y >= 0; y--) {
        unsigned char *p = rgb + size_t(y) * size_t(w) * 3;
        const size_t got = in.read(row_buf, row_len);
        const int have = int(std::min<size_t>(size_t(w), got / Bytes));
        const unsigned char *s = row_buf;
        for (int x = 0; x < have; x++, p += 3, s += Bytes) {
            if constexpr (Bytes == 3) {
                p[0] = s[2];
                p[1] = s[1];
                p[2] = s[0];
            } else {
                uint32_t v = uint32_t(s[0]) | uint32_t(s[1]) << 8;
                if constexpr (Bytes == 4) v |= uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
                p[0] = ch[0](v);
                p[1] = ch[1](v);
                p[2] = ch[2](v);
            }
        }
        if (got < row_len) return;
    }
}

// Each row ends at its end-of-line code; what a run, block or delta would
// put beyond the width is dropped (encoders pad rows with runs out there).
// An end-of-line at x = 0 is the one that closed the full row before.
void decode_rle8(Cursor &in, const Header &hd, const Palette &pal, unsigned char *rgb) {
    const int w = hd.width;
    int y = hd.height - 1, x = 0;
    auto pixel = [&](uint32_t index) {
        if (x < w) put(rgb + (size_t(y) * size_t(w) + size_t(x++)) * 3, pal.at(index));
    };
    while (y >= 0) {
        uint32_t count, value;
        if (!in.u8(&count) || !in.u8(&value)) return;
        if (count) {
            for (uint32_t i = 0; i < count; i++) pixel(value);
        } else if (value == 0) {
            if (x > 0) {
                x = 0;
                y--;
            }
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            uint32_t dx, dy;
            if (!in.u8(&dx) || !in.u8(&dy)) return;
            // A delta never takes x past the row's end.
            x = std::min(x + int(dx), w);
            y -= int(dy);
        } else {
            for (uint32_t i = 0; i < value; i++) {
                uint32_t idx;
                if (!in.u8(&idx)) return;
                pixel(idx);
            }
            if ((value & 1) && in.get() < 0) return;
        }
    }
}

}  // namespace

unsigned char *read_bmp(FILE *f, int *w, int *h, int *transparent) {
    if (transparent) *transparent = 0;
    if (!f || !w || !h) return nullptr;
    Cursor in(f);
    Header hd;
    uint32_t v, skip;
    // Signature, file size, reserved.
    if (!in.le16(&skip) || !in.le32(&skip) || !in.le32(&skip)) return nullptr;
    if (!in.le32(&hd.data_offset) || !in.le32(&hd.info_size)) return nullptr;
    if (!in.le32(&v)) return nullptr;
    hd.width = int32_t(v);
    if (!in.le32(&v)) return nullptr;
    hd.height = int32_t(v);
    if (!in.le16(&skip) || !in.le16(&v)) return nullptr;  // planes, depth
    hd.bpp = int16_t(v);
    if (!in.le32(&hd.compression)) return nullptr;
    if (!in.le32(&skip) || !in.le32(&skip) || !in.le32(&skip)) return nullptr;  // size, resolution
    if (!in.le32(&hd.colours) || !in.le32(&skip)) return nullptr;

    if (hd.width > 32767) {
        diag("QUOLL ERROR: Image width > 32767 pixels for file\n");
        return nullptr;
    }
    if (hd.height > 32767) {
        diag("QUOLL ERROR: Image height > 32767 pixels for file\n");
        return nullptr;
    }
    // Top-down files (height below 0) and empty ones are not read here.
    if (hd.width <= 0 || hd.height <= 0) return nullptr;
    const int bpp = hd.bpp;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        diag("QUOLL ERROR: unknown bitdepth in file\n");
        return nullptr;
    }
    if (hd.compression > 3) {
        diag("QUOLL ERROR: unknown encoding in Windows BMP file\n");
        return nullptr;
    }
    const bool indexed = bpp <= 8;
    if (indexed && (hd.colours == 0 || hd.colours > (1u << bpp))) hd.colours = 1u << bpp;
    if ((hd.compression == 2 && bpp != 4) || (hd.compression == 1 && bpp != 8) ||
        (hd.compression == 3 && bpp != 16 && bpp != 32)) {
        diag("QUOLL ERROR: encoding of BMP doesn't match bitdepth\n");
        return nullptr;
    }
    malloc_ptr<unsigned char> map;
    if (indexed) {
        map.reset(static_cast<unsigned char *>(std::calloc(hd.colours, 3)));
        if (!map) {
            diag("QUOLL ERROR: Cannot allocate RAM for color map in BMP file\n");
            return nullptr;
        }
    }
    size_t bytes;
    if (!rgb_bytes(hd.width, hd.height, &bytes)) return nullptr;
    malloc_ptr<unsigned char> rgb(static_cast<unsigned char *>(std::calloc(bytes, 1)));
    if (!rgb) {
        diag("QUOLL ERROR: Cannot allocate RAM for RGB data in file\n");
        return nullptr;
    }

    Channel ch[3];
    if (indexed) {
        // The table follows the information header, whatever its length.
        if (hd.info_size > 40 && !in.seek(14 + long(hd.info_size))) return nullptr;
        for (uint32_t i = 0; i < hd.colours; i++) {
            uint32_t b, g, r, x;
            if (!in.u8(&b) || !in.u8(&g) || !in.u8(&r) || !in.u8(&x)) break;
            unsigned char *c = map.get() + i * 3;
            c[0] = static_cast<unsigned char>(r);
            c[1] = static_cast<unsigned char>(g);
            c[2] = static_cast<unsigned char>(b);
        }
    } else if (hd.compression == 3) {
        uint32_t m[3] = {0, 0, 0};
        for (auto &mask : m)
            if (!in.le32(&mask)) break;
        for (int i = 0; i < 3; i++) ch[i].set(m[i]);
    } else if (bpp == 16) {
        ch[0].set(0x7C00);
        ch[1].set(0x03E0);
        ch[2].set(0x001F);
    } else {
        ch[0].set(0xFF0000);
        ch[1].set(0xFF00);
        ch[2].set(0xFF);
    }
    if (!in.seek(long(hd.data_offset))) {
        // An offset beyond what a long holds: no pixel data.
        *w = hd.width;
        *h = hd.height;
        return rgb.release();
    }

    Palette pal{map.get(), indexed ? hd.colours : 0};
    const size_t row_len = ((size_t(bpp) * size_t(hd.width) + 31) / 32) * 4;
    if (hd.compression == 2) {
        diag("can't deal with 4bit encoded yet.\n");
        return nullptr;
    }
    if (hd.compression == 1) {
        // Skipped pixels show colour 0.
        const unsigned char *c0 = pal.at(0);
        if (c0[0] | c0[1] | c0[2]) {
            // One row by pixels, the others copied from it.
            const size_t row = size_t(hd.width) * 3;
            for (size_t i = 0; i < row; i += 3) put(rgb.get() + i, c0);
            for (size_t off = row; off < bytes; off += row) std::memcpy(rgb.get() + off, rgb.get(), row);
        }
        decode_rle8(in, hd, pal, rgb.get());
    } else {
        malloc_ptr<unsigned char> row(static_cast<unsigned char *>(std::malloc(row_len)));
        if (!row) {
            diag("QUOLL ERROR: Cannot allocate RAM for RGB data in file\n");
            return nullptr;
        }
        unsigned char *rb = row.get(), *out = rgb.get();
        switch (bpp) {
        case 1: decode_indexed<1>(in, hd, pal, out, rb, row_len); break;
        case 4: decode_indexed<4>(in, hd, pal, out, rb, row_len); break;
        case 8: decode_indexed<8>(in, hd, pal, out, rb, row_len); break;
        case 16: decode_direct<2>(in, hd, ch, out, rb, row_len); break;
        case 24: decode_direct<3>(in, hd, ch, out, rb, row_len); break;
        case 32: decode_direct<4>(in, hd, ch, out, rb, row_len); break;
        }
    }
    *w = hd.width;
    *h = hd.height;
    return rgb.release();
}

}  // namespace quoll::load

extern "C" {
GdkQuollLoader _gdk_quoll_loadbmp = quoll::load::read_bmp;
}
