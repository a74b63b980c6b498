// The BMP reader: Windows headers (40 bytes to version 5) and OS/2 1.x ones;
// 1, 4, 8, 16, 24 and 32 bits, uncompressed, RLE8 and bit fields. Rows are
// stored bottom first.
#include "load/codec.h"
#include "load/cursor.h"
#include "load/pixels.h"
#include "load/readers.h"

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

// What one uncompressed row of `have` pixels becomes: one decoder per depth.
struct Indexed {
    int bits;
    const Palette *pal;
    void operator()(const unsigned char *s, int have, unsigned char *row) const {
        for (int x = 0; x < have; x++) {
            const unsigned bit = unsigned(x) * unsigned(bits);
            const unsigned v = (s[bit / 8] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1);
            put(row + size_t(x) * 3, pal->at(v));
        }
    }
};
struct Indexed8 {
    const Colours256 *table;
    void operator()(const unsigned char *s, int have, unsigned char *row) const {
        index_to_rgb(s, size_t(have), *table, row);
    }
};
struct Bgr {
    void operator()(const unsigned char *s, int have, unsigned char *row) const {
        bgr_to_rgb(s, size_t(have), row);
    }
};
template <int Bytes>
struct Packed {
    const Channel *ch;
    void operator()(const unsigned char *s, int have, unsigned char *p) const {
        for (int x = 0; x < have; x++, p += 3, s += Bytes) {
            uint32_t v = uint32_t(s[0]) | uint32_t(s[1]) << 8;
            if constexpr (Bytes == 4) v |= uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
            p[0] = ch[0](v);
            p[1] = ch[1](v);
            p[2] = ch[2](v);
        }
    }
};

// Uncompressed rows, bottom row first, read many at a time into `scratch`
// (`rows` of row_len bytes) and decoded from memory. A row cut short by the
// end of the input keeps the pixels whose bytes arrived and is the last one;
// what the input did not supply is cleared (the buffer comes uncleared).
template <class Row>
void decode_rows(Cursor &in, const Header &hd, size_t row_len, unsigned char *scratch, size_t rows,
                 unsigned char *rgb, const Row &row) {
    const size_t w = size_t(hd.width), out_row = w * 3;
    const size_t bits = size_t(hd.bpp);
    for (size_t y = size_t(hd.height); y > 0;) {
        const size_t want = std::min(rows, y) * row_len, got = in.read(scratch, want);
        size_t have = w;  // pixels of the last row written
        for (size_t done = 0; done < got; done += row_len) {
            have = std::min(w, std::min(row_len, got - done) * 8 / bits);
            row(scratch + done, int(have), rgb + --y * out_row);
        }
        if (got < want) {
            // Rows above y are untouched, and row y is whole only when its
            // bytes all came.
            unsigned char *cut = rgb + y * out_row + have * 3;
            std::memset(rgb, 0, y * out_row);
            if (have < w) std::memset(cut, 0, (w - have) * 3);
            return;
        }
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
        const uint32_t count = in.u8(), value = in.u8();
        if (in.overrun()) return;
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
            const uint32_t dx = in.u8(), dy = in.u8();
            if (in.overrun()) return;
            // A delta never takes x past the row's end.
            x = std::min(x + int(dx), w);
            y -= int(dy);
        } else {
            for (uint32_t i = 0; i < value; i++) {
                const uint32_t idx = in.u8();
                if (in.overrun()) return;
                pixel(idx);
            }
            if ((value & 1) && in.get() < 0) return;
        }
    }
}

// Header sizes: OS/2 1.x (16-bit sizes, 3-byte palette entries) and the
// Windows ones, from the 40-byte layout to version 5. Anything else would be
// misread, so it is left to the converter.
bool known_header(uint32_t size) {
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The header, read straight; false when the input ended inside it or its
// size is none of the known ones.
bool read_header(Cursor &in, Header *hd) {
    in.skip(10);  // signature, file size, reserved
    hd->data_offset = in.le32();
    hd->info_size = in.le32();
    if (hd->info_size == 12) {
        hd->width = int32_t(in.le16());
        hd->height = int32_t(in.le16());
        in.le16();  // planes
        hd->bpp = int(in.le16());
    } else {
        hd->width = int32_t(in.le32());
        hd->height = int32_t(in.le32());
        in.le16();  // planes
        hd->bpp = int16_t(in.le16());
        hd->compression = in.le32();
        in.skip(12);  // image size, resolution
        hd->colours = in.le32();
        in.le32();  // important colours
    }
    return !in.overrun() && known_header(hd->info_size);
}

constexpr Gate kGate{"QUOLL ERROR: "};

}  // namespace

