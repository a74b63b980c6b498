// A small GIF writer for the cases no tool writes on purpose: indexes beyond
// the colour map, missing maps, odd frame sizes, stray control extensions.
// Pixel data is LZW with a clear code every 250 codes, so codes stay 9 bits.
#pragma once

#include "fixtures.h"

namespace qc {

struct GifFrame {
    int w = 0, h = 0;
    bool interlace = false;
    std::vector<std::array<unsigned char, 3>> local_map;  // empty: none
    int control_transparent = -2;  // -2: no control extension; -1: one without transparency
    int lzw_code_size = 8;
    Bytes pixels;  // w * h indexes, display order
};

struct GifFile {
    int screen_w = 0, screen_h = 0;
    std::vector<std::array<unsigned char, 3>> global_map;  // empty: none
    std::vector<GifFrame> frames;
};

Bytes write_gif(const GifFile &g);

}  // namespace qc
