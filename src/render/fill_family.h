// The fill routine family as templates: one loop, parameterised by
//   Colour  how (mapped) components become a pixel value: pixel format and
//           dithering (or, for palette members, the palette lookup),
//   Store   how a value reaches the XImage: straight into its memory or
//           through XPutPixel,
//   Mask    how the shape bits reach the mask XImage,
//   Shaped  whether the shape colour is tested,
//   Mapped  whether the image's map tables are applied.
// Every setting is resolved once, when a member is picked; the loops test none.
//
// A Colour type provides
//   Colour(int width, int *err_a, int *err_b)   once per call
//   void begin_row(int y)                       before each row
//   uint32_t pixel(int x, int r, int g, int b)  the value of one opaque pixel
// and may provide
//   void skip(int x)                            at a transparent pixel
//   void end_row()                              after each row
//   static constexpr bool position_free = true  when a pixel's value depends on
//                                               its colour alone
// and a palette member plugs in by defining its own Colour types and picking
// members with pick_member<Colour, Store> (see palette_fill.cpp).
#pragma once

#include "render/fill.h"
#include "render/rows.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The per-pixel steps of the policies must melt into the loop; left to its
// own judgement the compiler keeps some of them as calls.
#define QUOLL_PIXEL_STEP [[gnu::always_inline]] inline

