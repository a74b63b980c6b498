// Nearest-colour matching and the 5-5-5 index table, on context records made
// by the test (no start-up needed).
#include "quoll_test.h"

#include "colour/colour.h"
#include "colour/nearest.h"
#include "palette_support.h"

#include <random>

namespace {

// Signed ints, because a residual is input minus chosen colour and drops below zero when the match
// is brighter: 128 matched to 255 leaves -127.
struct Rgb3 {
    int r, g, b;
};

// What one matcher call gave back. The pixel field holds a display pixel or a palette index,
// depending on which matcher was asked.
struct Answer {
    int pixel;
    Rgb3 residual;
};

// The matchers overwrite their three arguments in place, so the input is copied into the residual
// first. A matcher that touches nothing therefore shows up as a residual equal to the input.
Answer ask(int (*matcher)(int *, int *, int *), Rgb3 c) {
    Answer a{};
    a.residual = c;
    a.pixel = matcher(&a.residual.r, &a.residual.g, &a.residual.b);
    return a;
}

void expect_answer(const Answer &a, int pixel, Rgb3 res, const std::string &what) {
    EXPECT_EQ(a.pixel, pixel) << what;
    EXPECT_EQ(a.residual.r, res.r) << what;
    EXPECT_EQ(a.residual.g, res.g) << what;
    EXPECT_EQ(a.residual.b, res.b) << what;
}

// The matchers take no context argument and depend on the global pointer, so clearing it after the
// fake is made is enough to reach the failure path. Failure is -1, distinct from the 0 expected
// for an empty palette.
TEST(Match, WithoutContextBothMatchersFailAndTouchNothing) {
    pt::FakeContext none(4);
    _gdk_quoll_data = nullptr;
    for (auto m : {gdk_quoll_best_color_match, _gdk_quoll_index_best_color_match}) {
        Answer a{};
        std::string err = qt::capture_stderr([&] { a = ask(m, {1, 2, 3}); });
        EXPECT_EQ(err, "Quoll ERROR: No QuollData initialised\n");
        expect_answer(a, -1, {1, 2, 3}, "no context");
    }
    // Unlike the matchers, which leave their components alone on failure, this call must clear the
    // colour to 0. Its -1 reads as 0xffffffff in the unsigned pixel field.
    GdkColor c{0, 0x1234, 0x5678, 0x9abc};
    std::string err = qt::capture_stderr([&] { gdk_quoll_best_color_get(&c); });
    EXPECT_EQ(err, "Quoll ERROR: No QuollData initialised\n");
    EXPECT_EQ(c.pixel, 0xffffffffu);
    EXPECT_EQ(c.red, 0);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.blue, 0);
}

// In the 16-bit rows 0xff, 0x80, 0x12 keep 5, 6 and 5 bits: 31 << 11 | 32 << 5 | 2 is 0xfc02, and
// the dropped low bits 7, 0, 2 are the residual. With 15 bits green also loses three bits, so 0x04
// becomes 0 with residual 4. An order outside 0 to 5 gives pixel 0, yet the residuals are still
// cleared.
TEST(Match, TrueColourAnswersComeFromTheVisualsBits) {
    struct Case {
        int render_type, depth, render_depth, order;
        Rgb3 in;
        int pixel;
        Rgb3 residual;
    } cases[] = {
        {4, 24, 24, 0, {0x12, 0x34, 0x56}, 0x123456, {0, 0, 0}},
        {4, 24, 24, 1, {0x12, 0x34, 0x56}, 0x125634, {0, 0, 0}},
        {4, 24, 24, 2, {0x12, 0x34, 0x56}, 0x561234, {0, 0, 0}},
        {4, 24, 24, 3, {0x12, 0x34, 0x56}, 0x563412, {0, 0, 0}},
        {5, 32, 32, 4, {0x12, 0x34, 0x56}, 0x341256, {0, 0, 0}},
        {4, 32, 32, 5, {0x12, 0x34, 0x56}, 0x345612, {0, 0, 0}},
        {4, 24, 24, 9, {0x12, 0x34, 0x56}, 0, {0, 0, 0}},
        {4, 16, 16, 0, {0xff, 0x80, 0x12}, 0xfc02, {7, 0, 2}},
        {5, 16, 16, 0, {0xff, 0x80, 0x12}, 0xfc02, {7, 0, 2}},
        // depth, not render depth, picks the formula: 5-5-5 masks on 16 bits still get 5-6-5
        {4, 16, 15, 0, {0xff, 0x80, 0x12}, 0xfc02, {7, 0, 2}},
        {4, 15, 15, 0, {0xff, 0xff, 0xff}, 0x7fff, {7, 7, 7}},
        {4, 15, 15, 0, {0x08, 0x04, 0x08}, 0x0401, {0, 4, 0}},
        // no formula for this depth: pixel 0, components untouched
        {4, 8, 8, 0, {10, 20, 30}, 0, {10, 20, 30}},
        {4, 12, 12, 0, {10, 20, 30}, 0, {10, 20, 30}},
    };
    for (const Case &c : cases) {
        pt::FakeContext ctx(c.render_type, c.depth);
        // Set apart from the constructor's depth so that the two can disagree, as in the row with
        // depth 16 and render depth 15.
        ctx.rec.render_depth = c.render_depth;
        ctx.rec.component_order = c.order;
        // a palette present must not matter in true-colour types
        ctx.set_palette({{0, 0, 0, 1}, {255, 255, 255, 2}});
        std::string what = "type " + std::to_string(c.render_type) + " depth " + std::to_string(c.depth) +
                           " order " + std::to_string(c.order);
        expect_answer(ask(gdk_quoll_best_color_match, c.in), c.pixel, c.residual, what);
        // There is no palette index to report in these types, so the index matcher must return the
        // same pixel as the other one.
        expect_answer(ask(_gdk_quoll_index_best_color_match, c.in), c.pixel, c.residual, what + " (index)");
    }
}

