// The palette members (render types 0 to 3): every pixel becomes one of the
// palette's allocated colours, found by the nearest-colour search (0, 2) or
// through the 5-5-5 index table (1, 3), with error diffusion (2, 3) or without.
// Types 0 and 1 are members of the same loop family as the true-colour
// routines with Colour types of their own; the dithered types have loops of
// their own that walk two rows at once, with the family's stores and masks.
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
// picks the entry; what the entry misses by (either sign) goes 7/16 right,
// 3/16 below left, 5/16 below and 1/16 below right. The shifts are arithmetic,
// so negative shares round towards minus infinity.
//
// Each pixel waits on its left neighbour's choice, so one row is one long chain
// of dependent look-ups. The loop therefore walks two rows at once, the lower
// one two columns behind: by then every share it reads has been spread, and the
// two chains run side by side. Only the two error rows are used. The share for
// the right neighbour and the two entries of the next row that are still
// collecting stay in registers: each entry is stored once, when no later pixel
// of its row can add to it, so no row needs clearing, and the lower row only
// overwrites entries the upper row has already read. A transparent pixel drops
// the share to the right, reads nothing and passes nothing on, and so does the
// start of a row. The spare columns at both ends of the error rows are written
// but never read.
inline int corrected(int v, int carried) {
    v += carried;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}


template <class Store, class Mask> struct DiffuseRow {
    const unsigned char *src = nullptr;
    int *cur = nullptr, *next = nullptr;
    int y = 0;
    int width;
    int carry[3] = {0, 0, 0}, below[3] = {0, 0, 0}, below_right[3] = {0, 0, 0};
    Store store;
    Mask mask;
    DiffuseRow(XImage *image, XImage *mask_image, int w)
        : width(w), store(image), mask(mask_image, w) {}
    void begin(int row, const unsigned char *s, int *reads, int *spreads) {
        y = row, src = s, cur = reads, next = spreads;
        for (int c = 0; c < 3; c++) carry[c] = below[c] = below_right[c] = 0;
        store.begin_row(row);
        mask.begin_row(row);
    }
    // The error of one component at column x: the entry below left is final.
    [[gnu::always_inline]] void spread(int x, int c, int e) {
        next[x * 3 + c] = below[c] + ((e * 3) >> 4);
        below[c] = below_right[c] + ((e * 5) >> 4);
        below_right[c] = e >> 4;
        carry[c] = (e * 7) >> 4;
    }
    [[gnu::always_inline]] void pass(int x) {
        for (int c = 0; c < 3; c++) {
            next[x * 3 + c] = below[c];
            below[c] = below_right[c];
            below_right[c] = carry[c] = 0;
        }
    }
    void end() {
        for (int c = 0; c < 3; c++) {
            next[width * 3 + c] = below[c];
            next[(width + 1) * 3 + c] = below_right[c];
        }
        mask.end_row();
    }
};

template <bool Table, class Store, class Mask, bool Shaped, bool Mapped>
void diffuse_loop(const FillJob &job) {
    const int width = job.width, height = job.height;
    XImage *image = job.image, *mask_image = job.mask;
    int *err_a = job.err_a, *err_b = job.err_b;
    const int *x_offsets = job.x_offsets;
    unsigned char *const *row_ptrs = job.row_ptrs;
    PaletteLookup<Table> look(job);
    const unsigned char *map = job.im->map;
    const GdkQuollColor shape = job.im->shape_color;  // a local: stores cannot change it
    using Row = DiffuseRow<Store, Mask>;
    auto step = [&](Row &row, int x) __attribute__((always_inline)) {
        int r, g, b;
        if (!take_pixel<Shaped, Mapped>(row.src + x_offsets[x], x, shape, map, row.mask, r, g, b)) {
            row.store.skip(x, row.y);
            row.pass(x);
            return;
        }
        const int *c = row.cur + (x + 1) * 3;
        r = corrected(r, c[0] + row.carry[0]);
        g = corrected(g, c[1] + row.carry[1]);
        b = corrected(b, c[2] + row.carry[2]);
        const GdkQuollColor &e = look.entry(r, g, b);
        row.spread(x, 0, r - e.r);
        row.spread(x, 1, g - e.g);
        row.spread(x, 2, b - e.b);
        row.store.put(x, row.y, uint32_t(e.pixel));
    };
    Row upper(image, mask_image, width), lower(image, mask_image, width);
    // Row 0 reads err_b (all zero) and spreads into err_a.
    int *into_upper = err_b, *into_lower = err_a;
    for (int y = 0; y < height; y += 2) {
        upper.begin(y, row_ptrs[y], into_upper, into_lower);
        if (y + 1 == height) {
            for (int x = 0; x < width; x++) step(upper, x);
            upper.end();
            break;
        }
        lower.begin(y + 1, row_ptrs[y + 1], into_lower, into_upper);
        const int lead = width < 2 ? width : 2;
        for (int x = 0; x < lead; x++) step(upper, x);
        for (int x = 2; x < width; x++) {
            step(upper, x);
            step(lower, x - 2);
        }
        upper.end();  // before the lower row reads the last entries
        for (int x = width - lead; x < width; x++) step(lower, x);
        lower.end();
    }
}