namespace quoll::render {

inline bool host_is_lsb() {
    const uint16_t one = 1;
    unsigned char b;
    std::memcpy(&b, &one, 1);
    return b == 1;
}
inline int host_byte_order() { return host_is_lsb() ? LSBFirst : MSBFirst; }

// ---- pixel formats ----------------------------------------------------------

struct Format15 {
    static constexpr int green_bits = 5, red_shift = 10;
    QUOLL_PIXEL_STEP static uint32_t pack(int r, int g, int b) {
        return uint32_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
    }
};
struct Format16 {
    static constexpr int green_bits = 6, red_shift = 11;
    QUOLL_PIXEL_STEP static uint32_t pack(int r, int g, int b) {
        return uint32_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
    }
};
// The 24-bit component value for each component order, named from the most
// significant byte down: 0 RGB, 1 RBG, 2 BRG, 3 BGR, 4 GRB, 5 GBR.
template <int Order> struct Format24 {
    static_assert(Order >= 0 && Order <= 5);
    QUOLL_PIXEL_STEP static uint32_t pack(int r, int g, int b) {
        if constexpr (Order == 0) return uint32_t(r << 16 | g << 8 | b);
        if constexpr (Order == 1) return uint32_t(r << 16 | b << 8 | g);
        if constexpr (Order == 2) return uint32_t(b << 16 | r << 8 | g);
        if constexpr (Order == 3) return uint32_t(b << 16 | g << 8 | r);
        if constexpr (Order == 4) return uint32_t(g << 16 | r << 8 | b);
        return uint32_t(g << 16 | b << 8 | r);
    }
};

// ---- colour arithmetic ------------------------------------------------------

template <class Format> struct Plain {
    static constexpr bool position_free = true;
    Plain(int, int *, int *) {}
    void begin_row(int) {}
    QUOLL_PIXEL_STEP uint32_t pixel(int, int r, int g, int b) const { return Format::pack(r, g, b); }
};

// Error diffusion over the two error rows: each row is walked left to right;
// the dropped low bits go 7/16 right, 3/16 below left, 5/16 below, 1/16 below
// right. The rows carry one spare column at each end so no edge is tested.
//
// The dropped bits are at most 7, so the share below right is always 0, the
// others at most 3, and what a pixel receives from the row above at most 3:
// the corrected component is below 264 before it is clamped. Everything a
// pixel needs from its corrected component (its bits in the pixel, the share
// to the right, the shares below) is therefore read from one table per
// component, and the three components' shares for the next row travel packed
// in one int per column (4 bits each, no carries: every sum is at most 3).
// Each entry of the next row is stored once, when no later pixel of the row
// can add to it (so the next row needs no clearing); the current row is only
// read. The shares for the right neighbour stay in registers.
struct DiffuseEntry {
    // bits 0-3 the share to the right; 8-19 the shares below left, 20-31 those
    // below, at the component's place in the packed column; 32-47 the pixel bits.
    static constexpr int below_left_at = 8, below_at = 20, pixel_at = 32;
};
template <class Format> struct DiffuseTables {
    static constexpr int size = 264;  // 255 + 3 from above + 3 from the left, rounded up
    uint64_t lane[3][size];
    constexpr DiffuseTables() : lane() {
        for (int c = 0; c < 3; c++)
            for (int v = 0; v < size; v++) {
                const int cv = v > 255 ? 255 : v;
                const int drop = c == 1 && Format::green_bits == 6 ? 3 : 7;
                const int e = cv & drop;
                const uint64_t bits = c == 0   ? uint64_t(cv >> 3) << Format::red_shift
                                      : c == 1 ? uint64_t(cv >> (8 - Format::green_bits)) << 5
                                               : uint64_t(cv >> 3);
                lane[c][v] = uint64_t((e * 7) >> 4) |
                             uint64_t((e * 3) >> 4) << (DiffuseEntry::below_left_at + 4 * c) |
                             uint64_t((e * 5) >> 4) << (DiffuseEntry::below_at + 4 * c) |
                             bits << DiffuseEntry::pixel_at;
            }
    }
};
template <class Format> inline constexpr DiffuseTables<Format> diffuse_tables{};

template <class Format> struct Diffuse {
    int width;
    int *rows[2];
    const int *cur = nullptr;
    int *next = nullptr;
    const uint64_t (&lane)[3][DiffuseTables<Format>::size] = diffuse_tables<Format>.lane;
    int right_r = 0, right_g = 0, right_b = 0;
    unsigned below = 0;
    Diffuse(int w, int *err_a, int *err_b) : width(w), rows{err_a, err_b} {}
    void begin_row(int y) {
        // Row 0 collects into err_a while reading err_b; the two swap per row.
        cur = rows[(y & 1) ^ 1];
        next = rows[y & 1];
        right_r = right_g = right_b = 0;
        below = 0;
    }
    QUOLL_PIXEL_STEP uint32_t pixel(int x, int r, int g, int b) {
        // Masked to their 2 bits, the indexes stay inside the tables whatever the rows hold.
        const unsigned above = unsigned(cur[x + 1]);
        const uint64_t er = lane[0][r + int(above & 3) + right_r];
        const uint64_t eg = lane[1][g + int((above >> 4) & 3) + right_g];
        const uint64_t eb = lane[2][b + int((above >> 8) & 3) + right_b];
        right_r = int(er & 3);
        right_g = int(eg & 3);
        right_b = int(eb & 3);
        const uint64_t sum = er + eg + eb;
        next[x] = int(below + unsigned((sum >> DiffuseEntry::below_left_at) & 0xfff));
        below = unsigned((sum >> DiffuseEntry::below_at) & 0xfff);
        return uint32_t(sum >> DiffuseEntry::pixel_at);
    }
    // A transparent pixel reads and spreads nothing.
    QUOLL_PIXEL_STEP void skip(int x) {
        next[x] = int(below);
        below = 0;
        right_r = right_g = right_b = 0;
    }
    void end_row() {
        next[width] = int(below);
        next[width + 1] = 0;
    }
};

// The two 4 x 4 threshold matrices, indexed [row & 3][column & 3].
inline constexpr unsigned char dither_matrix_1[4][4] = {
    {0, 4, 1, 5}, {6, 2, 7, 3}, {1, 5, 0, 4}, {7, 3, 6, 2}};
inline constexpr unsigned char dither_matrix_2[4][4] = {
    {0, 4, 6, 5}, {6, 2, 7, 3}, {2, 6, 1, 5}, {7, 4, 7, 3}};

// Ordered dithering: a component is raised to the next kept level when its
// dropped bits exceed the threshold, unless that would leave 8 bits.
inline constexpr int raise5(int v, int m) { return ((v & 7) > m && v <= 247) ? v + 8 : v; }
inline constexpr int raise6(int v, int m) { return ((v & 3) * 2 > m && v <= 251) ? v + 4 : v; }

// The kept level of every component value under every threshold, so that a
// pixel costs three look-ups.
struct OrderedLevels {
    unsigned char five[8][256], six[8][256];
    constexpr OrderedLevels() : five(), six() {
        for (int m = 0; m < 8; m++)
            for (int v = 0; v < 256; v++) {
                five[m][v] = (unsigned char)(raise5(v, m) >> 3);
                six[m][v] = (unsigned char)(raise6(v, m) >> 2);
            }
    }
};
inline constexpr OrderedLevels ordered_levels{};

template <class Format, int Matrix> struct Ordered {
    using format = Format;
    const unsigned char *row = nullptr;
    Ordered(int, int *, int *) {}
    static const unsigned char *matrix_row(int y) {
        return (Matrix == 1 ? dither_matrix_1 : dither_matrix_2)[y & 3];
    }
    void begin_row(int y) { row = matrix_row(y); }
    QUOLL_PIXEL_STEP uint32_t pixel(int x, int r, int g, int b) const {
        const int m = row[x & 3];
        const unsigned char *five = ordered_levels.five[m];
        const unsigned g_level = Format::green_bits == 6 ? ordered_levels.six[m][g] : five[g];
        return uint32_t(five[r]) << Format::red_shift | g_level << 5 | five[b];
    }
};

// ---- ways of storing pixels -------------------------------------------------

// Stores a T-sized word in host byte order; a transparent pixel's memory is skipped.
template <class T> struct StoreWord {
    static constexpr size_t bytes = sizeof(T);
    XImage *img;
    unsigned char *p = nullptr;
    explicit StoreWord(XImage *i) : img(i) {}
    void begin_row(int y) { p = reinterpret_cast<unsigned char *>(img->data) + size_t(y) * img->bytes_per_line; }
    QUOLL_PIXEL_STEP void put(int, int, uint32_t v) {
        const T w = T(v);
        std::memcpy(p, &w, sizeof w);
        p += sizeof w;
    }
    QUOLL_PIXEL_STEP void skip() { p += sizeof(T); }
};
using Store16 = StoreWord<uint16_t>;
using Store32 = StoreWord<uint32_t>;

// Three bytes a pixel, most significant first for MSBFirst.
template <int ByteOrder> struct Store3 {
    static constexpr size_t bytes = 3;
    XImage *img;
    unsigned char *p = nullptr;
    explicit Store3(XImage *i) : img(i) {}
    void begin_row(int y) { p = reinterpret_cast<unsigned char *>(img->data) + size_t(y) * img->bytes_per_line; }
    QUOLL_PIXEL_STEP void put(int, int, uint32_t v) {
        if constexpr (ByteOrder == MSBFirst) {
            p[0] = (unsigned char)(v >> 16), p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)v;
        } else {
            p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8), p[2] = (unsigned char)(v >> 16);
        }
        p += 3;
    }
    QUOLL_PIXEL_STEP void skip() { p += 3; }
};

