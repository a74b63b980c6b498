// The kept palette type 3 into one byte a pixel at the AVX-512 level: the
// same policy and walker as the SSE2 member (diffuse.h, palette_loops.h),
// compiled for AVX-512 (VL, BW) with the cells gathered by BMI2. Only for
// processors that have these and gather fast (cpu_has_avx512_vl_bw,
// cpu_has_fast_pext).
#pragma once

#include "render/job.h"

namespace quoll::render {

template <class Mask, bool Shaped, bool Mapped, bool Own>
void kept_table_bytes_avx512(const FillJob &job);

}  // namespace quoll::render
