// The levels of the library's fast paths, each above the one before: the
// general path, the direct stores and converters in plain C, and the SIMD
// code; and the one probe of what the processor offers beyond the baseline,
// for every SIMD path. QUOLL_DISABLE="simd", "fast" or "simd,fast" switches
// levels off (fast takes simd with it), so tests can run every level and
// benches can show what each gains.
#pragma once

namespace quoll {

struct Levels {
    bool fast = true, simd = true;
};
Levels levels_from(const char *disable);
// The levels in force: QUOLL_DISABLE, read once; tests may set them.
Levels &levels();

#if defined(__x86_64__) || defined(__i386__)
#define QUOLL_HAVE_X86_SIMD 1
inline bool cpu_has_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
inline bool cpu_has_sse41() {
    static const bool yes = __builtin_cpu_supports("sse4.1");
    return yes;
}
inline bool cpu_has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
inline bool cpu_has_avx512_vl_bw() {
    static const bool yes = __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    return yes;
}
// BMI2's bit gather where it is one fast instruction: AMD's processors before
// family 19h run it in microcode, many times slower than the arithmetic it
// replaces.
inline bool cpu_has_fast_pext() {
    static const bool yes = __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("amdfam15h") &&
                            !__builtin_cpu_is("amdfam17h");
    return yes;
}
#else
inline bool cpu_has_ssse3() { return false; }
inline bool cpu_has_sse41() { return false; }
inline bool cpu_has_avx2() { return false; }
inline bool cpu_has_avx512_vl_bw() { return false; }
inline bool cpu_has_fast_pext() { return false; }
#endif

// SSE2 code is only compiled where the target has it as its baseline, so
// every processor the build runs on has it.
#if defined(__SSE2__)
#define QUOLL_HAVE_SSE2 1
inline bool cpu_has_sse2() { return true; }
#else
inline bool cpu_has_sse2() { return false; }
#endif

}  // namespace quoll
