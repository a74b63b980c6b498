// Context accessors and the pixmap helpers, on palette and true-colour servers.
#include "quoll_test.h"

#include "ctx_support.h"

#include <X11/Xlib.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace ctxt;
// Each call is made inside QT_IN_CHILD, so the context it creates does not reach the tests that
// need to see none.
QuollData *start() { return start_with_palette(); }


// An X pixmap of the context's depth (or 1) filled with a pattern.
Pixmap patterned_pixmap(int w, int h, int depth) {
    QuollData *d = _gdk_quoll_data;
    // The caller owns the returned pixmap. The tests below pass it on to
    // gdk_quoll_pixmap_foreign_new, and releasing that wrapper frees it on the server.
    Pixmap p = XCreatePixmap(dpy(), d->root, w, h, depth);
    // A GC works only with drawables of the depth it was made for. It is created on the pixmap
    // itself because the root window would not do for depth 1.
    GC gc = XCreateGC(dpy(), p, 0, nullptr);
    // A new pixmap has undefined contents, so all of it is set to 0 before the pattern is drawn.
    XSetForeground(dpy(), gc, 0);
    XFillRectangle(dpy(), p, gc, 0, 0, w, h);
    XSetForeground(dpy(), gc, 1);
    // Lines in every third column and a block in the top left corner make the pattern lopsided, so
    // a shifted or mirrored copy shows. For 17 by 9 the lines are at x = 0, 3, up to 15, and the
    // block is 8 by 3.
    for (int x = 0; x < w; x += 3) XFillRectangle(dpy(), p, gc, x, 0, 1, h);
    XSetForeground(dpy(), gc, depth == 1 ? 1 : 0x5);
    XFillRectangle(dpy(), p, gc, 0, 0, w / 2, h / 3);
    XFreeGC(dpy(), gc);
    return p;
}

// Compares two drawables pixel by pixel after reading both back from the server. A failed read
// counts as different, never as equal.
bool same_pixels(GdkDrawable *a, GdkDrawable *b, int w, int h) {
    XImage *ia = qt::read_back(a, w, h), *ib = qt::read_back(b, w, h);
    bool same = ia && ib;
    // Both loops test same first. It is false when an image is missing, so XGetPixel never gets a
    // null image, and the first difference ends the search.
    for (int y = 0; same && y < h; y++)
        for (int x = 0; same && x < w; x++) same = XGetPixel(ia, x, y) == XGetPixel(ib, x, y);
    if (ia) XDestroyImage(ia);
    if (ib) XDestroyImage(ib);
    return same;
}

}  // namespace

// Getters answer with -1, 0 or null before start-up, and setters are ignored: after setting 2 the
// render type still reads -1. The image's own address serves as a fake pixmap, which works only
// while a move hands the pointer over and clears the field without looking at the object.
TEST(Accessors, WithoutAContext) {
    QT_IN_CHILD({
        EXPECT_EQ(gdk_quoll_get_render_type(), -1);
        EXPECT_EQ(gdk_quoll_get_fallback(), 0);
        EXPECT_EQ(gdk_quoll_get_visual(), nullptr);
        EXPECT_EQ(gdk_quoll_get_colormap(), nullptr);
        EXPECT_EQ(gdk_quoll_get_sysconfig(), nullptr);
        gdk_quoll_set_render_type(2);
        gdk_quoll_set_fallback(0);
        EXPECT_EQ(gdk_quoll_get_render_type(), -1);
        // Moves need no context.
        GdkQuollImage im{};
        im.pixmap = reinterpret_cast<GdkPixmap *>(&im);
        EXPECT_EQ(gdk_quoll_move_image(&im), reinterpret_cast<GdkPixmap *>(&im));
        EXPECT_EQ(im.pixmap, nullptr);
        EXPECT_EQ(gdk_quoll_move_image(nullptr), nullptr);
        EXPECT_EQ(gdk_quoll_move_mask(nullptr), nullptr);
    });
}

