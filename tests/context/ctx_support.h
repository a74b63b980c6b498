// Helpers shared by the context suites (include after quoll_test.h).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace ctxt {

inline int server_depth() { return std::atoi(std::getenv("QUOLL_TEST_DEPTH")); }
inline bool server_has_shm() { return std::string(std::getenv("QUOLL_TEST_SHM")) == "shm"; }
inline Display *dpy() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

inline const char palette_message[] =
    "gdk_quoll: Cannot Find Palette. A Palette is required for this mode\n";

using qt::install_palette;

// Start-up with the shipped palette, so palette servers start too.
inline QuollData *start_with_palette(GdkQuollInitParams p = {}) {
    static std::string pal;
    pal = install_palette();
    p.flags |= QUOLL_PARAM_PALETTE_FILE;
    p.palette_file = pal.data();
    return qt::start(&p);
}

}  // namespace ctxt
