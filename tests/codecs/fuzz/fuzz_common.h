// Shared by the fuzz targets of the codec readers. Each target is built for
// libFuzzer with clang (fuzz_png, ...) and, with any compiler, into a replay
// driver (replay_png, ...) that runs it over given files once.
//
//   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
//   cmake --build build-fuzz --target fuzz_png
//   build-fuzz/tests/fuzz_png -malloc_limit_mb=4096 corpus/ tests/codecs/data
//
// (The readers accept images up to 2^29 pixels, so the default 2 GB malloc
// limit of libFuzzer can be reached by a valid header.)
#pragma once

#include <gdk_quoll.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// The bytes as a read-only stream (an empty input as an empty stream).
inline FILE *stream(const uint8_t *data, size_t size) {
    static char empty[1];
    if (size == 0) {
        FILE *f = fmemopen(empty, 1, "rb");
        if (f) std::fgetc(f);
        return f;
    }
    return fmemopen(const_cast<uint8_t *>(data), size, "rb");
}

inline void run_loader(GdkQuollLoader reader, const uint8_t *data, size_t size) {
    FILE *f = stream(data, size);
    if (!f) return;
    int w, h, t;
    std::free(reader(f, &w, &h, &t));
    std::fclose(f);
}

// A record a reader made outside any cache.
inline void free_record(GdkQuollImage *im) {
    if (!im) return;
    std::free(im->rgb_data);
    std::free(im->alpha_data);
    std::free(im->filename);
    std::free(im->map);
    std::free(im);
}

}  // namespace fuzz
