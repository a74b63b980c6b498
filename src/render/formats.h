// The true-colour pixel formats, each described once: how many bits, which
// component stands where, how three 8-bit components become a value and how
// a value turns back into them. The fill stores, the row converters (plain
// and SIMD) and the read-back of drawables all take their facts from here.
#pragma once

#include <X11/Xlib.h>

#include <bit>
#include <cstdint>

namespace quoll::render {

inline constexpr int host_byte_order() {
    return std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
}

// For each component order, which source component (0 red, 1 green, 2 blue)
// stands in the high, middle and low place of the value, named from the high
// place down: 0 RGB, 1 RBG, 2 BRG, 3 BGR, 4 GRB, 5 GBR.
inline constexpr int order_places[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1},
                                           {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};

// 5-5-5 and 5-6-5: the high bits of each component, red on top.
template <int GreenBits> struct Rgb16 {
    static_assert(GreenBits == 5 || GreenBits == 6);
    using word = uint16_t;
    static constexpr int key = GreenBits == 6 ? 16 : 15, order = 0;
    static constexpr int green_bits = GreenBits, red_shift = GreenBits == 6 ? 11 : 10;
    [[gnu::always_inline]] static constexpr uint32_t pack(int r, int g, int b) {
        return uint32_t((r >> 3) << red_shift | (g >> (8 - green_bits)) << 5 | (b >> 3));
    }
    // A value's components as the read-back gives them: the kept bits on top.
    static constexpr void unpack(uint32_t p, unsigned char out[3]) {
        out[0] = (unsigned char)((p >> (red_shift - 3)) & 0xf8);
        out[1] = (unsigned char)((p >> (green_bits - 3)) & (green_bits == 6 ? 0xfc : 0xf8));
        out[2] = (unsigned char)((p << 3) & 0xf8);
    }
};
using Rgb555 = Rgb16<5>;
using Rgb565 = Rgb16<6>;

// Eight bits a component in any of the six orders, in a 24-bit value.
template <int Order> struct Rgb888 {
    static_assert(Order >= 0 && Order <= 5);
    using word = uint32_t;
    static constexpr int key = 24, order = Order, component_bits = 8;
    static constexpr int high = order_places[Order][0], mid = order_places[Order][1],
                         low = order_places[Order][2];
    [[gnu::always_inline]] static constexpr uint32_t pack(int r, int g, int b) {
        const int c[3] = {r, g, b};
        return uint32_t(c[high] << 16 | c[mid] << 8 | c[low]);
    }
    static constexpr void unpack(uint32_t p, unsigned char out[3]) {
        out[high] = (unsigned char)(p >> 16);
        out[mid] = (unsigned char)(p >> 8);
        out[low] = (unsigned char)p;
    }
};

// Ten bits a component (depth 30), red on top or blue on top. A component is
// widened by repeating its top bits, so 0 stays 0 and 255 becomes 1023.
template <int Order> struct Rgb101010 {
    static_assert(Order == 0 || Order == 3);
    using word = uint32_t;
    static constexpr int key = 30, order = Order, component_bits = 10;
    static constexpr int high = order_places[Order][0], mid = order_places[Order][1],
                         low = order_places[Order][2];
    [[gnu::always_inline]] static constexpr uint32_t widen(int v) { return uint32_t(v << 2 | v >> 6); }
    [[gnu::always_inline]] static constexpr uint32_t pack(int r, int g, int b) {
        const int c[3] = {r, g, b};
        return widen(c[high]) << 20 | widen(c[mid]) << 10 | widen(c[low]);
    }
    static constexpr void unpack(uint32_t p, unsigned char out[3]) {
        out[high] = (unsigned char)(p >> 22);
        out[mid] = (unsigned char)(p >> 12);
        out[low] = (unsigned char)(p >> 2);
    }
};

// The component orders a depth-30 visual can have here.
inline constexpr bool has_rgb101010(int order) { return order == 0 || order == 3; }

}  // namespace quoll::render