// Wrapping or copying a pixmap before start-up gives NULL, not a crash.
TEST(Accessors, PixmapHelpersWithoutAContext) {
    // Size, pixmap and mask are all filled in, so the missing context is what makes the copies
    // fail. Neither the fake pointers nor Pixmap(1) name a real pixmap, so the helpers must return
    // before using them.
    QT_IN_CHILD({
        EXPECT_EQ(gdk_quoll_pixmap_foreign_new(4, 4, 24, Pixmap(1)), nullptr);
        EXPECT_EQ(gdk_quoll_pixmap_foreign_new(4, 4, 0, Pixmap(1)), nullptr);
        GdkQuollImage im{};
        im.width = im.height = 4;
        im.pixmap = reinterpret_cast<GdkPixmap *>(&im);
        im.shape_mask = reinterpret_cast<GdkBitmap *>(&im);
        EXPECT_EQ(gdk_quoll_copy_image(&im), nullptr);
        EXPECT_EQ(gdk_quoll_copy_mask(&im), nullptr);
    });
}

// The fallback getter reduces the stored value to 0 or 1, while the field keeps its low 8 bits: 7
// is stored as 7 and reads as 1, and 256 is stored as 0 and reads as 0.
TEST(Accessors, RenderTypeAndFallback) {
    QT_IN_CHILD({
        QuollData *d = start();
        ASSERT_NE(d, nullptr);
        bool palette = server_depth() <= 8;
        struct Case {
            // The columns are the value set, then what is read back on servers of up to 8 bits and
            // on deeper ones. Palette servers turn 4 and 5 into 3 but leave 6 and -1 alone, so the
            // rule is not a plain upper limit.
            int set, palette_display, deep_display;
        } cases[] = {
            {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 3, 4}, {5, 3, 5}, {6, 6, 6}, {-1, -1, -1},
        };
        for (const Case &c : cases) {
            gdk_quoll_set_render_type(c.set);
            EXPECT_EQ(gdk_quoll_get_render_type(), palette ? c.palette_display : c.deep_display)
                << c.set;
        }
        EXPECT_EQ(gdk_quoll_get_fallback(), 1);
        gdk_quoll_set_fallback(0);
        EXPECT_EQ(gdk_quoll_get_fallback(), 0);
        gdk_quoll_set_fallback(7);
        EXPECT_EQ(gdk_quoll_get_fallback(), 1);
        EXPECT_EQ(d->fallback, 7);
        gdk_quoll_set_fallback(256);  // kept in 8 bits
        EXPECT_EQ(gdk_quoll_get_fallback(), 0);
    });
}

// The settings path is the value of X11ROOT followed by a fixed tail, and the tail alone when the
// variable is unset. Each call returns a new string that the caller frees. The test needs X11ROOT
// set at the start, because it builds a std::string straight from getenv.
TEST(Accessors, VisualColormapAndSettingsPath) {
    QT_IN_CHILD({
        QuollData *d = start();
        ASSERT_NE(d, nullptr);
        GdkVisual *v = gdk_quoll_get_visual();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v, gdk_drawable_get_visual(d->gdk_base_window));
        EXPECT_EQ(gdk_x11_visual_get_xvisual(v), d->visual);
        EXPECT_EQ(v->depth, d->depth);
        EXPECT_EQ(gdk_quoll_get_colormap(), d->gdk_colormap);

        std::string root = std::getenv("X11ROOT");
        char *sys = gdk_quoll_get_sysconfig();
        ASSERT_NE(sys, nullptr);
        EXPECT_EQ(std::string(sys), root + "/XFree86/lib/X11/quoll/quollrc");
        std::free(sys);
        unsetenv("X11ROOT");
        sys = gdk_quoll_get_sysconfig();
        ASSERT_NE(sys, nullptr);
        EXPECT_STREQ(sys, "/XFree86/lib/X11/quoll/quollrc");
        std::free(sys);
    });
}

// The wrapper takes over a pixmap that the caller created: one unref frees it on the server as
// well. Depth 1 is tried too because bitmaps differ in having no colormap.
TEST(ForeignPixmap, WrapsWithoutARoundTripAndFreesTheServerPixmap) {
    QT_IN_CHILD({
        QuollData *d = start();
        ASSERT_NE(d, nullptr);
        for (int depth : {d->depth, 1}) {
            SCOPED_TRACE(depth);
            // Taken before the pixmap exists, so the count must be one higher while the wrapper
            // lives and back at this value after the unref.
            long pixmaps = qt::x_resource_count("PIXMAP");
            Pixmap x = XCreatePixmap(dpy(), d->root, 30, 20, depth);
            // XSync sends a request of its own and so moves the serial number. It has to come
            // before the number is noted.
            XSync(dpy(), False);
            unsigned long next = NextRequest(dpy());
            GdkPixmap *p = gdk_quoll_pixmap_foreign_new(30, 20, depth, x);
            // NextRequest is counted on the client, so an equal number means that not even a
            // request without a reply was queued.
            EXPECT_EQ(NextRequest(dpy()), next);  // nothing asked of the server
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(GDK_PIXMAP_XID(p), x);
            // GDK finds its object for an X id through this table. The entry must go with the
            // object, or a later pixmap given the same id would be found as the dead one.
            EXPECT_EQ(gdk_xid_table_lookup(x), p);
            gint w = 0, h = 0;
            gdk_drawable_get_size(p, &w, &h);
            EXPECT_EQ(w, 30);
            EXPECT_EQ(h, 20);
            EXPECT_EQ(gdk_drawable_get_depth(p), depth);
            EXPECT_EQ(gdk_drawable_get_colormap(p), depth == 1 ? nullptr : d->gdk_colormap);
            EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps + 1);
            g_object_unref(p);
            EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps);
            EXPECT_EQ(gdk_xid_table_lookup(x), nullptr);
        }
    });
}

