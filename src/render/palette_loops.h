// The palette members (render types 0 to 3): every pixel becomes one of the
// palette's allocated colours, found by the nearest-colour search (0, 2) or
// through the 5-5-5 index table (1, 3), with error diffusion (2, 3) or without.
// Types 0 and 1 are members of the same loop family as the true-colour
// routines with Colour types of their own; the dithered types are policies
// of the diffusion walker (diffuse.h), with the family's stores and masks.
//
// Each member comes twice. The kept one reads the tables derived from the
// palette and kept across renders (PaletteCache); the key gives it whenever
// those serve the context's palette. The plain one reads the context's palette
// and table as they are, for any other record. Both follow the same rules to
// the same pixels.
#pragma once

#include "render/loops.h"

#include "colour/colour.h"
#include "colour/nearest.h"
#include "colour/palette_tables.h"

#include <type_traits>
#include <utility>

namespace quoll::render {

// Finding a palette entry for a colour of components 0 to 255: through the
// index table, or by the exact nearest-colour search.
template <bool Table> struct PaletteLookup;

template <> struct PaletteLookup<true> {
    const GdkQuollColor *pal;
    const unsigned char *table;
    explicit PaletteLookup(const FillJob &job) : pal(job.palette), table(job.index_table) {}
    // Table entries are built from this palette, so they stay below num_colors.
    [[gnu::always_inline]] const GdkQuollColor &entry(int r, int g, int b) const {
        return pal[table[index_cell(r, g, b)]];
    }
};

template <> struct PaletteLookup<false> {
    const GdkQuollColor *pal;
    NearestSearch search;
    explicit PaletteLookup(const FillJob &job)
        : pal(job.palette), search(job.palette, job.num_colors) {}
    [[gnu::always_inline]] const GdkQuollColor &entry(int r, int g, int b) {
        return pal[search.nearest(r, g, b)];
    }
};

// Types 0 and 1: the entry for the colour itself.
template <bool Table> struct PalettePlain : PaletteLookup<Table> {
    static constexpr bool position_free = true;
    // The search of type 0 is costly; runs of one colour reuse its answer.
    int last_key = -1;
    uint32_t last_pixel = 0;
    explicit PalettePlain(const FillJob &job) : PaletteLookup<Table>(job) {}
    void begin_row(int) {}
    [[gnu::always_inline]] uint32_t pixel(int, int r, int g, int b) {
        if constexpr (Table) {
            return uint32_t(this->entry(r, g, b).pixel);
        } else {
            const int key = r << 16 | g << 8 | b;
            if (key != last_key) {
                last_key = key;
                last_pixel = uint32_t(this->entry(r, g, b).pixel);
            }
            return last_pixel;
        }
    }
};

// The fast types 0 and 1, from the cache: the search's answer (with the same
// reuse for runs), the pixel of the cell's entry, or straight the low byte of
// that pixel when only that byte is stored.
enum class PlainKind { Search, Table, TableByte };
template <PlainKind Kind> struct FastPlain {
    static constexpr bool position_free = true;
    PaletteCache &c;
    const uint32_t *pixels = c.pixels();
    const uint64_t *cells = Kind == PlainKind::Table ? c.cell_words() : nullptr;
    const unsigned char *pixel8 = Kind == PlainKind::TableByte ? c.pixel8() : nullptr;
    NearestSearch *search = Kind == PlainKind::Search ? c.search() : nullptr;
    int last_key = -1;
    uint32_t last_pixel = 0;
    explicit FastPlain(const FillJob &job) : c(*job.kept) {}
    void begin_row(int) {}
    [[gnu::always_inline]] uint32_t pixel(int, int r, int g, int b) {
        if constexpr (Kind == PlainKind::TableByte) {
            return pixel8[index_cell(r, g, b)];
        } else if constexpr (Kind == PlainKind::Table) {
            return pixels[cells[index_cell(r, g, b)] >> 56];
        } else {
            const int key = r << 16 | g << 8 | b;
            if (key != last_key) {
                last_key = key;
                last_pixel = pixels[search->nearest(r, g, b)];
            }
            return last_pixel;
        }
    }
};

// One byte a pixel, the low byte of the value, rows bytes_per_line apart.
using Store8 = StoreWord<uint8_t>;

// Type 1 into bytes, whole rows at once: a pixel's 5-5-5 cell is its 15-bit
// true-colour value, so the cells are found many pixels a step, and one table
// gives each cell's byte. A row policy of the row strategies (loops.h); the
// key gives it only where the kept tables serve.
struct TableByteRows {
    static constexpr int chunk = 256;  // pixels a step; a multiple of 8, so mask bytes line up
    using Word = uint8_t;
    const unsigned char *pixel8;
    const CellByteRowFn bytes_of = cell_byte_row_converter();
    const ShapedRowFn<Rgb555> shaped_cells_of = shaped_row_converter<Rgb555>();
    explicit TableByteRows(const FillJob &job) : pixel8(job.kept->pixel8()) {}
    void row(const unsigned char *src, uint8_t *dst, int n) const { bytes_of(src, dst, n, pixel8); }
    void shaped_row(const unsigned char *src, uint8_t *dst, unsigned char *opaque, int n,
                    const int shape[3]) const {
        // (The table is read through a local: a byte store could alias a member.)
        const unsigned char *table = pixel8;
        uint16_t cells[chunk];
        for (int x = 0; x < n; x += chunk) {
            const int k = n - x < chunk ? n - x : chunk;
            shaped_cells_of(src + size_t(x) * 3, cells, opaque + x / 8, k, shape);
            // A transparent pixel gets 0, as the stores write for it.
            for (int j = 0; j < k; j++) {
                const unsigned keep = 0u - (opaque[(x + j) >> 3] >> ((x + j) & 7) & 1u);
                dst[x + j] = (unsigned char)(table[cells[j] & 0x7fff] & keep);
            }
        }
    }
};

// Types 2 and 3: the colour plus the error carried to it, clamped to 0..255,
// picks the entry; what the entry misses by (either sign) is spread by the
// diffusion walker (diffuse.h). The shifts are arithmetic, so negative shares
// round towards minus infinity.
inline int corrected(int v, int carried) {
    v += carried;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The plain members: three ints a column, each component on its own.
template <bool Table> struct TripleDiffusion {
    using Line = int *;
    using Component = int;
    struct Carry {
        int right[3] = {0, 0, 0}, below[3] = {0, 0, 0}, below_right[3] = {0, 0, 0};
    };
    static constexpr int rows_at_once = 2, lag = 2;
    PaletteLookup<Table> look;
    explicit TripleDiffusion(const FillJob &job) : look(job) {}
    // The job's rows hold no error.
    static Line line(const FillJob &job) { return job.err_b; }
    static Carry start() { return {}; }
    // The error of one component at column x: the entry below left is final.
    [[gnu::always_inline]] static void spread(Carry &c, int *line, int x, int k, int e) {
        line[x * 3 + k] = c.below[k] + ((e * 3) >> 4);
        c.below[k] = c.below_right[k] + ((e * 5) >> 4);
        c.below_right[k] = e >> 4;
        c.right[k] = (e * 7) >> 4;
    }
    [[gnu::always_inline]] uint32_t pixel(Carry &c, int *line, int x, int r, int g, int b) {
        const int *above = line + (x + 1) * 3;
        r = corrected(r, above[0] + c.right[0]);
        g = corrected(g, above[1] + c.right[1]);
        b = corrected(b, above[2] + c.right[2]);
        const GdkQuollColor &e = look.entry(r, g, b);
        spread(c, line, x, 0, r - e.r);
        spread(c, line, x, 1, g - e.g);
        spread(c, line, x, 2, b - e.b);
        return uint32_t(e.pixel);
    }
    [[gnu::always_inline]] static void pass(Carry &c, int *line, int x) {
        for (int k = 0; k < 3; k++) {
            line[x * 3 + k] = c.below[k];
            c.below[k] = c.below_right[k];
            c.below_right[k] = c.right[k] = 0;
        }
    }
    static void end(Carry &c, int *line, int width) {
        for (int k = 0; k < 3; k++) {
            line[width * 3 + k] = c.below[k];
            line[(width + 1) * 3 + k] = c.below_right[k];
        }
    }
};

// ---- the kept members ---------------------------------------------------------
//
// The same diffusion, worked on all three components at once: each colour,
// error and share travels as one 64-bit word with the components in 16-bit
// fields (red at bit 0, green 16, blue 32). Every field carries a bias that
// keeps it positive, so no field ever borrows from or carries into its
// neighbour, and the biases are multiples of 16 times the share's weight, so
// the shift of the whole word, masked per field, floors each component
// exactly as its own arithmetic shift would:
//   error e        as e + 256                 (e is within -255..255)
//   7/16 share     as (7e >> 4) + 112,  from ((E * 7) >> 4) & share_mask
//   3/16, 5/16, 1/16 shares as + 48, + 80, + 16; a column of the next row
//                  sums them, so it holds its shares + 144 ("no error" is 144)
//   colour v       as v + 256 = source + column above + share from the left.
// A colour outside 0..255 shows as a field outside 256..511 and is clamped on
// a side path. The chosen entry comes from one look-up of a word that holds
// its components at the same places, so the error is one subtraction; above
// them the word holds the low byte of the entry's pixel value and its index.
// This needs the errors within -255..255, so the palette's components must be
// bytes: the cache says whether they are.
constexpr uint64_t fields(uint64_t v) { return v | v << 16 | v << 32; }
constexpr uint64_t share_mask = fields(0x0fff);
constexpr int bias_e = 256, bias7 = 112, bias3 = 48, bias5 = 80, bias1 = 16;
constexpr int bias_below = bias3 + bias5 + bias1;
static_assert(bias_below + bias7 == bias_e, "a colour field is biased like an error field");

inline uint64_t load_word(const unsigned char *p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store_word(unsigned char *p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// A colour word with every field clamped to the biased 256..511. A field
// holds 0..765 (a colour and the shares of at most 255 either way), so bit 9
// tells a field above the range and bits 8 and 9 clear one below it; each
// field is then replaced as a whole, without a branch.
[[gnu::always_inline]] inline uint64_t clamp_fields(uint64_t v) {
    const uint64_t high = (v >> 9) & fields(1), low = ~((v >> 8) | (v >> 9)) & fields(1);
    const uint64_t out = (high | low) * 0x3ff;  // the fields to replace, bits 0-9
    return (v & ~out & fields(0x3ff)) | high * (bias_e + 255) | low * bias_e;
}

// The 5-5-5 cell of a clamped colour word: the top five bits of each field
// (bits 3-7 above its bias) moved to their places side by side, three short
// steps that do not wait on each other.
[[gnu::always_inline]] inline size_t word_cell(uint64_t v) {
    return size_t(((v << 7) & 0x7c00) | ((v >> 14) & 0x03e0) | ((v >> 35) & 0x001f));
}

// Byte: only the low byte of each pixel value is stored, and the entry word
// holds it already.
template <bool Table, bool Byte> struct PackedDiffusion {
    using Line = unsigned char *;  // 8 bytes a column
    using Component = unsigned;
    struct Carry {
        uint64_t right, below, below_right;
    };
    static constexpr int rows_at_once = 2, lag = 2;
    const uint32_t *pixels;
    const uint64_t *words;
    NearestSearch *search;
    explicit PackedDiffusion(const FillJob &job)
        : pixels(job.kept->pixels()), words(Table ? job.kept->cell_words() : job.kept->entry_words()),
          search(Table ? nullptr : job.kept->search()) {}
    // The error row as packed words: 8 of the 12 bytes it holds per column.
    static Line line(const FillJob &job) {
        unsigned char *words = reinterpret_cast<unsigned char *>(job.err_b);
        for (int x = 0; x < job.width + 2; x++) store_word(words + size_t(x) * 8, fields(bias_below));
        return words;
    }
    static Carry start() { return {fields(bias7), fields(bias5 + bias1), fields(bias1)}; }
    [[gnu::always_inline]] uint64_t entry(uint64_t v) const {
        if constexpr (Table) return words[word_cell(v)];
        else return words[search->nearest(int(v & 255), int((v >> 16) & 255), int((v >> 32) & 255))];
    }
    [[gnu::always_inline]] uint32_t pixel(Carry &c, unsigned char *line, int x, unsigned r, unsigned g,
                                          unsigned b) const {
        uint64_t v = (uint64_t(r) | uint64_t(g) << 16 | uint64_t(b) << 32) +
                     load_word(line + size_t(x + 1) * 8) + c.right;
        if (__builtin_expect((v & fields(0xff00)) != fields(0x0100), 0)) v = clamp_fields(v);
        const uint64_t e = entry(v);
        const uint64_t err = v - e;  // the fields above the colour's are not read
        c.right = ((err * 7) >> 4) & share_mask;
        store_word(line + size_t(x) * 8, c.below + (((err * 3) >> 4) & share_mask));
        c.below = c.below_right + (((err * 5) >> 4) & share_mask);
        c.below_right = (err >> 4) & share_mask;
        if constexpr (Byte) return uint32_t(e >> 48) & 255;
        else return pixels[e >> 56];
    }
    // A pixel that spreads nothing.
    [[gnu::always_inline]] static void pass(Carry &c, unsigned char *line, int x) {
        store_word(line + size_t(x) * 8, c.below + fields(bias3));
        c.below = c.below_right + fields(bias5);
        c.below_right = fields(bias1);
        c.right = fields(bias7);
    }
    static void end(Carry &c, unsigned char *line, int width) {
        store_word(line + size_t(width) * 8, c.below + fields(bias3));
        store_word(line + size_t(width + 1) * 8, c.below_right + fields(bias3 + bias5));
    }
};

}  // namespace quoll::render
