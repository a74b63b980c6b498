// Start-up on real servers of every depth, with and without MIT-SHM.
#include "quoll_test.h"

#include "ctx_support.h"

#include <X11/Xlib.h>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

using namespace ctxt;

// Start-up that must succeed on deep servers and fail on the palette on 8-bit ones.
QuollData *start_expecting_depth(GdkQuollInitParams *p, bool plain, std::string *err) {
    // Checks nothing itself, despite its name. Callers get null on failure together with the
    // captured text, and decide by the server's depth which outcome is right.
    QuollData *d = nullptr;
    *err = qt::capture_stderr([&] { d = qt::start(p, plain); });
    return d;
}

// Returns how many visuals match and copies out the first one if there is any; with no match the
// caller's structure stays as it was. A null pointer asks for the count alone.
int visuals_with(const XVisualInfo &tmpl, long mask, XVisualInfo *first) {
    int n = 0;
    // Xlib wants a pointer to a template that is not const, so the caller's is copied.
    XVisualInfo t = tmpl;
    XVisualInfo *v = XGetVisualInfo(dpy(), mask, &t, &n);
    // Has to come before XFree, since the entries belong to the list that is freed next.
    if (v && n > 0 && first) *first = v[0];
    if (v) XFree(v);
    return n;
}

// Serves as an address to recognise later. Xlib ignores the value that a handler returns.
int my_handler(Display *, XErrorEvent *) { return 0; }

}  // namespace

// No display is opened here, on purpose. The second entry point runs in the same process, so it
// also shows that the first failure left nothing behind that would silence the message.
TEST(Startup, WithoutGdkDisplayReportsAndLeavesNoContext) {
    QT_IN_CHILD({
        std::string err = qt::capture_stderr([] { gdk_quoll_init(); });
        EXPECT_EQ(err, "gdk_quoll ERROR: gdk has not connected to the display\n");
        EXPECT_EQ(_gdk_quoll_data, nullptr);
        err = qt::capture_stderr([] { gdk_quoll_init_params(nullptr); });
        EXPECT_EQ(err, "gdk_quoll ERROR: gdk has not connected to the display\n");
        EXPECT_EQ(_gdk_quoll_data, nullptr);
    });
}

