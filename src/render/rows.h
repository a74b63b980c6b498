// Whole rows of plain pixels at once: where a row's columns are the source's
// own (no scaling across it), a plain member converts it as one run, many
// pixels a step, instead of looking every column up. The values are those of
// the member's format (fill_family.h), stored as host-order words.
#pragma once

#include <cstdint>

namespace quoll::render {

// Converts `n` source pixels (3 bytes each) into `n` words.
using Row32Fn = void (*)(const unsigned char *src, uint32_t *dst, int n);
using Row16Fn = void (*)(const unsigned char *src, uint16_t *dst, int n);

// The same for shaped images: a pixel of the shape colour `shape` (r, g, b;
// a component above 255 matches nothing) is not stored, its word keeping what
// it held; `opaque` receives one bit a pixel, least significant first, 1 for
// every pixel stored, in (n + 7) / 8 bytes.
using ShapedRow32Fn = void (*)(const unsigned char *src, uint32_t *dst, unsigned char *opaque,
                               int n, const int shape[3]);
using ShapedRow16Fn = void (*)(const unsigned char *src, uint16_t *dst, unsigned char *opaque,
                               int n, const int shape[3]);

// Ordered dithering into 15/16-bit values: pixel x of the row is raised
// against threshold `thresholds[x & 3]` (the matrix row of this image row).
using OrderedRow16Fn = void (*)(const unsigned char *src, uint16_t *dst, int n,
                                const unsigned char thresholds[4]);

// The converter of 24-bit values in component order `order` (0 to 5), and of
// 15- or 16-bit values; the fastest this processor runs.
Row32Fn row32_converter(int order);
Row16Fn row16_converter(int green_bits);
ShapedRow32Fn shaped_row32_converter(int order);
ShapedRow16Fn shaped_row16_converter(int green_bits);
OrderedRow16Fn ordered_row16_converter(int green_bits);

// True when every column reads the source pixel of its own index.
inline bool own_columns(const int *x_offsets, int width) {
    for (int x = 0; x < width; x++)
        if (x_offsets[x] != 3 * x) return false;
    return true;
}

}  // namespace quoll::render
