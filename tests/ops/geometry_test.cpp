// Crop, clone, scaled clone, flips and transposition on records built by hand
// (no context: the operations then leave the caches alone).
#include "ops_support.h"

#include <climits>
#include <cstring>
#include <regex>

using ops::at;
using ops::border_str;
using ops::free_image;
using ops::make_image;
using ops::pattern;

namespace {

// Since pattern stores x in red and y in green, a mismatch shows which source pixel arrived
// instead. The two size checks come first because at takes its row stride from rgb_width: with a
// wrong size the loop would index outside the buffer. A failed ASSERT leaves only this helper, so
// the calling test carries on after it.
void expect_is_rect(const GdkQuollImage *im, int x0, int y0, int w, int h) {
    ASSERT_EQ(im->rgb_width, w);
    ASSERT_EQ(im->rgb_height, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) ASSERT_EQ(at(im, x, y), pattern(x0 + x, y0 + y)) << x << "," << y;
}

// Gives a regular expression, not plain text: the line number may vary, and the literal
// parentheses and final dot are escaped. expr goes in unescaped, so it may hold no characters
// special to a regex; "im != NULL" and "w > 0" have none.
std::string critical_of(const std::string &fn, const std::string &expr) {
    return "file utils: line [0-9]+ \\(" + fn + "\\): assertion `" + expr + "' failed\\.";
}

}  // namespace

struct CropCase {
    int x, y, w, h;          // asked for
    // The kept rectangle in source coordinates. Asking for 50 columns from -10 covers -10 to 39,
    // of which 0 to 39 exist, so ex is 0 and ew is 40.
    int ex, ey, ew, eh;      // kept; ew == 0: nothing changes
};

class Crop : public ::testing::TestWithParam<CropCase> {};

TEST_P(Crop, ClampsTheRectangle) {
    const CropCase c = GetParam();
    GdkQuollImage *im = make_image(100, 80, true);
    // The address is kept because equal pixels alone could not tell an untouched image from one
    // copied into a new buffer of the same size.
    unsigned char *before = im->rgb_data;
    gdk_quoll_crop_image(im, c.x, c.y, c.w, c.h);
    if (c.ew == 0) {
        EXPECT_EQ(im->rgb_data, before);
        expect_is_rect(im, 0, 0, 100, 80);
    } else {
        expect_is_rect(im, c.ex, c.ey, c.ew, c.eh);
        // Alpha must be cut with the same rectangle as the colours. Its rows are now c.ew bytes
        // apart, and each byte still carries the xor of its source column and row from make_image.
        for (int y = 0; y < c.eh; y++)
            for (int x = 0; x < c.ew; x++)
                ASSERT_EQ(im->alpha_data[y * c.ew + x], (unsigned char)((c.ex + x) ^ (c.ey + y)));
    }
    free_image(im);

    // The clone takes the same rectangle and leaves its source alone.
    GdkQuollImage *src = make_image(100, 80, true);
    // Works on a fresh source, since the crop above has already changed im.
    GdkQuollImage *cl = gdk_quoll_crop_and_clone_image(src, c.x, c.y, c.w, c.h);
    expect_is_rect(src, 0, 0, 100, 80);
    if (c.ew == 0) {
        EXPECT_EQ(cl, nullptr);
    } else {
        ASSERT_NE(cl, nullptr);
        expect_is_rect(cl, c.ex, c.ey, c.ew, c.eh);
        // A cropped clone carries no alpha even though src has it, unlike the crop in place, which
        // keeps the matching part.
        EXPECT_EQ(cl->alpha_data, nullptr);
    }
    free_image(cl);
    free_image(src);
}