// Both entry points must give the same context when nothing is asked for. The counts of colormaps
// and shared segments are taken before start-up and compared afterwards, so a colormap made
// without need, or a segment left over from trying out shared memory, shows even though no field
// points to it.
TEST(Startup, DefaultsAndVisualOfTheServer) {
    for (bool plain : {true, false}) {
        SCOPED_TRACE(plain ? "gdk_quoll_init" : "gdk_quoll_init_params(NULL)");
        QT_IN_CHILD({
            qt::open_display();
            long colormaps = qt::x_resource_count("COLORMAP");
            long segments = qt::shm_segments_of();
            std::string err;
            QuollData *d = start_expecting_depth(nullptr, plain, &err);
            if (server_depth() == 8) {
                // A palette display with no palette named cannot start.
                EXPECT_EQ(err, palette_message);
                // The failure must be visible to the caller as null, not as a half-filled context.
                EXPECT_EQ(d, nullptr);
                // All the checks that follow read through the context.
                return;
            }
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(err, "");
            Display *x = dpy();
            int scr = DefaultScreen(x);
            EXPECT_EQ(d->display, x);
            EXPECT_EQ(d->screen, scr);
            EXPECT_EQ(d->root, RootWindow(x, scr));
            // The default TrueColor visual, not the deeper alpha visuals.
            EXPECT_EQ(d->visual, DefaultVisual(x, scr));
            EXPECT_EQ(d->depth, server_depth());
            EXPECT_EQ(d->render_depth, server_depth());
            EXPECT_EQ(d->component_order, 0);
            EXPECT_EQ(d->render_type, QUOLL_RENDER_TRUECOLOR);
            EXPECT_EQ(qt::x_resource_count("COLORMAP"), colormaps);
            EXPECT_EQ(d->root_colormap, DefaultColormap(x, scr));
            EXPECT_EQ(d->gdk_colormap, gdk_colormap_get_system());
            EXPECT_EQ(d->num_colors, 0);
            EXPECT_EQ(d->palette, nullptr);
            EXPECT_EQ(d->palette_requested, nullptr);
            EXPECT_EQ(d->rgb_index_table, nullptr);

            EXPECT_EQ(d->shm, server_has_shm() ? 1 : 0);
            EXPECT_EQ(d->shm_pixmaps, server_has_shm() ? 1 : 0);
            EXPECT_EQ(d->shm_max_size, server_has_shm() ? INT_MAX : 0);
            EXPECT_EQ(d->last_image, nullptr);
            EXPECT_EQ(d->last_mask_image, nullptr);
            EXPECT_EQ(qt::shm_segments_of(), segments);

            EXPECT_EQ(d->image_cache_on, 0);
            EXPECT_EQ(d->pixmap_cache_on, 0);
            EXPECT_EQ(d->image_cache_size, 0);
            EXPECT_EQ(d->pixmap_cache_size, 0);
            EXPECT_EQ(d->image_cache_in_use, 0);
            EXPECT_EQ(d->pixmap_cache_in_use, 0);
            EXPECT_EQ(d->image_cache_idle_size, 0);
            EXPECT_EQ(d->pixmap_cache_idle_size, 0);
            EXPECT_EQ(d->image_cache_list, nullptr);
            EXPECT_EQ(d->pixmap_cache_list, nullptr);
            EXPECT_EQ(d->fast_render, 0);
            EXPECT_EQ(d->high_quality, 0);
            EXPECT_EQ(d->fallback, 1);
            EXPECT_EQ(d->ordered_dither, 1);
            for (const GdkQuollModifier *m : {&d->mod, &d->rmod, &d->gmod, &d->bmod}) {
                // 256 is 1.0, so by default neither the overall nor the single colour modifiers
                // alter an image.
                EXPECT_EQ(m->gamma, 256);
                EXPECT_EQ(m->brightness, 256);
                EXPECT_EQ(m->contrast, 256);
            }
            EXPECT_EQ(d->server_byte_order, ImageByteOrder(x) == MSBFirst ? 1 : 0);
            EXPECT_EQ(d->server_bit_order, BitmapBitOrder(x) == MSBFirst ? 1 : 0);

            // The hidden base window.
            XWindowAttributes wa;
            ASSERT_TRUE(XGetWindowAttributes(x, d->base_window, &wa));
            EXPECT_EQ(wa.x, -100);
            EXPECT_EQ(wa.y, -100);
            EXPECT_EQ(wa.width, 10);
            EXPECT_EQ(wa.height, 10);
            EXPECT_EQ(wa.border_width, 0);
            EXPECT_EQ(wa.depth, d->depth);
            EXPECT_EQ(wa.visual, d->visual);
            EXPECT_EQ(wa.override_redirect, True);
            EXPECT_EQ(wa.map_state, IsUnmapped);
            ASSERT_NE(d->gdk_base_window, nullptr);
            EXPECT_EQ(GDK_WINDOW_XID(d->gdk_base_window), d->base_window);
        });
    }
}

TEST(Startup, HighQualityGivesDitheredTrueColour) {
    // An 8-bit server needs a palette to start, and this test names none.
    if (server_depth() == 8) GTEST_SKIP() << "palette display";
    QT_IN_CHILD({
        GdkQuollInitParams p{};
        p.flags = QUOLL_PARAM_HIGH_QUALITY | QUOLL_PARAM_FAST_RENDER;
        p.high_quality = 1;
        p.fast_render = 1;
        QuollData *d = qt::start(&p);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->render_type, QUOLL_RENDER_TRUECOLOR_DITHER);
        EXPECT_EQ(d->high_quality, 1);
        // Xvfb stores images in the host's order, so fast rendering stays.
        EXPECT_EQ(d->fast_render, 1);
    });
}

