// Records for the image-operation suites, built and freed by hand so the
// suites do not lean on the record's own life cycle.
#pragma once

#include "quoll_test.h"

#include <string>

namespace qt {
inline bool operator==(const Rgb &a, const Rgb &b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline void PrintTo(const Rgb &c, std::ostream *os) {
    *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
}  // namespace qt

namespace ops {

// The library started once for this process, with the shipped palette so
// palette displays start too.
QuollData *started();

// A w x h image whose pixel (x, y) is (x, y, 7 * x + 3 * y) (low bytes), with
// an alpha buffer of (x ^ y) when `with_alpha`, and the given file name.
GdkQuollImage *make_image(int w, int h, bool with_alpha = false, const char *name = "src.ppm");

// Records none of the caches knows about are freed with it.
using qt::free_image;

// Pixel (x, y) of an image as {r, g, b}.
qt::Rgb at(const GdkQuollImage *im, int x, int y);

// The source pixel that make_image put at (x, y).
qt::Rgb pattern(int x, int y);

std::string border_str(const GdkQuollBorder &b);

}  // namespace ops
