// Row kernels of the readers of the library's own: grey, BGR and 8-bit
// indexes into RGB, the SSSE3 versions picked once where the processor has them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quoll::load {

// n grey bytes into n RGB triples. `in` may be the last third of `out`'s own
// n * 3 bytes: every byte is read before the triples reach it.
void grey_to_rgb(const unsigned char *in, size_t n, unsigned char *out);

// n blue-green-red triples into red-green-blue (never in place).
void bgr_to_rgb(const unsigned char *in, size_t n, unsigned char *out);

// n 8-bit indexes into RGB through a table of 256 colours 0x00BBGGRR.
void index_to_rgb(const unsigned char *in, size_t n, const uint32_t *table, unsigned char *out);

}  // namespace quoll::load