// The far edge is exclusive: x -20 with width 20 ends at column 0 and keeps nothing, while x 90
// with width 50 keeps the 10 columns up to 100. The INT_MAX and INT_MIN rows fail if x + w is
// computed in a plain int without care: 1 + INT_MAX does not fit, yet 99 x 79 pixels must remain.
// INT_MIN + INT_MAX is -1, still left of the image.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, Crop,
    ::testing::Values(CropCase{-10, -10, 50, 50, 0, 0, 40, 40}, CropCase{10, 20, 30, 40, 10, 20, 30, 40},
                      CropCase{90, 70, 50, 50, 90, 70, 10, 10}, CropCase{100, 0, 10, 10, 0, 0, 0, 0},
                      CropCase{0, 80, 10, 10, 0, 0, 0, 0}, CropCase{0, 0, 0, 10, 0, 0, 0, 0},
                      CropCase{0, 0, 10, -5, 0, 0, 0, 0}, CropCase{-20, 0, 20, 10, 0, 0, 0, 0},
                      CropCase{1, 1, INT_MAX, INT_MAX, 1, 1, 99, 79},
                      CropCase{INT_MIN, 0, INT_MAX, 10, 0, 0, 0, 0},
                      CropCase{INT_MIN, INT_MIN, INT_MIN, INT_MIN, 0, 0, 0, 0},
                      CropCase{99, 79, INT_MAX, INT_MAX, 99, 79, 1, 1}));

struct BorderCase {
    GdkQuollBorder before;
    int x, y, w, h;
    GdkQuollBorder after;
};

class CropBorder : public ::testing::TestWithParam<BorderCase> {};

// The clone has to be taken first, because the crop in place changes both the size and the border
// of im. Both routes must arrive at the same border.
TEST_P(CropBorder, KeepsThePartInsideTheRectangle) {
    const BorderCase c = GetParam();
    GdkQuollImage *im = make_image(100, 80);
    im->border = c.before;
    GdkQuollImage *cl = gdk_quoll_crop_and_clone_image(im, c.x, c.y, c.w, c.h);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(border_str(cl->border), border_str(c.after));
    gdk_quoll_crop_image(im, c.x, c.y, c.w, c.h);
    EXPECT_EQ(border_str(im->border), border_str(c.after));
    free_image(cl);
    free_image(im);
}

// Each side loses what the crop cuts off at that edge, stops at zero, and is then limited to the
// new size. Crop x 5, width 20 from 100 columns: left is 10 - 5 = 5, right loses 75 and becomes 0.
// With x 2 and width 5, 10 - 2 = 8 is limited to 5. For top and bottom 60 with rows 30 to 49 of 80
// kept, both give 60 - 30 = 30, limited to 20.
INSTANTIATE_TEST_SUITE_P(
    Borders, CropBorder,
    ::testing::Values(
        // left, right, top, bottom
        BorderCase{{10, 10, 5, 5}, 5, 0, 20, 80, {5, 0, 5, 5}},
        BorderCase{{10, 10, 5, 5}, 85, 0, 15, 80, {0, 10, 5, 5}},
        BorderCase{{10, 10, 5, 5}, 20, 10, 10, 10, {0, 0, 0, 0}},
        // No side wider than what is left of the image.
        BorderCase{{10, 0, 0, 0}, 2, 0, 5, 80, {5, 0, 0, 0}},
        BorderCase{{0, 30, 0, 0}, 90, 0, 10, 80, {0, 10, 0, 0}},
        BorderCase{{0, 0, 60, 60}, 0, 30, 100, 20, {0, 0, 20, 20}},
        BorderCase{{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 0, 0, 3, 4, {3, 3, 4, 4}}));

TEST(CropAndClone, NewRecordInheritsFromItsSource) {
    GdkQuollImage *im = make_image(20, 10, true);
    im->shape_color = GdkQuollColor{255, 0, 255, 99};
    // The members are in the order gamma, brightness, contrast, as the checks below show.
    // Different numbers in every modifier make a swapped or shared copy visible.
    im->mod = GdkQuollModifier{300, 200, 100};
    im->rmod = GdkQuollModifier{1, 2, 3};
    im->gmod = GdkQuollModifier{4, 5, 6};
    im->bmod = GdkQuollModifier{7, 8, 9};
    // This size is separate from rgb_width and rgb_height. A clone starts with 0 here instead of
    // inheriting it, whereas the operations in place leave it alone.
    im->width = 55;
    im->height = 44;
    GdkQuollImage *cl = gdk_quoll_crop_and_clone_image(im, 2, 3, 5, 4);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->shape_color.r, 255);
    EXPECT_EQ(cl->shape_color.g, 0);
    EXPECT_EQ(cl->shape_color.b, 255);
    EXPECT_EQ(cl->width, 0);
    EXPECT_EQ(cl->height, 0);
    EXPECT_EQ(cl->cache, 1);
    EXPECT_EQ(cl->pixmap, nullptr);
    EXPECT_EQ(cl->shape_mask, nullptr);
    EXPECT_EQ(cl->mod.gamma, 300);
    EXPECT_EQ(cl->mod.contrast, 100);
    EXPECT_EQ(cl->rmod.brightness, 2);
    EXPECT_EQ(cl->gmod.contrast, 6);
    EXPECT_EQ(cl->bmod.gamma, 7);
    ASSERT_NE(cl->filename, nullptr);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(cl->filename).rfind("src.ppm_", 0), 0u) << cl->filename;
    EXPECT_TRUE(std::regex_match(cl->filename, std::regex("src\\.ppm_[0-9a-f]+_[0-9a-f]+")))
        << cl->filename;
    free_image(cl);
    free_image(im);
}

