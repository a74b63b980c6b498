// Helpers of the palette suites.
#pragma once

#include "quoll_test.h"

#include <string>
#include <vector>

namespace pt {

// A context record of the test's own, installed as _gdk_quoll_data for the
// object's lifetime (with the real display, default visual and colormap when
// `with_display`). Frees what the library allocated into it.
struct FakeContext {
    QuollData rec{};
    QuollData *saved;
    explicit FakeContext(int render_type, int depth = 8, bool with_display = false);
    ~FakeContext();
    void set_palette(const std::vector<GdkQuollColor> &colours);
};

// Writes `text` to a palette file under $X11ROOT and returns the absolute path
// a caller names it by (the library places it under $X11ROOT again).
std::string write_palette(const std::string &name, const std::string &text);

// How many cells of the colormap are still free: read-write cells allocated one
// at a time until the server refuses, then given back.
int free_cells(Colormap cmap);

// The library's shipped data folder in the source tree.
std::string data_dir();

}  // namespace pt
