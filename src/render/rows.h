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

// The converter of 24-bit values in component order `order` (0 to 5), and of
// 15- or 16-bit values; the fastest this processor runs.
Row32Fn row32_converter(int order);
Row16Fn row16_converter(int green_bits);

// True when every column reads the source pixel of its own index.
inline bool own_columns(const int *x_offsets, int width) {
    for (int x = 0; x < width; x++)
        if (x_offsets[x] != 3 * x) return false;
    return true;
}

}  // namespace quoll::render