// The crop in place has no result to check; for null it only has to return. A source without a
// name still gives a named clone, whose name starts directly with the underscore that otherwise
// follows the source name.
TEST(CropAndClone, NullAndNamelessSources) {
    EXPECT_EQ(gdk_quoll_crop_and_clone_image(nullptr, 0, 0, 1, 1), nullptr);
    gdk_quoll_crop_image(nullptr, 0, 0, 1, 1);
    GdkQuollImage *im = make_image(4, 4, false, nullptr);
    GdkQuollImage *cl = gdk_quoll_crop_and_clone_image(im, 0, 0, 2, 2);
    ASSERT_NE(cl, nullptr);
    ASSERT_NE(cl->filename, nullptr);
    EXPECT_EQ(cl->filename[0], '_');
    free_image(cl);
    free_image(im);
}

TEST(Clone, CopiesPixelsAlphaAndBorder) {
    GdkQuollImage *im = make_image(13, 7, true);
    im->border = GdkQuollBorder{1, 2, 3, 4};
    GdkQuollImage *cl = gdk_quoll_clone_image(im);
    ASSERT_NE(cl, nullptr);
    expect_is_rect(cl, 0, 0, 13, 7);
    ASSERT_NE(cl->alpha_data, nullptr);
    // Different addresses matter as much as equal bytes: with a shared buffer, freeing one record
    // would leave the other with a dangling pointer.
    EXPECT_NE(cl->alpha_data, im->alpha_data);
    EXPECT_EQ(std::memcmp(cl->alpha_data, im->alpha_data, 13 * 7), 0);
    EXPECT_NE(cl->rgb_data, im->rgb_data);
    EXPECT_EQ(border_str(cl->border), "1,2,3,4");
    // The -1 comes from make_image and is inherited like any other shape colour.
    EXPECT_EQ(cl->shape_color.r, -1);
    free_image(cl);

    // make_image took this buffer from malloc, so free is its counterpart. The pointer is cleared
    // at once so that neither the next clone nor free_image meets freed memory.
    free(im->alpha_data);
    im->alpha_data = nullptr;
    cl = gdk_quoll_clone_image(im);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(cl->alpha_data, nullptr);
    free_image(cl);
    free_image(im);
}

// The three clones are made right after one another from one source, so a name built from the
// source name and a time in seconds alone would repeat.
TEST(Clone, KeysDifferWithinOneSecond) {
    GdkQuollImage *im = make_image(2, 2, false, "/some/dir/pic.png");
    GdkQuollImage *a = gdk_quoll_clone_image(im);
    GdkQuollImage *b = gdk_quoll_clone_image(im);
    GdkQuollImage *c = gdk_quoll_crop_and_clone_image(im, 0, 0, 1, 1);
    ASSERT_TRUE(a && b && c);
    EXPECT_STRNE(a->filename, b->filename);
    EXPECT_STRNE(a->filename, c->filename);
    for (GdkQuollImage *n : {a, b, c})
        EXPECT_EQ(std::string(n->filename).rfind("/some/dir/pic.png_", 0), 0u) << n->filename;
    free_image(a);
    free_image(b);
    free_image(c);
    free_image(im);
}

