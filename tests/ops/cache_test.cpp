// The operations with a started library: new images meet the image cache
// under their own keys, and changes in place make cached copies stale.
#include "ops_support.h"

#include <cstring>
#include <fstream>

namespace {

using ops::started;

GdkQuollImage *image_of(int w, int h) {
    std::vector<unsigned char> rgb = qt::make_rgb(w, h, ops::pattern);
    return gdk_quoll_create_image_from_data(rgb.data(), nullptr, w, h);
}

// The file is opened in binary mode so the raw RGB bytes go out unaltered. The stream closes as
// the function returns, so the file is complete by the time a caller loads the path.
std::string write_ppm(const std::string &name, int w, int h) {
    const std::string path = qt::scratch_dir() + "/" + name;
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << w << " " << h << "\n255\n";
    std::vector<unsigned char> rgb = qt::make_rgb(w, h, ops::pattern);
    f.write(reinterpret_cast<const char *>(rgb.data()), std::streamsize(rgb.size()));
    return path;
}

}  // namespace

TEST(WithCache, NewImagesAreFoundUnderTheirKeys) {
    started();
    gdk_quoll_set_cache_info(1, 1);
    GdkQuollImage *im = image_of(8, 6);
    ASSERT_NE(im, nullptr);
    GdkQuollImage *made[] = {gdk_quoll_clone_image(im), gdk_quoll_crop_and_clone_image(im, 1, 1, 3, 3),
                             gdk_quoll_clone_scaled_image(im, 20, 5)};
    for (GdkQuollImage *n : made) {
        ASSERT_NE(n, nullptr);
        EXPECT_STRNE(n->filename, im->filename);
        // Together with the check above, this means a derived name is the source's whole name with
        // something added to it.
        EXPECT_EQ(std::strncmp(n->filename, im->filename, std::strlen(im->filename)), 0);
        GdkQuollImage *found = _gdk_quoll_find_image(n->filename);
        EXPECT_EQ(found, n);
        // Each successful find is paired with a destroy of its own, apart from the kill that ends
        // the test's use of the image.
        if (found) gdk_quoll_destroy_image(found);
    }
    GdkQuollImage *found = _gdk_quoll_find_image(im->filename);
    EXPECT_EQ(found, im);
    if (found) gdk_quoll_destroy_image(found);
    for (GdkQuollImage *n : made) gdk_quoll_kill_image(n);
    gdk_quoll_kill_image(im);
}

TEST(WithCache, NewImagesGetMapTablesOfTheSourcesModifiers) {
    started();
    GdkQuollImage *im = image_of(4, 4);
    ASSERT_NE(im, nullptr);
    GdkQuollModifier m{300, 200, 280};
    // The modifier has to be set before the copies are made, since they are expected to take it
    // over from the source.
    gdk_quoll_set_image_modifier(im, &m);
    ASSERT_NE(im->map, nullptr);
    GdkQuollImage *made[] = {gdk_quoll_clone_image(im), gdk_quoll_crop_and_clone_image(im, 0, 0, 2, 2),
                             gdk_quoll_clone_scaled_image(im, 9, 9)};
    // In the order of the array above: the clone ends at source pixel 3, the 2 x 2 crop from the
    // origin at 1, and the 9 x 9 scaling at 8 * 4 / 9 = 3.
    const int last[] = {3, 1, 3};  // source pixel of each one's last pixel
    int k = 0;
    for (GdkQuollImage *n : made) {
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->mod.gamma, 300);
        ASSERT_NE(n->map, nullptr);
        // Equal contents at a different address: each copy has a table of its own, so killing it
        // below leaves the source's table for the next round to compare.
        EXPECT_NE(n->map, im->map);
        EXPECT_EQ(std::memcmp(n->map, im->map, 768), 0);
        // The pixels themselves stay as they were.
        ASSERT_NE(n->rgb_data, nullptr);
        EXPECT_EQ(ops::at(n, n->rgb_width - 1, n->rgb_height - 1), ops::pattern(last[k], last[k]));
        k++;
        gdk_quoll_kill_image(n);
    }
    gdk_quoll_kill_image(im);
}

TEST(WithCache, ChangesInPlaceMakeTheCachedImageStale) {
    started();
    gdk_quoll_set_cache_info(1, 1);
    struct {
        const char *name;
        void (*op)(GdkQuollImage *);
    } ops_in_place[] = {
        {"flip-h.ppm", gdk_quoll_flip_image_horizontal},
        {"flip-v.ppm", gdk_quoll_flip_image_vertical},
        {"rotate.ppm", gdk_quoll_rotate_image},
        {"crop.ppm", [](GdkQuollImage *im) { gdk_quoll_crop_image(im, 1, 1, 2, 2); }},
    };
    for (auto &c : ops_in_place) {
        // Each operation gets its own file name, so a record cached for one case cannot answer the
        // load of another.
        const std::string path = write_ppm(c.name, 6, 4);
        GdkQuollImage *a = gdk_quoll_load_image(path.c_str());
        ASSERT_NE(a, nullptr) << c.name;
        GdkQuollImage *again = gdk_quoll_load_image(path.c_str());
        EXPECT_EQ(again, a) << "the cache hands out the loaded record";
        if (again) gdk_quoll_destroy_image(again);
        c.op(a);
        // The changed record is still held here, so a fresh one cannot land at the same address
        // and the pointer comparison is meaningful.
        GdkQuollImage *b = gdk_quoll_load_image(path.c_str());
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b, a) << c.name << ": a changed image came back from the cache";
        // Size exposes a rotated (4 x 6) or cropped (2 x 2) record. The flips keep the size, so
        // pixel (5, 0) exposes them: it would hold the pattern of (0, 0) or (5, 3).
        ASSERT_EQ(b->rgb_width, 6);
        ASSERT_EQ(b->rgb_height, 4);
        EXPECT_EQ(ops::at(b, 5, 0), ops::pattern(5, 0));
        gdk_quoll_destroy_image(b);
        gdk_quoll_destroy_image(a);
    }
}

TEST(WithCache, ChangesInPlaceMakeThePixmapsStale) {
    started();
    gdk_quoll_set_cache_info(1, 1);
    GdkQuollImage *im = image_of(6, 4);
    ASSERT_NE(im, nullptr);
    ASSERT_TRUE(gdk_quoll_render(im, 6, 4));
    // This copies the pixels to the client, so the comparison does not depend on what the next
    // render does with the pixmap.
    XImage *before = qt::read_back(im->pixmap, 6, 4);
    ASSERT_NE(before, nullptr);
    gdk_quoll_flip_image_horizontal(im);
    // The size is the same as in the first render, so only the flip can call for a new pixmap.
    ASSERT_TRUE(gdk_quoll_render(im, 6, 4));
    XImage *after = qt::read_back(im->pixmap, 6, 4);
    ASSERT_NE(after, nullptr);
    // Rendering at the image's own size involves no scaling, so the mirror is exact: column 0
    // afterwards equals column 5 before.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) EXPECT_EQ(XGetPixel(after, x, y), XGetPixel(before, 5 - x, y));
    XDestroyImage(before);
    XDestroyImage(after);
    gdk_quoll_kill_image(im);
}