// A width of 17 leaves a partly used byte in each row of the mask, so row padding is covered. The
// pixmap count is taken after the two originals exist: the copies raise it by 2, releasing them
// restores it, and releasing the originals brings it to 2 below.
TEST(PixmapHelpers, CopiesAreTheCallersOwn) {
    QT_IN_CHILD({
        QuollData *d = start();
        ASSERT_NE(d, nullptr);
        const int w = 17, h = 9;
        GdkQuollImage im{};
        im.width = w;
        im.height = h;
        EXPECT_EQ(gdk_quoll_copy_image(&im), nullptr);  // never rendered
        EXPECT_EQ(gdk_quoll_copy_mask(&im), nullptr);
        EXPECT_EQ(gdk_quoll_copy_image(nullptr), nullptr);
        EXPECT_EQ(gdk_quoll_copy_mask(nullptr), nullptr);

        im.pixmap = gdk_quoll_pixmap_foreign_new(w, h, d->depth, patterned_pixmap(w, h, d->depth));
        im.shape_mask = gdk_quoll_pixmap_foreign_new(w, h, 1, patterned_pixmap(w, h, 1));
        long pixmaps = qt::x_resource_count("PIXMAP");
        long gcs = qt::x_resource_count("GC");
        GdkPixmap *copy = gdk_quoll_copy_image(&im);
        GdkBitmap *mask = gdk_quoll_copy_mask(&im);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(im.pixmap != nullptr && im.shape_mask != nullptr, true);  // the image keeps its own
        EXPECT_NE(GDK_PIXMAP_XID(copy), GDK_PIXMAP_XID(im.pixmap));
        EXPECT_EQ(gdk_drawable_get_depth(copy), d->depth);
        EXPECT_EQ(gdk_drawable_get_depth(mask), 1);
        gint cw = 0, ch = 0;
        gdk_drawable_get_size(copy, &cw, &ch);
        EXPECT_EQ(cw, w);
        EXPECT_EQ(ch, h);
        EXPECT_TRUE(same_pixels(copy, im.pixmap, w, h));
        EXPECT_TRUE(same_pixels(mask, im.shape_mask, w, h));
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps + 2);
        EXPECT_LE(qt::x_resource_count("GC"), gcs + 2);  // GDK may keep a GC per depth
        g_object_unref(copy);
        g_object_unref(mask);
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps);
        g_object_unref(im.pixmap);
        g_object_unref(im.shape_mask);
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps - 2);
    });
}

// A move returns the pointer and clears the field without adding a reference, so a second move or
// a later copy finds nothing. The test then owns p and m and drops each once. Freeing null does
// nothing.
TEST(PixmapHelpers, MovesHandOverOnce) {
    QT_IN_CHILD({
        QuollData *d = start();
        ASSERT_NE(d, nullptr);
        GdkQuollImage im{};
        im.width = im.height = 4;
        GdkPixmap *p = gdk_quoll_pixmap_foreign_new(4, 4, d->depth, patterned_pixmap(4, 4, d->depth));
        GdkBitmap *m = gdk_quoll_pixmap_foreign_new(4, 4, 1, patterned_pixmap(4, 4, 1));
        im.pixmap = p;
        im.shape_mask = m;
        EXPECT_EQ(gdk_quoll_move_image(&im), p);
        EXPECT_EQ(gdk_quoll_move_image(&im), nullptr);
        EXPECT_EQ(gdk_quoll_copy_image(&im), nullptr);
        EXPECT_EQ(gdk_quoll_move_mask(&im), m);
        EXPECT_EQ(gdk_quoll_move_mask(&im), nullptr);
        EXPECT_EQ(gdk_quoll_copy_mask(&im), nullptr);
        gdk_quoll_free_pixmap(nullptr);
        gdk_quoll_free_bitmap(nullptr);
        g_object_unref(p);
        g_object_unref(m);
    });
}

