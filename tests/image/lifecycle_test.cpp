// Images and pixmaps through the library as callers use it: real start-up,
// real renders, pixmaps taken out and given back, caches switched on and off.
#include "quoll_test.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs each test on the library's real record and checks afterwards that nothing is left behind.
// SetUp notes the cache switches, the limits and the server's pixmap count; TearDown restores the
// settings, cleans and expects both lists empty and the old count. A test must therefore give back
// every reference it takes.
class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        d = qt::start();
        ASSERT_NE(d, nullptr);
        saved_on[0] = d->pixmap_cache_on, saved_on[1] = d->image_cache_on;
        saved_size[0] = d->pixmap_cache_size, saved_size[1] = d->image_cache_size;
        pixmaps_before = qt::x_resource_count("PIXMAP");
    }
    void TearDown() override {
        d->pixmap_cache_on = saved_on[0], d->image_cache_on = saved_on[1];
        d->pixmap_cache_size = saved_size[0], d->image_cache_size = saved_size[1];
        // Comes after the limits are restored, because they decide which idle entries go.
        _gdk_quoll_clean_caches();
        EXPECT_EQ(d->pixmap_cache_list, nullptr);
        EXPECT_EQ(d->image_cache_list, nullptr);
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps_before);
    }
    // Masks are server pixmaps too, so a shaped render counts as two.
    long pixmaps() { return qt::x_resource_count("PIXMAP") - pixmaps_before; }

    GdkQuollImage *image(int w, int h, bool shaped) {
        // One diagonal in three is magenta, such as pixels (0,0) and (1,2), so a shaped image has
        // both transparent and opaque pixels.
        auto rgb = qt::make_rgb(w, h, [](int x, int y) {
            return (x + y) % 3 ? qt::Rgb{10, 200, 30} : qt::Rgb{255, 0, 255};
        });
        GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), nullptr, w, h);
        if (im && shaped) {
            GdkQuollColor c{255, 0, 255, 0};
            gdk_quoll_set_image_shape(im, &c);
        }
        return im;
    }
    // An idle entry gives 0 and a pixmap without an entry -1, so the two can be told apart.
    int refcount(GdkPixmap *p) {
        for (auto *e = d->pixmap_cache_list; e; e = e->next)
            if (e->pixmap == p) return e->refcount;
        return -1;
    }

    QuollData *d = nullptr;
    signed char saved_on[2];
    int saved_size[2];
    long pixmaps_before = 0;
};

}  // namespace

TEST_F(Lifecycle, PixmapCacheOnReusesASizeOnce) {
    gdk_quoll_set_cache_info(1, 0);
    d->pixmap_cache_size = 1 << 30;
    GdkQuollImage *im = image(20, 10, false);
    ASSERT_TRUE(gdk_quoll_render(im, 40, 20));
    GdkPixmap *first = im->pixmap;
    long made = pixmaps();
    ASSERT_TRUE(gdk_quoll_render(im, 40, 20));
    EXPECT_EQ(im->pixmap, first);
    // Each render of the same size took a reference, though the record names the pixmap once. The
    // 30x30 render returns one of the two, so the test has to free the other itself.
    EXPECT_EQ(refcount(first), 2);
    EXPECT_EQ(pixmaps(), made);  // nothing new on the server
    ASSERT_TRUE(gdk_quoll_render(im, 30, 30));
    EXPECT_NE(im->pixmap, first);
    EXPECT_EQ(refcount(first), 1);  // the record gave its reference back
    gdk_quoll_free_pixmap(first);
    gdk_quoll_destroy_image(im);
    d->pixmap_cache_size = 0;
}

TEST_F(Lifecycle, DefaultsDestroyAReleasedPixmapAtOnce) {
    gdk_quoll_set_cache_info(0, 0);
    d->pixmap_cache_size = 0;
    GdkQuollImage *im = image(8, 8, true);
    ASSERT_TRUE(gdk_quoll_render(im, 8, 8));
    ASSERT_NE(im->shape_mask, nullptr);
    EXPECT_EQ(pixmaps(), 2);
    GdkPixmap *p = gdk_quoll_move_image(im);
    // The first move cleared the record's pixmap field, so nothing is left to hand over; the mask
    // needs its own call.
    EXPECT_EQ(gdk_quoll_move_image(im), nullptr);
    GdkBitmap *m = gdk_quoll_move_mask(im);
    gdk_quoll_free_bitmap(m);  // goes with its pixmap: nothing yet
    EXPECT_EQ(pixmaps(), 2);
    gdk_quoll_free_pixmap(p);
    // With a limit of 0 the last reference takes the entry with it, pixmap and mask together.
    EXPECT_EQ(pixmaps(), 0);
    gdk_quoll_free_bitmap(m);  // released with its entry: nothing again
    gdk_quoll_destroy_image(im);
}