// The parameters of the later calls disagree with the running context on purpose. If they were
// looked at, the unknown visual id would print a warning and the cache size would change. The byte
// copy catches changes to the context, and the window count catches a second base window that no
// field would show.
TEST(Startup, SecondStartChangesNothingAndPrintsNothing) {
    if (server_depth() == 8) GTEST_SKIP() << "palette display";
    QT_IN_CHILD({
        QuollData *d = qt::start();
        ASSERT_NE(d, nullptr);
        QuollData before;
        std::memcpy(&before, d, sizeof before);
        long windows = qt::x_resource_count("WINDOW");
        GdkQuollInitParams p{};
        p.flags = 0x7ff;
        p.visual_id = 0x999;
        p.high_quality = 1;
        p.shared_memory = 0;
        p.image_cache_size = 12345;
        std::string err = qt::capture_stderr([&] {
            // Covers the plain call, the call with parameters and the call with null, all on a
            // context that already exists.
            gdk_quoll_init();
            gdk_quoll_init_params(&p);
            gdk_quoll_init_params(nullptr);
        });
        EXPECT_EQ(err, "");
        EXPECT_EQ(_gdk_quoll_data, d);
        EXPECT_EQ(std::memcmp(&before, d, sizeof before), 0);
        EXPECT_EQ(qt::x_resource_count("WINDOW"), windows);
    });
}

// A context left half built by the first failure would make the next call return silently, as a
// second start does. Getting the same message twice rules that out.
TEST(Startup, PaletteFailureMayBeRetried) {
    if (server_depth() != 8) GTEST_SKIP() << "needs a palette display";
    QT_IN_CHILD({
        qt::open_display();
        for (int i = 0; i < 2; i++) {
            // The second round is the retry; the first alone would say nothing about what was left
            // behind.
            std::string err = qt::capture_stderr([] { gdk_quoll_init(); });
            EXPECT_EQ(err, palette_message);
            // Null is what lets the next call start from the beginning.
            EXPECT_EQ(_gdk_quoll_data, nullptr);
        }
        // A palette file that cannot be read fails the same way.
        GdkQuollInitParams p{};
        p.flags = QUOLL_PARAM_PALETTE_FILE;
        char name[] = "/nonexistent/palette";
        p.palette_file = name;
        std::string err = qt::capture_stderr([&] { gdk_quoll_init_params(&p); });
        EXPECT_TRUE(err.ends_with(palette_message)) << err;
        EXPECT_EQ(_gdk_quoll_data, nullptr);
    });
}

// A deep display normally needs no palette, but the override makes it depend on one, so start-up
// fails as on an 8-bit server and must leave no window. The second start, in the same process,
// works only because that failure left no context. It passes 2, which does not count as on, and
// gets true colour.
TEST(Startup, PaletteOverrideOnDeepDisplayNeedsAPalette) {
    if (server_depth() == 8) GTEST_SKIP() << "palette display";
    QT_IN_CHILD({
        qt::open_display();
        long windows = qt::x_resource_count("WINDOW");
        GdkQuollInitParams p{};
        p.flags = QUOLL_PARAM_PALETTE_OVERRIDE;
        p.palette_override = 1;
        std::string err = qt::capture_stderr([&] { gdk_quoll_init_params(&p); });
        EXPECT_EQ(err, palette_message);
        EXPECT_EQ(_gdk_quoll_data, nullptr);
        EXPECT_EQ(qt::x_resource_count("WINDOW"), windows);
        // Only exactly 1 counts as on.
        p.palette_override = 2;
        QuollData *d = qt::start(&p);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->render_type, QUOLL_RENDER_TRUECOLOR);
    });
}