// Xlib's own put-pixel operation: right for every XImage format.
struct StorePutPixel {
    XImage *img;
    explicit StorePutPixel(XImage *i) : img(i) {}
    void begin_row(int) {}
    QUOLL_PIXEL_STEP void put(int x, int y, uint32_t v) { XPutPixel(img, x, y, v); }
    QUOLL_PIXEL_STEP void skip() {}
};

// ---- ways of writing the mask -----------------------------------------------

struct NoMask {
    explicit NoMask(XImage *, int) {}
    void begin_row(int) {}
    void put(int, int) {}
    void end_row() {}
};

struct MaskPutPixel {
    XImage *img;
    int y = 0;
    MaskPutPixel(XImage *i, int) : img(i) {}
    void begin_row(int row) { y = row; }
    QUOLL_PIXEL_STEP void put(int x, int bit) { XPutPixel(img, x, y, (unsigned long)bit); }
    void end_row() {}
};

// Bit-reversed bytes, for masks whose bit order is MSBFirst.
struct ByteTables {
    unsigned char identity[256], reversed[256];
    constexpr ByteTables() : identity(), reversed() {
        for (int i = 0; i < 256; i++) {
            identity[i] = (unsigned char)i;
            int r = 0;
            for (int k = 0; k < 8; k++)
                if (i & (1 << k)) r |= 0x80 >> k;
            reversed[i] = (unsigned char)r;
        }
    }
};
inline constexpr ByteTables byte_tables{};

