// One entry of a reader's fuzz harness: fuzz_one() runs the reader over the
// bytes and tells whether it produced an image. LLVMFuzzerTestOneInput (for
// libFuzzer) and the replay driver (for the should-fail files) both call it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

bool fuzz_one(const uint8_t *data, size_t size);

// The bytes as a read-only stream (an empty one for no bytes).
inline FILE *fuzz_stream(const uint8_t *data, size_t size) {
    if (size == 0) return std::fopen("/dev/null", "rb");
    return fmemopen(const_cast<uint8_t *>(data), size, "rb");
}

// Runs a loader-type reader and releases what it returns.
template <class Loader>
bool fuzz_loader(Loader reader, const uint8_t *data, size_t size) {
    FILE *f = fuzz_stream(data, size);
    if (!f) return false;
    int w = 0, h = 0, t = 0;
    unsigned char *rgb = reader(f, &w, &h, &t);
    std::fclose(f);
    if (!rgb) return false;
    // Touch the first and last byte so a short buffer shows under ASan.
    volatile unsigned char sink = rgb[0];
    sink = rgb[size_t(w) * size_t(h) * 3 - 1];
    (void)sink;
    std::free(rgb);
    return true;
}

// The libFuzzer entry, placed once in each harness source.
#define QUOLL_FUZZ_ENTRY()                                                      \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {  \
        fuzz_one(data, size);                                                   \
        return 0;                                                               \
    }