namespace {

// A rendered image with a shape: magenta pixels are transparent.
GdkQuollImage *rendered(int w, int h) {
    // The 2 by 2 corner of the 8 by 8 source is the transparent part. Scaled to 20 by 10 it covers
    // about 5 by 2.5 pixels, so the mask has both kinds of pixel.
    auto rgb = qt::make_rgb(8, 8, [](int x, int y) {
        return x < 2 && y < 2 ? qt::Rgb{255, 0, 255} : qt::Rgb{10, 200, 30};
    });
    GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), nullptr, 8, 8);
    if (!im) return nullptr;
    // The shape colour has to equal the corner's colour exactly, and it is set before rendering
    // because rendering makes the mask from it.
    GdkQuollColor shape{255, 0, 255, 0};
    gdk_quoll_set_image_shape(im, &shape);
    // Callers use both pixmaps without checking, so a render without a mask counts as a failure
    // too. The image is destroyed here in that case; otherwise the caller destroys it.
    if (!gdk_quoll_render(im, w, h) || !im->pixmap || !im->shape_mask) {
        gdk_quoll_destroy_image(im);
        return nullptr;
    }
    return im;
}

}  // namespace

// With the cache on or a limit above 0, a freed pixmap might be kept and the counts would not
// fall, so both settings are checked first. Image and mask share one cache entry, which the
// pixmap's release drops. The image is destroyed last, when both moves have emptied its fields and
// there is nothing left to release twice.
TEST(PixmapHelpers, ReleasingThroughTheCachesFreesServerPixmaps) {
    QT_IN_CHILD({
        QuollData *d = start();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->pixmap_cache_on, 0);
        ASSERT_EQ(d->pixmap_cache_size, 0);
        long pixmaps = qt::x_resource_count("PIXMAP");
        GdkQuollImage *im = rendered(20, 10);
        ASSERT_NE(im, nullptr);
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps + 2);

        // Copies are the caller's and go at once.
        GdkPixmap *copy = gdk_quoll_copy_image(im);
        GdkBitmap *mask_copy = gdk_quoll_copy_mask(im);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(mask_copy, nullptr);
        EXPECT_TRUE(same_pixels(copy, im->pixmap, 20, 10));
        EXPECT_TRUE(same_pixels(mask_copy, im->shape_mask, 20, 10));
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps + 4);
        gdk_quoll_free_pixmap(copy);
        gdk_quoll_free_bitmap(mask_copy);
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps + 2);

        GdkPixmap *p = gdk_quoll_move_image(im);
        GdkBitmap *m = gdk_quoll_move_mask(im);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(m, nullptr);
        gdk_quoll_free_bitmap(m);  // masks go with their pixmap: nothing happens yet
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps + 2);
        gdk_quoll_free_pixmap(p);  // cache off, limit 0: both go
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps);
        gdk_quoll_free_bitmap(m);  // already gone with its entry: nothing, no crash
        gdk_quoll_destroy_image(im);
    });
}

// Moving only the pixmap leaves shape_mask pointing at a mask that dies with the cache entry. The
// helpers therefore have to look the pointer up before using it. Copy returns null, and move
// returns null and also clears the field. The saved pointer stale is only a value to look up, as
// its object is gone.
TEST(PixmapHelpers, AMaskWhoseEntryIsGoneIsNeitherCopiedNorMoved) {
    QT_IN_CHILD({
        QuollData *d = start();
        ASSERT_NE(d, nullptr);
        long pixmaps = qt::x_resource_count("PIXMAP");
        GdkQuollImage *im = rendered(12, 12);
        ASSERT_NE(im, nullptr);
        GdkBitmap *stale = im->shape_mask;
        gdk_quoll_free_pixmap(gdk_quoll_move_image(im));  // the mask stays on the record
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps);
        EXPECT_EQ(gdk_quoll_copy_mask(im), nullptr);
        EXPECT_EQ(gdk_quoll_move_mask(im), nullptr);
        EXPECT_EQ(im->shape_mask, nullptr);
        gdk_quoll_free_bitmap(stale);
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps);
        gdk_quoll_destroy_image(im);
    });
}
