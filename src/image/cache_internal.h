// Between the image record and the caches; not used outside src/image.
#pragma once

#include "internal.h"

namespace quoll {

// Drops every cache entry that still points at `im`, which is about to be
// freed: its image entries go, its pixmap entries turn stale and
// forget it.
void forget_image(GdkQuollImage *im);

}  // namespace quoll