// Packs eight bits at a time straight into the mask's rows. Only picked where
// that gives the bytes XPutPixel would (see mask_packs); bits past the last
// column keep what they held, as with XPutPixel.
struct MaskPacked {
    XImage *img;
    int width;
    const unsigned char *order;
    unsigned char *p = nullptr;
    unsigned acc = 0;
    MaskPacked(XImage *i, int w)
        : img(i), width(w),
          order(i->bitmap_bit_order == MSBFirst ? byte_tables.reversed : byte_tables.identity) {}
    void begin_row(int y) {
        p = reinterpret_cast<unsigned char *>(img->data) + size_t(y) * img->bytes_per_line;
        acc = 0;
    }
    QUOLL_PIXEL_STEP void put(int x, int bit) {
        acc |= unsigned(bit) << (x & 7);
        if ((x & 7) == 7) {
            *p++ = order[acc];
            acc = 0;
        }
    }
    void end_row() {
        if (const int rest = width & 7) {
            const unsigned char keep = order[(1u << rest) - 1];
            *p = (unsigned char)((*p & ~keep) | order[acc]);
        }
    }
};

// ---- the loop ---------------------------------------------------------------

// A row made from the same source row as the one above comes out the same
// when pixels depend on their colour alone, no mask is written and the store
// writes whole bytes straight into memory: it is copied instead (the pixel
// bytes only, as the stores would write them).
template <class Colour, class Store, class Mask>
constexpr bool copies_rows = requires {
    requires Colour::position_free;
    Store::bytes;
} && std::is_same_v<Mask, NoMask>;

// One source pixel through the shape test and the map tables, as every loop
// of the family takes it: the source colour decides, before the maps. Puts
// the pixel's mask bit; false for a transparent pixel (the caller skips it),
// else r, g and b are the colour to render.
template <bool Shaped, bool Mapped, class Mask, class C>
QUOLL_PIXEL_STEP bool take_pixel(const unsigned char *s, int x, const GdkQuollColor &shape,
                                 const unsigned char *map, Mask &mask, C &r, C &g, C &b) {
    r = s[0], g = s[1], b = s[2];
    if constexpr (Shaped) {
        if (int(r) == shape.r && int(g) == shape.g && int(b) == shape.b) {
            mask.put(x, 0);
            return false;
        }
        mask.put(x, 1);
    }
    if constexpr (Mapped) {
        r = map[r];
        g = map[256 + g];
        b = map[512 + b];
    }
    return true;
}

// The plain members whose rows at the source's own width a row converter
// (rows.h) writes as they would.
template <class Colour, class Store> struct RowKernel {
    static constexpr bool exists = false;
};
template <int Order> struct RowKernel<Plain<Format24<Order>>, Store32> {
    static constexpr bool exists = true;
    using Word = uint32_t;
    static Row32Fn get() { return row32_converter(Order); }
    static ShapedRow32Fn get_shaped() { return shaped_row32_converter(Order); }
};
template <class Format> struct RowKernel16 {
    static constexpr bool exists = true;
    using Word = uint16_t;
    static Row16Fn get() { return row16_converter(Format::green_bits); }
    static ShapedRow16Fn get_shaped() { return shaped_row16_converter(Format::green_bits); }
};
template <> struct RowKernel<Plain<Format15>, Store16> : RowKernel16<Format15> {};
template <> struct RowKernel<Plain<Format16>, Store16> : RowKernel16<Format16> {};

