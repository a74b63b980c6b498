// Palette renders on real servers: start-up in palette mode, images rendered
// with gdk_quoll_render and read back with XGetImage, every pixel compared
// with the palette entry the matching rules choose.
#include "quoll_test.h"

#include "colour/colour.h"
#include "palette_model.h"
#include "palette_support.h"
#include "render/fill.h"
#include "render/transfer.h"

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Reads the environment, not the server, so a test can decide to skip before any display is open.
// The variable must be set, as atoi cannot take a null pointer.
int server_depth() { return std::atoi(std::getenv("QUOLL_TEST_DEPTH")); }
Display *dpy() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
// The shipped palette, copied under $X11ROOT: the name to give the library.
std::string shipped_palette() {
    std::ifstream in(pt::data_dir() + "/quoll.pal");
    std::stringstream text;
    text << in.rdbuf();
    return pt::write_palette("quoll.pal", text.str());
}

// Start-up with a palette file named by the parameters and no settings file.
QuollData *start_with(const std::string &palette, int more_flags = 0, GdkQuollInitParams *base = nullptr) {
    qt::write_user_settings("");
    // Works on a copy, so the caller's parameters keep their flags, and more_flags is added to
    // those already in base.
    GdkQuollInitParams p = base ? *base : GdkQuollInitParams{};
    std::string name = palette;
    p.flags |= more_flags;
    // An empty name leaves the palette flag clear. Together with the blank settings, that is how
    // tests start the library with no palette named at all.
    if (!palette.empty()) {
        p.flags |= QUOLL_PARAM_PALETTE_FILE;
        // The pointer leads into the local string, which lives until qt::start has returned.
        p.palette_file = name.data();
    }
    return qt::start(&p);
}

// Parameters that force the server's first 8-bit GrayScale visual (a dynamic
// visual other than the default); false when the server has none.
bool force_grey_visual(GdkQuollInitParams *p) {
    // Needs an open display. Only the class and depth fields are matched, as the mask in the query
    // says, and the other fields of the template are ignored.
    XVisualInfo tmpl{};
    tmpl.c_class = GrayScale;
    tmpl.depth = 8;
    int n = 0;
    XVisualInfo *v = XGetVisualInfo(dpy(), VisualClassMask | VisualDepthMask, &tmpl, &n);
    if (!v) return false;
    if (n > 0) {
        // Assigns the flags instead of adding to them, so this has to run before the caller sets
        // others; start_with adds the palette flag afterwards.
        p->flags = QUOLL_PARAM_VISUAL_ID;
        p->visual_id = int(v[0].visualid);
    }
    XFree(v);
    return n > 0;
}

// Builds the library's image from a model source, so that the library and expected_pixels work
// from the same pixels, shape colour and map. Returns null when the library refuses, and otherwise
// the caller must pass the image to drop.
GdkQuollImage *new_image(const pt::Source &s) {
    GdkQuollImage *im =
        gdk_quoll_create_image_from_data(const_cast<unsigned char *>(s.rgb.data()), nullptr, s.w, s.h);
    if (!im) return nullptr;
    if (s.shaped) {
        GdkQuollColor shape{s.shape[0], s.shape[1], s.shape[2], 0};
        gdk_quoll_set_image_shape(im, &shape);
    }
    // the map tables the test wants, or none at all
    std::free(im->map);
    // Without this an image whose source has no map would keep a pointer to freed memory.
    im->map = nullptr;
    if (!s.map.empty()) {
        // Allocated with malloc because the map is a C allocation, released with free just above.
        // The 768 bytes are three tables of 256, one per component, in the layout expected_pixels
        // indexes as k * 256 + value.
        im->map = static_cast<unsigned char *>(std::malloc(768));
        std::memcpy(im->map, s.map.data(), 768);
    }
    return im;
}

// Takes the mask and pixmap out of the image while it is still alive, and kills the image last.
void drop(GdkQuollImage *im) {
    gdk_quoll_move_mask(im);  // the mask goes with its pixmap
    gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
    gdk_quoll_kill_image(im);
}

