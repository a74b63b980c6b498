// Whole rows of plain pixels at once: where a row's columns are the source's
// own (no scaling across it), a plain member converts it as one run, many
// pixels a step, instead of looking every column up. The values are those of
// the pixel format's trait (formats.h), stored as host-order words.
#pragma once

#include "render/formats.h"

#include <cstdint>
#include <cstring>

namespace quoll::render {

// Converts `n` source pixels (3 bytes each) into `n` words.
template <class Pix> using RowFn = void (*)(const unsigned char *src, typename Pix::word *dst, int n);

// The same for shaped images: a pixel of the shape colour `shape` (r, g, b;
// a component above 255 matches nothing) gets the word 0, as the stores write
// for it; `opaque` receives one bit a pixel, least significant first, 1 for
// every other pixel, in (n + 7) / 8 bytes.
template <class Pix>
using ShapedRowFn = void (*)(const unsigned char *src, typename Pix::word *dst,
                             unsigned char *opaque, int n, const int shape[3]);

// Ordered dithering into 15/16-bit values: pixel x of the row is raised
// against threshold `thresholds[x & 3]` (the matrix row of this image row).
template <class Pix>
using OrderedRowFn = void (*)(const unsigned char *src, uint16_t *dst, int n,
                              const unsigned char thresholds[4]);

// Palette bytes through a table of one byte per 5-5-5 cell (32768 entries,
// `cell_bytes`): a pixel's cell is its 15-bit value, so `n` source pixels
// become `n` bytes with one look-up each and no row of cells in between.
using CellByteRowFn = void (*)(const unsigned char *src, uint8_t *dst, int n,
                               const unsigned char *cell_bytes);
CellByteRowFn cell_byte_row_converter();
CellByteRowFn simd_cell_byte_row_converter();

// Scaled rows gathered from a converted source line: destination column x
// takes word cols[x] of the line. The SIMD level moves 16 bytes a step
// wherever a step's columns lie within 16 bytes of the line (scaled up, or
// down a little), each step one byte shuffle; the steps are planned once per
// fill from the columns. `line` must be readable for gather_slack bytes past
// its last word.
struct GatherStep {
    int from;                // the window's first word; -1: word by word
    unsigned char pick[16];  // the window's byte for each byte of the step
};
inline constexpr size_t gather_slack = 16;
template <class Word> constexpr int gather_step_words = int(16 / sizeof(Word));
template <class Word>
using GatherFn = void (*)(const Word *line, Word *dst, const int *cols, const GatherStep *steps,
                          int n);
// The steps of n columns: n / gather_step_words<Word> of them.
template <class Word> void plan_gather(const int *cols, int n, GatherStep *steps);
template <class Word> GatherFn<Word> gather_converter();
template <class Word> GatherFn<Word> simd_gather_converter();
#define QUOLL_GATHER_WORDS(X) X(uint8_t) X(uint16_t) X(uint32_t)

// Scaled 24-bit rows packed straight from the source row, with no converted
// line in between: `offsets` are the source byte offsets of the columns. The
// SIMD level makes a step's four words with one byte shuffle of 16 source
// bytes wherever the step's pixels lie within them and the 16 bytes end
// inside the row; plan_packed_gather finds those steps.
template <class Pix>
using PackedGatherFn = void (*)(const unsigned char *src, uint32_t *dst, const int *offsets,
                                const GatherStep *steps, int n);
inline constexpr int packed_gather_step = 4;
template <class Pix>
void plan_packed_gather(const int *offsets, int n, int src_width, GatherStep *steps);
template <class Pix> PackedGatherFn<Pix> packed_gather_converter();
template <class Pix> PackedGatherFn<Pix> simd_packed_gather_converter();
#define QUOLL_PACKED_GATHER_FORMATS(X)                                                          \
    X(Rgb888<0>) X(Rgb888<1>) X(Rgb888<2>) X(Rgb888<3>) X(Rgb888<4>) X(Rgb888<5>)

// The fastest converter of each kind at the levels in force (SIMD where it
// is on and the processor has it, else plain C). Defined for the 15-, 16-,
// 24- and 30-bit traits (ordered dithering: 15 and 16 only).
template <class Pix> RowFn<Pix> row_converter();
template <class Pix> ShapedRowFn<Pix> shaped_row_converter();
template <class Pix> OrderedRowFn<Pix> ordered_row_converter();

// Every format with row converters, for their instantiations.
#define QUOLL_ROW_FORMATS(X)                                                                    \
    X(Rgb555) X(Rgb565) X(Rgb888<0>) X(Rgb888<1>) X(Rgb888<2>) X(Rgb888<3>) X(Rgb888<4>)        \
    X(Rgb888<5>) X(Rgb101010<0>) X(Rgb101010<3>)
#define QUOLL_ORDERED_ROW_FORMATS(X) X(Rgb555) X(Rgb565)

// The SIMD converters (rows_simd.cpp), nullptr where a format has none or
// the processor lacks the instructions.
template <class Pix> RowFn<Pix> simd_row_converter();
template <class Pix> ShapedRowFn<Pix> simd_shaped_row_converter();
template <class Pix> OrderedRowFn<Pix> simd_ordered_row_converter();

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

// The one-pixel steps that the plain converters run for a whole row and the
// SIMD ones for the pixels after their last full step (the bits of a byte
// that step began are kept). The bits gather in a register: eight updates of
// one byte in memory would each wait for the last.
template <class Pix>
void shaped_row_tail(const unsigned char *src, typename Pix::word *dst, unsigned char *opaque,
                     int x, int n, const int shape[3]) {
    unsigned bits = x & 7 ? opaque[x >> 3] & ((1u << (x & 7)) - 1) : 0;
    for (; x < n; x++) {
        const unsigned char *s = src + 3 * size_t(x);
        const bool clear = s[0] == shape[0] && s[1] == shape[1] && s[2] == shape[2];
        bits |= unsigned(!clear) << (x & 7);
        const auto v = typename Pix::word(clear ? 0 : Pix::pack(s[0], s[1], s[2]));
        std::memcpy(dst + x, &v, sizeof v);
        if ((x & 7) == 7) {
            opaque[x >> 3] = (unsigned char)bits;
            bits = 0;
        }
    }
    if (n & 7) opaque[n >> 3] = (unsigned char)bits;
}

template <class Pix>
void ordered_row_tail(const unsigned char *src, uint16_t *dst, int x, int n,
                      const unsigned char thresholds[4]) {
    for (; x < n; x++) {
        const unsigned char *s = src + 3 * size_t(x);
        const int m = thresholds[x & 3];
        const unsigned char *five = ordered_levels.five[m];
        const int g = Pix::green_bits == 6 ? ordered_levels.six[m][s[1]] : five[s[1]];
        const uint16_t v = uint16_t(five[s[0]] << Pix::red_shift | g << 5 | five[s[2]]);
        std::memcpy(dst + x, &v, sizeof v);
    }
}

}  // namespace quoll::render