// The source rows a row converter reads: the image's own, or for a mapped
// image each row passed through the map tables into a buffer first.
template <bool Mapped> struct SourceRows {
    explicit SourceRows(const GdkQuollImage *) {}
    bool ready() const { return true; }
    const unsigned char *row(const unsigned char *src, int) const { return src; }
};
template <> struct SourceRows<true> {
    const unsigned char *map;
    malloc_ptr<unsigned char> buf;
    explicit SourceRows(const GdkQuollImage *im)
        : map(im->map),
          buf(static_cast<unsigned char *>(std::malloc(size_t(im->rgb_width) * 3))) {}
    bool ready() const { return buf != nullptr; }
    const unsigned char *row(const unsigned char *src, int n) const {
        unsigned char *out = buf.get();
        for (int x = 0; x < n; x++, src += 3, out += 3) {
            out[0] = map[src[0]];
            out[1] = map[256 + src[1]];
            out[2] = map[512 + src[2]];
        }
        return buf.get();
    }
};

// Rows at the source's own width through the row converter; false where the
// columns are scaled (or a buffer cannot be had), and the loop below does the work.
template <class Colour, class Store, bool Mapped>
bool fill_own_rows(const GdkQuollImage *im, int width, int height, XImage *image,
                   const int *x_offsets, unsigned char *const *row_ptrs) {
    if (!own_columns(x_offsets, width)) return false;
    const SourceRows<Mapped> source(im);
    if (!source.ready()) return false;
    using Word = typename RowKernel<Colour, Store>::Word;
    const auto convert = RowKernel<Colour, Store>::get();
    const size_t stride = size_t(image->bytes_per_line);
    for (int y = 0; y < height; y++) {
        char *row = image->data + size_t(y) * stride;
        if (y > 0 && row_ptrs[y] == row_ptrs[y - 1])
            std::memcpy(row, row - stride, size_t(width) * sizeof(Word));
        else
            convert(source.row(row_ptrs[y], width), reinterpret_cast<Word *>(row), width);
    }
    return true;
}

// Ordered-dither members at the source's own width, 16-bit words.
template <class Colour, class Store> struct OrderedRowKernel {
    static constexpr bool exists = false;
};
template <class Format, int Matrix> struct OrderedRowKernel<Ordered<Format, Matrix>, Store16> {
    static constexpr bool exists = true;
};

template <class Colour, class Store, bool Mapped>
bool fill_own_ordered_rows(const GdkQuollImage *im, int width, int height, XImage *image,
                           const int *x_offsets, unsigned char *const *row_ptrs) {
    if (!own_columns(x_offsets, width)) return false;
    const SourceRows<Mapped> source(im);
    if (!source.ready()) return false;
    const OrderedRow16Fn convert = ordered_row16_converter(Colour::format::green_bits);
    for (int y = 0; y < height; y++) {
        char *row = image->data + size_t(y) * size_t(image->bytes_per_line);
        convert(source.row(row_ptrs[y], width), reinterpret_cast<uint16_t *>(row), width,
                Colour::matrix_row(y));
    }
    return true;
}

// The source column of every destination column, for the gathering fills:
// null where a row reads fewer than half of its source pixels (converting the
// whole source row would mostly be wasted) or without memory.
inline malloc_ptr<int> gather_columns(const GdkQuollImage *im, int width, const int *x_offsets) {
    if (im->rgb_width < 1 || size_t(width) * 2 < size_t(im->rgb_width)) return nullptr;
    malloc_ptr<int> cols(static_cast<int *>(std::malloc(size_t(width) * sizeof(int))));
    if (cols)
        for (int x = 0; x < width; x++) cols.get()[x] = x_offsets[x] / 3;
    return cols;
}