// The name is made of plain letters and can therefore stand in the regular expression as it is. A
// scaled clone also puts its width and height between the two hexadecimal groups.
TEST(Clone, LongNamesAreKeptWhole) {
    std::string name(2000, 'n');
    GdkQuollImage *im = make_image(2, 2, false, name.c_str());
    GdkQuollImage *a = gdk_quoll_clone_image(im);
    GdkQuollImage *b = gdk_quoll_clone_scaled_image(im, 3, 3);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::regex_match(a->filename, std::regex(name + "_[0-9a-f]+_[0-9a-f]+")));
    EXPECT_TRUE(std::regex_match(b->filename, std::regex(name + "_[0-9a-f]+_3_3_[0-9a-f]+")));
    free_image(a);
    free_image(b);
    free_image(im);
}

TEST(Clone, NullImageIsACriticalMessage) {
    // Starts as a pointer that is not null and is never dereferenced, so a null result afterwards
    // must have come from the call.
    GdkQuollImage *r = reinterpret_cast<GdkQuollImage *>(1);
    auto msgs = qt::capture_criticals([&] { r = gdk_quoll_clone_image(nullptr); });
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::regex_match(msgs[0], std::regex(critical_of("gdk_quoll_clone_image", "im != NULL"))))
        << msgs[0];
}

// Exactly one message is expected even where several arguments are wrong: the checks run in the
// order im, w, h and stop at the first failure. A null image with size 0 x 0 reports only the
// image, and -3 x -3 reports only the width.
TEST(ScaledClone, ArgumentChecksInOrder) {
    GdkQuollImage *im = make_image(4, 4);
    struct {
        GdkQuollImage *im;
        int w, h;
        const char *expr;
    } cases[] = {{nullptr, 0, 0, "im != NULL"}, {im, 0, 5, "w > 0"}, {im, -3, -3, "w > 0"},
                 {im, 5, 0, "h > 0"}, {im, 5, INT_MIN, "h > 0"}};
    for (auto &c : cases) {
        GdkQuollImage *r = reinterpret_cast<GdkQuollImage *>(1);
        auto msgs = qt::capture_criticals([&] { r = gdk_quoll_clone_scaled_image(c.im, c.w, c.h); });
        EXPECT_EQ(r, nullptr);
        ASSERT_EQ(msgs.size(), 1u) << c.expr;
        EXPECT_TRUE(std::regex_match(msgs[0], std::regex(critical_of("gdk_quoll_clone_scaled_image", c.expr))))
            << msgs[0];
    }
    free_image(im);
}

// Source column (row) of each new column (row), read back from the pixels.
std::vector<int> columns_of(const GdkQuollImage *im, int row) {
    // Red is the low byte of the source column, so the value names the column as long as the
    // source is at most 256 wide.
    std::vector<int> v;
    for (int x = 0; x < im->rgb_width; x++) v.push_back(at(im, x, row).r);
    return v;
}
// The same for rows, which pattern stores in green.
std::vector<int> rows_of(const GdkQuollImage *im, int col) {
    std::vector<int> v;
    for (int y = 0; y < im->rgb_height; y++) v.push_back(at(im, col, y).g);
    return v;
}