unsigned char *read_bmp(FILE *f, int *w, int *h, int *transparent) {
    if (transparent) *transparent = 0;
    if (!f || !w || !h) return nullptr;
    Cursor in(f);
    Header hd;
    if (!read_header(in, &hd)) return nullptr;
    // Top-down files (height below 0) and empty ones are not read here.
    if (!size_ok(kGate, hd.width, hd.height)) return nullptr;
    const int bpp = hd.bpp;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        diag("QUOLL ERROR: unknown bitdepth in file\n");
        return nullptr;
    }
    if (hd.compression > 3) {
        diag("QUOLL ERROR: unknown encoding in Windows BMP file\n");
        return nullptr;
    }
    const bool indexed = bpp <= 8, os2 = hd.info_size == 12;
    // An OS/2 table runs from the header to the pixels.
    const uint32_t table_at = 14 + hd.info_size, entry = os2 ? 3 : 4;
    if (indexed && (hd.colours == 0 || hd.colours > (1u << bpp))) hd.colours = 1u << bpp;
    if (os2 && indexed && hd.data_offset >= table_at + entry)
        hd.colours = std::min(hd.colours, (hd.data_offset - table_at) / entry);
    if ((hd.compression == 2 && bpp != 4) || (hd.compression == 1 && bpp != 8) ||
        (hd.compression == 3 && bpp != 16 && bpp != 32)) {
        diag("QUOLL ERROR: encoding of BMP doesn't match bitdepth\n");
        return nullptr;
    }
    // The fewest bytes the pixels take: whole rows, or for the run-length
    // encodings one run of at most 255 pixels (2 bytes) after another.
    const size_t row_len = ((size_t(bpp) * size_t(hd.width) + 31) / 32) * 4;
    const uint64_t least = hd.compression == 1 || hd.compression == 2
                               ? uint64_t(hd.height) * ((uint64_t(hd.width) + 254) / 255) * 2
                               : uint64_t(hd.height) * row_len;
    const long long length = in.length();
    const long long data = length < 0 ? -1 : std::max(0LL, length - (long long)hd.data_offset);
    if (!holds_enough(kGate, data, least)) return nullptr;

    malloc_ptr<unsigned char> map;
    if (indexed) {
        map.reset(static_cast<unsigned char *>(std::calloc(hd.colours, 3)));
        if (!map) {
            diag("QUOLL ERROR: Cannot allocate RAM for color map in BMP file\n");
            return nullptr;
        }
    }
    const size_t bytes = size_t(hd.width) * size_t(hd.height) * 3;
    // Every road below writes or clears each byte.
    malloc_ptr<unsigned char> rgb(static_cast<unsigned char *>(std::malloc(bytes)));
    if (!rgb) {
        diag("QUOLL ERROR: Cannot allocate RAM for RGB data in file\n");
        return nullptr;
    }

    Channel ch[3];
    if (indexed) {
        // The table follows the information header, whatever its length.
        if (hd.info_size > 40 && !in.seek(long(table_at))) return nullptr;
        for (uint32_t i = 0; i < hd.colours; i++) {
            const uint32_t b = in.u8(), g = in.u8(), r = in.u8();
            if (!os2) in.u8();
            if (in.overrun()) break;
            unsigned char *c = map.get() + i * 3;
            c[0] = static_cast<unsigned char>(r);
            c[1] = static_cast<unsigned char>(g);
            c[2] = static_cast<unsigned char>(b);
        }
    } else if (hd.compression == 3) {
        // A mask the input ends before is 0.
        for (auto &c : ch) c.set(in.le32());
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
        std::memset(rgb.get(), 0, bytes);
        *w = hd.width;
        *h = hd.height;
        return rgb.release();
    }

    Palette pal{map.get(), indexed ? hd.colours : 0};
    if (hd.compression == 2) {
        diag("can't deal with 4bit encoded yet.\n");
        return nullptr;
    }
    if (hd.compression == 1) {
        // Skipped pixels show colour 0.
        const unsigned char *c0 = pal.at(0);
        if (!(c0[0] | c0[1] | c0[2])) {
            std::memset(rgb.get(), 0, bytes);
        } else {
            // One row by pixels, the others copied from it.
            const size_t row = size_t(hd.width) * 3;
            for (size_t i = 0; i < row; i += 3) put(rgb.get() + i, c0);
            for (size_t off = row; off < bytes; off += row) std::memcpy(rgb.get() + off, rgb.get(), row);
        }
        decode_rle8(in, hd, pal, rgb.get());
    } else {
        // Rows are read a megabyte or so at a time (at least one row).
        const size_t rows = std::max<size_t>(1, (size_t(1) << 20) / row_len);
        malloc_ptr<unsigned char> scratch(
            static_cast<unsigned char *>(std::malloc(std::min(rows, size_t(hd.height)) * row_len)));
        if (!scratch) {
            diag("QUOLL ERROR: Cannot allocate RAM for RGB data in file\n");
            return nullptr;
        }
        Colours256 table;
        if (bpp == 8)
            for (int i = 0; i < 256; i++) {
                const unsigned char *c = pal.at(uint32_t(i));
                table.set(i, c[0], c[1], c[2]);
            }
        unsigned char *sb = scratch.get(), *out = rgb.get();
        switch (bpp) {
        case 1: decode_rows(in, hd, row_len, sb, rows, out, Indexed{1, &pal}); break;
        case 4: decode_rows(in, hd, row_len, sb, rows, out, Indexed{4, &pal}); break;
        case 8: decode_rows(in, hd, row_len, sb, rows, out, Indexed8{&table}); break;
        case 16: decode_rows(in, hd, row_len, sb, rows, out, Packed<2>{ch}); break;
        case 24: decode_rows(in, hd, row_len, sb, rows, out, Bgr{}); break;
        case 32: decode_rows(in, hd, row_len, sb, rows, out, Packed<4>{ch}); break;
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
