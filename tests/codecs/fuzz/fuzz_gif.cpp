/*
 * Feeds each fuzz input once to the GIF stream reader.
 */
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::run_loader(_gdk_quoll_loadgif, data, size);
    return 0;
}