// Distance is the sum of the absolute component differences. For 127 between 0 and 254 both sums
// are 381, and the earlier entry wins. For {190, 20, 40} the sums are 370 and 30, so entry 1 wins
// with residual -10, 10, 10.
TEST(Match, PaletteSearchTakesTheNearestAndTheFirstOfEquals) {
    struct Case {
        std::vector<GdkQuollColor> palette;
        Rgb3 in;
        int index;
        Rgb3 residual;
    } cases[] = {
        {{{0, 0, 0, 40}, {255, 255, 255, 41}}, {100, 100, 100}, 0, {100, 100, 100}},
        {{{0, 0, 0, 40}, {255, 255, 255, 41}}, {128, 128, 128}, 1, {-127, -127, -127}},
        {{{0, 0, 0, 40}, {255, 255, 255, 41}}, {200, 200, 200}, 1, {-55, -55, -55}},
        {{{0, 0, 0, 40}, {254, 254, 254, 41}}, {127, 127, 127}, 0, {127, 127, 127}},
        {{{9, 9, 9, 40}, {1, 1, 1, 41}, {2, 2, 2, 42}, {50, 60, 70, 43}, {9, 9, 9, 44}, {9, 9, 9, 45},
          {9, 9, 9, 46}, {50, 60, 70, 47}},
         {50, 60, 70}, 3, {0, 0, 0}},
        {{{10, 200, 30, 40}, {200, 10, 30, 41}}, {190, 20, 40}, 1, {-10, 10, 10}},
    };
    for (int type : {0, 1, 2, 3}) {
        for (const Case &c : cases) {
            pt::FakeContext ctx(type);
            ctx.set_palette(c.palette);
            std::string what = "type " + std::to_string(type);
            expect_answer(ask(_gdk_quoll_index_best_color_match, c.in), c.index, c.residual, what);
            // Palette pixels start at 40, well above any index in these cases, so returning an
            // index where a pixel is due, or the reverse, fails here.
            expect_answer(ask(gdk_quoll_best_color_match, c.in), c.palette[size_t(c.index)].pixel,
                          c.residual, what + " (pixel)");
        }
    }
}

// Covers both a context that was given no palette and one given a palette of length zero. The 0
// returned is not a match; the unchanged components are what tell it from an exact hit on entry 0.
TEST(Match, EmptyPaletteGivesZeroAndLeavesTheComponents) {
    pt::FakeContext ctx(3);
    expect_answer(ask(gdk_quoll_best_color_match, {7, 8, 9}), 0, {7, 8, 9}, "no palette array");
    ctx.set_palette({});
    expect_answer(ask(_gdk_quoll_index_best_color_match, {7, 8, 9}), 0, {7, 8, 9}, "empty palette");
}