// Scaled rows: each distinct source row is converted once at its own width,
// and every column then copies its source pixel's word. Used where
// gather_columns gives the columns and the row buffers can be had; false sends
// the work to the loop below.
template <class Colour, class Store, bool Mapped>
bool fill_gathered_rows(const GdkQuollImage *im, int width, int height, XImage *image,
                        const int *x_offsets, unsigned char *const *row_ptrs) {
    using Word = typename RowKernel<Colour, Store>::Word;
    const malloc_ptr<int> cols = gather_columns(im, width, x_offsets);
    if (!cols) return false;
    const int src_width = im->rgb_width;
    malloc_ptr<Word> line(static_cast<Word *>(std::malloc(size_t(src_width) * sizeof(Word))));
    const SourceRows<Mapped> source(im);
    if (!line || !source.ready()) return false;
    const auto convert = RowKernel<Colour, Store>::get();
    const size_t stride = size_t(image->bytes_per_line);
    const Word *from = line.get();
    const int *col = cols.get();
    for (int y = 0; y < height; y++) {
        char *row = image->data + size_t(y) * stride;
        if (y > 0 && row_ptrs[y] == row_ptrs[y - 1]) {
            std::memcpy(row, row - stride, size_t(width) * sizeof(Word));
            continue;
        }
        convert(source.row(row_ptrs[y], src_width), line.get(), src_width);
        for (int x = 0; x < width; x++)
            std::memcpy(row + size_t(x) * sizeof(Word), from + col[x], sizeof(Word));
    }
    return true;
}

// One mask row from a row of opaque bits (least significant first), as
// MaskPacked would put them: bits past the last column keep what they held.
inline void put_mask_row(const XImage *mask_image, int y, const unsigned char *bits, int width) {
    const unsigned char *order =
        mask_image->bitmap_bit_order == MSBFirst ? byte_tables.reversed : byte_tables.identity;
    unsigned char *m = reinterpret_cast<unsigned char *>(mask_image->data) +
                       size_t(y) * size_t(mask_image->bytes_per_line);
    const int full = width / 8, rest = width & 7;
    for (int i = 0; i < full; i++) m[i] = order[bits[i]];
    if (rest) {
        const unsigned char keep = order[(1u << rest) - 1];
        m[full] = (unsigned char)((m[full] & ~keep) | order[bits[full]]);
    }
}

// Shaped rows at the source's own width with a mask packed a byte at a time:
// the converter stores the opaque pixels and reports their bits.
template <class Colour, class Store>
bool fill_own_shaped_rows(const GdkQuollImage *im, int width, int height, XImage *image,
                          XImage *mask_image, const int *x_offsets,
                          unsigned char *const *row_ptrs) {
    if (!own_columns(x_offsets, width)) return false;
    using Word = typename RowKernel<Colour, Store>::Word;
    malloc_ptr<unsigned char> bits(
        static_cast<unsigned char *>(std::malloc((size_t(width) + 7) / 8)));
    if (!bits) return false;
    const auto convert = RowKernel<Colour, Store>::get_shaped();
    const int shape[3] = {im->shape_color.r, im->shape_color.g, im->shape_color.b};
    for (int y = 0; y < height; y++) {
        char *row = image->data + size_t(y) * size_t(image->bytes_per_line);
        convert(row_ptrs[y], reinterpret_cast<Word *>(row), bits.get(), width, shape);
        put_mask_row(mask_image, y, bits.get(), width);
    }
    return true;
}

