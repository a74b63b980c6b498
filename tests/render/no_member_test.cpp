// gdk_quoll_render for a pixel format no fill routine writes (a depth-30
// visual in a component order without rows): the render fails instead of
// handing out a pixmap of unwritten memory.
#include "quoll_test.h"

#include "render/fill.h"

#include <vector>

namespace {

QuollData *ctx() {
    static QuollData *d = [] {
        GdkQuollInitParams p{};
        return qt::start(&p);
    }();
    return d;
}

}  // namespace

TEST(RenderNoMember, FailsAndLeavesNothing) {
    QuollData *d = ctx();
    ASSERT_NE(d, nullptr);
    if (quoll::render::format_key(*d) != 30) GTEST_SKIP() << "needs a depth-30 server";
    // Depth 30 has routines for red or blue on top; any other order has none.
    d->component_order = 1;
    std::vector<unsigned char> rgb(4 * 4 * 3, 200);
    GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), nullptr, 4, 4);
    ASSERT_NE(im, nullptr);
    GdkQuollColor shape{200, 200, 200, 0};
    for (bool shaped : {false, true}) {
        if (shaped) gdk_quoll_set_image_shape(im, &shape);
        for (int shm : {1, 0}) {
            d->shm = d->shm && shm;
            XSync(d->display, False);
            const long pixmaps = qt::x_resource_count("PIXMAP");
            const long segments = qt::shm_segments_of(0);
            EXPECT_EQ(gdk_quoll_render(im, 8, 8), 0) << "shaped " << shaped << " shm " << shm;
            EXPECT_EQ(im->pixmap, nullptr);
            EXPECT_EQ(im->shape_mask, nullptr);
            XSync(d->display, False);
            EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps);
            EXPECT_EQ(qt::shm_segments_of(0), segments);
        }
    }
    gdk_quoll_destroy_image(im);
}