// XSetErrorHandler returns the handler it replaces, so calling it with null is the way to read
// which one is installed. If start-up left one of its own in place, that address would come back
// and not my_handler.
TEST(Startup, ErrorHandlerOfTheCallerIsBackAfterwards) {
    struct Case {
        const char *name;
        bool plain;
        int flags;
        // Looked at only when the matching bit is set in the flags, so the zeros in the first two
        // rows do not switch anything off.
        signed char shm, pixmaps;
    };
    // The last row forces both switches on, so that start-up has to cope with the request even on
    // a server without the extension.
    for (const Case &c : {Case{"init", true, 0, 0, 0}, Case{"params", false, 0, 0, 0},
                          Case{"shm forced on", false, QUOLL_PARAM_SHARED_MEMORY |
                                                           QUOLL_PARAM_SHARED_PIXMAPS, 1, 1}}) {
        SCOPED_TRACE(c.name);
        // The handler is checked before the early return for 8-bit servers, so a start that fails
        // for want of a palette has to put it back as well.
        QT_IN_CHILD({
            qt::open_display();
            XSetErrorHandler(my_handler);
            GdkQuollInitParams p{};
            p.flags = c.flags;
            p.shared_memory = c.shm;
            p.shared_pixmaps = c.pixmaps;
            std::string err;
            QuollData *d = start_expecting_depth(&p, c.plain, &err);
            EXPECT_EQ(XSetErrorHandler(nullptr), &my_handler);
            if (server_depth() == 8) return;
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(err, "");
        });
    }
}

TEST(Startup, SharedMemoryDetectionAndSwitches) {
    if (server_depth() == 8) GTEST_SKIP() << "palette display";
    // Rows that leave the choice to detection expect this value, so one table serves both kinds of
    // server.
    const int yes = server_has_shm() ? 1 : 0;
    struct Case {
        const char *name;
        bool plain;
        int flags;
        signed char shm, pixmaps;
        int want_shm, want_pixmaps;
    };
    const int SM = QUOLL_PARAM_SHARED_MEMORY, SP = QUOLL_PARAM_SHARED_PIXMAPS;
    // Naming shared memory alone settles pixmaps too: with only SM set, pixmaps end at 0 even
    // where the server has them, and the 1 in the "switch shm off" row is ignored because its flag
    // is missing. Naming pixmaps alone leaves shared memory to detection. With both set, pixmaps
    // still need shared memory, so 0 and 1 give 0 and 0.
    const Case cases[] = {
        // GDK 2 keeps its shared-memory setting on unless its own images fail
        // (gdk_set_use_xshm does nothing), so both entry points detect here.
        {"init detects", true, 0, 0, 0, yes, yes},
        {"params detect", false, 0, 0, 0, yes, yes},
        {"params switch shm off", false, SM, 0, 1, 0, 0},
        {"shm on drops pixmaps", false, SM, 1, 0, yes, 0},
        {"pixmaps off", false, SP, 0, 0, yes, 0},
        // Forcing both on where the server lacks them must not leave them on.
        {"both forced on", false, SM | SP, 1, 1, yes, yes},
        {"pixmaps need shm", false, SM | SP, 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A process for each row, because only the first successful start takes its parameters.
        // The segment count must be the same afterwards, so whatever was made to test the
        // extension has to be gone again.
        QT_IN_CHILD({
            qt::open_display();
            GdkQuollInitParams p{};
            p.flags = c.flags;
            p.shared_memory = c.shm;
            p.shared_pixmaps = c.pixmaps;
            long segments = qt::shm_segments_of();
            std::string err;
            QuollData *d = start_expecting_depth(&p, c.plain, &err);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(err, "");  // not even Xlib's "extension missing"
            EXPECT_EQ(d->shm, c.want_shm);
            EXPECT_EQ(d->shm_pixmaps, c.want_pixmaps);
            EXPECT_EQ(qt::shm_segments_of(), segments);
        });
    }
}

// The id comes from the parameters here, yet the text speaks of the quollrc file: both sources
// share one message. The start then goes on as if no id had been given.
TEST(Startup, ForcedVisualIdThatTheScreenLacks) {
    QT_IN_CHILD({
        qt::open_display();
        GdkQuollInitParams p{};
        p.flags = QUOLL_PARAM_VISUAL_ID;
        p.visual_id = 0x999;
        std::string err;
        QuollData *d = start_expecting_depth(&p, false, &err);
        std::string warning =
            "Visual Id no 0x999 specified in the quollrc file is invalid on this display.\n"
            "Using Default Visual.\n";
        if (server_depth() == 8) {
            // The warning comes first because the visual is settled before the palette is needed.
            // Falling back to the default visual does not help here, as that one needs a palette
            // too.
            EXPECT_EQ(err, warning + palette_message);
            return;
        }
        EXPECT_EQ(err, warning);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->visual, DefaultVisual(dpy(), DefaultScreen(dpy())));
        EXPECT_EQ(d->depth, server_depth());
    });
}

