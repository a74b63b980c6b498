// The whole load road on one input: the probes choose a reader (or none), the
// record is made, and renders of it reach the server (XPM colour names are
// looked up there too). The converter is off: a process per input would make
// the run crawl. Runs on a private server (tests/run_with_xvfb.sh).
#include "../load/fuzz/fuzz_common.h"
#include "started.h"

#include <algorithm>

bool fuzz_one(const uint8_t *data, size_t size) {
    fuzz::started();
    fuzz::MemoryFile file(data, size);
    GdkQuollImage *im = gdk_quoll_load_image(file.name());
    if (!im) return false;
    // Two sizes: near its own (kept small, since headers may claim anything)
    // and one that scales and stretches.
    gdk_quoll_render(im, std::min(im->rgb_width, 64), std::min(im->rgb_height, 64));
    gdk_quoll_render(im, 13, 7);
    gdk_quoll_destroy_image(im);
    return true;
}

QUOLL_FUZZ_ENTRY()
