// The AVX2 member of diffuse_avx2.h. Only the walker is compiled for AVX2
// here: it is defined (included) inside the target region, and the policy
// and stores that it inlines take their instructions from it. Everything
// else this file includes comes first, defined as everywhere else, so no
// inline function that other files share is emitted here with AVX2 code.
// The walker's instances here are of a policy type of this file's own,
// which keeps them (and their lambdas) internal to it.
#include "render/diffuse_avx2.h"

#include "render/loops.h"
#include "render/palette_loops.h"

#if defined(__SSE2__) && defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2,bmi2")
#include "render/diffuse.h"

namespace quoll::render {
namespace {
// Five rows in flight: six need more than the 16 vector registers (their
// shares spill) and measured no faster.
struct Avx2KeptTable : VectorDiffusion<true, true, true> {
    using VectorDiffusion::VectorDiffusion;
    static constexpr int rows_at_once = 5;
};
}  // namespace

template <class Mask, bool Shaped, bool Mapped, bool Own> void kept_table_bytes_avx2(const FillJob &job) {
    diffuse_fill<Avx2KeptTable, StoreWord<uint8_t>, Mask, Shaped, Mapped, Own>(job);
}

// Every mask, map and kind of columns (a mask for shaped images only).
#define QUOLL_KEPT_AVX2(M, S)                                                \
    template void kept_table_bytes_avx2<M, S, false, true>(const FillJob &);  \
    template void kept_table_bytes_avx2<M, S, false, false>(const FillJob &); \
    template void kept_table_bytes_avx2<M, S, true, true>(const FillJob &);   \
    template void kept_table_bytes_avx2<M, S, true, false>(const FillJob &);
QUOLL_KEPT_AVX2(NoMask, false)
QUOLL_KEPT_AVX2(MaskPutPixel, true)
QUOLL_KEPT_AVX2(MaskPacked, true)
#undef QUOLL_KEPT_AVX2

}  // namespace quoll::render
#pragma GCC pop_options
#endif
