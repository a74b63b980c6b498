// Row kernels of the readers of the library's own: grey, BGR and 8-bit
// indexes into RGB, the vector versions picked once by what the processor
// offers, the portable ones always there (tests compare the two).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoll::load {

// n grey bytes into n RGB triples. `in` may be the last third of `out`'s own
// n * 3 bytes: every byte is read before the triples reach it.
void grey_to_rgb(const unsigned char *in, size_t n, unsigned char *out);

// n blue-green-red triples into red-green-blue (never in place).
void bgr_to_rgb(const unsigned char *in, size_t n, unsigned char *out);

// 256 colours, made once per image: packed 0x00BBGGRR, and as one plane of
// bytes per channel.
struct Colours256 {
    uint32_t packed[256];
    alignas(64) unsigned char planes[3][256];
    void set(int i, unsigned char r, unsigned char g, unsigned char b);
};

// n 8-bit indexes into RGB.
void index_to_rgb(const unsigned char *in, size_t n, const Colours256 &table, unsigned char *out);

namespace plain {
void grey_to_rgb(const unsigned char *in, size_t n, unsigned char *out);
void bgr_to_rgb(const unsigned char *in, size_t n, unsigned char *out);
void index_to_rgb(const unsigned char *in, size_t n, const Colours256 &table, unsigned char *out);
}  // namespace plain

}  // namespace quoll::load
