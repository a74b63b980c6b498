// Pixel conversion of the read-back. Formats a server of this byte order
// hands out directly (32 and 16 bits a pixel, and 8) are read with plain
// loads, four pixels at a time into three words of output; 32-bit 8-8-8 and
// the 16-bit layouts go through byte shuffles (readback_simd.cpp) where the
// processor has them. Everything else goes through XGetPixel. What a pixel value means comes from
// the render's pixel format traits.
#include "ops/readback_pixels.h"

#include "levels.h"
#include "render/formats.h"

#include <bit>
#include <cstring>

namespace quoll::readback {
namespace {

constexpr bool little_host = std::endian::native == std::endian::little;

// Ways of reading a pixel value out of an XImage row.
template <class T>
struct NativeFetch {
    static constexpr bool straight = true;
    [[gnu::always_inline]] static unsigned long get(XImage *, const char *row, int x, int) {
        T v;
        std::memcpy(&v, row + size_t(x) * sizeof(T), sizeof(T));
        return v;
    }
};
struct GenericFetch {
    static constexpr bool straight = false;
    static unsigned long get(XImage *img, const char *, int x, int y) { return XGetPixel(img, x, y); }
};

void put_rgb(unsigned char *o, unsigned r, unsigned g, unsigned b) {
    o[0] = static_cast<unsigned char>(r);
    o[1] = static_cast<unsigned char>(g);
    o[2] = static_cast<unsigned char>(b);
}

// Ways of turning a pixel value into red, green and blue. Those computed
// without tables also give `word`: the three bytes as they lie in memory on a
// little-endian host (red lowest), for the four-at-a-time stores.
struct FromPalette {
    static void put(unsigned long p, unsigned char *o, const Palette &pal) {
        const unsigned char *c = pal.rgb[p & 255];
        put_rgb(o, c[0], c[1], c[2]);
    }
};
template <class Pix> struct FromFormat {
    [[gnu::always_inline]] static uint32_t word(uint32_t p) {
        unsigned char c[3];
        Pix::unpack(p, c);
        return uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16;
    }
    static void put(unsigned long p, unsigned char *o, const Palette &) { Pix::unpack(uint32_t(p), o); }
};
using From565 = FromFormat<render::Rgb565>;
using From555 = FromFormat<render::Rgb555>;
// The 24- and 32-bit rule takes red from bits 16-23 whatever the visual's masks say.
using From888 = FromFormat<render::Rgb888<0>>;
using From101010 = FromFormat<render::Rgb101010<0>>;
using From101010Bgr = FromFormat<render::Rgb101010<3>>;
// Depths without a known layout give noise, as they always have.
struct FromNoise {
    static void put(unsigned long, unsigned char *o, const Palette &) {
        const int r = std::rand() & 0xFF;
        const int g = std::rand() & 0xFF;
        const int b = std::rand() & 0xFF;
        put_rgb(o, unsigned(r), unsigned(g), unsigned(b));
    }
};

template <class Fetch, class Conv>
constexpr bool packs_four = little_host && Fetch::straight && requires(uint32_t p) { Conv::word(p); };

// Four pixels into twelve bytes with three word stores. Kept in registers:
// built in memory and read back, the words stall every store.
template <class Conv>
[[gnu::always_inline]] inline void put_four(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3,
                                            unsigned char *o) {
    const uint32_t s0 = Conv::word(p0), s1 = Conv::word(p1), s2 = Conv::word(p2), s3 = Conv::word(p3);
    const uint32_t q0 = s0 | (s1 << 24), q1 = (s1 >> 8) | (s2 << 16), q2 = (s2 >> 16) | (s3 << 8);
    std::memcpy(o, &q0, 4);
    std::memcpy(o + 4, &q1, 4);
    std::memcpy(o + 8, &q2, 4);
}

template <class Fetch, class Conv>
void convert(XImage *img, int w, int h, const Palette &pal, unsigned char *out) {
    for (int y = 0; y < h; y++) {
        const char *row = img->data + size_t(y) * size_t(img->bytes_per_line);
        int x = 0;
        if constexpr (packs_four<Fetch, Conv>) {
            for (; x + 4 <= w; x += 4, out += 12) {
                put_four<Conv>(uint32_t(Fetch::get(img, row, x, y)), uint32_t(Fetch::get(img, row, x + 1, y)),
                               uint32_t(Fetch::get(img, row, x + 2, y)),
                               uint32_t(Fetch::get(img, row, x + 3, y)), out);
            }
        }
        for (; x < w; x++, out += 3) Conv::put(Fetch::get(img, row, x, y), out, pal);
    }
}

template <class Fetch>
constexpr ConvertFn by_rule[] = {convert<Fetch, FromPalette>, convert<Fetch, From565>,
                                 convert<Fetch, From555>,     convert<Fetch, From888>,
                                 convert<Fetch, FromNoise>,   convert<Fetch, From101010>,
                                 convert<Fetch, From101010Bgr>};


}  // namespace

Rule rule_for(int depth, int render_depth, int component_order) {
    if (depth <= 8) return PaletteRule;
    if (depth == 15 || depth == 16) return render_depth == 16 ? Rule565 : Rule555;
    if (depth == 24 || depth == 32) return Rule888;
    // Ten bits a component, red or blue on top as the visual says; each
    // component's top eight bits, so what a render widened comes back exact.
    if (depth == 30) return component_order == 3 ? Rule101010Bgr : Rule101010;
    return NoiseRule;
}

ConvertFn converter_for(const XImage *img, Rule rule, Way way) {
    if (way == Way::Generic) return by_rule<GenericFetch>[rule];
    const int host_order = little_host ? LSBFirst : MSBFirst;
    const bool native = img->format == ZPixmap && img->byte_order == host_order;
    // The SIMD level, where it is on and the processor has it.
    if (native && way == Way::Fastest && levels().simd)
        if (const ConvertFn f = simd_converter(rule, img->bits_per_pixel)) return f;
    if (native && img->bits_per_pixel == 32) return by_rule<NativeFetch<uint32_t>>[rule];
    if (native && img->bits_per_pixel == 16) return by_rule<NativeFetch<uint16_t>>[rule];
    if (img->format == ZPixmap && img->bits_per_pixel == 8) return by_rule<NativeFetch<uint8_t>>[rule];
    return by_rule<GenericFetch>[rule];
}

}  // namespace quoll::readback