TEST(ScaledClone, BordersStayUnscaled) {
    GdkQuollImage *im = make_image(10, 10, true);
    im->border = GdkQuollBorder{2, 2, 2, 2};
    GdkQuollImage *cl = gdk_quoll_clone_scaled_image(im, 20, 20);
    ASSERT_NE(cl, nullptr);
    ASSERT_EQ(cl->rgb_width, 20);
    ASSERT_EQ(cl->rgb_height, 20);
    // Two border columns are copied at each end. The 16 between them are spread over source
    // columns 2 to 7, rounding down: new column k of the middle takes 2 + k * 6 / 16, so k 3 gives
    // 3 and k 15 gives 7.
    const std::vector<int> want = {0, 1, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 8, 9};
    for (int k = 0; k < 20; k++) {
        EXPECT_EQ(columns_of(cl, k), want) << "row " << k;
        EXPECT_EQ(rows_of(cl, k), want) << "column " << k;
    }
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++) ASSERT_EQ(at(cl, x, y), pattern(want[x], want[y]));
    EXPECT_EQ(cl->alpha_data, nullptr);
    EXPECT_EQ(border_str(cl->border), "2,2,2,2");
    // The size in the name is hexadecimal: 20 appears as 14.
    EXPECT_TRUE(std::regex_match(cl->filename, std::regex("src\\.ppm_[0-9a-f]+_14_14_[0-9a-f]+")))
        << cl->filename;
    free_image(cl);
    free_image(im);
}

// One axis at a time: the test uses a square image and gives lo to left and top, hi to right and
// bottom, so each case checks columns and rows together.
struct AxisCase {
    int len;
    int lo, hi;
    int n;
    std::vector<int> want;
};

class ScaledAxis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(ScaledAxis, PicksTheseSourceColumnsAndRows) {
    const AxisCase c = GetParam();
    GdkQuollImage *im = make_image(c.len, c.len);
    im->border = GdkQuollBorder{c.lo, c.hi, c.lo, c.hi};
    GdkQuollImage *cl = gdk_quoll_clone_scaled_image(im, c.n, c.n);
    ASSERT_NE(cl, nullptr);
    EXPECT_EQ(columns_of(cl, 0), c.want);
    EXPECT_EQ(rows_of(cl, c.n - 1), c.want);
    EXPECT_EQ(border_str(cl->border), border_str(im->border));  // copied as it was
    free_image(cl);
    free_image(im);
}

// Without borders, new column k takes k * len / n: 10 to 5 picks every second one. With 3 columns
// for borders of 2 and 2, one comes from the left and two from the right. A left border is cut to
// the source length and the right one to what remains: in a source of 4, borders 10 and 10 count
// as 4 and 0, and extra columns repeat the last one. Negative borders count as zero. With 5 and 5
// the middle is empty, so column 5 fills the gap.
INSTANTIATE_TEST_SUITE_P(
    Axes, ScaledAxis,
    ::testing::Values(
        // Narrower than the two borders: half from each edge, the odd one right.
        AxisCase{10, 2, 2, 3, {0, 8, 9}}, AxisCase{10, 2, 2, 1, {9}}, AxisCase{10, 3, 1, 2, {0, 9}},
        AxisCase{10, 0, 0, 5, {0, 2, 4, 6, 8}}, AxisCase{4, 0, 0, 8, {0, 0, 1, 1, 2, 2, 3, 3}},
        AxisCase{10, 2, 2, 4, {0, 1, 8, 9}}, AxisCase{10, 5, 5, 12, {0, 1, 2, 3, 4, 5, 5, 5, 6, 7, 8, 9}},
        // Borders beyond the source never leave it.
        AxisCase{4, 10, 0, 6, {0, 1, 2, 3, 3, 3}}, AxisCase{4, 0, 10, 6, {0, 0, 0, 1, 2, 3}},
        AxisCase{4, 10, 10, 6, {0, 1, 2, 3, 3, 3}}, AxisCase{4, 10, 10, 3, {0, 2, 3}},
        AxisCase{4, -5, -5, 2, {0, 2}}, AxisCase{3, INT_MAX, INT_MAX, 5, {0, 1, 2, 2, 2}}));