// Values are stored row by row from the top, the order expected_pixels uses, so equal indexes mean
// the same pixel. The mask stays empty when the render made none.
struct Readback {
    std::vector<unsigned long> pixels, mask;
};

// Renders at the source's own size and reads the pixmap (and mask) back.
Readback render(const pt::Source &s) {
    Readback out;
    GdkQuollImage *im = new_image(s);
    if (!im) {
        ADD_FAILURE() << "no image";
        return out;
    }
    // A failed render does not stop here. If there is no pixmap the pixel list stays empty, and
    // expect_matches then fails on the size.
    EXPECT_EQ(gdk_quoll_render(im, s.w, s.h), 1);
    if (im->pixmap) {
        XImage *xi = qt::read_back(im->pixmap, s.w, s.h);
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++) out.pixels.push_back(XGetPixel(xi, x, y));
        XDestroyImage(xi);
    }
    // A mask must exist exactly when the source has a shape colour: a missing one and a needless
    // one both fail.
    EXPECT_EQ(im->shape_mask != nullptr, s.shaped);
    if (im->shape_mask) {
        XImage *xm = qt::read_back(im->shape_mask, s.w, s.h);
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++) out.mask.push_back(XGetPixel(xm, x, y));
        XDestroyImage(xm);
    }
    // Must come after both read-backs, since it frees the pixmap and the mask they read from.
    drop(im);
    return out;
}

// Counts mismatches and reports the totals, so a bad render gives one or two failures and not one
// per pixel. The size assertion comes first because the loop indexes both lists by the same i;
// when it fails it leaves this helper, but the calling test goes on.
void expect_matches(const std::vector<long> &want, const Readback &got, const std::string &what) {
    ASSERT_EQ(got.pixels.size(), want.size()) << what;
    int wrong = 0, wrong_mask = 0;
    for (size_t i = 0; i < want.size(); i++) {
        // Transparent pixels read 0 on every road, as a fresh segment holds there.
        wrong += got.pixels[i] != (want[i] >= 0 ? static_cast<unsigned long>(want[i]) : 0ul);
        // A shaped source whose mask is missing is caught in render, so an empty mask can be
        // passed over here.
        if (!got.mask.empty()) wrong_mask += got.mask[i] != (want[i] >= 0 ? 1u : 0u);
    }
    EXPECT_EQ(wrong, 0) << what;
    EXPECT_EQ(wrong_mask, 0) << what;
}

// Takes a snapshot of the colours the server granted, not of those the file asked for, so the
// expectation holds even where the two differ. It goes stale when another palette is loaded and
// must then be made again. The table is filled for the exact types too, where expected_pixels does
// not look at it.
pt::PaletteModel model_of(const QuollData *d) {
    pt::PaletteModel m;
    m.palette.assign(d->palette, d->palette + d->num_colors);
    m.table = pt::expected_table(m.palette);
    return m;
}

