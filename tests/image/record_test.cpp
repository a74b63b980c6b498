// Image records: creation from data, keys, defaults, map tables, end of life.
#include "quoll_test.h"
#include "image_test_support.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <regex>

// A refused huge allocation must come back as NULL under the sanitizer too.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Builds the text a failed argument check is expected to log. The literal "line N" is the same
// placeholder that without_lines() writes, so the two strings can be compared whole.
std::string critical(const char *func, const char *expr) {
    return std::string("file utils: line N (") + func + "): assertion `" + expr + "' failed.";
}

// The line number is whatever the source says; compare the rest.
std::vector<std::string> without_lines(const std::vector<std::string> &msgs) {
    // The pattern is anchored at the start, so just the leading number is replaced. A message of
    // another form passes through unchanged and makes the caller's comparison fail with its real
    // text. The regex is static so that it is compiled once.
    std::vector<std::string> out;
    static const std::regex line(R"(^file utils: line [0-9]+ \()");
    for (auto &m : msgs) out.push_back(std::regex_replace(m, line, "file utils: line N ("));
    return out;
}

}  // namespace

// Several cases break more than one rule, which pins the order of the checks: a null pointer with
// 0x0 must name data, and width -5 with height 0 must name w. One message is expected per call, so
// checking has to stop at the first failure.
TEST(CreateFromData, ArgumentChecksInOrder) {
    it::FakeContext ctx;
    unsigned char px[3] = {1, 2, 3};
    struct Case {
        unsigned char *data;
        int w, h;
        const char *expr;
    } cases[] = {
        {nullptr, 0, 0, "data != NULL"},
        {nullptr, 1, 1, "data != NULL"},
        {px, 0, 1, "w > 0"},
        {px, -5, 0, "w > 0"},
        {px, 1, 0, "h > 0"},
        {px, 1, INT_MIN, "h > 0"},
    };
    for (auto &c : cases) {
        // Starts as a non-null dummy, so the nullptr seen below can only have come from the call.
        GdkQuollImage *im = reinterpret_cast<GdkQuollImage *>(1);
        auto msgs = qt::capture_criticals(
            [&] { im = gdk_quoll_create_image_from_data(c.data, nullptr, c.w, c.h); });
        EXPECT_EQ(im, nullptr);
        EXPECT_EQ(without_lines(msgs),
                  std::vector<std::string>{critical("gdk_quoll_create_image_from_data", c.expr)})
            << c.w << "x" << c.h;
    }
}

TEST(CreateFromData, SizeThatCannotBeHeldIsRefused) {
    it::FakeContext ctx;
    unsigned char px[3] = {1, 2, 3};
    // INT_MAX * INT_MAX * 3 is about 1.4e19 bytes, more than a signed 64-bit size can hold. px has
    // just 3 bytes, so the refusal must come before any pixel is copied.
    EXPECT_EQ(gdk_quoll_create_image_from_data(px, nullptr, INT_MAX, INT_MAX), nullptr);
    EXPECT_EQ(ctx.d.image_cache_list, nullptr);
}

TEST(CreateFromData, CopiesDataAndStartsFromDefaults) {
    it::FakeContext ctx;
    // Red holds x and green holds y, so each of the 12 pixels is different and a copy with swapped
    // rows or columns would show.
    auto rgb = qt::make_rgb(4, 3, [](int x, int y) { return qt::Rgb{uint8_t(x), uint8_t(y), 7}; });
    unsigned char alpha[12] = {};
    GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), alpha, 4, 3);
    ASSERT_NE(im, nullptr);
    // A different address plus equal bytes proves a real copy; the caller keeps ownership of its
    // own buffer.
    EXPECT_NE(im->rgb_data, rgb.data());
    EXPECT_EQ(std::vector<unsigned char>(im->rgb_data, im->rgb_data + rgb.size()), rgb);
    // An alpha plane of 4 * 3 bytes was passed in, yet the record holds none.
    EXPECT_EQ(im->alpha_data, nullptr);
    EXPECT_EQ(im->rgb_width, 4);
    EXPECT_EQ(im->rgb_height, 3);
    EXPECT_EQ(im->width, 0);
    EXPECT_EQ(im->height, 0);
    // -1 lies outside the 0..255 channel range, so it can't be confused with a real colour such as
    // black.
    EXPECT_EQ(im->shape_color.r, -1);
    EXPECT_EQ(im->shape_color.g, -1);
    EXPECT_EQ(im->shape_color.b, -1);
    // The OR is 0 only if all four borders are 0, as any set bit would survive.
    EXPECT_EQ(im->border.left | im->border.right | im->border.top | im->border.bottom, 0);
    EXPECT_EQ(im->pixmap, nullptr);
    EXPECT_EQ(im->shape_mask, nullptr);
    // This flag belongs to the image and is set even though the context's image cache is off.
    EXPECT_EQ(im->cache, 1);
    EXPECT_EQ(im->map, nullptr);  // neutral defaults need no tables
    EXPECT_EQ(ctx.d.image_cache_list, nullptr);  // the image cache is off
    gdk_quoll_destroy_image(im);
}

