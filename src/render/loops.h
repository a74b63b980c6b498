// The fill routine family as templates: one loop, parameterised by
//   Colour  how (mapped) components become a pixel value: pixel format and
//           ordered dithering (or, for palette members, the palette lookup;
//           error diffusion has a walker of its own, diffuse.h),
//   Store   how a value reaches the XImage: straight into its memory or
//           through XPutPixel,
//   Mask    how the shape bits reach the mask XImage,
//   Shaped  whether the shape colour is tested,
//   Mapped  whether the image's map tables are applied,
// and the row strategies that convert whole rows where the key allows them.
// Every setting is resolved once, by the table (table.cpp); the loops test none.
//
// A Colour type provides
//   explicit Colour(const FillJob &)            once per call
//   void begin_row(int y)                       before each row
//   uint32_t pixel(int x, int r, int g, int b)  the value of one opaque pixel
// and may provide
//   static constexpr bool position_free = true  when a pixel's value depends on
//                                               its colour alone
#pragma once

#include "render/formats.h"
#include "render/job.h"
#include "render/rows.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The per-pixel steps of the policies must melt into the loop; left to its
// own judgement the compiler keeps some of them as calls.
#define QUOLL_PIXEL_STEP [[gnu::always_inline]] inline

namespace quoll::render {

// ---- colour arithmetic ------------------------------------------------------

template <class Format> struct Plain {
    static constexpr bool position_free = true;
    explicit Plain(const FillJob &) {}
    void begin_row(int) {}
    QUOLL_PIXEL_STEP uint32_t pixel(int, int r, int g, int b) const { return Format::pack(r, g, b); }
};

// Error diffusion of the 15- and 16-bit formats, a policy of the diffusion
// walker (diffuse.h): the dropped low bits are the error, never negative.
//
// The dropped bits are at most 7, so the share below right is always 0, the
// others at most 3, and what a pixel receives from the row above at most 3:
// the corrected component is below 264 before it is clamped. Everything a
// pixel needs from its corrected component (its bits in the pixel, the share
// to the right, the shares below) is therefore read from tables indexed by
// it, and the three components' entries are summed: their fields never carry
// into each other. The share to the right comes from a byte table of its own,
// so each component's chain is one add and one load a pixel; the next row's
// shares travel as one byte per component, four bytes a column, so the row
// below reads them without unpacking.
struct DiffuseEntry {
    // The component's share below left in byte c of bits 0-23, its share below
    // in byte c of bits 24-47, its bits of the pixel value in bits 48-63.
    static constexpr int below_at = 24, pixel_at = 48;
};
template <class Format> struct DiffuseTables {
    // Any byte from the row above plus a source byte and a share: whatever the
    // rows hold, an index stays inside.
    static constexpr int size = 255 + 255 + 3 + 1;
    uint64_t lane[3][size];
    unsigned char right[3][size];
    constexpr DiffuseTables() : lane(), right() {
        for (int c = 0; c < 3; c++)
            for (int v = 0; v < size; v++) {
                const int cv = v > 255 ? 255 : v;
                const int drop = c == 1 && Format::green_bits == 6 ? 3 : 7;
                const int e = cv & drop;
                const uint64_t bits = c == 0   ? uint64_t(cv >> 3) << Format::red_shift
                                      : c == 1 ? uint64_t(cv >> (8 - Format::green_bits)) << 5
                                               : uint64_t(cv >> 3);
                lane[c][v] = uint64_t((e * 3) >> 4) << (8 * c) |
                             uint64_t((e * 5) >> 4) << (DiffuseEntry::below_at + 8 * c) |
                             bits << DiffuseEntry::pixel_at;
                right[c][v] = (unsigned char)((e * 7) >> 4);
            }
    }
};
template <class Format> inline constexpr DiffuseTables<Format> diffuse_tables{};

template <class Format> struct LaneDiffusion {
    using Line = unsigned char *;  // a column's shares in bytes 0-2 of 4
    using Component = unsigned;
    struct Carry {
        unsigned right_r = 0, right_g = 0, right_b = 0;
        uint64_t below = 0;  // the shares below this pixel so far, in bits 0-23
    };
    // A row's chains are one add and one load a pixel, short enough that the
    // step's own work is the limit: a second row in flight measured no faster
    // (its registers spill).
    static constexpr int rows_at_once = 1, lag = 2;
    const DiffuseTables<Format> &t = diffuse_tables<Format>;
    explicit LaneDiffusion(const FillJob &) {}
    // The job's rows hold what the row above its first left there (no error
    // above an image's first row; a band goes on from the band above).
    static Line line(const FillJob &job) { return reinterpret_cast<Line>(job.err_b); }
    static Carry start() { return {}; }
    QUOLL_PIXEL_STEP uint32_t pixel(Carry &c, unsigned char *line, int x, unsigned r, unsigned g,
                                    unsigned b) const {
        const unsigned char *above = line + size_t(x + 1) * 4;
        const size_t ir = size_t(r) + above[0] + c.right_r, ig = size_t(g) + above[1] + c.right_g,
                     ib = size_t(b) + above[2] + c.right_b;
        c.right_r = t.right[0][ir];
        c.right_g = t.right[1][ig];
        c.right_b = t.right[2][ib];
        const uint64_t sum = t.lane[0][ir] + t.lane[1][ig] + t.lane[2][ib];
        // Bytes 0-2 are the column's shares; byte 3 is never read.
        const uint32_t column = uint32_t(sum + c.below);
        std::memcpy(line + size_t(x) * 4, &column, 4);
        c.below = sum >> DiffuseEntry::below_at;
        return uint32_t(sum >> DiffuseEntry::pixel_at);
    }
    QUOLL_PIXEL_STEP static void pass(Carry &c, unsigned char *line, int x) {
        const uint32_t column = uint32_t(c.below);
        std::memcpy(line + size_t(x) * 4, &column, 4);
        c = {};
    }
    static void end(Carry &c, unsigned char *line, int width) {
        pass(c, line, width);
        pass(c, line, width + 1);
    }
};

// The two 4 x 4 threshold matrices, indexed [row & 3][column & 3].
inline constexpr unsigned char dither_matrix_1[4][4] = {
    {0, 4, 1, 5}, {6, 2, 7, 3}, {1, 5, 0, 4}, {7, 3, 6, 2}};
inline constexpr unsigned char dither_matrix_2[4][4] = {
    {0, 4, 6, 5}, {6, 2, 7, 3}, {2, 6, 1, 5}, {7, 4, 7, 3}};


template <class Format, int Matrix> struct Ordered {
    using format = Format;
    const unsigned char *row = nullptr;
    explicit Ordered(const FillJob &) {}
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

// Every store writes 0 for a transparent pixel: what a fresh segment holds
// there, so a kept segment or a heap buffer shows the same bytes without
// being cleared first.

// Stores a T-sized word in host byte order.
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
    QUOLL_PIXEL_STEP void skip(int, int) {
        std::memset(p, 0, sizeof(T));
        p += sizeof(T);
    }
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
    QUOLL_PIXEL_STEP void skip(int, int) {
        p[0] = p[1] = p[2] = 0;
        p += 3;
    }
};

// Xlib's own put-pixel operation: right for every XImage format.
struct StorePutPixel {
    XImage *img;
    explicit StorePutPixel(XImage *i) : img(i) {}
    void begin_row(int) {}
    QUOLL_PIXEL_STEP void put(int x, int y, uint32_t v) { XPutPixel(img, x, y, v); }
    QUOLL_PIXEL_STEP void skip(int x, int y) { XPutPixel(img, x, y, 0); }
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

// The whole-row converters of the plain members of a format, as a row
// strategy takes them: Word, row() and shaped_row() (see rows.h).
template <class Pix_> struct PlainRows {
    using Pix = Pix_;
    using Word = typename Pix::word;
    // Scaled 24-bit rows are packed straight from the source (see packed_gathered_rows).
    static constexpr bool packs_from_source = Pix::key == 24;
    const RowFn<Pix> convert = row_converter<Pix>();
    const ShapedRowFn<Pix> convert_shaped = shaped_row_converter<Pix>();
    explicit PlainRows(const FillJob &) {}
    void row(const unsigned char *src, Word *dst, int n) const { convert(src, dst, n); }
    void shaped_row(const unsigned char *src, Word *dst, unsigned char *opaque, int n,
                    const int shape[3]) const {
        convert_shaped(src, dst, opaque, n, shape);
    }
};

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
        // (The maps are read through a local: a byte store could alias a member.)
        const unsigned char *const m = map;
        unsigned char *out = buf.get();
        for (int x = 0; x < n; x++, src += 3, out += 3) {
            out[0] = m[src[0]];
            out[1] = m[256 + src[1]];
            out[2] = m[512 + src[2]];
        }
        return buf.get();
    }
};