// A photograph-like card: gradients, a flat patch, fine noise, the shape colour.
pt::Source card(int w, int h, bool shaped, bool mapped) {
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 rng(42);
    pt::Source s = pt::make_source(w, h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &s.rgb[size_t(y * w + x) * 3];
            // The noise lies between -4 and 4. It is added to red and subtracted from green, and
            // the clamps keep both in a byte at the dark and bright ends.
            int n = int(rng() % 9) - 4;
            p[0] = static_cast<unsigned char>(std::clamp(x * 255 / w + n, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(y * 255 / h - n, 0, 255));
            p[2] = static_cast<unsigned char>((x * y) & 0xff);
            // The patch covers the top right: for a card of 41 x 23 that is x from 21 and y up to
            // 6. Its components differ by one or two, so it is almost but not quite grey.
            if (x > w / 2 && y < h / 3) p[0] = 130, p[1] = 131, p[2] = 129;
            // Comes after the patch so that the stripes cut through it too. Row 0 has them at x =
            // 0, 11, 22 and row 1 at x = 8, 19, 30. On a card without a shape this is an ordinary
            // colour that has to be matched like the rest.
            if ((x + 3 * y) % 11 == 0) p[0] = 255, p[1] = 0, p[2] = 255;
        }
    if (shaped) s.shaped = true, s.shape[0] = 255, s.shape[1] = 0, s.shape[2] = 255;
    if (mapped) {
        s.map.resize(768);
        // Each component gets its own falling curve, so swapped tables would show: an input of 90
        // becomes 165 in the first, 210 in the second and 225 in the third.
        for (int c = 0; c < 3; c++)
            for (int v = 0; v < 256; v++) s.map[size_t(c * 256 + v)] = static_cast<unsigned char>(255 - v / (c + 1));
    }
    return s;
}

// The sample alone must give dithering through the table. Each variant appends its lines after the
// sample, so the expected types also show that a later line overrides an earlier one: one variant
// drops the dithering, one the fast matching, and the last drops both.
TEST(PaletteStartup, TheSampleSettingsAndTheirVariants) {
    if (server_depth() != 8) GTEST_SKIP() << "needs a palette display";
    std::ifstream in(pt::data_dir() + "/quollrc.sample");
    std::stringstream sample;
    // Only lines that begin with PaletteFile are replaced; the others pass through unchanged.
    for (std::string l; std::getline(in, l);) {
        // point the sample at the palette of the source tree
        if (l.rfind("PaletteFile", 0) == 0) l = "PaletteFile " + shipped_palette();
        sample << l << "\n";
    }
    struct Case {
        const char *extra;
        int type;
    } cases[] = {{"", QUOLL_RENDER_PALETTE_DITHER_FAST},
                 {"Dither off\n", QUOLL_RENDER_PALETTE_FAST},
                 {"Remap exact\n", QUOLL_RENDER_PALETTE_DITHER},
                 {"Dither no\nRemap\n", QUOLL_RENDER_PALETTE}};
    // The index table is expected in all four cases, also for the exact types, whose expected
    // pixels are worked out without it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        QT_IN_CHILD({
            qt::write_user_settings(sample.str() + c.extra);
            QuollData *d = qt::start(nullptr, true);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->render_type, c.type);
            EXPECT_EQ(d->num_colors, 137);
            ASSERT_NE(d->rgb_index_table, nullptr);
        });
    }
    // the parameters alone, with the defaults: no dithering, fast remapping
    QT_IN_CHILD({
        QuollData *d = start_with(shipped_palette());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->render_type, QUOLL_RENDER_PALETTE_FAST);
    });
}


// Start-up gets no parameters, so the settings file alone has to put a deep display into palette
// mode. With no word on dithering or remapping in it, the type must be the undithered table one.
TEST(PaletteStartup, PaletteOverrideInTheSettingsOnADeepDisplay) {
    if (server_depth() == 8) GTEST_SKIP() << "needs a true-colour display";
    QT_IN_CHILD({
        qt::write_user_settings("PaletteOverride yes\nPaletteFile " + shipped_palette() + "\n");
        QuollData *d = qt::start(nullptr, true);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->render_type, QUOLL_RENDER_PALETTE_FAST);
        EXPECT_EQ(d->num_colors, 137);
        // true colour gives every colour exactly
        int wrong = 0;
        for (int i = 0; i < d->num_colors; i++)
            wrong += d->palette[i].r != d->palette_requested[i].r || d->palette[i].g != d->palette_requested[i].g ||
                     d->palette[i].b != d->palette_requested[i].b;
        EXPECT_EQ(wrong, 0);
    });
}

// GdkColor holds 16 bits per component, and the search is expected to use the high bytes, 0x30,
// 0x90 and 0xf0. The answer is scaled back by 257, which takes 255 to 65535 exactly.
TEST(PaletteStartup, BestColourGetShowsThePaletteColour) {
    QT_IN_CHILD({
        GdkQuollInitParams p{};
        p.palette_override = 1;
        QuollData *d = start_with(shipped_palette(), QUOLL_PARAM_PALETTE_OVERRIDE, &p);
        ASSERT_NE(d, nullptr);
        GdkColor c{0, 0x3000, 0x9000, 0xf000};
        gdk_quoll_best_color_get(&c);
        int want = quoll::palette_nearest(d->palette, d->num_colors, 0x30, 0x90, 0xf0);
        ASSERT_GE(want, 0);
        EXPECT_EQ(c.pixel, guint32(d->palette[want].pixel));
        EXPECT_EQ(c.red, d->palette[want].r * 257);
        EXPECT_EQ(c.green, d->palette[want].g * 257);
        EXPECT_EQ(c.blue, d->palette[want].b * 257);
    });
}