TEST(CreateFromData, TakesTheContextModifiersAndComputesTables) {
    it::FakeContext ctx;
    // The modifiers must be in the context before the image is made, because creation copies them
    // into the record. The four sets differ, so a mix-up between whole-image and channel modifiers
    // is caught.
    ctx.d.mod = {512, 256, 256};
    ctx.d.rmod = {256, 300, 256};
    ctx.d.gmod = {256, 256, 100};
    ctx.d.bmod = {200, 200, 200};
    GdkQuollImage *im = it::grey_image(2, 2);
    ASSERT_NE(im, nullptr);
    auto same = [](GdkQuollModifier a, GdkQuollModifier b) {
        return a.gamma == b.gamma && a.brightness == b.brightness && a.contrast == b.contrast;
    };
    EXPECT_TRUE(same(im->mod, ctx.d.mod));
    EXPECT_TRUE(same(im->rmod, ctx.d.rmod));
    EXPECT_TRUE(same(im->gmod, ctx.d.gmod));
    EXPECT_TRUE(same(im->bmod, ctx.d.bmod));
    ASSERT_NE(im->map, nullptr);
    gdk_quoll_destroy_image(im);
}

TEST(CreateFromData, KeysAreCreatTimeRandom) {
    it::FakeContext ctx;
    // The clock is read on both sides of the calls, so the test still holds if the second changes
    // in between.
    long before = long(std::time(nullptr));
    GdkQuollImage *a = it::grey_image(1, 1), *b = it::grey_image(1, 1);
    long after = long(std::time(nullptr));
    ASSERT_TRUE(a && b);
    static const std::regex key("^creat_([0-9a-f]+)_([0-9a-f]+)$");
    std::cmatch ma, mb;
    ASSERT_TRUE(std::regex_match(a->filename, ma, key)) << a->filename;
    ASSERT_TRUE(std::regex_match(b->filename, mb, key)) << b->filename;
    long t = std::strtol(ma[1].str().c_str(), nullptr, 16);
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    // Both images are usually made within the same second, so the random part has to keep their
    // keys apart.
    EXPECT_STRNE(a->filename, b->filename);
    gdk_quoll_destroy_image(a);
    gdk_quoll_destroy_image(b);
}

TEST(CreateFromData, EntersTheImageCacheWhenItIsOn) {
    it::FakeContext ctx;
    ctx.d.image_cache_on = 1;
    GdkQuollImage *im = it::grey_image(10, 10);
    ASSERT_NE(im, nullptr);
    ASSERT_NE(ctx.d.image_cache_list, nullptr);
    EXPECT_STREQ(ctx.d.image_cache_list->file, im->filename);
    EXPECT_EQ(ctx.d.image_cache_list->image, im);
    // The creator holds this one reference; the destroy call below gives it back.
    EXPECT_EQ(ctx.d.image_cache_list->refcount, 1);
    EXPECT_EQ(ctx.d.image_cache_in_use, 1);
    gdk_quoll_destroy_image(im);  // limit 0: gone at once
    EXPECT_EQ(ctx.d.image_cache_list, nullptr);
    EXPECT_EQ(ctx.d.image_cache_in_use, 0);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 0);
}

