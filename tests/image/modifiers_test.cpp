// Colour modifiers and curves: setters and getters, curves in the map
// tables, the contrast 257 marker, baking the tables into the RGB data.
#include "quoll_test.h"
#include "image_test_support.h"

#include <regex>

namespace {

using Setter = void (*)(GdkQuollImage *, GdkQuollModifier *);
using CurveFn = void (*)(GdkQuollImage *, unsigned char *);

// The table that maps each value to itself, which is how a channel without changes must read.
std::vector<unsigned char> identity() {
    std::vector<unsigned char> v(256);
    for (int i = 0; i < 256; i++) v[i] = static_cast<unsigned char>(i);
    return v;
}

// The buffer starts as 0xAA throughout, which matches none of the curves expected below, so a
// getter that wrote nothing would be noticed.
std::vector<unsigned char> curve_of(GdkQuollImage *im, CurveFn get) {
    std::vector<unsigned char> v(256, 0xAA);
    get(im, v.data());
    return v;
}

bool is(const GdkQuollModifier &m, int g, int b, int c) {
    return m.gamma == g && m.brightness == b && m.contrast == c;
}

// Renders a stand-in pixmap for `im` and tells whether it is still found.
struct PixmapProbe {
    // Borrowed, so the image must outlive the probe. The constructor renders at once: make the
    // probe after the setup and before the call under test, and still_cached tells whether that
    // call marked the pixmap stale. The lookup takes a reference, which is returned so that the
    // question can be asked again.
    GdkQuollImage *im;
    explicit PixmapProbe(GdkQuollImage *image) : im(image) { it::fake_render(im, 6, 6, false); }
    bool still_cached() {
        GdkPixmap *p;
        GdkBitmap *m;
        _gdk_quoll_find_pixmap(im, 6, 6, &p, &m);
        if (p) _gdk_quoll_free_pixmappmap(p);
        return p != nullptr;
    }
};

// Gives each test a private context at the display's depth, since the probes create real server
// pixmaps, and one small grey image without modifiers.
class Modifiers : public ::testing::Test {
  protected:
    void SetUp() override {
        qt::open_display();
        ctx = std::make_unique<it::FakeContext>(it::display_depth());
        // Far above what the probes use, so a pixmap that is not found was marked stale and not
        // evicted for space.
        ctx->d.pixmap_cache_size = 1 << 30;
        im = it::grey_image(4, 4);
    }
    void TearDown() override {
        // The image goes first, while the context is still the current record; resetting the
        // context drains its caches and puts the previous record back.
        gdk_quoll_destroy_image(im);
        ctx.reset();
    }
    std::unique_ptr<it::FakeContext> ctx;
    GdkQuollImage *im = nullptr;
};

}  // namespace

TEST_F(Modifiers, SettersCopyAndRecompute) {
    struct {
        Setter set, get;
        GdkQuollModifier GdkQuollImage::*field;
        // Also where the channel's table begins in the map: 256 entries each for red, green and
        // blue, in that order.
        int offset;  // the channel that moves alone, -1 for all
    } cases[] = {
        {gdk_quoll_set_image_modifier, gdk_quoll_get_image_modifier, &GdkQuollImage::mod, -1},
        {gdk_quoll_set_image_red_modifier, gdk_quoll_get_image_red_modifier, &GdkQuollImage::rmod, 0},
        {gdk_quoll_set_image_green_modifier, gdk_quoll_get_image_green_modifier, &GdkQuollImage::gmod, 256},
        {gdk_quoll_set_image_blue_modifier, gdk_quoll_get_image_blue_modifier, &GdkQuollImage::bmod, 512},
    };
    for (auto &c : cases) {
        GdkQuollModifier m{512, 256, 256}, out{};
        c.set(im, &m);
        m.gamma = 1;  // copied, not kept
        EXPECT_TRUE(is(im->*c.field, 512, 256, 256));
        c.get(im, &out);
        EXPECT_TRUE(is(out, 512, 256, 256));
        ASSERT_NE(im->map, nullptr);
        // Doubling the neutral gamma of 256 takes 64 to 128, as a square root does: a quarter of
        // 256 becomes a half. A channel modifier must leave the entries of the other two channels
        // at 64.
        for (int off : {0, 256, 512})
            EXPECT_EQ(im->map[off + 64], c.offset < 0 || c.offset == off ? 128 : 64) << off;
        // All cases share one image, so each has to leave it neutral for the next.
        GdkQuollModifier neutral{256, 256, 256};
        c.set(im, &neutral);
        EXPECT_EQ(im->map, nullptr);
    }
}