// Free cells of the default colormap are counted before and after start-up, and equal counts show
// that the palette took nothing from it. The forced visual has 256 cells, so a palette of 137
// colours leaves 119 free in its own map, and freeing the colours must bring back all 256. The
// window has to carry that same map, or its pixels would be shown through other colours.
TEST(PaletteStartup, AForcedVisualsColoursLiveInTheWindowsColormap) {
    if (server_depth() != 8) GTEST_SKIP() << "needs a palette display";
    QT_IN_CHILD({
        qt::open_display();
        GdkQuollInitParams p{};
        if (!force_grey_visual(&p)) GTEST_SKIP() << "no second dynamic visual";
        Colormap shared = DefaultColormap(dpy(), DefaultScreen(dpy()));
        int shared_free = pt::free_cells(shared);
        QuollData *d = start_with(shipped_palette(), 0, &p);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->root_colormap, shared);
        XWindowAttributes wa;
        ASSERT_TRUE(XGetWindowAttributes(dpy(), d->base_window, &wa));
        EXPECT_EQ(wa.colormap, d->root_colormap);
        EXPECT_EQ(pt::free_cells(shared), shared_free);
        EXPECT_EQ(pt::free_cells(d->root_colormap), 256 - d->num_colors);
        // what the palette says the server gave is what the window's map holds
        int wrong = 0;
        for (int i = 0; i < d->num_colors; i++) {
            // XQueryColor takes the pixel as input and fills in 16-bit components, so the high
            // byte is what compares with the palette.
            XColor c{};
            c.pixel = static_cast<unsigned long>(d->palette[i].pixel);
            XQueryColor(dpy(), d->root_colormap, &c);
            wrong += (c.red >> 8) != d->palette[i].r || (c.green >> 8) != d->palette[i].g ||
                     (c.blue >> 8) != d->palette[i].b;
        }
        EXPECT_EQ(wrong, 0);
        gdk_quoll_free_colors();
        EXPECT_EQ(pt::free_cells(d->root_colormap), 256);
    });
}

// A start that fails must give back any colormap it made for the forced visual, so the server's
// count is taken before and after. The display is opened first because both the visual search and
// the count need it. The error text is compared whole, so any other output on stderr fails the
// test as well.
TEST(PaletteStartup, AForcedVisualWithoutPaletteLeavesNoColormap) {
    if (server_depth() != 8) GTEST_SKIP() << "needs a palette display";
    QT_IN_CHILD({
        qt::open_display();
        GdkQuollInitParams p{};
        if (!force_grey_visual(&p)) GTEST_SKIP() << "no second dynamic visual";
        long colormaps = qt::x_resource_count("COLORMAP");
        std::string err = qt::capture_stderr([&] { EXPECT_EQ(start_with("", 0, &p), nullptr); });
        EXPECT_EQ(err, "gdk_quoll: Cannot Find Palette. A Palette is required for this mode\n");
        EXPECT_EQ(qt::x_resource_count("COLORMAP"), colormaps);
    });
}

// Types 0 to 3 must be kept as asked, while 4 and 5 come back as 3.
TEST(PaletteStartup, TrueColourTypesMapToTheDitheredTableOnPaletteDisplays) {
    if (server_depth() != 8) GTEST_SKIP() << "needs a palette display";
    QT_IN_CHILD({
        ASSERT_NE(start_with(shipped_palette()), nullptr);
        for (int asked = 0; asked <= 5; asked++) {
            gdk_quoll_set_render_type(asked);
            EXPECT_EQ(gdk_quoll_get_render_type(), std::min(asked, 3)) << asked;
        }
    });
}

