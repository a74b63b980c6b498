#include "load_support.h"

#include "load/readers.h"

using namespace lt;

namespace {

struct Tav {
    bool ok = false;
    int w = 0, h = 0;
    GdkQuollColor shape{};
    GdkQuollBorder border{};
    Bytes rgb;
};

Tav read_tav(const Bytes &data) {
    Tav t;
    std::string path = tmp("tav-case.tav");
    spit(path, data);
    FILE *f = std::fopen(path.c_str(), "rb");
    unsigned char *rgb = quoll::load::read_tav(f, &t.w, &t.h, &t.shape, &t.border);
    std::fclose(f);
    if (rgb) {
        t.ok = true;
        t.rgb.assign(rgb, rgb + size_t(t.w) * t.h * 3);
        std::free(rgb);
    }
    return t;
}

const Bytes px6{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

TEST(Tav, FirstEntryWithShapeAndBorder) {
    Tav t = read_tav(text("TAV 1\nIMAGE 18 default 3 2 255 0 255 1 0 1 0\n") + px6 +
                     "IMAGE 3 second 1 1 -1 -1 -1 0 0 0 0\n" + Bytes{9, 9, 9});
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.w, 3);
    EXPECT_EQ(t.h, 2);
    EXPECT_EQ(t.rgb, px6);
    EXPECT_EQ(t.shape.r, 255);
    EXPECT_EQ(t.shape.g, 0);
    EXPECT_EQ(t.shape.b, 255);
    EXPECT_EQ(t.border.left, 1);
    EXPECT_EQ(t.border.top, 1);
    EXPECT_EQ(t.border.right, 0);
    // No shape colour; an entry appended to a file that had no magic line.
    t = read_tav(text("IMAGE 18 n 3 2 -1 -1 -1 0 0 0 0\n") + px6);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.shape.r, -1);
    EXPECT_EQ(t.shape.b, -1);
}

TEST(Tav, EntriesThatDoNotMatchFail) {
    const char *bad[] = {
        "TAV 1\n",
        "TAV 1\nIMAGE 17 n 3 2 -1 -1 -1 0 0 0 0\n",     // size disagrees
        "TAV 1\nIMAGE 18 n 3 2 -1 -1 -1 0 0 0\n",       // a field missing
        "TAV 1\nIMAGE 18 3 2 -1 -1 -1 0 0 0 0\n",       // no name
        "TAV 1\nIMAGE 0 n 0 0 -1 -1 -1 0 0 0 0\n",      // no pixels
        "TAV 1\nIMAGE 18 n 3 2 -1 -1 -1 -1 0 0 0\n",    // negative border
        "TAV 1\nIMAGE 18 n 3 2 -1 -1 -1 4 0 0 0\n",     // border wider than the image
        "TAV 1\nIMAGE 18 n 3 2 256 0 0 0 0 0 0\n",      // shape channel out of range
        "TAV 1\nIMAGE 18446744073709551634 n 3 2 -1 -1 -1 0 0 0 0\n",
        "TAV 1\nIMAGE -18 n 3 2 -1 -1 -1 0 0 0 0\n",
        "TAV 1\nPICTURE 18 n 3 2 -1 -1 -1 0 0 0 0\n",
        "TAV 1\nIMAGE 3221028867 n 32767 32767 -1 -1 -1 0 0 0 0\n",  // data missing
    };
    for (const char *s : bad) EXPECT_FALSE(read_tav(text(s) + px6).ok) << s;
    // Pixel data cut short.
    EXPECT_FALSE(read_tav(text("TAV 1\nIMAGE 18 n 3 2 -1 -1 -1 0 0 0 0\n") + Bytes{1, 2, 3}).ok);
    // A line longer than any the writer makes.
    EXPECT_FALSE(read_tav(text("TAV 1\nIMAGE 3 " + std::string(10000, 'n') + " 1 1 -1 -1 -1 0 0 0 0\n") +
                          Bytes{1, 2, 3})
                     .ok);
}

}  // namespace
