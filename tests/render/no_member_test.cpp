// gdk_quoll_render on a server whose pixel format no fill routine writes: the
// render fails instead of handing out a pixmap of unwritten memory.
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

bool has_member(const QuollData *d) {
    const int key = quoll::render::format_key(*d);
    return key == 15 || key == 16 || key == 24 || key == 32;
}

}  // namespace

TEST(RenderNoMember, FailsAndLeavesNothing) {
    QuollData *d = ctx();
    ASSERT_NE(d, nullptr);
    if (has_member(d)) GTEST_SKIP() << "format key " << quoll::render::format_key(*d) << " has routines";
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