// On a palette display with the shipped palette, or a deep one forced into
// palette mode: every type, shape and map, both ways of writing.
TEST(PaletteRender, EveryTypeShowsThePaletteEntryTheRulesChoose) {
    // The override lets one body run on both kinds of display. The library's table is checked
    // against the model before anything is rendered, so a wrong table is reported as such and not
    // as a crowd of wrong pixels.
    QT_IN_CHILD({
        GdkQuollInitParams p{};
        p.palette_override = 1;
        QuollData *d = start_with(shipped_palette(), QUOLL_PARAM_PALETTE_OVERRIDE, &p);
        ASSERT_NE(d, nullptr);
        ASSERT_GT(d->num_colors, 100);
        pt::PaletteModel m = model_of(d);
        ASSERT_TRUE(std::equal(m.table.begin(), m.table.end(), d->rgb_index_table));
        for (int type = 0; type <= 3; type++)
            for (int shaped = 0; shaped < 2; shaped++)
                for (int mapped = 0; mapped < 2; mapped++) {
                    // The 23 rows split into bands of 12 and 11. The expected pixels are worked
                    // out once per card and type and serve all nine renders below, because neither
                    // the way of writing nor the band size may change the result. For the dithered
                    // types this means errors must carry over from one band to the next, as the
                    // model knows no bands.
                    pt::Source s = card(41, 23, shaped, mapped);
                    std::vector<long> want = pt::expected_pixels(m, s, type);
                    // With the key on, in one piece and in bands of 12 rows, the
                    // fewest a band holds (so the second band is short).
                    for (int way = 0; way < 3; way++)
                        for (size_t band : {size_t(0), size_t(1), size_t(44 * 8)}) {
                            // The type and the three switches are set anew before each render, as
                            // they are shared state that would otherwise carry over. Way 0 leaves
                            // both writing switches off, way 1 turns on fast_render and way 2
                            // forces the generic writing.
                            gdk_quoll_set_render_type(type);
                            d->fast_render = static_cast<signed char>(way == 1);
                            quoll::render::force_generic_writing = way == 2;
                            quoll::render::band_bytes = band;
                            std::string what = "type " + std::to_string(type) + (shaped ? " shaped" : "") +
                                               (mapped ? " mapped" : "") + " way " + std::to_string(way) +
                                               " bands of " + std::to_string(band) + " bytes";
                            expect_matches(want, render(s), what);
                        }
                    quoll::render::force_generic_writing = false;
                }
    });
}

TEST(PaletteRender, ScaledRendersReadTheSourceThroughTheCoordinateTables) {
    // Going from 21 x 13 to 50 x 7 enlarges across and shrinks down in one render. The model works
    // only at a source's own size, so it gets a copy already scaled with the library's own axis
    // tables. Dithering is therefore expected to run over destination pixels, after scaling. The
    // copy keeps the shape colour, so the mask is checked at the new size too.
    QT_IN_CHILD({
        GdkQuollInitParams p{};
        p.palette_override = 1;
        QuollData *d = start_with(shipped_palette(), QUOLL_PARAM_PALETTE_OVERRIDE, &p);
        ASSERT_NE(d, nullptr);
        pt::PaletteModel m = model_of(d);
        pt::Source s = card(21, 13, true, false);
        const int w = 50, h = 7;
        // the source scaled by nearest neighbour, as the render's tables pick it
        std::vector<int> xs(w), ys(h);
        quoll::render::build_axis(w, s.w, 0, 0, xs.data());
        quoll::render::build_axis(h, s.h, 0, 0, ys.data());
        pt::Source scaled = s;
        scaled.w = w, scaled.h = h;
        scaled.rgb.assign(size_t(w) * h * 3, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                std::copy_n(&s.rgb[(size_t(ys[y]) * s.w + xs[x]) * 3], 3, &scaled.rgb[(size_t(y) * w + x) * 3]);
        for (int type = 0; type <= 3; type++) {
            gdk_quoll_set_render_type(type);
            // The library gets the unscaled source and does the scaling itself.
            GdkQuollImage *im = new_image(s);
            ASSERT_NE(im, nullptr);
            ASSERT_EQ(gdk_quoll_render(im, w, h), 1);
            Readback got;
            XImage *xi = qt::read_back(im->pixmap, w, h);
            XImage *xm = qt::read_back(im->shape_mask, w, h);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    got.pixels.push_back(XGetPixel(xi, x, y));
                    got.mask.push_back(XGetPixel(xm, x, y));
                }
            XDestroyImage(xi);
            XDestroyImage(xm);
            drop(im);
            expect_matches(pt::expected_pixels(m, scaled, type), got, "scaled, type " + std::to_string(type));
        }
    });
}