// Scaled shaped rows: each distinct source row is converted once with its
// opaque bits, then every column takes its source pixel's word and bit; a
// transparent pixel's word is left as it was. Same conditions as for
// fill_gathered_rows (gather_columns).
template <class Colour, class Store>
bool fill_gathered_shaped_rows(const GdkQuollImage *im, int width, int height, XImage *image,
                               XImage *mask_image, const int *x_offsets,
                               unsigned char *const *row_ptrs) {
    using Word = typename RowKernel<Colour, Store>::Word;
    const malloc_ptr<int> cols = gather_columns(im, width, x_offsets);
    if (!cols) return false;
    const int src_width = im->rgb_width;
    malloc_ptr<Word> line(static_cast<Word *>(std::malloc(size_t(src_width) * sizeof(Word))));
    malloc_ptr<unsigned char> src_bits(
        static_cast<unsigned char *>(std::malloc((size_t(src_width) + 7) / 8)));
    malloc_ptr<unsigned char> bits(
        static_cast<unsigned char *>(std::malloc((size_t(width) + 7) / 8)));
    if (!line || !src_bits || !bits) return false;
    const auto convert = RowKernel<Colour, Store>::get_shaped();
    const int shape[3] = {im->shape_color.r, im->shape_color.g, im->shape_color.b};
    const int *col = cols.get();
    const unsigned char *opaque = src_bits.get();
    unsigned char *out_bits = bits.get();
    for (int y = 0; y < height; y++) {
        if (y == 0 || row_ptrs[y] != row_ptrs[y - 1])
            convert(row_ptrs[y], line.get(), src_bits.get(), src_width, shape);
        char *row = image->data + size_t(y) * size_t(image->bytes_per_line);
        // The bits gather in a register: eight updates of one byte in memory
        // would each wait for the last.
        unsigned acc = 0;
        for (int x = 0; x < width; x++) {
            const int c = col[x];
            const unsigned bit = opaque[c >> 3] >> (c & 7) & 1u;
            if (bit) std::memcpy(row + size_t(x) * sizeof(Word), line.get() + c, sizeof(Word));
            acc |= bit << (x & 7);
            if ((x & 7) == 7) {
                out_bits[x >> 3] = (unsigned char)acc;
                acc = 0;
            }
        }
        if (width & 7) out_bits[width >> 3] = (unsigned char)acc;
        put_mask_row(mask_image, y, out_bits, width);
    }
    return true;
}

template <class Colour, class Store, class Mask, bool Shaped, bool Mapped>
void fill_loop(GdkQuollImage *im, int width, int height, XImage *image, XImage *mask_image,
               int *err_a, int *err_b, const int *x_offsets, unsigned char *const *row_ptrs) {
    if constexpr (RowKernel<Colour, Store>::exists && !Shaped && std::is_same_v<Mask, NoMask>) {
        if (fill_own_rows<Colour, Store, Mapped>(im, width, height, image, x_offsets, row_ptrs))
            return;
        if (fill_gathered_rows<Colour, Store, Mapped>(im, width, height, image, x_offsets,
                                                      row_ptrs))
            return;
    }
    if constexpr (OrderedRowKernel<Colour, Store>::exists && !Shaped &&
                  std::is_same_v<Mask, NoMask>) {
        if (fill_own_ordered_rows<Colour, Store, Mapped>(im, width, height, image, x_offsets,
                                                         row_ptrs))
            return;
    }
    if constexpr (RowKernel<Colour, Store>::exists && Shaped && !Mapped &&
                  std::is_same_v<Mask, MaskPacked>) {
        if (fill_own_shaped_rows<Colour, Store>(im, width, height, image, mask_image, x_offsets,
                                                row_ptrs))
            return;
        if (fill_gathered_shaped_rows<Colour, Store>(im, width, height, image, mask_image,
                                                     x_offsets, row_ptrs))
            return;
    }
    Colour colour(width, err_a, err_b);
    Store store(image);
    Mask mask(mask_image, width);
    const unsigned char *map = im->map;
    const GdkQuollColor shape = im->shape_color;  // a local: stores cannot change it
    for (int y = 0; y < height; y++) {
        const unsigned char *src = row_ptrs[y];
        if constexpr (copies_rows<Colour, Store, Mask>) {
            if (y > 0 && src == row_ptrs[y - 1]) {
                char *row = image->data + size_t(y) * size_t(image->bytes_per_line);
                std::memcpy(row, row - image->bytes_per_line, size_t(width) * Store::bytes);
                continue;
            }
        }
        colour.begin_row(y);
        store.begin_row(y);
        mask.begin_row(y);
        for (int x = 0; x < width; x++) {
            int r, g, b;
            if (!take_pixel<Shaped, Mapped>(src + x_offsets[x], x, shape, map, mask, r, g, b)) {
                store.skip();
                if constexpr (requires { colour.skip(x); }) colour.skip(x);
                continue;
            }
            store.put(x, y, colour.pixel(x, r, g, b));
        }
        if constexpr (requires { colour.end_row(); }) colour.end_row();
        mask.end_row();
    }
}

