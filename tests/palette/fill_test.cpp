// The palette members of the fill family on XImages built by the test, against
// a model of the matching rules written apart from the library.
#include "quoll_test.h"

#include "../render/fill_levels.h"

#include "colour/colour.h"
#include "palette_model.h"
#include "palette_support.h"
#include "render/fill.h"

#include <cstring>
#include <memory>
#include <random>
#include <set>

using quoll::render::FillFn;
using quoll::render::FillJob;
using quoll::render::Writing;

namespace {

// An XImage over a buffer of ours, pre-filled so untouched bytes show.
struct Canvas {
    std::vector<char> buf;
    XImage xi{};
    Canvas(int w, int h, int depth, int bpp) {
        xi.width = w;
        xi.height = h;
        xi.format = ZPixmap;
        xi.byte_order = xi.bitmap_bit_order = LSBFirst;
        xi.bitmap_unit = xi.bitmap_pad = 32;
        xi.depth = depth;
        xi.bits_per_pixel = bpp;
        xi.bytes_per_line = ((w * bpp + 31) / 32) * 4;
        buf.assign(size_t(xi.bytes_per_line) * h, char(0x5a));
        xi.data = buf.data();
        XInitImage(&xi);
    }
    unsigned long at(int x, int y) { return XGetPixel(&xi, x, y); }
};

struct Layout {
    const char *name;
    int depth, bpp;
};
constexpr Layout layouts[] = {{"8-bit", 8, 8}, {"24 in 32", 24, 32}, {"16-bit", 16, 16}};

// Runs the member the context picks on `src` at its own size; false when none.
bool fill(const QuollData &d, int key, const pt::Source &src, Canvas &img, Canvas *mask, Writing w) {
    GdkQuollImage im{};
    im.rgb_width = src.w;
    im.rgb_height = src.h;
    std::vector<unsigned char> rgb = src.rgb, map = src.map;
    im.rgb_data = rgb.data();
    im.map = map.empty() ? nullptr : map.data();
    im.shape_color = {src.shape[0], src.shape[1], src.shape[2], 0};
    std::vector<int> err(size_t(src.w + 2) * 6), xo(size_t(src.w));
    std::vector<unsigned char *> rows(size_t(src.h));
    for (int x = 0; x < src.w; x++) xo[size_t(x)] = x * 3;
    for (int y = 0; y < src.h; y++) rows[size_t(y)] = rgb.data() + size_t(y) * src.w * 3;
    FillJob job(&im, src.w, src.h, &img.xi, mask ? &mask->xi : nullptr, err.data(), xo.data(),
                rows.data());
    FillFn f = quoll::render::select_fill(d, d.render_type, key, src.shaped, !src.map.empty(), job, w);
    if (!f) return false;
    f(job);
    return true;
}

pt::Source random_source(int w, int h, unsigned seed, bool shaped, bool mapped) {
    std::mt19937 rng(seed);
    pt::Source s = pt::make_source(w, h, 0);
    for (size_t i = 0; i < s.rgb.size(); i++) s.rgb[i] = static_cast<unsigned char>(rng());
    // a run of one colour, and the shape colour here and there
    for (int x = 2; x < w && h > 1; x++) std::copy_n(&s.rgb[3], 3, &s.rgb[size_t(w + x) * 3]);
    const unsigned char magenta[3] = {255, 0, 255};
    for (size_t p = 5; p < size_t(w) * h; p += 7) std::copy_n(magenta, 3, &s.rgb[p * 3]);
    if (shaped) s.shaped = true, s.shape[0] = 255, s.shape[1] = 0, s.shape[2] = 255;
    if (mapped) {
        s.map.resize(768);
        for (auto &m : s.map) m = static_cast<unsigned char>(rng());
        // the maps turn magenta into something else and another colour into magenta
        s.map[255] = 10, s.map[256] = 20, s.map[512 + 255] = 30;
        s.map[17] = 255, s.map[256 + 17] = 0, s.map[512 + 17] = 255;
    }
    return s;
}

std::vector<GdkQuollColor> random_palette(int n, unsigned seed, int depth) {
    std::mt19937 rng(seed);
    std::vector<GdkQuollColor> pal;
    const unsigned long mask = depth >= 24 ? 0xffffff : depth == 16 ? 0xffff : 0xff;
    for (int i = 0; i < n; i++)
        pal.push_back({int(rng() % 256), int(rng() % 256), int(rng() % 256),
                       int((3 + i * 5 + (depth > 8 ? i * 0x10100 : 0)) & mask)});
    return pal;
}

// Compares a filled canvas with the model: opaque pixels hold the model's
// value, transparent ones 0 (what a fresh segment holds, whatever the canvas
// held before), mask bits tell which is which.
void expect_model(const std::vector<long> &want, const pt::Source &s, Canvas &img, Canvas *mask,
                  const std::string &what) {
    int wrong = 0, wrong_mask = 0;
    for (int y = 0; y < s.h; y++)
        for (int x = 0; x < s.w; x++) {
            long v = want[size_t(y) * s.w + x];
            wrong += img.at(x, y) != (v < 0 ? 0ul : static_cast<unsigned long>(v));
            if (mask) wrong_mask += mask->at(x, y) != (v < 0 ? 0u : 1u);
        }
    EXPECT_EQ(wrong, 0) << what;
    EXPECT_EQ(wrong_mask, 0) << what;
}

class PaletteFill : public FillLevels {};
QUOLL_AT_EVERY_LEVEL(PaletteFill);

TEST_P(PaletteFill, EveryMemberMatchesTheModel) {
    const int w = 23, h = 9;
    for (const Layout &lay : layouts) {
        pt::FakeContext ctx(0, lay.depth);
        std::vector<GdkQuollColor> pal = random_palette(40, 11, lay.depth);
        pal.push_back(pal[3]);  // a repeated colour
        ctx.set_palette(pal);
        quoll::build_index_table(&ctx.rec);
        pt::PaletteModel model{pal, pt::expected_table(pal)};
        ASSERT_TRUE(std::equal(model.table.begin(), model.table.end(), ctx.rec.rgb_index_table));
        const int key = quoll::render::format_key(ctx.rec);
        for (int type = 0; type <= 3; type++)
            for (int shaped = 0; shaped < 2; shaped++)
                for (int mapped = 0; mapped < 2; mapped++) {
                    pt::Source src = random_source(w, h, unsigned(type * 4 + shaped * 2 + mapped), shaped, mapped);
                    std::vector<long> want = pt::expected_pixels(model, src, type);
                    for (int fast = 0; fast < 2; fast++)
                        for (Writing wr : {Writing::Auto, Writing::Generic}) {
                            ctx.rec.render_type = type;
                            ctx.rec.fast_render = static_cast<signed char>(fast);
                            Canvas img(w, h, lay.depth, lay.bpp), mask(w, h, 1, 1);
                            std::string what = std::string(lay.name) + " type " + std::to_string(type) +
                                               (shaped ? " shaped" : "") + (mapped ? " mapped" : "") +
                                               (fast ? " fast" : "") + (wr == Writing::Generic ? " generic" : "");
                            ASSERT_TRUE(fill(ctx.rec, key, src, img, shaped ? &mask : nullptr, wr)) << what;
                            expect_model(want, src, img, shaped ? &mask : nullptr, what);
                        }
                }
    }
}

// Runs every type (plain and shaped, mapped) on `ctx` and compares with the model
// of its palette and table as they are now.
void expect_every_type(pt::FakeContext &ctx, const std::string &when) {
    pt::PaletteModel model{std::vector<GdkQuollColor>(ctx.rec.palette, ctx.rec.palette + ctx.rec.num_colors),
                           std::vector<unsigned char>(ctx.rec.rgb_index_table, ctx.rec.rgb_index_table + 32768)};
    for (int type = 0; type <= 3; type++)
        for (int variant = 0; variant < 2; variant++) {
            ctx.rec.render_type = type;
            pt::Source src = random_source(19, 6, unsigned(type * 2 + variant), variant, variant);
            Canvas img(19, 6, 8, 8), mask(19, 6, 1, 1);
            std::string what = when + ", type " + std::to_string(type) + (variant ? " shaped mapped" : "");
            ASSERT_TRUE(fill(ctx.rec, 8, src, img, variant ? &mask : nullptr, Writing::Auto)) << what;
            expect_model(pt::expected_pixels(model, src, type), src, img, variant ? &mask : nullptr, what);
        }
}

TEST_P(PaletteFill, EveryChangeOfThePaletteIsSeenByTheNextFill) {
    // What the members derive from a palette is kept between fills; any change
    // of the record's palette, its length or its table must show at once.
    pt::FakeContext ctx(0, 8);
    std::vector<GdkQuollColor> pal = random_palette(30, 21, 8);
    ctx.set_palette(pal);
    quoll::build_index_table(&ctx.rec);
    expect_every_type(ctx, "first palette");
    // one colour changed in place: same array, same length
    ctx.rec.palette[7] = {250, 5, 128, 77};
    quoll::build_index_table(&ctx.rec);
    expect_every_type(ctx, "a colour changed in place");
    // only a pixel value changed
    ctx.rec.palette[3].pixel = 200;
    expect_every_type(ctx, "a pixel value changed");
    // only the table changed: every cell names entry 5
    std::memset(ctx.rec.rgb_index_table, 5, 32768);
    expect_every_type(ctx, "the table changed");
    // a shorter palette in the same array
    ctx.rec.num_colors = 12;
    quoll::build_index_table(&ctx.rec);
    expect_every_type(ctx, "fewer colours");
    // another array with the same colours, then a wholly new palette
    ctx.set_palette(std::vector<GdkQuollColor>(ctx.rec.palette, ctx.rec.palette + 12));
    expect_every_type(ctx, "a copy");
    ctx.set_palette(random_palette(200, 22, 8));
    quoll::build_index_table(&ctx.rec);
    expect_every_type(ctx, "a new palette");
    // back to the first one
    ctx.set_palette(pal);
    quoll::build_index_table(&ctx.rec);
    expect_every_type(ctx, "the first palette again");
}

TEST_P(PaletteFill, PalettesBeyondBytesAndLongPalettesMatchTheModel) {
    // The library only makes palettes of at most 256 byte-sized colours; a
    // record holding anything else is still rendered by the rules.
    pt::FakeContext ctx(0, 8);
    std::vector<GdkQuollColor> odd = random_palette(20, 31, 8);
    odd[2] = {300, -20, 128, 9};
    odd[11] = {-1, 256, 1000, 10};
    ctx.set_palette(odd);
    quoll::build_index_table(&ctx.rec);
    expect_every_type(ctx, "components beyond bytes");
    // more colours than a byte of the table can name (its entries wrap)
    ctx.set_palette(random_palette(300, 32, 8));
    quoll::build_index_table(&ctx.rec);
    expect_every_type(ctx, "300 colours");
    ctx.rec.num_colors = 256;
    quoll::build_index_table(&ctx.rec);
    expect_every_type(ctx, "256 colours");
}

TEST_P(PaletteFill, WideAndScaledRowsMatchTheModel) {
    // Rows wider than the members' steps, and rows read through scaled
    // coordinate tables (columns and rows repeated or skipped), against the
    // model of the scaled source and against the put-pixel members. The
    // dithered members diffuse groups of rows at once and take the rows left
    // over in smaller groups or one by one: heights of one and of several
    // groups, with each kind of rows left over.
    pt::FakeContext ctx(1, 8);
    std::vector<GdkQuollColor> pal = random_palette(60, 41, 8);
    ctx.set_palette(pal);
    quoll::build_index_table(&ctx.rec);
    pt::PaletteModel model{pal, pt::expected_table(pal)};
    struct Size {
        int sw, sh, w, h;
    } sizes[] = {{600, 3, 600, 3}, {301, 4, 301, 4}, {300, 5, 517, 9}, {301, 7, 160, 4}, {37, 5, 37, 11},
                 {64, 8, 64, 8}, {40, 12, 40, 12}, {97, 13, 97, 13}, {130, 20, 130, 20}, {50, 31, 50, 31}};
    for (const Size &z : sizes)
        for (int type = 0; type <= 3; type++)
            for (int variant = 0; variant < 3; variant++) {
                const bool shaped = variant >= 1, mapped = variant == 2;
                pt::Source src = random_source(z.sw, z.sh, unsigned(z.w + type * 3 + variant), shaped, mapped);
                std::vector<int> xs(size_t(z.w)), ys(size_t(z.h)), xo(size_t(z.w));
                quoll::render::build_axis(z.w, z.sw, 0, 0, xs.data());
                quoll::render::build_axis(z.h, z.sh, 0, 0, ys.data());
                pt::Source scaled = src;
                scaled.w = z.w, scaled.h = z.h;
                scaled.rgb.assign(size_t(z.w) * z.h * 3, 0);
                for (int y = 0; y < z.h; y++)
                    for (int x = 0; x < z.w; x++)
                        std::copy_n(&src.rgb[(size_t(ys[size_t(y)]) * z.sw + xs[size_t(x)]) * 3], 3,
                                    &scaled.rgb[(size_t(y) * z.w + x) * 3]);
                std::vector<long> want = pt::expected_pixels(model, scaled, type);
                GdkQuollImage im{};
                im.rgb_width = z.sw;
                im.rgb_height = z.sh;
                std::vector<unsigned char> rgb = src.rgb, map = src.map;
                im.rgb_data = rgb.data();
                im.map = mapped ? map.data() : nullptr;
                im.shape_color = {src.shape[0], src.shape[1], src.shape[2], 0};
                for (int x = 0; x < z.w; x++) xo[size_t(x)] = xs[size_t(x)] * 3;
                std::vector<unsigned char *> rows(size_t(z.h));
                for (int y = 0; y < z.h; y++) rows[size_t(y)] = rgb.data() + size_t(ys[size_t(y)]) * z.sw * 3;
                ctx.rec.render_type = type;
                for (Writing wr : {Writing::Auto, Writing::Generic}) {
                    Canvas img(z.w, z.h, 8, 8), mask(z.w, z.h, 1, 1);
                    std::vector<int> err(size_t(z.w + 2) * 6);
                    FillJob job(&im, z.w, z.h, &img.xi, shaped ? &mask.xi : nullptr, err.data(), xo.data(),
                                rows.data());
                    FillFn f = quoll::render::select_fill(ctx.rec, type, 8, shaped, mapped, job, wr);
                    ASSERT_NE(f, nullptr);
                    f(job);
                    std::string what = std::to_string(z.sw) + "x" + std::to_string(z.sh) + " to " +
                                       std::to_string(z.w) + "x" + std::to_string(z.h) + " type " +
                                       std::to_string(type) + (shaped ? " shaped" : "") + (mapped ? " mapped" : "") +
                                       (wr == Writing::Generic ? " generic" : "");
                    expect_model(want, scaled, img, shaped ? &mask : nullptr, what);
                }
            }
}

TEST_P(PaletteFill, TinyAndOddSizesMatchTheModel) {
    // the dithered members walk groups of rows, each a few columns behind the one
    // above: rows and columns fewer than a group and than that lag
    pt::FakeContext ctx(0, 8);
    std::vector<GdkQuollColor> pal = random_palette(20, 4, 8);
    ctx.set_palette(pal);
    quoll::build_index_table(&ctx.rec);
    pt::PaletteModel model{pal, pt::expected_table(pal)};
    for (int w : {1, 2, 3, 4, 9})
        for (int h : {1, 2, 3, 5})
            for (int type = 0; type <= 3; type++)
                for (int shaped = 0; shaped < 2; shaped++) {
                    ctx.rec.render_type = type;
                    pt::Source src = random_source(w, h, unsigned(w * 10 + h), shaped, shaped);
                    Canvas img(w, h, 8, 8), mask(w, h, 1, 1);
                    std::string what = std::to_string(w) + " x " + std::to_string(h) + " type " +
                                       std::to_string(type) + (shaped ? " shaped" : "");
                    ASSERT_TRUE(fill(ctx.rec, 8, src, img, shaped ? &mask : nullptr, Writing::Auto)) << what;
                    expect_model(pt::expected_pixels(model, src, type), src, img, shaped ? &mask : nullptr, what);
                }
}

pt::Source uniform(int w, int h, unsigned char v) { return pt::make_source(w, h, v); }

TEST_P(PaletteFill, BlackAndWhite) {
    pt::FakeContext ctx(0, 8);
    std::vector<GdkQuollColor> bw = {{0, 0, 0, 7}, {255, 255, 255, 9}};
    ctx.set_palette(bw);
    quoll::build_index_table(&ctx.rec);
    pt::PaletteModel model{bw, pt::expected_table(bw)};
    struct Case {
        int type;
        unsigned char grey;
    } plain[] = {{0, 100}, {0, 200}, {1, 100}, {1, 200}};
    for (const Case &c : plain) {
        ctx.rec.render_type = c.type;
        Canvas img(4, 2, 8, 8);
        ASSERT_TRUE(fill(ctx.rec, 8, uniform(4, 2, c.grey), img, nullptr, Writing::Auto));
        EXPECT_EQ(img.at(3, 1), c.grey < 128 ? 7u : 9u) << "type " << c.type << " grey " << int(c.grey);
    }
    // a uniform 128 under error diffusion mixes the two
    for (int type : {2, 3}) {
        ctx.rec.render_type = type;
        pt::Source grey = uniform(16, 16, 128);
        Canvas img(16, 16, 8, 8);
        ASSERT_TRUE(fill(ctx.rec, 8, grey, img, nullptr, Writing::Auto));
        int black = 0, white = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) (img.at(x, y) == 7 ? black : white)++;
        EXPECT_GT(black, 64) << "type " << type;
        EXPECT_GT(white, 64) << "type " << type;
        EXPECT_EQ(black + white, 256);
        expect_model(pt::expected_pixels(model, grey, type), grey, img, nullptr, "grey " + std::to_string(type));
    }
}

