// The AVX-512 member of diffuse_avx512.h. Only the walker is compiled for
// AVX-512 here: it is defined (included) inside the target region, and the
// policy and stores that it inlines take their instructions from it. Everything
// else this file includes comes first, defined as everywhere else, so no
// inline function that other files share is emitted here with AVX-512 code.
// The walker's instances here are of a policy type of this file's own,
// which keeps them (and their lambdas) internal to it.
#include "render/diffuse_avx512.h"

#include "render/loops.h"
#include "render/palette_loops.h"

#if defined(__SSE2__) && defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi2,avx512vl,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2,avx512vl,avx512bw")
#endif
#include "render/diffuse.h"

namespace quoll::render {
namespace {
// What the level gains is registers: with 32 the shares of six rows in
// flight stay in them (with 16 the shares of the right neighbours are kept
// on the stack, on the path from one pixel to the next, and the member is
// no faster than the SSE2 one). A row three columns behind the one above
// (not two) finds the entry it reads stored a column earlier, which takes
// the store and the load off that path too.
struct Avx512KeptTable : VectorDiffusion<true, true, true> {
    using VectorDiffusion::VectorDiffusion;
    static constexpr int rows_at_once = 6, lag = 3;
};
}  // namespace

template <class Mask, bool Shaped, bool Mapped, bool Own> void kept_table_bytes_avx512(const FillJob &job) {
    diffuse_fill<Avx512KeptTable, StoreWord<uint8_t>, Mask, Shaped, Mapped, Own>(job);
}

// Every mask, map and kind of columns (a mask for shaped images only).
#define QUOLL_KEPT_AVX512(M, S)                                                \
    template void kept_table_bytes_avx512<M, S, false, true>(const FillJob &);  \
    template void kept_table_bytes_avx512<M, S, false, false>(const FillJob &); \
    template void kept_table_bytes_avx512<M, S, true, true>(const FillJob &);   \
    template void kept_table_bytes_avx512<M, S, true, false>(const FillJob &);
QUOLL_KEPT_AVX512(NoMask, false)
QUOLL_KEPT_AVX512(MaskPutPixel, true)
QUOLL_KEPT_AVX512(MaskPacked, true)
#undef QUOLL_KEPT_AVX512

}  // namespace quoll::render
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
