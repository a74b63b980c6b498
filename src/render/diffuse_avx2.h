// The kept palette type 3 into one byte a pixel at the AVX2 level: the same
// policy and walker as the SSE2 member (diffuse.h, palette_loops.h), compiled
// for AVX2 with the cells gathered by BMI2. Only for processors that have
// both and gather fast (cpu_has_avx2, cpu_has_fast_pext).
#pragma once

#include "render/job.h"

namespace quoll::render {

template <class Mask, bool Shaped, bool Mapped, bool Own>
void kept_table_bytes_avx2(const FillJob &job);

}  // namespace quoll::render
