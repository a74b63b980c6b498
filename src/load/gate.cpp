// The size gate of every reader and the bound on short data.
#include "load/codec.h"

namespace quoll::load {
namespace {

void say(const Gate &g, const char *what) {
    if (!g.quiet) diagf("%s%s%s\n", g.prefix, what, g.source);
}

}  // namespace

bool size_ok(const Gate &g, long long w, long long h) {
    if (g.sides) {
        if (w > 32767) return say(g, "Image width > 32767 pixels for "), false;
        if (h > 32767) return say(g, "Image height > 32767 pixels for "), false;
    }
    // Refused without a message, and before the casts below, which would turn a negative side into
    // a huge size_t.
    if (w <= 0 || h <= 0) return false;
    size_t n;
    // Sides that pass the 32767 test can still fail here: 32767 x 32767 is 1073676289 pixels.
    if (!mul(size_t(w), size_t(h), &n) || n > kMaxPixels)
        return say(g, "Image width x height > 536870911 pixels for "), false;
    return true;
}

bool holds_enough(const Gate &g, long long left, uint64_t least) {
    // A negative left passes unchecked; the division rounds down, so a least below kShortFraction
    // accepts even zero bytes.
    if (left < 0 || uint64_t(left) >= least / kShortFraction) return true;
    say(g, "Image data < 1/16 of image size for ");
    return false;
}

}  // namespace quoll::load