// ---- row strategies -----------------------------------------------------------
//
// Each is a table row of its own, picked where the key allows it; where it
// cannot have its buffers it hands the work to the member's loop (Fallback).

// A row made from the same source row as the one above is a copy of it
// (its first `bytes`); true when row y was copied.
inline bool copied_from_above(const FillJob &job, int y, char *row, size_t bytes) {
    if (y == 0 || job.row_ptrs[y] != job.row_ptrs[y - 1]) return false;
    std::memcpy(row, row - job.image->bytes_per_line, bytes);
    return true;
}

// Rows at the source's own width through the row converter.
template <class Rows, bool Mapped, FillFn Fallback> void own_rows(const FillJob &job) {
    const SourceRows<Mapped> source(job.im);
    if (!source.ready()) return Fallback(job);
    using Word = typename Rows::Word;
    const Rows rows(job);
    const int width = job.width;
    const size_t stride = size_t(job.image->bytes_per_line);
    for (int y = 0; y < job.height; y++) {
        char *row = job.image->data + size_t(y) * stride;
        if (!copied_from_above(job, y, row, size_t(width) * sizeof(Word)))
            rows.row(source.row(job.row_ptrs[y], width), reinterpret_cast<Word *>(row), width);
    }
}

// Ordered-dither members at the source's own width, 16-bit words.
template <class Pix, int Matrix, bool Mapped, FillFn Fallback>
void own_ordered_rows(const FillJob &job) {
    const SourceRows<Mapped> source(job.im);
    if (!source.ready()) return Fallback(job);
    const OrderedRowFn<Pix> convert = ordered_row_converter<Pix>();
    for (int y = 0; y < job.height; y++) {
        char *row = job.image->data + size_t(y) * size_t(job.image->bytes_per_line);
        convert(source.row(job.row_ptrs[y], job.width), reinterpret_cast<uint16_t *>(row),
                job.width, Ordered<Pix, Matrix>::matrix_row(y));
    }
}