TEST(Flip, TwiceGivesBackPixelsAlphaAndBorder) {
    // Odd sizes have a middle column or row that stays in place, and a size of 1 leaves the pixels
    // as they are. The two border sides are swapped in each of these cases.
    for (int w : {1, 2, 7, 8})
        for (int h : {1, 3, 6}) {
            GdkQuollImage *im = make_image(w, h, true);
            im->border = GdkQuollBorder{1, 2, 3, 4};
            gdk_quoll_flip_image_horizontal(im);
            EXPECT_EQ(border_str(im->border), "2,1,3,4");
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    // Checked after a single flip too, since a flip that did nothing would also
                    // pass the test of flipping twice.
                    ASSERT_EQ(at(im, x, y), pattern(w - 1 - x, y));
                    ASSERT_EQ(im->alpha_data[y * w + x], (unsigned char)((w - 1 - x) ^ y));
                }
            gdk_quoll_flip_image_horizontal(im);
            EXPECT_EQ(border_str(im->border), "1,2,3,4");
            expect_is_rect(im, 0, 0, w, h);

            gdk_quoll_flip_image_vertical(im);
            EXPECT_EQ(border_str(im->border), "1,2,4,3");
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    ASSERT_EQ(at(im, x, y), pattern(x, h - 1 - y));
                    ASSERT_EQ(im->alpha_data[y * w + x], (unsigned char)(x ^ (h - 1 - y)));
                }
            gdk_quoll_flip_image_vertical(im);
            EXPECT_EQ(border_str(im->border), "1,2,3,4");
            expect_is_rect(im, 0, 0, w, h);
            free_image(im);
        }
    gdk_quoll_flip_image_horizontal(nullptr);
    gdk_quoll_flip_image_vertical(nullptr);
}

// A transposition swaps x with y and is its own inverse, so the second call restores the image.
// Two quarter turns would leave it upside down instead.
TEST(Rotate, IsATransposition) {
    GdkQuollImage *im = make_image(3, 2, true);
    im->border = GdkQuollBorder{1, 2, 3, 4};
    gdk_quoll_rotate_image(im);
    ASSERT_EQ(im->rgb_width, 2);
    ASSERT_EQ(im->rgb_height, 3);
    // The first row is the old first column.
    EXPECT_EQ(at(im, 0, 0), pattern(0, 0));
    EXPECT_EQ(at(im, 1, 0), pattern(0, 1));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 2; x++) {
            EXPECT_EQ(at(im, x, y), pattern(y, x));
            // The alpha formula is symmetric in x and y, but the row length is now 2 instead of 3,
            // so a buffer left in its old order still fails here.
            EXPECT_EQ(im->alpha_data[y * 2 + x], (unsigned char)(y ^ x));
        }
    // left, right, top, bottom <- top, bottom, left, right
    EXPECT_EQ(border_str(im->border), "3,4,1,2");
    gdk_quoll_rotate_image(im);
    expect_is_rect(im, 0, 0, 3, 2);
    EXPECT_EQ(border_str(im->border), "1,2,3,4");
    free_image(im);

    // Large enough to cross the tiles of the copy.
    im = make_image(77, 45, true);
    gdk_quoll_rotate_image(im);
    // Neither 77 nor 45 is a power of two, so tiles of such a size leave partial ones at the right
    // and bottom edges.
    for (int y = 0; y < 77; y++)
        for (int x = 0; x < 45; x++) {
            ASSERT_EQ(at(im, x, y), pattern(y, x));
            ASSERT_EQ(im->alpha_data[y * 45 + x], (unsigned char)(y ^ x));
        }
    gdk_quoll_rotate_image(im);
    expect_is_rect(im, 0, 0, 77, 45);
    free_image(im);
    gdk_quoll_rotate_image(nullptr);
}

// Runs all four operations on one record. The name is compared by address, so replacing it with an
// equal copy would fail, and width stays 33 although the pixel size has become 5 x 5.
TEST(InPlace, KeepsIdentityAndRecordFields) {
    GdkQuollImage *im = make_image(10, 10);
    char *name = im->filename;
    im->shape_color = GdkQuollColor{1, 2, 3, 4};
    im->mod = GdkQuollModifier{100, 200, 300};
    im->width = 33;
    gdk_quoll_crop_image(im, 1, 1, 5, 5);
    gdk_quoll_flip_image_horizontal(im);
    gdk_quoll_flip_image_vertical(im);
    gdk_quoll_rotate_image(im);
    EXPECT_EQ(im->filename, name);
    EXPECT_EQ(im->shape_color.pixel, 4);
    EXPECT_EQ(im->mod.contrast, 300);
    EXPECT_EQ(im->width, 33);
    free_image(im);
}