// With two colours the choices can be checked by hand. Grey 100 is 300 away from black and 465
// from white, so it turns black; grey 200 is 600 and 165 away, so it turns white. Grey 128 is
// nearer to white by 381 to 384, but dithering passes on an error of -127: the next pixel gets
// -56, drops to 72 and turns black. Both colours must fill over a quarter of the 256 pixels, and
// their sum rules out a third value.
TEST(PaletteRender, ABlackAndWhitePalette) {
    QT_IN_CHILD({
        GdkQuollInitParams p{};
        p.palette_override = 1;
        QuollData *d = start_with(pt::write_palette("bw", "0x00 0x00 0x00\n0xff 0xff 0xff\n"),
                                  QUOLL_PARAM_PALETTE_OVERRIDE, &p);
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->num_colors, 2);
        unsigned long black = static_cast<unsigned long>(d->palette[0].pixel);
        unsigned long white = static_cast<unsigned long>(d->palette[1].pixel);
        gdk_quoll_set_render_type(QUOLL_RENDER_PALETTE);
        Readback dark = render(pt::make_source(3, 2, 100));
        Readback light = render(pt::make_source(3, 2, 200));
        EXPECT_EQ(dark.pixels, std::vector<unsigned long>(6, black));
        EXPECT_EQ(light.pixels, std::vector<unsigned long>(6, white));
        gdk_quoll_set_render_type(QUOLL_RENDER_PALETTE_DITHER);
        pt::Source grey = pt::make_source(16, 16, 128);
        Readback mix = render(grey);
        long n_black = std::count(mix.pixels.begin(), mix.pixels.end(), black);
        long n_white = std::count(mix.pixels.begin(), mix.pixels.end(), white);
        EXPECT_GT(n_black, 64);
        EXPECT_GT(n_white, 64);
        EXPECT_EQ(n_black + n_white, 256);
        expect_matches(pt::expected_pixels(model_of(d), grey, QUOLL_RENDER_PALETTE_DITHER), mix, "grey 128");
    });
}

// The steps cover three kinds of change: loading over a palette still in place, loading after an
// explicit free, and going back to a palette used before. The same card is rendered throughout, so
// an answer kept from an earlier palette would show as wrong pixels.
TEST(PaletteRender, EveryTypeFollowsEachNewPalette) {
    // Renders keep what they derive from a palette; loading or freeing colours
    // between renders must never let an answer of the old palette through.
    QT_IN_CHILD({
        GdkQuollInitParams p{};
        p.palette_override = 1;
        QuollData *d = start_with(shipped_palette(), QUOLL_PARAM_PALETTE_OVERRIDE, &p);
        ASSERT_NE(d, nullptr);
        pt::Source s = card(23, 9, true, false);
        auto every_type = [&](const std::string &when) {
            ASSERT_GT(d->num_colors, 0) << when;
            for (int type = 0; type <= 3; type++) {
                gdk_quoll_set_render_type(type);
                // The model is built again for each type, so the expectation follows the palette
                // now loaded.
                expect_matches(pt::expected_pixels(model_of(d), s, type), render(s),
                               when + ", type " + std::to_string(type));
            }
        };
        every_type("shipped palette");
        std::string greys = pt::write_palette("greys3", "0x00 0x00 0x00\n0x60 0x60 0x60\n0xc0 0xc0 0xc0\n");
        ASSERT_EQ(gdk_quoll_load_colors(greys.data()), 1);
        every_type("three greys");
        gdk_quoll_free_colors();
        std::string warm = pt::write_palette("warm", "0xff 0x00 0x00\n0xff 0x80 0x00\n0x80 0x40 0x00\n"
                                                     "0x20 0x10 0x00\n0xff 0xff 0x80\n");
        ASSERT_EQ(gdk_quoll_load_colors(warm.data()), 1);
        every_type("warm colours after freeing");
        std::string shipped = shipped_palette();
        ASSERT_EQ(gdk_quoll_load_colors(shipped.data()), 1);
        every_type("shipped palette again");
    });
}

