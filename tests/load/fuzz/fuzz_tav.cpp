/*
 * Fuzzes the TAV reader through an adapter that drops its shape colour and border results.
 */
#include "fuzz_common.h"
#include "load/readers.h"

static unsigned char *tav(FILE *f, int *w, int *h, int *) {
    GdkQuollColor shape;
    GdkQuollBorder border;
    return quoll::load::read_tav(f, w, h, &shape, &border);
}

bool fuzz_one(const uint8_t *data, size_t size) { return fuzz_loader(tav, data, size); }

QUOLL_FUZZ_ENTRY()
