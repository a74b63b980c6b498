// Row converters in plain C, one pixel a step, and the choice of the fastest
// converter at the levels in force.
#include "render/rows.h"

#include "levels.h"

#include <algorithm>
#include <cstring>

namespace quoll::render {
namespace {

// Each word goes out through memcpy, so the store itself asks no alignment of dst.
template <class Pix> void row_plain(const unsigned char *src, typename Pix::word *dst, int n) {
    for (int x = 0; x < n; x++, src += 3) {
        const auto v = typename Pix::word(Pix::pack(src[0], src[1], src[2]));
        std::memcpy(dst + x, &v, sizeof v);
    }
}

template <class Pix>
void shaped_row_plain(const unsigned char *src, typename Pix::word *dst, unsigned char *opaque,
                      int n, const int shape[3]) {
    // Starting at pixel 0 means no earlier bits of opaque are read or kept; the last byte's bits
    // past n come out 0.
    shaped_row_tail<Pix>(src, dst, opaque, 0, n, shape);
}

template <class Pix>
void ordered_row_plain(const unsigned char *src, uint16_t *dst, int n,
                       const unsigned char thresholds[4]) {
    // The start at 0 ties thresholds[0] to the first pixel of src, so a caller passing part of a
    // row has to begin at a column that is a multiple of 4.
    ordered_row_tail<Pix>(src, dst, 0, n, thresholds);
}

void cell_byte_row_plain(const unsigned char *src, uint8_t *dst, int n,
                         const unsigned char *cell_bytes) {
    for (int x = 0; x < n; x++, src += 3) dst[x] = cell_bytes[Rgb555::pack(src[0], src[1], src[2])];
}

// The steps are ignored, so this accepts any plan, and it reads just the words that cols names,
// never the slack after the line.
template <class Word>
void gather_plain(const Word *line, Word *dst, const int *cols, const GatherStep *, int n) {
    for (int x = 0; x < n; x++) std::memcpy(dst + x, line + cols[x], sizeof(Word));
}

template <class Pix>
void packed_gather_plain(const unsigned char *src, uint32_t *dst, const int *offsets,
                         const GatherStep *, int n) {
    // Three bytes are read per pixel, so even the row's last pixel needs nothing readable after
    // it.
    for (int x = 0; x < n; x++) {
        const unsigned char *s = src + offsets[x];
        const uint32_t v = Pix::pack(s[0], s[1], s[2]);
        std::memcpy(dst + x, &v, sizeof v);
    }
}

}  // namespace

// A step serves only whole groups of four columns; the n % 4 left over get none. The offsets may
// come in any order, as each group's lowest and highest are searched for.
template <class Pix>
void plan_packed_gather(const int *offsets, int n, int src_width, GatherStep *steps) {
    constexpr int k = packed_gather_step;
    // A row 20 pixels wide has 60 bytes, so a window may start at byte 44 at the latest. Below 6
    // pixels this is negative and no step gets a window.
    const int64_t last_window = int64_t(src_width) * 3 - 16;  // a window's last start
    for (int g = 0; g < n / k; g++) {
        const int *o = offsets + g * k;
        const auto [lo_at, hi_at] = std::minmax_element(o, o + k);
        const int lo = *lo_at, hi = *hi_at;
        GatherStep &s = steps[g];
        // Offsets are multiples of 3: a spread of 12 puts the farthest pixel in bytes 12 to 14 of
        // the window, while the next, 15, would run out of it. Offsets 30, 30, 33, 36 give from =
        // 30 and distances 0, 0, 3, 6.
        s.from = hi - lo <= 12 && lo <= last_window ? lo : -1;
        // Each word's bytes, low first: the components of its low, middle
        // and high places, and a zero (a pick with its top bit set).
        for (int j = 0; j < k; j++) {
            // The picks are written for a step marked -1 too, where a distance may not fit a byte,
            // so from must be tested before they are used.
            const int at = o[j] - lo;
            s.pick[4 * j] = (unsigned char)(at + Pix::low);
            s.pick[4 * j + 1] = (unsigned char)(at + Pix::mid);
            s.pick[4 * j + 2] = (unsigned char)(at + Pix::high);
            s.pick[4 * j + 3] = 0x80;
        }
    }
}

template <class Pix> PackedGatherFn<Pix> packed_gather_converter() {
    if (levels().simd)
        if (const PackedGatherFn<Pix> f = simd_packed_gather_converter<Pix>()) return f;
    // Reached with SIMD off or when the SIMD side has no converter to give, so callers always get
    // a usable function.
    return packed_gather_plain<Pix>;
}

#define QUOLL_PACKED_GATHER_OF(Pix)                                                             \
    template void plan_packed_gather<Pix>(const int *, int, int, GatherStep *);               \
    template PackedGatherFn<Pix> packed_gather_converter<Pix>();
// The template bodies are in this source file, so a format missing from the list compiles
// elsewhere but fails to link.
QUOLL_PACKED_GATHER_FORMATS(QUOLL_PACKED_GATHER_OF)
#undef QUOLL_PACKED_GATHER_OF

template <class Word> void plan_gather(const int *cols, int n, GatherStep *steps) {
    constexpr int k = gather_step_words<Word>;
    for (int g = 0; g < n / k; g++) {
        const int *c = cols + g * k;
        const auto [lo_at, hi_at] = std::minmax_element(c, c + k);
        const int lo = *lo_at, hi = *hi_at;
        GatherStep &s = steps[g];
        // Here from counts words, not bytes. For 16-bit words k is 8: columns 10, 10, 11, 12, 12,
        // 13, 14, 14 spread over 4, so from = 10 and column 11 picks bytes 2 and 3. The line's end
        // is not checked, since gather_slack covers a window that starts near it.
        s.from = hi - lo < k ? lo : -1;
        for (int j = 0; j < k; j++)
            for (size_t b = 0; b < sizeof(Word); b++)
                s.pick[j * sizeof(Word) + b] = (unsigned char)(size_t(c[j] - lo) * sizeof(Word) + b);
    }
}

template <class Word> GatherFn<Word> gather_converter() {
    if (levels().simd)
        if (const GatherFn<Word> f = simd_gather_converter<Word>()) return f;
    return gather_plain<Word>;
}

#define QUOLL_GATHER_OF(Word)                                                                   \
    template void plan_gather<Word>(const int *, int, GatherStep *);                          \
    template GatherFn<Word> gather_converter<Word>();
QUOLL_GATHER_WORDS(QUOLL_GATHER_OF)
#undef QUOLL_GATHER_OF

CellByteRowFn cell_byte_row_converter() {
    if (levels().simd)
        if (const CellByteRowFn f = simd_cell_byte_row_converter()) return f;
    return cell_byte_row_plain;
}

template <class Pix> RowFn<Pix> row_converter() {
    if (levels().simd)
        if (const RowFn<Pix> f = simd_row_converter<Pix>()) return f;
    return row_plain<Pix>;
}
template <class Pix> ShapedRowFn<Pix> shaped_row_converter() {
    if (levels().simd)
        if (const ShapedRowFn<Pix> f = simd_shaped_row_converter<Pix>()) return f;
    return shaped_row_plain<Pix>;
}
template <class Pix> OrderedRowFn<Pix> ordered_row_converter() {
    if (levels().simd)
        if (const OrderedRowFn<Pix> f = simd_ordered_row_converter<Pix>()) return f;
    return ordered_row_plain<Pix>;
}

#define QUOLL_ROWS_OF(Pix)                                                                      \
    template RowFn<Pix> row_converter<Pix>();                                                 \
    template ShapedRowFn<Pix> shaped_row_converter<Pix>();
#define QUOLL_ORDERED_ROWS_OF(Pix) template OrderedRowFn<Pix> ordered_row_converter<Pix>();
// Ordered dithering has its own, shorter list because its converters write 16-bit values only.
QUOLL_ROW_FORMATS(QUOLL_ROWS_OF)
QUOLL_ORDERED_ROW_FORMATS(QUOLL_ORDERED_ROWS_OF)
#undef QUOLL_ROWS_OF
#undef QUOLL_ORDERED_ROWS_OF

}  // namespace quoll::render