TEST_F(Modifiers, ASetterMarksPixmapsStaleEvenWithEqualValues) {
    GdkQuollModifier m{300, 256, 256};
    gdk_quoll_set_image_modifier(im, &m);
    PixmapProbe probe(im);
    // Shows that the pixmap could be found before the second call, so that the failure afterwards
    // is the setter's doing.
    EXPECT_TRUE(probe.still_cached());
    gdk_quoll_set_image_modifier(im, &m);
    EXPECT_FALSE(probe.still_cached());
}

TEST_F(Modifiers, BackToNeutralFreesTablesAndMarksPixmapsStale) {
    GdkQuollModifier m{300, 256, 256}, n{256, 256, 256};
    gdk_quoll_set_image_blue_modifier(im, &m);
    PixmapProbe probe(im);
    gdk_quoll_set_image_blue_modifier(im, &n);
    EXPECT_EQ(im->map, nullptr);
    EXPECT_FALSE(probe.still_cached());
    // Neutral to neutral: no tables to drop, nothing marked.
    PixmapProbe again(im);
    // The second probe rendered anew and so has a fresh entry of the same size; the one marked
    // stale above does not affect this lookup.
    gdk_quoll_set_image_blue_modifier(im, &n);
    EXPECT_TRUE(again.still_cached());
}

TEST_F(Modifiers, CurvesOfANeutralImageReadAsIdentity) {
    for (CurveFn get : {gdk_quoll_get_image_red_curve, gdk_quoll_get_image_green_curve,
                        gdk_quoll_get_image_blue_curve})
        EXPECT_EQ(curve_of(im, get), identity());
    // The getters made up the identity without creating tables: reading leaves a neutral image
    // neutral.
    EXPECT_EQ(im->map, nullptr);
}

TEST_F(Modifiers, InstallingACurve) {
    struct {
        CurveFn set, get;
        int offset;
    } channels[] = {{gdk_quoll_set_image_red_curve, gdk_quoll_get_image_red_curve, 0},
                    {gdk_quoll_set_image_green_curve, gdk_quoll_get_image_green_curve, 256},
                    {gdk_quoll_set_image_blue_curve, gdk_quoll_get_image_blue_curve, 512}};
    CurveFn getters[] = {gdk_quoll_get_image_red_curve, gdk_quoll_get_image_green_curve,
                         gdk_quoll_get_image_blue_curve};
    std::vector<unsigned char> inv(256);
    // Differs from the identity at every index, because i = 255 - i has no whole solution.
    // Mixed-up channels cannot go unnoticed.
    for (int i = 0; i < 256; i++) inv[i] = static_cast<unsigned char>(255 - i);
    for (auto &ch : channels) {
        // A new image for each channel, so the tables are created by this curve alone and the
        // other two channels must come out as the identity.
        GdkQuollImage *fresh = it::grey_image(2, 2);
        ch.set(fresh, inv.data());
        ASSERT_NE(fresh->map, nullptr);
        for (CurveFn get : getters)
            EXPECT_EQ(curve_of(fresh, get), get == ch.get ? inv : identity()) << ch.offset;
        // The marker sits in the overall modifier whichever channel got the curve. It keeps the
        // image from counting as neutral.
        EXPECT_EQ(fresh->mod.contrast, 257);
        GdkQuollModifier out{};
        // Must come after the curves are read, because this getter recomputes the tables and so
        // discards an installed curve.
        gdk_quoll_get_image_modifier(fresh, &out);
        EXPECT_TRUE(is(out, 256, 256, 257));
        gdk_quoll_destroy_image(fresh);
    }
}

