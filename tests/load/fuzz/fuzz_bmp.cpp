/*
 * Runs the BMP reader over fuzz input through the shared harness.
 */
#include "fuzz_common.h"
#include "load/readers.h"

bool fuzz_one(const uint8_t *data, size_t size) { return fuzz_loader(_gdk_quoll_loadbmp, data, size); }

QUOLL_FUZZ_ENTRY()