// ---- the fast dithered members ------------------------------------------------
//
// The same diffusion as diffuse_loop, worked on all three components at once:
// each colour, error and share travels as one 64-bit word with the components
// in 16-bit fields (red at bit 0, green 16, blue 32). Every field carries a
// bias that keeps it positive, so no field ever borrows from or carries into
// its neighbour, and the biases are multiples of 16 times the share's weight,
// so the shift of the whole word, masked per field, floors each component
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

// A colour word with every field clamped to the biased 256..511.
[[gnu::noinline]] inline uint64_t clamp_fields(uint64_t v) {
    uint64_t out = 0;
    for (int k = 0; k < 3; k++) {
        const int f = int((v >> (16 * k)) & 0xffff);
        out |= uint64_t(f < bias_e ? bias_e : f > bias_e + 255 ? bias_e + 255 : f) << (16 * k);
    }
    return out;
}

// The 5-5-5 cell of a colour word: the top five bits of each field gathered
// by one multiplication (the three products land side by side in bits 32-46,
// the cross products elsewhere, none overlapping).
[[gnu::always_inline]] inline int word_cell(uint64_t v) {
    const uint64_t fives = (v >> 3) & fields(0x1f);
    return int(uint32_t((fives + (fives << 21) + (fives << 42)) >> 32) & 0x7fff);
}

template <bool Table> struct FastLookup {
    const uint32_t *pixels;
    const uint64_t *words;
    NearestSearch *search;
    explicit FastLookup(const FillJob &job)
        : pixels(job.kept->pixels()), words(Table ? job.kept->cell_words() : job.kept->entry_words()),
          search(Table ? nullptr : job.kept->search()) {}
    [[gnu::always_inline]] uint64_t entry(uint64_t v) const {
        if constexpr (Table) {
            return words[word_cell(v)];
        } else {
            return words[search->nearest(int(v & 255), int((v >> 16) & 255), int((v >> 32) & 255))];
        }
    }
    // The pixel value of an entry word: its low byte is in the word already.
    template <class Store> [[gnu::always_inline]] uint32_t pixel(uint64_t e) const {
        if constexpr (std::is_same_v<Store, StoreWord<uint8_t>>) return uint32_t(e >> 48) & 255;
        else return pixels[e >> 56];
    }
};

template <class Store, class Mask> struct FastRow {
    const unsigned char *src = nullptr;
    const unsigned char *cur = nullptr;  // packed shares, 8 bytes a column
    unsigned char *next = nullptr;
    int y = 0;
    uint64_t right = 0, below = 0, below_right = 0;
    Store store;
    Mask mask;
    FastRow(XImage *image, XImage *mask_image, int w) : store(image), mask(mask_image, w) {}
    void begin(int row, const unsigned char *s, unsigned char *reads, unsigned char *spreads) {
        y = row, src = s, cur = reads, next = spreads;
        right = fields(bias7);
        below = fields(bias5 + bias1);
        below_right = fields(bias1);
        store.begin_row(row);
        mask.begin_row(row);
    }
    // A pixel that spreads nothing.
    [[gnu::always_inline]] void pass(int x) {
        store_word(next + size_t(x) * 8, below + fields(bias3));
        below = below_right + fields(bias5);
        below_right = fields(bias1);
        right = fields(bias7);
    }
    void end(int width) {
        store_word(next + size_t(width) * 8, below + fields(bias3));
        store_word(next + size_t(width + 1) * 8, below_right + fields(bias3 + bias5));
        mask.end_row();
    }
};