TEST(BorderAndShape, CopiesInAndOut) {
    it::FakeContext ctx;
    GdkQuollImage *im = it::grey_image(3, 3);
    GdkQuollBorder b{1, 2, 3, 4}, out{};
    gdk_quoll_set_image_border(im, &b);
    gdk_quoll_get_image_border(im, &out);
    EXPECT_EQ(out.left, 1);
    EXPECT_EQ(out.right, 2);
    EXPECT_EQ(out.top, 3);
    EXPECT_EQ(out.bottom, 4);
    // The two pixel values, 42 and 99, are markers: 42 must not reach the image, and 99 must
    // survive the read.
    GdkQuollColor c{255, 0, 255, 42}, co{0, 0, 0, 99};
    gdk_quoll_set_image_shape(im, &c);
    EXPECT_EQ(im->shape_color.pixel, 0);  // pixel is not copied in
    gdk_quoll_get_image_shape(im, &co);
    EXPECT_EQ(co.r, 255);
    EXPECT_EQ(co.g, 0);
    EXPECT_EQ(co.b, 255);
    EXPECT_EQ(co.pixel, 99);  // nor out
    // NULL pointers are ignored without a message.
    auto msgs = qt::capture_criticals([&] {
        // Each two-argument function gets one null at a time beside a good pointer, so both
        // arguments are checked separately.
        gdk_quoll_set_image_border(nullptr, &b);
        gdk_quoll_set_image_border(im, nullptr);
        gdk_quoll_get_image_border(nullptr, &out);
        gdk_quoll_get_image_border(im, nullptr);
        gdk_quoll_set_image_shape(nullptr, &c);
        gdk_quoll_set_image_shape(im, nullptr);
        gdk_quoll_get_image_shape(nullptr, &co);
        gdk_quoll_get_image_shape(im, nullptr);
        gdk_quoll_changed_image(nullptr);
        gdk_quoll_destroy_image(nullptr);
        gdk_quoll_kill_image(nullptr);
        _gdk_quoll_nullify_image(nullptr);
    });
    EXPECT_TRUE(msgs.empty());
    gdk_quoll_kill_image(im);
}

// ---- map tables ---------------------------------------------------------------

struct MapCase {
    // Given as gamma, brightness, contrast, where 256 is neutral.
    GdkQuollModifier mod;
    std::vector<std::pair<int, int>> values;  // input -> output
};

class MapTables : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapTables, WholeImageModifier) {
    it::FakeContext ctx;
    GdkQuollImage *im = it::grey_image(1, 1);
    // Writing the field directly leaves the tables stale, so they must be recalculated before map
    // is read.
    im->mod = GetParam().mod;
    _gdk_quoll_calc_map_tables(im);
    ASSERT_NE(im->map, nullptr);
    for (auto [in, out] : GetParam().values) {
        EXPECT_EQ(im->map[in], out) << "red " << in;
        // The map is one block of three 256-entry tables: red at 0, green at 256, blue at 512. The
        // channel modifiers are neutral here, so the same output is expected in all three.
        EXPECT_EQ(im->map[256 + in], out) << "green " << in;
        EXPECT_EQ(im->map[512 + in], out) << "blue " << in;
    }
    gdk_quoll_destroy_image(im);
}

// Both ends are included: range(0, 255, v) gives 256 pairs.
std::vector<std::pair<int, int>> range(int from, int to, int v) {
    std::vector<std::pair<int, int>> r;
    for (int i = from; i <= to; i++) r.push_back({i, v});
    return r;
}
std::vector<std::pair<int, int>> join(std::vector<std::pair<int, int>> a,
                                      std::vector<std::pair<int, int>> b) {
    // a was passed by value, so appending to it leaves the caller's list alone.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The values fit 256 * (v/256)^(256/gamma), then a shift by brightness - 256, then scaling by
// contrast/256 about 128, held to 0..255. Gamma 512 takes 64 to 128, brightness 384 takes 126 to
// 254, and contrast 512 takes 65 to (65 - 128) * 2 + 128 = 2. Gammas 0 and -1000 both take 255 to
// 173, which is what an exponent of 100 gives, so very low gammas share a floor. The INT_MIN and
// INT_MAX rows check that extremes saturate and don't wrap.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, MapTables,
    ::testing::Values(
        MapCase{{512, 256, 256}, {{64, 128}, {128, 181}, {255, 255}, {0, 0}}},
        MapCase{{128, 256, 256}, {{128, 64}, {255, 254}, {0, 0}}},
        MapCase{{256, 384, 256}, join({{0, 128}, {126, 254}}, range(127, 255, 255))},
        MapCase{{256, 128, 256}, {{0, 0}, {64, 0}, {128, 0}, {129, 1}, {200, 72}, {255, 127}}},
        MapCase{{256, 256, 512}, join(range(0, 64, 0), join({{65, 2}, {128, 128}}, range(192, 255, 255)))},
        MapCase{{256, 256, 0}, join(range(0, 127, 128), range(128, 255, 128))},
        MapCase{{256, 256, 257}, {{128, 128}, {0, 0}, {255, 255}}},
        MapCase{{0, 256, 256}, {{255, 173}, {0, 0}, {128, 0}, {200, 0}}},
        MapCase{{-1000, 256, 256}, {{255, 173}, {128, 0}}},
        MapCase{{INT_MAX, INT_MIN, INT_MAX}, range(0, 255, 0)},
        MapCase{{256, INT_MAX, 256}, range(0, 255, 255)}));