TEST_F(Modifiers, ACurveEqualToTheMapChangesNothing) {
    GdkQuollModifier m{512, 256, 256};
    gdk_quoll_set_image_modifier(im, &m);
    auto red = curve_of(im, gdk_quoll_get_image_red_curve);
    PixmapProbe probe(im);
    gdk_quoll_set_image_red_curve(im, red.data());
    EXPECT_EQ(im->mod.contrast, 256);
    EXPECT_TRUE(probe.still_cached());
    // One entry off by one is enough to count as a new curve, so the comparison has to cover the
    // whole table.
    red[10] ^= 1;
    gdk_quoll_set_image_red_curve(im, red.data());
    EXPECT_EQ(im->mod.contrast, 257);
    EXPECT_FALSE(probe.still_cached());
}

TEST_F(Modifiers, ACurveLastsUntilTheTablesAreRecomputed) {
    std::vector<unsigned char> flat(256, 7);
    gdk_quoll_set_image_red_curve(im, flat.data());
    GdkQuollModifier out{};
    gdk_quoll_get_image_red_modifier(im, &out);  // only reads
    EXPECT_EQ(curve_of(im, gdk_quoll_get_image_red_curve), flat);
    gdk_quoll_get_image_modifier(im, &out);  // recomputes: contrast 257
    EXPECT_TRUE(is(out, 256, 256, 257));
    auto red = curve_of(im, gdk_quoll_get_image_red_curve);
    EXPECT_NE(red, flat);
    // The tables for contrast 257 lie so close to the identity that both ends and the middle keep
    // their values; the flat curve would give 7 at all three.
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[128], 128);
    EXPECT_EQ(red[255], 255);
    // Channel modifiers neutral: still not neutral as a whole.
    GdkQuollModifier n{256, 256, 256};
    gdk_quoll_set_image_red_modifier(im, &n);
    gdk_quoll_set_image_green_modifier(im, &n);
    gdk_quoll_set_image_blue_modifier(im, &n);
    // The three channel setters do not touch the 257 in the overall modifier, so tables are still
    // needed. Only setting that modifier itself to neutral, as below, frees them.
    EXPECT_NE(im->map, nullptr);
    gdk_quoll_set_image_modifier(im, &n);
    EXPECT_EQ(im->map, nullptr);
}

TEST_F(Modifiers, ApplyingBakesTheTablesIntoTheData) {
    GdkQuollImage *pic = it::grey_image(3, 2, 64);
    std::vector<unsigned char> inv(256);
    for (int i = 0; i < 256; i++) inv[i] = static_cast<unsigned char>(255 - i);
    GdkQuollModifier m{512, 256, 256};
    gdk_quoll_set_image_modifier(pic, &m);      // 64 -> 128 everywhere
    // The curve replaces the blue table and is not applied on top of it: 255 - 64 = 191, where
    // chaining would give 255 - 128 = 127. The order matters too, since setting the modifier
    // afterwards would recompute the tables and lose the curve.
    gdk_quoll_set_image_blue_curve(pic, inv.data());  // blue 64 -> 191
    PixmapProbe probe(pic);
    gdk_quoll_apply_modifiers_to_rgb(pic);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(pic->rgb_data[3 * i], 128);
        EXPECT_EQ(pic->rgb_data[3 * i + 1], 128);
        EXPECT_EQ(pic->rgb_data[3 * i + 2], 191);
    }
    EXPECT_EQ(pic->map, nullptr);
    EXPECT_FALSE(probe.still_cached());
    // Everything must return to neutral, including the contrast marker, or the next render would
    // apply the change a second time to data that already holds it.
    for (auto field : {&GdkQuollImage::mod, &GdkQuollImage::rmod, &GdkQuollImage::gmod,
                       &GdkQuollImage::bmod})
        EXPECT_TRUE(is(pic->*field, 256, 256, 256));
    for (CurveFn get : {gdk_quoll_get_image_red_curve, gdk_quoll_get_image_green_curve,
                        gdk_quoll_get_image_blue_curve})
        EXPECT_EQ(curve_of(pic, get), identity());
    gdk_quoll_destroy_image(pic);
}

