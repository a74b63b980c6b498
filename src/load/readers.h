// The readers of the library's own that the dispatcher calls (the slot
// readers also sit in their slots).
#pragma once

#include "internal.h"

namespace quoll::load {

// The first image of a TAV file: its pixels (w x h x 3, malloc'd), size,
// shape colour and border. NULL when the entry is missing or does not match
// its declared size.
unsigned char *read_tav(FILE *f, int *w, int *h, GdkQuollColor *shape, GdkQuollBorder *border);

// The XPM file reader (the array parser sits behind
// gdk_quoll_create_image_from_xpm_data).
unsigned char *read_xpm_file(FILE *f, int *w, int *h, int *transparent);

unsigned char *read_pnm(FILE *f, int *w, int *h, int *transparent);
unsigned char *read_bmp(FILE *f, int *w, int *h, int *transparent);

}  // namespace quoll::load