TEST_F(Lifecycle, MaskOfAMovedPixmapGoesWithItsEntry) {
    GdkQuollImage *im = image(8, 8, true);
    ASSERT_TRUE(gdk_quoll_render(im, 8, 8));
    GdkPixmap *p = gdk_quoll_move_image(im);  // the record keeps its mask
    gdk_quoll_free_pixmap(p);                  // limit 0: the entry goes
    EXPECT_EQ(pixmaps(), 0);
    // The record no longer names a mask that is gone.
    EXPECT_EQ(gdk_quoll_copy_mask(im), nullptr);
    EXPECT_EQ(gdk_quoll_move_mask(im), nullptr);
    gdk_quoll_destroy_image(im);
}

TEST_F(Lifecycle, MaskAndPixmapBitsAreAccounted) {
    d->pixmap_cache_size = 1 << 30;
    GdkQuollImage *im = image(10, 5, true);
    ASSERT_TRUE(gdk_quoll_render(im, 100, 50));
    GdkPixmap *p = gdk_quoll_move_image(im);
    gdk_quoll_free_pixmap(p);
    // Pixmaps are counted in bits at the rendered size, not that of the 10x5 data: depth bits a
    // pixel plus one for the mask. At depth 16 that is 80000 + 5000 = 85000.
    EXPECT_EQ(d->pixmap_cache_idle_size, 100 * 50 * d->depth + 100 * 50);
    if (d->depth == 16) {
        EXPECT_EQ(d->pixmap_cache_idle_size, 85000);
    }
    gdk_quoll_destroy_image(im);
    d->pixmap_cache_size = 0;
}

TEST_F(Lifecycle, ACopyIsTheCallersOwn) {
    GdkQuollImage *im = image(6, 6, true);
    EXPECT_EQ(gdk_quoll_copy_image(im), nullptr);  // never rendered
    ASSERT_TRUE(gdk_quoll_render(im, 6, 6));
    GdkPixmap *c = gdk_quoll_copy_image(im);
    GdkBitmap *cm = gdk_quoll_copy_mask(im);
    ASSERT_TRUE(c && cm);
    // The record's pixmap and mask plus the two copies. Freeing the copied mask really destroys
    // it, unlike a cached pixmap's mask, which belongs to its entry.
    EXPECT_EQ(pixmaps(), 4);
    gdk_quoll_free_pixmap(c);
    gdk_quoll_free_bitmap(cm);
    EXPECT_EQ(pixmaps(), 2);
    gdk_quoll_destroy_image(im);  // its pixmap goes with it
    EXPECT_EQ(pixmaps(), 0);
}

TEST_F(Lifecycle, ImageCacheKeepsADestroyedImageWithinItsLimit) {
    gdk_quoll_set_cache_info(0, 1);
    d->image_cache_size = 1 << 20;
    GdkQuollImage *im = image(10, 10, false);
    std::string key = im->filename;
    ASSERT_TRUE(gdk_quoll_render(im, 10, 10));
    gdk_quoll_destroy_image(im);
    // 10 x 10 pixels of three bytes: images are counted in bytes, pixmaps in bits.
    EXPECT_EQ(d->image_cache_idle_size, 300);
    // The lookup takes a reference, which the kill below gives back.
    EXPECT_EQ(_gdk_quoll_find_image(key.c_str()), im);
    gdk_quoll_kill_image(im);  // freed with its last reference, pixmap too
    EXPECT_EQ(d->image_cache_list, nullptr);
    EXPECT_EQ(pixmaps(), 0);
    d->image_cache_size = 0;
}

TEST_F(Lifecycle, LoadingTheSameFileTwiceSharesOneRecord) {
    std::string file = qt::scratch_dir() + "/lifecycle.ppm";
    FILE *f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("P6\n2 2\n255\n", f);
    // No byte is zero, so fputs writes each pixel whole.
    for (int i = 0; i < 4; i++) std::fputs("\x10\x20\x30", f);
    std::fclose(f);
    gdk_quoll_set_cache_info(0, 1);
    d->image_cache_size = 0;
    GdkQuollImage *a = gdk_quoll_load_image(file.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gdk_quoll_load_image(file.c_str()), a);
    gdk_quoll_destroy_image(a);
    ASSERT_NE(d->image_cache_list, nullptr);
    // The two loads took two references on one record, so it outlives the first destroy.
    EXPECT_EQ(d->image_cache_list->refcount, 1);
    gdk_quoll_destroy_image(a);  // limit 0: gone
    EXPECT_EQ(d->image_cache_list, nullptr);
    // A changed record is not handed out again; the file is read anew.
    d->image_cache_size = 1 << 20;
    GdkQuollImage *b = gdk_quoll_load_image(file.c_str());
    ASSERT_NE(b, nullptr);
    b->rgb_data[0] = 0xff;
    gdk_quoll_changed_image(b);
    GdkQuollImage *c = gdk_quoll_load_image(file.c_str());
    ASSERT_NE(c, nullptr);
    // The stale record stays valid for its holder beside the new one, so both are destroyed below.
    EXPECT_NE(c, b);
    EXPECT_EQ(c->rgb_data[0], 0x10);
    gdk_quoll_destroy_image(b);
    gdk_quoll_destroy_image(c);
    d->image_cache_size = 0;
    std::remove(file.c_str());
}