// ---- picking members --------------------------------------------------------

// True where packing mask bits a byte at a time writes what XPutPixel would.
inline bool mask_packs(const XImage *m) {
    return m && m->depth == 1 && m->bits_per_pixel == 1 && m->xoffset == 0 &&
           (m->format == ZPixmap || m->format == XYBitmap || m->format == XYPixmap) &&
           (m->bitmap_unit == 8 || m->byte_order == m->bitmap_bit_order);
}

// The member of one Colour and Store for shape, map and mask writing: a table
// of the four shape/map loops (and the two mask stores of the shaped ones).
template <class Colour, class Store>
FillFn pick_member(bool shaped, bool mapped, bool mask_packed) {
    if (!shaped)
        return mapped ? fill_loop<Colour, Store, NoMask, false, true>
                      : fill_loop<Colour, Store, NoMask, false, false>;
    static constexpr FillFn shaped_table[2][2] = {
        {fill_loop<Colour, Store, MaskPutPixel, true, false>,
         fill_loop<Colour, Store, MaskPutPixel, true, true>},
        {fill_loop<Colour, Store, MaskPacked, true, false>,
         fill_loop<Colour, Store, MaskPacked, true, true>}};
    return shaped_table[mask_packed][mapped];
}

// The stores a member can be given.
enum class StoreKind { Word16, Word32, Bytes3Msb, Bytes3Lsb, PutPixel };

template <class Colour>
FillFn pick_store(StoreKind s, bool shaped, bool mapped, bool mask_packed) {
    switch (s) {
    case StoreKind::Word16: return pick_member<Colour, Store16>(shaped, mapped, mask_packed);
    case StoreKind::Word32: return pick_member<Colour, Store32>(shaped, mapped, mask_packed);
    case StoreKind::Bytes3Msb:
        return pick_member<Colour, Store3<MSBFirst>>(shaped, mapped, mask_packed);
    case StoreKind::Bytes3Lsb:
        return pick_member<Colour, Store3<LSBFirst>>(shaped, mapped, mask_packed);
    case StoreKind::PutPixel: break;
    }
    return pick_member<Colour, StorePutPixel>(shaped, mapped, mask_packed);
}

// The store a put-pixel member may use instead of XPutPixel for this XImage:
// only where the bytes come out the same (ZPixmap, whole bytes per pixel, the
// host's byte order for words).
inline StoreKind putpixel_store(const XImage *img, int value_bits) {
    if (!img || img->format != ZPixmap) return StoreKind::PutPixel;
    const bool native = img->byte_order == host_byte_order();
    switch (img->bits_per_pixel) {
    case 16: return native && value_bits <= 16 ? StoreKind::Word16 : StoreKind::PutPixel;
    case 32: return native ? StoreKind::Word32 : StoreKind::PutPixel;
    case 24:
        return value_bits <= 24 ? (img->byte_order == MSBFirst ? StoreKind::Bytes3Msb
                                                                : StoreKind::Bytes3Lsb)
                                : StoreKind::PutPixel;
    default: return StoreKind::PutPixel;
    }
}

}  // namespace quoll::render

namespace quoll::render {

// The dithered members of format key 15 or 16 (dither_fill.cpp): error
// diffusion when `matrix` is 0, else ordered with dither_matrix_1 or _2.
FillFn pick_dithered(int key, int matrix, StoreKind s, bool shaped, bool mapped,
                     bool mask_packed);

}  // namespace quoll::render
