// The readers' row kernels: the vector versions the processor runs against
// the portable loops, over random rows of every length around the step
// widths, grey also in place (from the last third of its own buffer).
#include "load_support.h"

#include "load/pixels.h"

#include <random>

using namespace lt;
namespace ql = quoll::load;

namespace {

TEST(RowKernels, MatchThePortableLoops) {
    std::mt19937 rng(7);
    ql::Colours256 table;
    for (int i = 0; i < 256; i++) table.set(i, rng() & 255, rng() & 255, rng() & 255);
    for (size_t n = 0; n < 300; n += n < 140 ? 1 : 37) {
        Bytes in(n * 3 + 64);
        for (auto &b : in) b = static_cast<unsigned char>(rng());
        // Outputs one pixel longer than needed: nothing may be written there.
        Bytes a(n * 3 + 3, 0xA5), b(n * 3 + 3, 0xA5);
        ql::bgr_to_rgb(in.data(), n, a.data());
        ql::plain::bgr_to_rgb(in.data(), n, b.data());
        EXPECT_EQ(a, b) << "bgr " << n;
        a.assign(n * 3 + 3, 0xA5), b.assign(n * 3 + 3, 0xA5);
        ql::index_to_rgb(in.data(), n, table, a.data());
        ql::plain::index_to_rgb(in.data(), n, table, b.data());
        EXPECT_EQ(a, b) << "index " << n;
        a.assign(n * 3 + 3, 0xA5), b.assign(n * 3 + 3, 0xA5);
        ql::plain::grey_to_rgb(in.data(), n, b.data());
        std::copy(in.begin(), in.begin() + long(n), a.begin() + long(n * 2));
        ql::grey_to_rgb(a.data() + n * 2, n, a.data());
        EXPECT_EQ(a, b) << "grey in place " << n;
    }
}

}  // namespace