template <bool Table, class Store, class Mask, bool Shaped, bool Mapped, bool Own>
void fast_diffuse_loop(const FillJob &job) {
    const int width = job.width, height = job.height;
    XImage *image = job.image, *mask_image = job.mask;
    int *err_a = job.err_a, *err_b = job.err_b;
    const int *x_offsets = job.x_offsets;
    unsigned char *const *row_ptrs = job.row_ptrs;
    const FastLookup<Table> look(job);
    const unsigned char *map = job.im->map;
    const GdkQuollColor shape = job.im->shape_color;  // a local: stores cannot change it
    using Row = FastRow<Store, Mask>;
    // The error rows, as packed words: 8 of the 12 bytes they hold per column.
    unsigned char *words_a = reinterpret_cast<unsigned char *>(err_a);
    unsigned char *words_b = reinterpret_cast<unsigned char *>(err_b);
    for (int x = 0; x < width + 2; x++) store_word(words_b + size_t(x) * 8, fields(bias_below));
    // At the source's own width (Own) the columns need no table.
    {
        auto step = [&](Row &row, int x) __attribute__((always_inline)) {
            const unsigned char *s = Own ? row.src + size_t(x) * 3 : row.src + x_offsets[x];
            unsigned r, g, b;
            if (!take_pixel<Shaped, Mapped>(s, x, shape, map, row.mask, r, g, b)) {
                row.store.skip(x, row.y);
                row.pass(x);
                return;
            }
            uint64_t v = (uint64_t(r) | uint64_t(g) << 16 | uint64_t(b) << 32) +
                         load_word(row.cur + size_t(x + 1) * 8) + row.right;
            if (__builtin_expect((v & fields(0xff00)) != fields(0x0100), 0)) v = clamp_fields(v);
            const uint64_t e = look.entry(v);
            const uint64_t err = v - e;  // the fields above the colour's are not read
            row.right = ((err * 7) >> 4) & share_mask;
            store_word(row.next + size_t(x) * 8, row.below + (((err * 3) >> 4) & share_mask));
            row.below = row.below_right + (((err * 5) >> 4) & share_mask);
            row.below_right = (err >> 4) & share_mask;
            row.store.put(x, row.y, look.template pixel<Store>(e));
        };
        // Rows go in groups of `rows_at_once`, each row lag columns behind the one
        // above: by then every share it reads has been spread, and the chains of
        // the group run side by side. Row y reads err_b's words when y is even and
        // spreads into the other row; a row only overwrites words the row above
        // it has read, so two rows of words serve any number of rows in flight.
        constexpr int lag = 2;
        auto group = [&]<int K>(std::integral_constant<int, K>, int y0) __attribute__((always_inline)) {
            std::array<Row, K> rows = [&]<int... k>(std::integer_sequence<int, k...>) {
                return std::array<Row, K>{((void)k, Row(image, mask_image, width))...};
            }(std::make_integer_sequence<int, K>{});
            for (int k = 0; k < K; k++) {
                const int y = y0 + k;
                unsigned char *even = y % 2 == 0 ? words_b : words_a, *odd = y % 2 == 0 ? words_a : words_b;
                rows[size_t(k)].begin(y, row_ptrs[y], even, odd);
            }
            // Column i of the group: row k at column i - lag * k, where that is a
            // column; the rows' ends come right after their last columns.
            auto column = [&]<bool Checked>(std::bool_constant<Checked>, int i)
                              __attribute__((always_inline)) {
                [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline)) {
                    (([&]() __attribute__((always_inline)) {
                         const int x = i - lag * k;
                         if (!Checked || (x >= 0 && x < width)) {
                             step(rows[size_t(k)], x);
                             if (Checked && x == width - 1) rows[size_t(k)].end(width);
                         }
                     }()),
                     ...);
                }(std::make_integer_sequence<int, K>{});
            };
            // Where every row of the group has a column and none ends, nothing is tested.
            const int settled = lag * (K - 1), last = width - 1 + lag * (K - 1);
            int i = 0;
            for (; i < settled && i <= last; i++) column(std::true_type{}, i);
            for (; i < width - 1; i++) column(std::false_type{}, i);
            for (; i <= last; i++) column(std::true_type{}, i);
        };
        // Two rows keep the machine busy; more (tried up to four) gain nothing.
        constexpr int rows_at_once = 2;
        int y = 0;
        for (; y + rows_at_once <= height; y += rows_at_once)
            group(std::integral_constant<int, rows_at_once>{}, y);
        [&]<int... k>(std::integer_sequence<int, k...>) {
            // The rows left over, fewer than a group.
            ((height - y == k + 1 ? (group(std::integral_constant<int, k + 1>{}, y), 0) : 0), ...);
        }(std::make_integer_sequence<int, rows_at_once - 1>{});
    }
}

}  // namespace quoll::render