// First shows that the cache is at work: a freed pixmap comes back with the same handle on the
// next render at that size. Moving the pixmap out of the image each time leaves the image without
// one, so the next render has to fetch it. The image itself is kept across the palette change, so
// only the new palette can account for a different result.
TEST(PaletteRender, ANewPaletteIsNeverShownThroughOldCachedPixmaps) {
    QT_IN_CHILD({
        qt::write_user_settings("Pixmap_Cache on\nPixmap_Cache_Size 100000000\nPaletteOverride yes\n"
                                "PaletteFile " + shipped_palette() + "\n");
        QuollData *d = qt::start(nullptr, true);
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(d->pixmap_cache_on);
        pt::Source s = card(12, 9, false, false);
        GdkQuollImage *im = new_image(s);
        ASSERT_NE(im, nullptr);
        ASSERT_EQ(gdk_quoll_render(im, 12, 9), 1);
        GdkPixmap *first = gdk_quoll_move_image(im);
        gdk_quoll_free_pixmap(first);
        ASSERT_EQ(gdk_quoll_render(im, 12, 9), 1);
        EXPECT_EQ(im->pixmap, first) << "the cache hands the pixmap out again";
        gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
        // another palette: the cached pixmap holds cells given back
        std::string other = pt::write_palette("greys", "0x00 0x00 0x00\n0x60 0x60 0x60\n0xc0 0xc0 0xc0\n");
        ASSERT_EQ(gdk_quoll_load_colors(other.data()), 1);
        ASSERT_EQ(gdk_quoll_render(im, 12, 9), 1);
        XImage *xi = qt::read_back(im->pixmap, 12, 9);
        Readback got;
        for (int y = 0; y < 9; y++)
            for (int x = 0; x < 12; x++) got.pixels.push_back(XGetPixel(xi, x, y));
        XDestroyImage(xi);
        expect_matches(pt::expected_pixels(model_of(d), s, d->render_type), got, "after the new palette");
        drop(im);
    });
}

// On a deep display a start without a palette succeeds, in true colour. The palette types must
// then give the same pixels as that first render, until a palette is loaded. The load happens
// under a true-colour type, and the fast types chosen afterwards must find a table that fits the
// new palette.
TEST(PaletteRender, APaletteLoadedUnderTrueColourServesTheFastTypes) {
    if (server_depth() == 8) GTEST_SKIP() << "needs a true-colour display";
    QT_IN_CHILD({
        QuollData *d = start_with("");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->render_type, QUOLL_RENDER_TRUECOLOR);
        // no palette yet: the palette types render as plain true colour
        pt::Source s = card(19, 7, true, false);
        Readback truecolour = render(s);
        for (int type = 0; type <= 3; type++) {
            gdk_quoll_set_render_type(type);
            Readback r = render(s);
            EXPECT_EQ(r.mask, truecolour.mask) << type;
            // Pixels outside the mask are left out of the comparison, because they do not show.
            for (size_t i = 0; i < r.pixels.size(); i++)
                if (truecolour.mask[i]) {
                    EXPECT_EQ(r.pixels[i], truecolour.pixels[i]) << type;
                }
        }
        // loaded while a true-colour type is in force, the table still indexes the palette
        gdk_quoll_set_render_type(QUOLL_RENDER_TRUECOLOR);
        std::string path = shipped_palette();
        ASSERT_EQ(gdk_quoll_load_colors(path.data()), 1);
        gdk_quoll_set_render_type(QUOLL_RENDER_PALETTE_FAST);
        expect_matches(pt::expected_pixels(model_of(d), s, QUOLL_RENDER_PALETTE_FAST), render(s), "type 1");
        gdk_quoll_set_render_type(QUOLL_RENDER_PALETTE_DITHER_FAST);
        expect_matches(pt::expected_pixels(model_of(d), s, QUOLL_RENDER_PALETTE_DITHER_FAST), render(s), "type 3");
    });
}

}  // namespace