// The source column of every destination column, for the gathering fills
// (null without memory).
inline malloc_ptr<int> gather_columns(const FillJob &job) {
    malloc_ptr<int> cols(static_cast<int *>(std::malloc(size_t(job.width) * sizeof(int))));
    if (cols)
        for (int x = 0; x < job.width; x++) cols.get()[x] = job.x_offsets[x] / 3;
    return cols;
}

// Scaled 24-bit rows: each distinct source row packed straight into its
// destination row, a byte shuffle of the source a step. Converting a line
// first and gathering from it costs more, since the shuffle does both (1024
// to 1600 columns: fill 0.75 -> 0.56 ms).
template <class Pix, bool Mapped, FillFn Fallback> void packed_gathered_rows(const FillJob &job) {
    const int src_width = job.im->rgb_width, width = job.width;
    malloc_ptr<GatherStep> steps(static_cast<GatherStep *>(
        std::malloc(size_t(width / packed_gather_step + 1) * sizeof(GatherStep))));
    const SourceRows<Mapped> source(job.im);
    if (!steps || !source.ready()) return Fallback(job);
    const PackedGatherFn<Pix> gather = packed_gather_converter<Pix>();
    plan_packed_gather<Pix>(job.x_offsets, width, src_width, steps.get());
    const size_t stride = size_t(job.image->bytes_per_line);
    for (int y = 0; y < job.height; y++) {
        char *row = job.image->data + size_t(y) * stride;
        if (copied_from_above(job, y, row, size_t(width) * sizeof(uint32_t))) continue;
        gather(source.row(job.row_ptrs[y], src_width), reinterpret_cast<uint32_t *>(row),
               job.x_offsets, steps.get(), width);
    }
}