TEST_P(PaletteFill, CorrectedValuesClampAtBothEnds) {
    // 120 goes black and sends +52 on to 250 (302 clamps to 255); 140 goes white
    // and sends -55 on to 5 (-50 clamps to 0).
    pt::FakeContext ctx(2, 8);
    std::vector<GdkQuollColor> pal = {{0, 0, 0, 1}, {255, 255, 255, 2}, {60, 60, 60, 3}, {200, 200, 200, 4}};
    ctx.set_palette(pal);
    quoll::build_index_table(&ctx.rec);
    pt::PaletteModel model{pal, pt::expected_table(pal)};
    pt::Source s = uniform(8, 3, 0);
    const unsigned char row[8] = {120, 250, 140, 5, 120, 250, 140, 5};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 8; x++) std::fill_n(&s.rgb[size_t(y * 8 + x) * 3], 3, row[x]);
    for (int type : {2, 3}) {
        ctx.rec.render_type = type;
        Canvas img(8, 3, 8, 8);
        ASSERT_TRUE(fill(ctx.rec, 8, s, img, nullptr, Writing::Auto));
        expect_model(pt::expected_pixels(model, s, type), s, img, nullptr, "type " + std::to_string(type));
        EXPECT_EQ(img.at(1, 0), 2u) << "250 + 52 clamps to 255: white";
        EXPECT_EQ(img.at(3, 0), 1u) << "5 - 55 clamps to 0: black";
    }
}