TEST_F(Modifiers, ApplyingWithoutTablesKeepsDataButMarksStale) {
    // Room for the record to stay cached when idle, so that the failed lookup below is due to the
    // stale mark.
    ctx->d.image_cache_size = 1 << 20;
    GdkQuollImage *pic = it::grey_image(2, 2, 33);
    // The record owns its name as malloc memory, so the old one is freed and the new one comes
    // from strdup. The entry is then added by hand under that same name.
    std::free(pic->filename);
    pic->filename = strdup("photo.png");
    _gdk_quoll_add_image(pic, "photo.png");
    pic->mod.gamma = 256;  // neutral values, no tables
    PixmapProbe probe(pic);
    gdk_quoll_apply_modifiers_to_rgb(pic);
    for (int i = 0; i < 12; i++) EXPECT_EQ(pic->rgb_data[i], 33);
    EXPECT_FALSE(probe.still_cached());
    EXPECT_EQ(_gdk_quoll_find_image("photo.png"), nullptr);  // stale
    gdk_quoll_destroy_image(pic);  // idle now; the context's teardown evicts it
}

TEST(ModifierChecks, NullArgumentsAreReported) {
    it::FakeContext ctx;
    GdkQuollImage *im = it::grey_image(1, 1);
    GdkQuollModifier m{256, 256, 256};
    unsigned char curve[256] = {};
    struct Entry {
        const char *name;
        std::function<void(GdkQuollImage *, bool)> call;  // bool: pass the second argument
    };
// The stringised name is what the message must contain. The lambdas capture m and curve by
// reference, so the entries must not outlive them.
#define MOD_ENTRY(fn) {#fn, [&](GdkQuollImage *i, bool arg) { fn(i, arg ? &m : nullptr); }}
#define CURVE_ENTRY(fn) {#fn, [&](GdkQuollImage *i, bool arg) { fn(i, arg ? curve : nullptr); }}
    std::vector<Entry> entries = {
        MOD_ENTRY(gdk_quoll_set_image_modifier),        MOD_ENTRY(gdk_quoll_set_image_red_modifier),
        MOD_ENTRY(gdk_quoll_set_image_green_modifier),  MOD_ENTRY(gdk_quoll_set_image_blue_modifier),
        MOD_ENTRY(gdk_quoll_get_image_modifier),        MOD_ENTRY(gdk_quoll_get_image_red_modifier),
        MOD_ENTRY(gdk_quoll_get_image_green_modifier),  MOD_ENTRY(gdk_quoll_get_image_blue_modifier),
        CURVE_ENTRY(gdk_quoll_set_image_red_curve),     CURVE_ENTRY(gdk_quoll_set_image_green_curve),
        CURVE_ENTRY(gdk_quoll_set_image_blue_curve),    CURVE_ENTRY(gdk_quoll_get_image_red_curve),
        CURVE_ENTRY(gdk_quoll_get_image_green_curve),   CURVE_ENTRY(gdk_quoll_get_image_blue_curve),
    };
#undef MOD_ENTRY
#undef CURVE_ENTRY
    auto expect = [](const std::vector<std::string> &msgs, const std::string &name,
                     const std::string &expr) {
        // Leaves only this lambda on failure, which is enough to keep msgs[0] from being read in
        // an empty vector.
        ASSERT_EQ(msgs.size(), 1u) << name;
        // The line number is left open because it moves with the library's source. The match
        // covers the whole message, so extra text fails.
        std::regex re("file utils: line [0-9]+ \\(" + name + "\\): assertion `" + expr + "' failed\\.");
        EXPECT_TRUE(std::regex_match(msgs[0], re)) << msgs[0];
    };
    for (auto &e : entries) {
        // With both arguments null just one message may come, and it names the image: that check
        // is first and returns at once.
        expect(qt::capture_criticals([&] { e.call(nullptr, false); }), e.name, "im != NULL");
        expect(qt::capture_criticals([&] { e.call(nullptr, true); }), e.name, "im != NULL");
        // The curve functions are held to the same text, so their second parameter is called mod
        // as well.
        expect(qt::capture_criticals([&] { e.call(im, false); }), e.name, "mod != NULL");
    }
    expect(qt::capture_criticals([] { gdk_quoll_apply_modifiers_to_rgb(nullptr); }),
           "gdk_quoll_apply_modifiers_to_rgb", "im != NULL");
    EXPECT_EQ(im->map, nullptr);  // nothing changed
    gdk_quoll_destroy_image(im);
}