// A converted source line of `words` words, readable gather_slack bytes past
// its end as the gathers need (null without memory).
template <class Word> struct GatherLine {
    malloc_ptr<Word> words;
    explicit GatherLine(int n)
        : words(static_cast<Word *>(std::malloc(size_t(n) * sizeof(Word) + gather_slack))) {
        if (words) std::memset(words.get() + n, 0, gather_slack);
    }
    explicit operator bool() const { return words != nullptr; }
    Word *get() const { return words.get(); }
};

// The gather of a fill's columns from a converted line, planned once per fill.
template <class Word> struct Gather {
    const int *cols;
    int width;
    malloc_ptr<GatherStep> steps;
    GatherFn<Word> fn = gather_converter<Word>();
    Gather(const int *columns, int w)
        : cols(columns), width(w),
          steps(static_cast<GatherStep *>(
              std::malloc(size_t(w / gather_step_words<Word> + 1) * sizeof(GatherStep)))) {
        if (steps && cols) plan_gather<Word>(cols, width, steps.get());
    }
    explicit operator bool() const { return steps != nullptr; }
    void operator()(const Word *line, Word *dst) const { fn(line, dst, cols, steps.get(), width); }
};

// Scaled rows: each distinct source row is converted once at its own width,
// and every column then copies its source pixel's word. The key gives them
// only where a row reads at least half of its source pixels (else converting
// the whole source row would mostly be wasted).
template <class Rows, bool Mapped, FillFn Fallback> void line_gathered_rows(const FillJob &job) {
    using Word = typename Rows::Word;
    const malloc_ptr<int> cols = gather_columns(job);
    const int src_width = job.im->rgb_width, width = job.width;
    const GatherLine<Word> line(src_width);
    const Gather<Word> gather(cols.get(), width);
    const SourceRows<Mapped> source(job.im);
    if (!cols || !line || !gather || !source.ready()) return Fallback(job);
    const Rows rows(job);
    const size_t stride = size_t(job.image->bytes_per_line);
    for (int y = 0; y < job.height; y++) {
        char *row = job.image->data + size_t(y) * stride;
        if (copied_from_above(job, y, row, size_t(width) * sizeof(Word))) continue;
        rows.row(source.row(job.row_ptrs[y], src_width), line.get(), src_width);
        gather(line.get(), reinterpret_cast<Word *>(row));
    }
}

// Scaled rows the cheaper of the two ways the row policy allows.
template <class Rows, bool Mapped, FillFn Fallback> void gathered_rows(const FillJob &job) {
    if constexpr (requires { requires Rows::packs_from_source; })
        packed_gathered_rows<typename Rows::Pix, Mapped, Fallback>(job);
    else
        line_gathered_rows<Rows, Mapped, Fallback>(job);
}

// One mask row from a row of opaque bits (least significant first), as
// MaskPacked would put them: bits past the last column keep what they held.
inline void put_mask_row(const XImage *mask_image, int y, const unsigned char *bits, int width) {
    const unsigned char *order =
        mask_image->bitmap_bit_order == MSBFirst ? byte_tables.reversed : byte_tables.identity;
    unsigned char *m = reinterpret_cast<unsigned char *>(mask_image->data) +
                       size_t(y) * size_t(mask_image->bytes_per_line);
    const int full = width / 8, rest = width & 7;
    if (order == byte_tables.identity)
        std::memcpy(m, bits, size_t(full));
    else
        for (int i = 0; i < full; i++) m[i] = order[bits[i]];
    if (rest) {
        const unsigned char keep = order[(1u << rest) - 1];
        m[full] = (unsigned char)((m[full] & ~keep) | order[bits[full]]);
    }
}