// Left to itself, start-up passes over the deeper alpha visuals, so depth 32 shows that the id was
// followed. A window whose visual differs from its parent's cannot take over the parent's
// colormap, so a new one must exist, and the window, the context and GDK's wrapper must all agree
// on it.
TEST(Startup, ForcedVisualIdIsHonouredEvenForAnAlphaVisual) {
    if (server_depth() == 8) GTEST_SKIP() << "palette display";
    QT_IN_CHILD({
        qt::open_display();
        XVisualInfo tmpl{};
        XVisualInfo v{};
        tmpl.depth = 32;
        tmpl.screen = DefaultScreen(dpy());
        ASSERT_GT(visuals_with(tmpl, VisualDepthMask | VisualScreenMask, &v), 0);
        long colormaps = qt::x_resource_count("COLORMAP");
        GdkQuollInitParams p{};
        p.flags = QUOLL_PARAM_VISUAL_ID;
        p.visual_id = int(v.visualid);
        std::string err;
        QuollData *d = start_expecting_depth(&p, false, &err);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(err, "");
        EXPECT_EQ(d->visual->visualid, v.visualid);
        EXPECT_EQ(d->depth, 32);
        EXPECT_EQ(d->render_depth, 32);
        EXPECT_EQ(d->component_order, 0);
        // Not the default visual: a colormap of its own, and GDK's wrapper of it.
        EXPECT_GT(qt::x_resource_count("COLORMAP"), colormaps);
        EXPECT_NE(d->root_colormap, DefaultColormap(dpy(), DefaultScreen(dpy())));
        EXPECT_NE(d->gdk_colormap, gdk_colormap_get_system());
        EXPECT_EQ(gdk_colormap_get_visual(d->gdk_colormap)->depth, 32);
        XWindowAttributes wa;
        ASSERT_TRUE(XGetWindowAttributes(dpy(), d->base_window, &wa));
        EXPECT_EQ(wa.depth, 32);
        EXPECT_EQ(wa.colormap, d->root_colormap);
        EXPECT_EQ(d->shm, server_has_shm() ? 1 : 0);  // the probe works at depth 32 too
    });
}

// What counts is whether the chosen visual is the default one, not whether an id was given. A
// colormap made just because of the flag would raise the count and part the context from GDK's
// system colormap.
TEST(Startup, ForcingTheDefaultVisualMakesNoColormap) {
    if (server_depth() == 8) GTEST_SKIP() << "palette display";
    QT_IN_CHILD({
        qt::open_display();
        long colormaps = qt::x_resource_count("COLORMAP");
        GdkQuollInitParams p{};
        p.flags = QUOLL_PARAM_VISUAL_ID;
        p.visual_id = int(XVisualIDFromVisual(DefaultVisual(dpy(), DefaultScreen(dpy()))));
        QuollData *d = qt::start(&p);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->visual, DefaultVisual(dpy(), DefaultScreen(dpy())));
        EXPECT_EQ(qt::x_resource_count("COLORMAP"), colormaps);
        EXPECT_EQ(d->gdk_colormap, gdk_colormap_get_system());
    });
}

