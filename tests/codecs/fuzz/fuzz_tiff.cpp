/*
 * Runs the TIFF reader directly because it takes a name besides the stream.
 */
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FILE *f = fuzz::stream(data, size);
    if (!f) return 0;
    int w, h, t;
    std::free(_gdk_quoll_loadtiff(f, "fuzz.tif", &w, &h, &t));
    std::fclose(f);
    return 0;
}