inline const int *shape_of(const FillJob &job, int (&shape)[3]) {
    shape[0] = job.im->shape_color.r, shape[1] = job.im->shape_color.g, shape[2] = job.im->shape_color.b;
    return shape;
}

// One shaped row into `dst` and its opaque bits. The shaped converter does
// both for an image without maps; with maps its bits serve (the shape test
// looks at the colours before the maps), the row is converted again from its
// mapped colours, and the words of the transparent pixels are cleared.
template <class Rows, bool Mapped>
void shaped_line(const Rows &rows, const SourceRows<Mapped> &source, const unsigned char *src,
                 typename Rows::Word *dst, unsigned char *opaque, int n, const int shape[3]) {
    rows.shaped_row(src, dst, opaque, n, shape);
    if constexpr (Mapped) {
        rows.row(source.row(src, n), dst, n);
        for (int x = 0; x < n; x += 8)
            if (const unsigned bits = opaque[x >> 3]; bits != 0xff)
                for (int k = 0; k < 8 && x + k < n; k++)
                    if (!(bits >> k & 1)) std::memset(dst + x + k, 0, sizeof *dst);
    }
}

// Shaped rows at the source's own width with a mask packed a byte at a time:
// shaped_line stores the pixels and reports their bits. A row made from the
// same source row as the one above is copied, with the same bits. Where the
// mask's bit order is the converters' own, the bits go straight into the mask
// row: copied there from a buffer, each row's copy read bits just stored, and
// so waited for every pixel store before them to finish, which in a kept
// segment that the server has just read takes long (the fill took 1.02-1.14 x
// as long).
template <class Rows, bool Mapped, FillFn Fallback> void own_shaped_rows(const FillJob &job) {
    using Word = typename Rows::Word;
    // Only a mask in the other bit order needs the bits of a row apart.
    const bool direct = job.mask->bitmap_bit_order != MSBFirst;
    malloc_ptr<unsigned char> bits(
        direct ? nullptr : static_cast<unsigned char *>(std::malloc((size_t(job.width) + 7) / 8)));
    const SourceRows<Mapped> source(job.im);
    if ((!direct && !bits) || !source.ready()) return Fallback(job);
    const Rows rows(job);
    int shape[3];
    shape_of(job, shape);
    const size_t stride = size_t(job.image->bytes_per_line);
    const size_t mask_stride = size_t(job.mask->bytes_per_line);
    const int width = job.width, full = width / 8;
    const unsigned char own = (unsigned char)((1u << (width & 7)) - 1);  // the last byte's columns
    // The mask's lines are fetched some rows before they are written: in a
    // kept segment that the server has just read, a line fetched only as a
    // few bytes of it were stored held up the pixel stores behind them (the
    // fill took 1.1-2 x as long).
    constexpr int ahead = 16;
    const size_t mask_bytes = (size_t(width) + 7) / 8;
    for (int y = 0; y < job.height; y++) {
        char *row = job.image->data + size_t(y) * stride;
        unsigned char *m = reinterpret_cast<unsigned char *>(job.mask->data) + size_t(y) * mask_stride;
        if (y + ahead < job.height)
            for (size_t at = 0; at < mask_bytes; at += 64) __builtin_prefetch(m + ahead * mask_stride + at, 1);
        const bool copied = copied_from_above(job, y, row, size_t(width) * sizeof(Word));
        if (!direct) {
            if (!copied)
                shaped_line(rows, source, job.row_ptrs[y], reinterpret_cast<Word *>(row), bits.get(),
                            width, shape);
            put_mask_row(job.mask, y, bits.get(), width);
            continue;
        }
        // Bits past the last column keep what they held, as put_mask_row leaves them.
        const unsigned char past = own ? m[full] : 0;
        if (copied)
            std::memcpy(m, m - mask_stride, mask_bytes);
        else
            shaped_line(rows, source, job.row_ptrs[y], reinterpret_cast<Word *>(row), m, width, shape);
        if (own) m[full] = (unsigned char)((m[full] & own) | (past & ~own));
    }
}