// Each 16-bit component is cut to its high byte, matched, and the displayed byte is widened by
// 257. At depth 16, 0x1234 becomes 0x12, loses residual 2 and shows 0x10, hence 0x1010. In the
// palette case 240, 16, 32 is 28 away from entry 1 and 288 from black, so that entry's own colour
// is shown.
TEST(Match, BestColourGetShowsWhatTheDisplayShows) {
    struct Case {
        int render_type, depth;
        guint16 in[3];
        guint32 pixel;
        guint16 shown[3];
    } cases[] = {
        {4, 16, {0xffff, 0x8000, 0x1234}, 0xfc02, {0xf8f8, 0x8080, 0x1010}},
        {4, 24, {0x12ff, 0x3400, 0x5655}, 0x123456, {0x1212, 0x3434, 0x5656}},
        {3, 8, {0xf000, 0x1000, 0x2000}, 41, {250 * 257, 10 * 257, 20 * 257}},
    };
    for (const Case &k : cases) {
        pt::FakeContext ctx(k.render_type, k.depth);
        ctx.set_palette({{0, 0, 0, 40}, {250, 10, 20, 41}});
        GdkColor c{0, k.in[0], k.in[1], k.in[2]};
        gdk_quoll_best_color_get(&c);
        EXPECT_EQ(c.pixel, k.pixel) << "depth " << k.depth;
        EXPECT_EQ(c.red, k.shown[0]) << "depth " << k.depth;
        EXPECT_EQ(c.green, k.shown[1]) << "depth " << k.depth;
        EXPECT_EQ(c.blue, k.shown[2]) << "depth " << k.depth;
    }
    gdk_quoll_best_color_get(nullptr);  // ignored
}

// Brute force written apart from the library: nearest by sum of absolute
// differences, first of equals.
int nearest(const std::vector<GdkQuollColor> &pal, int r, int g, int b) {
    // An empty palette leaves -1, which is also what NearestSearch must answer. The starting
    // distance lies far above 765, the largest sum byte-sized components can give.
    int best = -1, best_d = 1 << 30;
    for (size_t i = 0; i < pal.size(); i++) {
        int d = std::abs(r - pal[i].r) + std::abs(g - pal[i].g) + std::abs(b - pal[i].b);
        // The strict comparison keeps the first of equal entries; with <= the last would win and
        // the tie checks would fail.
        if (d < best_d) best_d = d, best = int(i);
    }
    return best;
}

// The pixels start at 1000 and cannot fit a table byte, so the cells can only agree with the model
// by holding palette indices.
TEST(IndexTable, EveryCellHoldsTheNearestEntryToItsRepresentative) {
    std::mt19937 rng(7);
    std::vector<GdkQuollColor> pal;
    for (int i = 0; i < 200; i++)
        pal.push_back({int(rng() % 256), int(rng() % 256), int(rng() % 256), 1000 + i});
    pal.push_back(pal[17]);  // a repeated colour never wins over its first copy
    pt::FakeContext ctx(1);
    ctx.set_palette(pal);
    quoll::build_index_table(&ctx.rec);
    ASSERT_NE(ctx.rec.rgb_index_table, nullptr);
    // Widens five bits to eight by repeating the top bits below, so both ends are reached: 0 stays
    // 0, 16 becomes 132 and 31 becomes 255.
    auto widen = [](int v) { return v << 3 | v >> 2; };
    int wrong = 0;
    for (int r = 0; r < 32; r++)
        for (int g = 0; g < 32; g++)
            for (int b = 0; b < 32; b++)
                wrong += ctx.rec.rgb_index_table[r << 10 | g << 5 | b] !=
                         nearest(pal, widen(r), widen(g), widen(b));
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ctx.rec.rgb_index_table[31 << 10], nearest(pal, 255, 0, 0));
    EXPECT_EQ(quoll::index_cell(255, 0, 0), 31 << 10);
    // Cells come from dropping the low three bits: 0x87 and 0x80 share 16, while 0x7f falls just
    // below into 15.
    EXPECT_EQ(quoll::index_cell(0x87, 0x80, 0x7f), 16 << 10 | 16 << 5 | 15);
}

