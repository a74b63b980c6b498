// The visual rules on tables of masks and visual lists no server offers.
#include "quoll_test.h"

#include "context/context.h"

namespace {

// The masks default to 0, as palette classes have none, and v{} clears the fields that are not set
// here.
XVisualInfo vis(int depth, int c_class, unsigned long r = 0, unsigned long g = 0,
                unsigned long b = 0) {
    XVisualInfo v{};
    v.depth = depth;
    v.c_class = c_class;
    v.red_mask = r;
    v.green_mask = g;
    v.blue_mask = b;
    return v;
}

}  // namespace

// The number encodes the masks from greatest to least: 0 is r g b, 1 is r b g, 2 is b r g, 3 is b
// g r, 4 is g r b and 5 is g b r. The rows with two or three equal masks all give 0.
TEST(VisualRules, ComponentOrderFromMasks) {
    struct Case {
        unsigned long r, g, b;
        int order;
    } cases[] = {
        {0xff0000, 0xff00, 0xff, 0},   {0xff0000, 0xff, 0xff00, 1},
        {0xff00, 0xff, 0xff0000, 2},   {0xff, 0xff00, 0xff0000, 3},
        {0xff00, 0xff0000, 0xff, 4},   {0xff, 0xff0000, 0xff00, 5},
        {0xf800, 0x7e0, 0x1f, 0},      {0x1f, 0x7e0, 0xf800, 3},
        {0x7c00, 0x3e0, 0x1f, 0},      {0, 0, 0, 0},
        {0xff, 0xff, 0xff00, 0},       {0xff00, 0xff, 0xff, 0},
        // compared as unsigned: the top bit is the greatest
        {0xff000000ul, 0xff0000, 0xff00, 0}, {0xff00, 0xff0000, 0xff000000ul, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.r << " " << c.g << " " << c.b);
        EXPECT_EQ(quoll::component_order_of(c.r, c.g, c.b), c.order);
    }
}

// At depth 16 the red mask decides: 0xf800 keeps 16, while 0x7c00 and 0x1f both give 15. The other
// depths come back unchanged.
TEST(VisualRules, RenderDepth) {
    EXPECT_EQ(quoll::render_depth_of(16, 0x7c00), 15);
    EXPECT_EQ(quoll::render_depth_of(16, 0xf800), 16);
    EXPECT_EQ(quoll::render_depth_of(16, 0x1f), 15);
    EXPECT_EQ(quoll::render_depth_of(15, 0x7c00), 15);
    EXPECT_EQ(quoll::render_depth_of(24, 0xff0000), 24);
    EXPECT_EQ(quoll::render_depth_of(8, 0), 8);
}

// Alpha bits are those of the depth that no colour mask covers. Depth 32 with three 8-bit masks
// leaves 8, while masks of 10, 11 and 11 bits leave none.
TEST(VisualRules, AlphaBits) {
    EXPECT_TRUE(quoll::has_alpha_bits(vis(32, TrueColor, 0xff0000, 0xff00, 0xff)));
    EXPECT_FALSE(quoll::has_alpha_bits(vis(24, TrueColor, 0xff0000, 0xff00, 0xff)));
    EXPECT_FALSE(quoll::has_alpha_bits(vis(32, TrueColor, 0xffc00000, 0x3ff800, 0x7ff)));
    EXPECT_FALSE(quoll::has_alpha_bits(vis(16, TrueColor, 0xf800, 0x7e0, 0x1f)));
    EXPECT_TRUE(quoll::has_alpha_bits(vis(32, DirectColor, 0xff0000, 0xff00, 0xff)));
    // Palette classes describe no colours by masks.
    EXPECT_FALSE(quoll::has_alpha_bits(vis(8, PseudoColor)));
    // Zero masks would leave all 8 bits uncovered, so the class has to be checked as well.
    EXPECT_FALSE(quoll::has_alpha_bits(vis(8, GrayScale)));
}

TEST(VisualRules, AutomaticChoice) {
    const XVisualInfo tc24 = vis(24, TrueColor, 0xff0000, 0xff00, 0xff);
    const XVisualInfo dc24 = vis(24, DirectColor, 0xff0000, 0xff00, 0xff);
    // The masks cover 24 of the 32 bits, so this visual is passed over and 24 counts as the
    // deepest in the lists below.
    const XVisualInfo argb = vis(32, TrueColor, 0xff0000, 0xff00, 0xff);
    const XVisualInfo pc8 = vis(8, PseudoColor);
    const XVisualInfo tc8 = vis(8, TrueColor, 0x7, 0x38, 0xc0);
    const XVisualInfo sg24 = vis(24, StaticGray);
    const XVisualInfo tc16 = vis(16, TrueColor, 0xf800, 0x7e0, 0x1f);
    // The field chosen is an index into list, or -1 when no visual fits. Only the deepest level
    // left after dropping alpha visuals is searched, with no step down: a 24-bit DirectColor hides
    // the usable 16-bit TrueColor and the answer is -1.
    struct Case {
        const char *name;
        std::vector<XVisualInfo> list;
        int chosen;
    } cases[] = {
        {"empty list", {}, -1},
        {"only 8 bits", {pc8, tc8}, -1},
        {"alpha visuals skipped", {tc24, dc24, argb, argb}, 0},
        {"alpha first in the list", {argb, pc8, tc24}, 2},
        {"DirectColor never", {dc24, tc24}, 1},
        {"only DirectColor at the deepest", {tc16, dc24}, -1},
        {"highest class wins", {sg24, tc24}, 1},
        {"first of equal class", {pc8, tc24, tc24}, 1},
        {"deepest over default", {pc8, tc16, tc24}, 2},
        {"only alpha deep visuals", {pc8, argb}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For the empty list data() may be null, so the count has to be looked at before the
        // pointer is used.
        EXPECT_EQ(quoll::choose_visual(c.list.data(), int(c.list.size())), c.chosen);
    }
}