// One byte (0 or 1) for each of the eight bits of every byte value, least
// significant first; and back, eight such bytes into one of bits.
struct BitBytes {
    unsigned char of[256][8];
    constexpr BitBytes() : of() {
        for (int i = 0; i < 256; i++)
            for (int k = 0; k < 8; k++) of[i][k] = (unsigned char)(i >> k & 1);
    }
};
inline constexpr BitBytes bit_bytes{};
inline unsigned char bits_of(const unsigned char *bytes) {
    uint64_t v = 0;  // byte k at bits 8k
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(&v, bytes, sizeof v);
    else
        for (int k = 0; k < 8; k++) v |= uint64_t(bytes[k]) << (8 * k);
    // Byte k's bit lands on bit 56 + k, and no two products meet below it.
    return (unsigned char)((v * 0x0102040810204080u) >> 56);
}

// Scaled shaped rows: each distinct source row is converted once, its opaque
// bits spread to one byte a pixel; the columns then gather the words (0 where
// transparent, as shaped_line leaves them) and those bytes the same way, and
// a row made from the same source row as the one above is copied. Same
// conditions as for gathered_rows.
template <class Rows, bool Mapped, FillFn Fallback> void gathered_shaped_rows(const FillJob &job) {
    using Word = typename Rows::Word;
    const malloc_ptr<int> cols = gather_columns(job);
    const int src_width = job.im->rgb_width, width = job.width;
    const size_t src_bytes = (size_t(src_width) + 7) / 8, bytes = (size_t(width) + 7) / 8;
    const GatherLine<Word> line(src_width);
    const GatherLine<unsigned char> src_opaque(int(src_bytes * 8));
    const Gather<Word> gather(cols.get(), width);
    const Gather<unsigned char> gather_opaque(cols.get(), width);
    malloc_ptr<unsigned char> src_bits(static_cast<unsigned char *>(std::malloc(src_bytes)));
    malloc_ptr<unsigned char> opaque(static_cast<unsigned char *>(std::malloc(bytes * 8)));
    malloc_ptr<unsigned char> bits(static_cast<unsigned char *>(std::malloc(bytes)));
    const SourceRows<Mapped> source(job.im);
    if (!cols || !line || !src_opaque || !gather || !gather_opaque || !src_bits || !opaque || !bits ||
        !source.ready())
        return Fallback(job);
    std::memset(opaque.get() + width, 0, bytes * 8 - size_t(width));
    const Rows rows(job);
    int shape[3];
    shape_of(job, shape);
    const size_t stride = size_t(job.image->bytes_per_line);
    for (int y = 0; y < job.height; y++) {
        char *row = job.image->data + size_t(y) * stride;
        if (!copied_from_above(job, y, row, size_t(width) * sizeof(Word))) {
            shaped_line(rows, source, job.row_ptrs[y], line.get(), src_bits.get(), src_width, shape);
            for (size_t i = 0; i < src_bytes; i++)
                std::memcpy(src_opaque.get() + 8 * i, bit_bytes.of[src_bits.get()[i]], 8);
            gather(line.get(), reinterpret_cast<Word *>(row));
            gather_opaque(src_opaque.get(), opaque.get());
            for (size_t i = 0; i < bytes; i++) bits.get()[i] = bits_of(opaque.get() + 8 * i);
        }
        put_mask_row(job.mask, y, bits.get(), width);
    }
}

// ---- the loop -------------------------------------------------------------------

template <class Colour, class Store, class Mask, bool Shaped, bool Mapped>
void fill_loop(const FillJob &job) {
    const int width = job.width, height = job.height;
    XImage *image = job.image;
    const int *x_offsets = job.x_offsets;
    unsigned char *const *row_ptrs = job.row_ptrs;
    Colour colour(job);
    Store store(image);
    Mask mask(job.mask, width);
    const unsigned char *map = job.im->map;
    const GdkQuollColor shape = job.im->shape_color;  // a local: stores cannot change it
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
                store.skip(x, y);
                continue;
            }
            store.put(x, y, colour.pixel(x, r, g, b));
        }
        mask.end_row();
    }
}

}  // namespace quoll::render
