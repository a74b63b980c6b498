/*
 * Builds a GIF file in memory from a description of its screen, maps and frames. write_gif emits
 * the parts in file order, and its helpers append to the same byte vector. Values go out without
 * consistency checks, so a description can also yield a file that contradicts itself.
 */
#include "gifwriter.h"

namespace qc {

namespace {

void u16(Bytes &o, int v) {
    o.push_back((unsigned char)(v & 255));
    o.push_back((unsigned char)(v >> 8 & 255));
}

// A map padded to a power of two; returns the size field (log2 - 1).
int put_map(Bytes &o, const std::vector<std::array<unsigned char, 3>> &m) {
    // Three colours give 2 bits: four entries, the last one black, and a size field of 1.
    int bits = 1;
    while ((1u << bits) < m.size()) bits++;
    for (size_t i = 0; i < (1u << bits); i++) {
        std::array<unsigned char, 3> c = i < m.size() ? m[i] : std::array<unsigned char, 3>{0, 0, 0};
        o.insert(o.end(), c.begin(), c.end());
    }
    return bits - 1;
}

// Must count as put_map does, since the size field goes out before the map and tells a decoder how
// many entries follow.
int map_bits(size_t n) {
    int bits = 1;
    while ((1u << bits) < n) bits++;
    return bits - 1;
}

void lzw(Bytes &o, const Bytes &indexes, int code_size) {
    o.push_back((unsigned char)code_size);
    // A size above 11 stays as given in the leading byte, while the codes are formed as for 8.
    int clear = 1 << (code_size > 11 ? 8 : code_size);
    int width = (code_size > 11 ? 8 : code_size) + 1;
    Bytes data;
    unsigned long acc = 0;
    int nbits = 0;
    auto put = [&](int code) {
        acc |= (unsigned long)code << nbits;
        nbits += width;
        while (nbits >= 8) {
            data.push_back((unsigned char)(acc & 255));
            acc >>= 8;
            nbits -= 8;
        }
    };
    int since_clear = 0;
    put(clear);
    for (unsigned char v : indexes) {
        // With code size 8 the decoder's first free entry is 258. 250 codes add at most 249
        // entries, up to 506, so the table stays below 512 and codes stay 9 bits wide.
        if (since_clear == 250) {
            put(clear);
            since_clear = 0;
        }
        // The mask keeps an index from becoming the clear or end code.
        put(v & (clear - 1));
        since_clear++;
    }
    put(clear + 1);
    if (nbits) data.push_back((unsigned char)(acc & 255));
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = std::min<size_t>(255, data.size() - i);
        o.push_back((unsigned char)n);
        o.insert(o.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    o.push_back(0);
}

}  // namespace

Bytes write_gif(const GifFile &g) {
    Bytes o = {'G', 'I', 'F', '8', '9', 'a'};
    u16(o, g.screen_w);
    u16(o, g.screen_h);
    o.push_back((unsigned char)(g.global_map.empty() ? 0 : 0xF0 | map_bits(g.global_map.size())));
    o.push_back(0);
    o.push_back(0);
    if (!g.global_map.empty()) put_map(o, g.global_map);
    for (const GifFrame &f : g.frames) {
        if (f.control_transparent != -2) {
            bool t = f.control_transparent >= 0;
            o.insert(o.end(), {0x21, 0xF9, 4, (unsigned char)(t ? 1 : 0), 0, 0,
                               (unsigned char)(t ? f.control_transparent : 0), 0});
        }
        o.push_back(0x2C);
        u16(o, 0);
        u16(o, 0);
        u16(o, f.w);
        u16(o, f.h);
        unsigned char packed = f.interlace ? 0x40 : 0;
        if (!f.local_map.empty()) packed |= 0x80 | map_bits(f.local_map.size());
        o.push_back(packed);
        if (!f.local_map.empty()) put_map(o, f.local_map);
        Bytes order;
        // Regroups display rows by pass: a height of 5 goes out as 0, 4, 2, 1, 3. The pixels must
        // number w * h.
        if (f.interlace) {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; p++)
                for (int y = start[p]; y < f.h; y += step[p])
                    order.insert(order.end(), f.pixels.begin() + long(y) * f.w,
                                 f.pixels.begin() + long(y + 1) * f.w);
        } else {
            order = f.pixels;
        }
        lzw(o, order, f.lzw_code_size);
    }
    o.push_back(0x3B);
    return o;
}

}  // namespace qc