TEST(MapTables, BrightnessHalfKeepsLowValuesNearZero) {
    it::FakeContext ctx;
    GdkQuollImage *im = it::grey_image(1, 1);
    im->mod = {256, 128, 256};
    _gdk_quoll_calc_map_tables(im);
    // The shift is -128, so inputs up to 128 land at or below 0. Without clamping, input 0 would
    // wrap to 128 in a byte.
    for (int i = 0; i <= 128; i++) EXPECT_LE(im->map[i], 1) << i;
    gdk_quoll_destroy_image(im);
}

TEST(MapTables, ChannelModifiersComposeAfterTheWholeImage) {
    it::FakeContext ctx;
    GdkQuollImage *im = it::grey_image(1, 1);
    im->mod = {512, 256, 256};   // 64 -> 128
    im->gmod = {128, 256, 256};  // then 128 -> 64
    _gdk_quoll_calc_map_tables(im);
    ASSERT_NE(im->map, nullptr);
    EXPECT_EQ(im->map[64], 128);
    // Green needs both steps: the channel modifier alone would give 64 * 64 / 256 = 16, and the
    // whole-image one alone 128.
    EXPECT_EQ(im->map[256 + 64], 64);
    EXPECT_EQ(im->map[512 + 64], 128);
    // Neutral again: the tables go.
    im->mod = im->gmod = {256, 256, 256};
    _gdk_quoll_calc_map_tables(im);
    EXPECT_EQ(im->map, nullptr);
    gdk_quoll_destroy_image(im);
}

TEST(MapTables, NullImageIsReported) {
    // No FakeContext exists here, so the null check has to work without one.
    auto msgs = qt::capture_criticals([] { _gdk_quoll_calc_map_tables(nullptr); });
    EXPECT_EQ(without_lines(msgs),
              std::vector<std::string>{critical("_gdk_quoll_calc_map_tables", "im != NULL")});
}

// ---- end of life ----------------------------------------------------------------

TEST(EndOfLife, DestroyAndKillFreeUncachedImagesAtOnce) {
    it::FakeContext ctx;
    // ASan reports a leak or a double free if either goes wrong.
    gdk_quoll_destroy_image(it::grey_image(5, 5));
    gdk_quoll_kill_image(it::grey_image(5, 5));
    ctx.d.image_cache_on = 1;
    // The limit is raised from 0 so that a released cached image can stay idle and isn't dropped
    // at once.
    ctx.d.image_cache_size = 1 << 20;
    // Made before the cache was on: not cached, so the release frees it, and
    // the cache flag is cleared before that (no write into freed memory).
    ctx.d.image_cache_on = 0;
    GdkQuollImage *old = it::grey_image(5, 5);
    ctx.d.image_cache_on = 1;
    gdk_quoll_kill_image(old);
    gdk_quoll_destroy_image(it::grey_image(5, 5) /* cached, idle afterwards */);
    // 5 * 5 pixels * 3 bytes = 75, from the second image alone; the uncached one must add nothing.
    EXPECT_EQ(ctx.d.image_cache_idle_size, 75);
    // One key remains, which shows that killing the old image didn't enter it in the cache.
    EXPECT_EQ(it::image_keys().size(), 1u);
}