// Depth decides here, not the visual's class: a TrueColor visual on this server still asks for a
// palette. The visual is not the default one, so the colormap count also checks that the failed
// start leaves none behind.
TEST(Startup, ForcedEightBitTrueColourIsStillPaletteMode) {
    if (server_depth() != 8) GTEST_SKIP() << "needs an 8-bit server";
    QT_IN_CHILD({
        qt::open_display();
        XVisualInfo tmpl{};
        XVisualInfo v{};
        tmpl.c_class = TrueColor;
        tmpl.screen = DefaultScreen(dpy());
        ASSERT_GT(visuals_with(tmpl, VisualClassMask | VisualScreenMask, &v), 0);
        long colormaps = qt::x_resource_count("COLORMAP");
        GdkQuollInitParams p{};
        p.flags = QUOLL_PARAM_VISUAL_ID;
        p.visual_id = int(v.visualid);
        std::string err = qt::capture_stderr([&] { gdk_quoll_init_params(&p); });
        EXPECT_EQ(err, palette_message);
        EXPECT_EQ(_gdk_quoll_data, nullptr);
        EXPECT_EQ(qt::x_resource_count("COLORMAP"), colormaps);
    });
}

// Outside a child, so the leak checker of the sanitizer build sees what a
// failed start-up leaves: nothing but the toolkit's own allocations.
TEST(Startup, FailedStartFreesEverything) {
    // Both starts below have to fail, because this process goes on to run other tests and must not
    // keep a context.
    qt::open_display();
    std::string root = std::getenv("X11ROOT");
    // The file can be opened and read but holds only a comment, so the failure comes later than
    // for a missing file, when there are no colours to use.
    std::ofstream(root + "/empty.pal") << "# no colours\n";
    // Two names make the parser replace one it already holds, and the second is still held when
    // start-up fails, so both ways of giving up a name are covered. The override makes deep
    // servers need the palette as well, which is why no depth is skipped.
    qt::write_user_settings("PaletteFile /first.pal\nPaletteFile /empty.pal\nPaletteOverride yes\n");
    // Counted once before both attempts, so a window or colormap left by either one shows at the
    // end.
    long windows = qt::x_resource_count("WINDOW");
    long colormaps = qt::x_resource_count("COLORMAP");
    std::string err = qt::capture_stderr([] { gdk_quoll_init(); });
    // Only the end is fixed; a message about the empty file may stand before it.
    EXPECT_TRUE(err.ends_with(palette_message)) << err;
    EXPECT_EQ(_gdk_quoll_data, nullptr);
    // The parameters replace the file's name.
    GdkQuollInitParams p{};
    // The settings file is still in place, so start-up first takes a name from it and then has to
    // give that name up for this one.
    p.flags = QUOLL_PARAM_PALETTE_FILE;
    // This array belongs to the test and was not allocated, so start-up may release its own copy
    // of a name but never this pointer.
    char name[] = "/empty.pal";
    p.palette_file = name;
    err = qt::capture_stderr([&] { gdk_quoll_init_params(&p); });
    EXPECT_TRUE(err.ends_with(palette_message)) << err;
    EXPECT_EQ(_gdk_quoll_data, nullptr);
    EXPECT_EQ(qt::x_resource_count("WINDOW"), windows);
    EXPECT_EQ(qt::x_resource_count("COLORMAP"), colormaps);
    // Unlike changes made in a child, this file would stay for the tests that follow, and its
    // override would make their deep servers ask for a palette.
    qt::write_user_settings("");
}
