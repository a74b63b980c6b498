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

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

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
            return pixels[cells[kept_cell(r, g, b)] >> 56];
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
    // The job's rows hold what the row above its first left there (no error
    // above an image's first row; a band goes on from the band above).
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
#if defined(__SSE2__) && defined(__x86_64__)
// On x86-64, whose SSE2 every processor has, the kept members work on all
// three components at once: each colour, error and share is four signed
// 16-bit lanes of a vector (red, green, blue, and a lane whose shares are
// always 0, whatever it holds). Packing the lanes to bytes with unsigned
// saturation is the clamp; a share is the high half of a product, (e * 7 *
// 4096) >> 16 being (e * 7) >> 4, so the multiplication is the arithmetic
// shift too, and one gives two shares. The look-up gives a word that holds
// the entry's components in the same lanes (and its pixel's low byte and
// index above them), so the error is one subtraction; this needs the errors
// within -255..255, so the palette's components must be bytes: the cache
// says whether they are. The error row holds a column's shares in 8 bytes,
// as those lanes; zero is no error. The chain from one pixel to the next is
// long (the cell, the look-up, the error and its share), so six rows are in
// flight (four measured slower, eight no faster).
//
// With Pext (the table members, on processors where that instruction is
// fast), the cell is gathered by one instruction from the clamped bytes.
template <bool Table, bool Byte, bool Pext = false> struct VectorDiffusion {
    using Line = unsigned char *;
    using Component = unsigned;
    struct Carry {
        __m128i right;  // the share for the right neighbour, lanes 0-2
        __m128i below;  // the entries below (low half) and below left (high half), still collecting
    };
    static constexpr int rows_at_once = 6, lag = 2;
    const uint32_t *pixels;
    const uint64_t *words;
    NearestSearch *search;
    explicit VectorDiffusion(const FillJob &job)
        : pixels(job.kept->pixels()), words(Table ? job.kept->cell_words() : job.kept->entry_words()),
          search(Table ? nullptr : job.kept->search()) {}
    // The job's rows hold what the row above its first left there (no error
    // above an image's first row; a band goes on from the band above).
    static Line line(const FillJob &job) { return reinterpret_cast<Line>(job.err_b); }
    static Carry start() { return {_mm_setzero_si128(), _mm_setzero_si128()}; }
    [[gnu::always_inline]] static void put_low(unsigned char *line, int x, __m128i v) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(line + size_t(x) * 8), v);
    }
    [[gnu::always_inline]] static void put_high(unsigned char *line, int x, __m128i v) {
        _mm_storeh_pd(reinterpret_cast<double *>(line + size_t(x) * 8), _mm_castsi128_pd(v));
    }
    [[gnu::always_inline]] uint32_t pixel(Carry &c, unsigned char *line, int x, unsigned r, unsigned g,
                                          unsigned b) const {
        const uint64_t lanes = uint64_t(r) | uint64_t(g) << 16 | uint64_t(b) << 32;
        return diffuse(c, line, x, _mm_cvtsi64_si128(int64_t(lanes)));
    }
    // The same from the pixel's bytes at s, where four bytes may be read:
    // the fourth goes to the lane whose shares are 0.
    [[gnu::always_inline]] uint32_t pixel_at(Carry &c, unsigned char *line, int x,
                                             const unsigned char *s) const {
        int32_t four;
        std::memcpy(&four, s, 4);
        return diffuse(c, line, x, _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_setzero_si128()));
    }
    [[gnu::always_inline]] uint32_t diffuse(Carry &c, unsigned char *line, int x, __m128i colour) const {
        const __m128i above = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + size_t(x + 1) * 8));
        const __m128i zero = _mm_setzero_si128();
        // (The right share comes last and saturating, which the compiler
        // cannot reorder: it is the one on the chain from the pixel before.)
        const __m128i sum = _mm_adds_epi16(_mm_add_epi16(colour, above), c.right);
        const __m128i clamped = _mm_packus_epi16(sum, sum);
        const __m128i v = _mm_unpacklo_epi8(clamped, zero);
        size_t at;
        if constexpr (Pext) {
            // (In asm: no target attribute is needed for this one instruction.)
            uint64_t cell;
            static const uint64_t tops = 0xf8f8f8;
            const uint64_t packed = uint64_t(_mm_cvtsi128_si64(clamped));
            asm("pextq %2, %1, %0" : "=r"(cell) : "r"(packed), "m"(tops));
            at = size_t(cell);
        } else if constexpr (Table) {
            // The cell (kept_cell): the top five bits of each lane, weighted and summed.
            const __m128i parts =
                _mm_madd_epi16(_mm_srli_epi16(v, 3), _mm_set_epi16(0, 0, 0, 0, 0, 1024, 32, 1));
            const uint64_t two = uint64_t(_mm_cvtsi128_si64(parts));
            at = size_t(uint32_t(two) + uint32_t(two >> 32));
        } else {
            at = size_t(search->nearest(_mm_extract_epi16(v, 0), _mm_extract_epi16(v, 1), _mm_extract_epi16(v, 2)));
        }
        const uint64_t *entry = words + at;
        const __m128i err = _mm_sub_epi16(v, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(entry)));
        const __m128i both = _mm_unpacklo_epi64(err, err);
        // Right and below left; below right and below.
        constexpr short k1 = 1 << 12, k3 = 3 << 12, k5 = 5 << 12, k7 = 7 << 12;
        const __m128i s73 = _mm_mulhi_epi16(both, _mm_set_epi16(0, k3, k3, k3, 0, k7, k7, k7));
        const __m128i s15 = _mm_mulhi_epi16(both, _mm_set_epi16(0, k5, k5, k5, 0, k1, k1, k1));
        put_high(line, x, _mm_add_epi16(c.below, s73));
        c.below = _mm_add_epi16(_mm_slli_si128(c.below, 8), s15);
        c.right = s73;  // its high half reaches only lanes that are never read
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(entry);
        if constexpr (Byte) return bytes[6];
        else return pixels[bytes[7]];
    }
    [[gnu::always_inline]] static void pass(Carry &c, unsigned char *line, int x) {
        put_high(line, x, c.below);
        c.below = _mm_slli_si128(c.below, 8);
        c.right = _mm_setzero_si128();
    }
    static void end(Carry &c, unsigned char *line, int width) {
        put_high(line, width, c.below);
        put_low(line, width + 1, c.below);
    }
};
#endif

}  // namespace quoll::render
