// The one probe of what the processor offers beyond the baseline, for every
// SIMD path of the library.
#pragma once

namespace quoll {

#if defined(__x86_64__) || defined(__i386__)
#define QUOLL_HAVE_X86_SIMD 1
inline bool cpu_has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
#else
inline bool cpu_has_ssse3() { return false; }
#endif

}  // namespace quoll