// Compares the search object with the brute-force loop, with simd on and off. Ties matter as much
// as distances, since both must name the same index and not merely an equally near colour.
TEST(NearestSearch, GivesTheWholePaletteSearchsAnswer) {
    std::mt19937 rng(3);
    auto random_palette = [&](int n, int levels) {
        std::vector<GdkQuollColor> pal;
        for (int i = 0; i < n; i++) {
            // few levels make many ties and repeated colours
            auto level = [&] { return int(rng() % unsigned(levels)) * (255 / (levels - 1)); };
            // The step spreads the levels over the byte range: 2 levels give 0 and 255, 4 give
            // multiples of 85, and 256 give every value.
            pal.push_back({level(), level(), level(), i});
        }
        return pal;
    };
    std::vector<std::vector<GdkQuollColor>> palettes = {
        {{128, 128, 128, 0}}, random_palette(2, 2), random_palette(17, 3), random_palette(137, 6),
        random_palette(256, 256), random_palette(256, 4)};
    const quoll::Levels saved = quoll::levels();
    for (bool simd : {true, false})
        for (const auto &pal : palettes) {
            // The levels are global state, so they are changed just for the constructor and
            // restored before any query runs.
            quoll::levels().simd = simd;  // taken when the search is made
            quoll::NearestSearch search(pal.data(), int(pal.size()));
            quoll::levels() = saved;
            int wrong = 0;
            for (int i = 0; i < 100000; i++) {
                int r = int(rng() % 256), g = int(rng() % 256), b = int(rng() % 256);
                wrong += search.nearest(r, g, b) != nearest(pal, r, g, b);
            }
            // A fixed sweep in addition to the random colours, reaching the extremes 0, 255, 0 and
            // 255, 0, 127 whatever the generator yields.
            for (int v = 0; v < 256; v += 3)
                wrong += search.nearest(v, 255 - v, v / 2) != nearest(pal, v, 255 - v, v / 2);
            EXPECT_EQ(wrong, 0) << pal.size() << " colours" << (simd ? "" : " without simd");
        }
    quoll::NearestSearch empty(nullptr, 0);
    EXPECT_EQ(empty.nearest(1, 2, 3), -1);
}

TEST(IndexTable, CellSixteenUsesTheRepresentative132) {
    // From 132 the lighter grey is nearer (15 against 18); from 128 or 135
    // ((v << 3) or (v << 3 | 7)) the answer would differ from at least one.
    pt::FakeContext ctx(3);
    // From 132 the sums are 3 x 6 = 18 and 3 x 5 = 15, giving entry 1. From 128 they would be 6
    // and 27, giving entry 0.
    ctx.set_palette({{126, 126, 126, 5}, {137, 137, 137, 6}});
    quoll::build_index_table(&ctx.rec);
    EXPECT_EQ(ctx.rec.rgb_index_table[16 << 10 | 16 << 5 | 16], 1);
    EXPECT_EQ(ctx.rec.rgb_index_table[0], 0);
    EXPECT_EQ(ctx.rec.rgb_index_table[32767], 1);
}

// Type 4 answers matches with true-colour pixels, so a table filled through the matcher would not
// hold indices. Both types must give identical tables.
TEST(IndexTable, BuiltWithThePaletteSearchWhateverTheRenderType) {
    std::vector<GdkQuollColor> pal = {{0, 0, 0, 0x10}, {255, 0, 0, 0x11}, {0, 255, 0, 0x12},
                                      {0, 0, 255, 0x13}, {255, 255, 255, 0x14}};
    std::vector<unsigned char> tables[2];
    int types[2] = {3, 4};
    for (int k = 0; k < 2; k++) {
        pt::FakeContext ctx(types[k], 24);
        ctx.set_palette(pal);
        quoll::build_index_table(&ctx.rec);
        ASSERT_NE(ctx.rec.rgb_index_table, nullptr);
        tables[k].assign(ctx.rec.rgb_index_table, ctx.rec.rgb_index_table + 32768);
    }
    EXPECT_EQ(tables[0], tables[1]);
    // The pixels, 0x10 and up, all exceed the palette's size of 5, so a pixel stored in place of
    // an index is counted here.
    int beyond = 0;
    for (unsigned char i : tables[1]) beyond += i >= pal.size();
    EXPECT_EQ(beyond, 0);
}

// The table is still allocated and filled with 0, not with the search's -1 cut to a byte. A
// non-null table therefore does not mean the palette is usable; palette_ready must still say no.
TEST(IndexTable, AnEmptyPaletteGivesAZeroTable) {
    pt::FakeContext ctx(1);
    quoll::build_index_table(&ctx.rec);
    ASSERT_NE(ctx.rec.rgb_index_table, nullptr);
    int nonzero = 0;
    for (size_t i = 0; i < quoll::kIndexTableSize; i++) nonzero += ctx.rec.rgb_index_table[i] != 0;
    EXPECT_EQ(nonzero, 0);
    EXPECT_FALSE(quoll::palette_ready(&ctx.rec));
}

}  // namespace
