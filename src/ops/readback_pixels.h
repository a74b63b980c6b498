// Turning the pixel values of a read-back XImage into packed RGB: one loop
// template per way of reading the image memory and per colour layout, chosen
// once per image. Internal to the library (the tests reach it directly).
#pragma once

#include "internal.h"

namespace quoll::readback {

// Colours of the pixel values of a drawable of depth up to 8.
struct Palette {
    unsigned char rgb[256][3];
};

// How pixel values become colours.
enum Rule { PaletteRule, Rule565, Rule555, Rule888, NoiseRule, Rule101010, Rule101010Bgr };

// `component_order` (the context's) tells the two depth-30 layouts apart.
Rule rule_for(int depth, int render_depth, int component_order = 0);

// Which loop reads the image: the fastest this machine has for its layout,
// straight loads without vector instructions, or XGetPixel for every pixel
// (the one that reads anything, and the reference for the others).
enum class Way { Fastest, Scalar, Generic };

using ConvertFn = void (*)(XImage *img, int w, int h, const Palette &pal, unsigned char *out);

// The loop for `img` under `rule`; writes w x h x 3 bytes to `out`. The
// SIMD loops go with the fill family's SIMD level (QUOLL_DISABLE=simd).
ConvertFn converter_for(const XImage *img, Rule rule, Way way = Way::Fastest);

// The SSSE3 loop for host-order pixels of `bits_per_pixel` under `rule`
// (readback_simd.cpp); nullptr where there is none or the processor lacks it.
ConvertFn simd_converter(Rule rule, int bits_per_pixel);

}  // namespace quoll::readback