TEST_P(PaletteFill, TypeOneGivesOnePixelPerCell) {
    pt::FakeContext ctx(1, 8);
    std::vector<GdkQuollColor> pal = random_palette(100, 5, 8);
    ctx.set_palette(pal);
    quoll::build_index_table(&ctx.rec);
    // 8 x 8 colours that all share their top five bits
    pt::Source s = uniform(8, 8, 0);
    for (int i = 0; i < 64; i++) {
        s.rgb[size_t(i) * 3] = static_cast<unsigned char>(0x80 | (i & 7));
        s.rgb[size_t(i) * 3 + 1] = static_cast<unsigned char>(0x40 | (i >> 3));
        s.rgb[size_t(i) * 3 + 2] = 0x17;
    }
    Canvas img(8, 8, 8, 8);
    ASSERT_TRUE(fill(ctx.rec, 8, s, img, nullptr, Writing::Auto));
    std::set<unsigned long> seen;
    for (int i = 0; i < 64; i++) seen.insert(img.at(i % 8, i / 8));
    EXPECT_EQ(seen.size(), 1u);
}

TEST_P(PaletteFill, WithoutAPaletteTheTypesRenderAsTrueColour) {
    for (bool freed : {false, true}) {
        pt::FakeContext ctx(QUOLL_RENDER_PALETTE_FAST, 24);
        ctx.rec.component_order = 3;
        if (freed) {
            // colours given back: arrays and table stay, num_colors is 0
            ctx.set_palette({{1, 2, 3, 4}});
            quoll::build_index_table(&ctx.rec);
            ctx.rec.num_colors = 0;
        }
        pt::Source s = random_source(9, 4, 3, true, false);
        for (int type = 0; type <= 3; type++) {
            ctx.rec.render_type = type;
            Canvas img(9, 4, 24, 32), mask(9, 4, 1, 1);
            ASSERT_TRUE(fill(ctx.rec, 24, s, img, &mask, Writing::Auto));
            std::vector<long> want(36);
            for (int i = 0; i < 36; i++) {
                const unsigned char *p = &s.rgb[size_t(i) * 3];
                bool clear = p[0] == 255 && p[1] == 0 && p[2] == 255;
                want[size_t(i)] = clear ? -1 : long(p[2]) << 16 | p[1] << 8 | p[0];
            }
            expect_model(want, s, img, &mask, "type " + std::to_string(type) + (freed ? " freed" : ""));
            // on a palette display there is no true-colour member: nothing runs
            ctx.rec.depth = ctx.rec.render_depth = 8;
            Canvas small(9, 4, 8, 8);
            EXPECT_FALSE(fill(ctx.rec, 8, s, small, &mask, Writing::Auto));
            ctx.rec.depth = ctx.rec.render_depth = 24;
        }
    }
}

TEST_P(PaletteFill, ShapedImagesGetTheTrueColourMask) {
    pt::Source s = random_source(37, 5, 9, true, true);
    std::vector<unsigned long> masks[2];
    for (int k = 0; k < 2; k++) {
        pt::FakeContext ctx(k == 0 ? QUOLL_RENDER_TRUECOLOR : QUOLL_RENDER_PALETTE_DITHER_FAST, 24);
        std::vector<GdkQuollColor> pal = random_palette(30, 2, 24);
        ctx.set_palette(pal);
        quoll::build_index_table(&ctx.rec);
        for (Writing wr : {Writing::Auto, Writing::Generic}) {
            Canvas img(37, 5, 24, 32), mask(37, 5, 1, 1);
            ASSERT_TRUE(fill(ctx.rec, 24, s, img, &mask, wr));
            std::vector<unsigned long> bits;
            for (int y = 0; y < 5; y++)
                for (int x = 0; x < 37; x++) bits.push_back(mask.at(x, y));
            if (wr == Writing::Auto) masks[k] = bits;
            EXPECT_EQ(bits, masks[k]);
        }
    }
    EXPECT_EQ(masks[0], masks[1]);
}

}  // namespace
