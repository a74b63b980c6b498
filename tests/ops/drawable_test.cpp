// Reading windows and pixmaps back, and drawing images onto them, on a real
// server of each depth, with and without MIT-SHM.
#include "ops_support.h"

#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

Display *dpy() { return _gdk_quoll_data->display; }
int screen_depth() { return DefaultDepth(dpy(), DefaultScreen(dpy())); }

QuollData *ctx() { return ops::started(); }

// A pixel value of the screen's depth and the colour the read-back makes of it.
struct Sample {
    unsigned long pixel;
    qt::Rgb rgb;
};

// Known pixel values for this depth: the worked conversions for 15, 16 and
// 30 bits, colours allocated in the default colormap for 8.
std::vector<Sample> samples() {
    switch (screen_depth()) {
    case 24:
        return {{0x123456, {0x12, 0x34, 0x56}}, {0xFF0000, {255, 0, 0}}, {0x00FF00, {0, 255, 0}},
                {0x0000FF, {0, 0, 255}}, {0xFFFFFF, {255, 255, 255}}, {0, {0, 0, 0}}};
    case 16:
        return {{0xFFFF, {248, 252, 248}}, {0xF800, {248, 0, 0}}, {0x07E0, {0, 252, 0}},
                {0x001F, {0, 0, 248}}, {0x8410, {128, 128, 128}}, {0, {0, 0, 0}}};
    case 15:
        return {{0x7FFF, {248, 248, 248}}, {0x7C00, {248, 0, 0}}, {0x03E0, {0, 248, 0}},
                {0x001F, {0, 0, 248}}, {0x4210, {128, 128, 128}}, {0, {0, 0, 0}}};
    case 30:
        // Ten bits a component, red on top as Xvfb has it: the top eight of each.
        return {{0x3FFFFFFF, {255, 255, 255}}, {0x3FF00000, {255, 0, 0}}, {0x000FFC00, {0, 255, 0}},
                {0x000003FF, {0, 0, 255}}, {0x04834159, {0x12, 0x34, 0x56}}, {0x00300C03, {0, 0, 0}}};
    default: {
        std::vector<Sample> v;
        Colormap cmap = DefaultColormap(dpy(), DefaultScreen(dpy()));
        const unsigned short want[][3] = {{0xFFFF, 0, 0}, {0, 0x8000, 0}, {0x1200, 0x3400, 0x5600},
                                          {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}};
        for (auto &w : want) {
            XColor c{};
            c.red = w[0], c.green = w[1], c.blue = w[2];
            EXPECT_TRUE(XAllocColor(dpy(), cmap, &c));
            v.push_back({c.pixel, {(unsigned char)(c.red >> 8), (unsigned char)(c.green >> 8),
                                   (unsigned char)(c.blue >> 8)}});
        }
        return v;
    }
    }
}

// Fills `drw` with vertical stripes: column c gets stripe(c).
void paint_columns(Drawable drw, int w, int h, const std::function<unsigned long(int)> &stripe) {
    GC gc = XCreateGC(dpy(), drw, 0, nullptr);
    for (int c = 0; c < w; c++) {
        XSetForeground(dpy(), gc, stripe(c));
        XFillRectangle(dpy(), drw, gc, c, 0, 1, unsigned(h));
    }
    XFreeGC(dpy(), gc);
    XSync(dpy(), False);
}

// A mapped top-level window at (x, y) of w x h that no window manager moves.
GdkWindow *new_window(int x, int y, int w, int h, bool map = true) {
    GdkWindowAttr a{};
    a.x = x, a.y = y, a.width = w, a.height = h;
    a.wclass = GDK_INPUT_OUTPUT;
    a.window_type = GDK_WINDOW_TEMP;  // override-redirect
    a.visual = gdk_visual_get_system();
    a.colormap = gdk_colormap_get_system();
    GdkWindow *win = gdk_window_new(nullptr, &a, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL | GDK_WA_COLORMAP);
    if (map) gdk_window_show(win);
    gdk_flush();
    XSync(dpy(), False);
    return win;
}

// A mapped input-only window: no pixels to read at all.
GdkWindow *new_input_only_window() {
    GdkWindowAttr ia{};
    ia.width = ia.height = 10;
    ia.wclass = GDK_INPUT_ONLY;
    ia.window_type = GDK_WINDOW_TEMP;
    GdkWindow *input = gdk_window_new(nullptr, &ia, 0);
    gdk_window_show(input);
    gdk_flush();
    return input;
}

// Asks for backing store on `win`, so a hidden window gets as far as fetching.
void give_backing_store(GdkWindow *win) {
    XSetWindowAttributes a;
    a.backing_store = Always;
    XChangeWindowAttributes(dpy(), GDK_DRAWABLE_XID(win), CWBackingStore, &a);
    XSync(dpy(), False);
}

void expect_image_is(const GdkQuollImage *im, int w, int h, const std::function<qt::Rgb(int, int)> &want) {
    ASSERT_NE(im, nullptr);
    ASSERT_EQ(im->rgb_width, w);
    ASSERT_EQ(im->rgb_height, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) ASSERT_EQ(ops::at(im, x, y), want(x, y)) << "at " << x << "," << y;
}

int counting_errors = 0;
int counting_handler(Display *, XErrorEvent *) {
    counting_errors++;
    return 0;
}

// Runs fn with a handler of our own in force and checks that it is still (or
// again) in force afterwards and that fn's errors never reached it.
void with_own_handler(const std::function<void()> &fn) {
    XSync(dpy(), False);
    XErrorHandler before = XSetErrorHandler(counting_handler);
    counting_errors = 0;
    fn();
    XSync(dpy(), False);
    EXPECT_EQ(counting_errors, 0) << "an error of the read-back reached the caller's handler";
    XErrorHandler now = XSetErrorHandler(before);
    EXPECT_EQ(now, counting_handler) << "the previous error handler was not put back";
}

void kill(GdkQuollImage *im) {
    if (im) gdk_quoll_kill_image(im);
}

bool server_has_shm() { return std::string(std::getenv("QUOLL_TEST_SHM")) == "shm"; }

// Segments of the system once this process has read back something: the
// read-back keeps one segment of its own on a server with MIT-SHM.
long segments_in_use() {
    GdkPixmap *pm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, 2, 2, screen_depth());
    kill(gdk_quoll_create_image_from_drawable(pm, nullptr, 0, 0, 2, 2));
    g_object_unref(pm);
    const long n = qt::shm_segments_of();
    EXPECT_EQ(n, server_has_shm() ? 1 : 0);
    return n;
}

}  // namespace

TEST(ReadBack, PixmapsConvertEachPixelValue) {
    ctx();
    const std::vector<Sample> s = samples();
    const int w = int(s.size()) * 3, h = 5;
    GdkPixmap *pm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, w, h, screen_depth());
    paint_columns(GDK_DRAWABLE_XID(pm), w, h, [&](int c) { return s[c / 3].pixel; });
    const long segments = segments_in_use();
    with_own_handler([&] {
        GdkQuollImage *im = gdk_quoll_create_image_from_drawable(pm, nullptr, 0, 0, w, h);
        expect_image_is(im, w, h, [&](int x, int) { return s[x / 3].rgb; });
        kill(im);
        // A sub-rectangle, and one that reaches beyond the pixmap.
        im = gdk_quoll_create_image_from_drawable(pm, nullptr, 4, 1, 5, 2);
        expect_image_is(im, 5, 2, [&](int x, int) { return s[(x + 4) / 3].rgb; });
        kill(im);
        im = gdk_quoll_create_image_from_drawable(pm, nullptr, w - 2, h - 1, 100, 100);
        expect_image_is(im, 2, 1, [&](int x, int) { return s[(x + w - 2) / 3].rgb; });
        kill(im);
    });
    EXPECT_EQ(qt::shm_segments_of(), segments);
    g_object_unref(pm);
}

TEST(ReadBack, DeepPixmapsTakeTheLowThreeBytes) {
    ctx();
    int n = 0;
    int *depths = XListDepths(dpy(), DefaultScreen(dpy()), &n);
    const bool has32 = depths && std::find(depths, depths + n, 32) != depths + n;
    XFree(depths);
    if (!has32) GTEST_SKIP() << "no 32-bit pixmaps on this server";
    GdkPixmap *pm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, 4, 2, 32);
    paint_columns(GDK_DRAWABLE_XID(pm), 4, 2, [](int c) { return c % 2 ? 0x80ABCDEFul : 0xFF123456ul; });
    with_own_handler([&] {
        GdkQuollImage *im = gdk_quoll_create_image_from_drawable(pm, nullptr, 0, 0, 4, 2);
        expect_image_is(im, 4, 2, [](int x, int) {
            return x % 2 ? qt::Rgb{0xAB, 0xCD, 0xEF} : qt::Rgb{0x12, 0x34, 0x56};
        });
        kill(im);
    });
    g_object_unref(pm);
}

TEST(ReadBack, BitmapIsBlackOnWhite) {
    ctx();
    const int w = 19, h = 3;
    GdkPixmap *bm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, w, h, 1);
    paint_columns(GDK_DRAWABLE_XID(bm), w, h, [](int c) { return (c % 3 == 1) ? 1ul : 0ul; });
    GdkQuollImage *im = gdk_quoll_create_image_from_drawable(bm, nullptr, 0, 0, w, h);
    expect_image_is(im, w, h, [](int x, int) {
        return x % 3 == 1 ? qt::Rgb{0, 0, 0} : qt::Rgb{255, 255, 255};
    });
    kill(im);
    g_object_unref(bm);
}

TEST(ReadBack, WindowPartlyOffTheScreen) {
    ctx();
    const std::vector<Sample> s = samples();
    GdkWindow *win = new_window(-20, 0, 100, 100);
    paint_columns(GDK_DRAWABLE_XID(win), 100, 100,
                  [&](int c) { return c < 20 ? s[0].pixel : c < 50 ? s[1].pixel : s[2].pixel; });
    with_own_handler([&] {
        GdkQuollImage *im = gdk_quoll_create_image_from_drawable(win, nullptr, 0, 0, 50, 100);
        expect_image_is(im, 30, 100, [&](int, int) { return s[1].rgb; });
        kill(im);
    });
    gdk_window_destroy(win);

    // Off the bottom right corner of the screen.
    const int sw = DisplayWidth(dpy(), DefaultScreen(dpy())), sh = DisplayHeight(dpy(), DefaultScreen(dpy()));
    win = new_window(sw - 10, sh - 6, 40, 40);
    paint_columns(GDK_DRAWABLE_XID(win), 40, 40, [&](int c) { return s[c % 2].pixel; });
    GdkQuollImage *im = gdk_quoll_create_image_from_drawable(win, nullptr, 2, 1, 40, 40);
    expect_image_is(im, 8, 5, [&](int x, int) { return s[x % 2].rgb; });
    kill(im);
    gdk_window_destroy(win);
}

// An error of a request the caller made just before, not yet synced, is the
// caller's: it reaches the caller's handler and does not fail the read-back.
TEST(ReadBack, ErrorsOfEarlierRequestsStayTheCallers) {
    ctx();
    GdkPixmap *pm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, 8, 4, screen_depth());
    XSync(dpy(), False);
    XErrorHandler before = XSetErrorHandler(counting_handler);
    counting_errors = 0;
    XMapWindow(dpy(), GDK_DRAWABLE_XID(pm));  // BadWindow, still on its way
    GdkQuollImage *im = gdk_quoll_create_image_from_drawable(pm, nullptr, 0, 0, 8, 4);
    XSync(dpy(), False);
    EXPECT_EQ(counting_errors, 1);
    EXPECT_EQ(XSetErrorHandler(before), counting_handler);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->rgb_width, 8);
    kill(im);
    g_object_unref(pm);
}

TEST(ReadBack, NothingLeftOfTheRectangleGivesNull) {
    ctx();
    GdkPixmap *pm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, 40, 30, screen_depth());
    GdkWindow *win = new_window(100, 100, 40, 30);
    struct {
        int x, y, w, h;
    } cases[] = {{-60, 0, 50, 10}, {40, 0, 10, 10}, {0, 30, 10, 10}, {0, 0, 0, 10},
                 {0, 0, 10, -1}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, 0, INT_MAX, 5}};
    with_own_handler([&] {
        for (auto &c : cases) {
            EXPECT_EQ(gdk_quoll_create_image_from_drawable(pm, nullptr, c.x, c.y, c.w, c.h), nullptr);
            EXPECT_EQ(gdk_quoll_create_image_from_drawable(win, nullptr, c.x, c.y, c.w, c.h), nullptr);
        }
        // The window off the screen altogether.
        gdk_window_move(win, -100, 10);
        gdk_flush();
        EXPECT_EQ(gdk_quoll_create_image_from_drawable(win, nullptr, 0, 0, 40, 30), nullptr);
    });
    gdk_window_destroy(win);
    g_object_unref(pm);
}

TEST(ReadBack, UnreadableDrawablesGiveNullAndTheProgramGoesOn) {
    ctx();
    const long segments = segments_in_use();
    with_own_handler([&] {
        // Hidden, without and with backing store: the second one gets as far
        // as fetching the pixels, which the server refuses.
        GdkWindow *hidden = new_window(0, 0, 20, 20, false);
        EXPECT_EQ(gdk_quoll_create_image_from_drawable(hidden, nullptr, 0, 0, 20, 20), nullptr);
        give_backing_store(hidden);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(gdk_quoll_create_image_from_drawable(hidden, nullptr, 0, 0, 20, 20), nullptr);
        gdk_window_destroy(hidden);

        // An input-only window has no pixels at all.
        GdkWindow *input = new_input_only_window();
        EXPECT_EQ(gdk_quoll_create_image_from_drawable(input, nullptr, 0, 0, 10, 10), nullptr);
        gdk_window_destroy(input);

        // Neither a window nor a pixmap any more.
        Pixmap gone = XCreatePixmap(dpy(), _gdk_quoll_data->root, 4, 4, unsigned(screen_depth()));
        GdkPixmap *foreign = gdk_pixmap_foreign_new(gone);
        ASSERT_NE(foreign, nullptr);
        XFreePixmap(dpy(), gone);
        XSync(dpy(), False);
        EXPECT_EQ(gdk_quoll_create_image_from_drawable(foreign, nullptr, 0, 0, 4, 4), nullptr);
        g_object_unref(foreign);
    });
    EXPECT_EQ(qt::shm_segments_of(), segments);

    // And the shared path (where there is one) still works afterwards.
    const std::vector<Sample> s = samples();
    GdkWindow *win = new_window(5, 5, 8, 8);
    paint_columns(GDK_DRAWABLE_XID(win), 8, 8, [&](int c) { return s[c % s.size()].pixel; });
    GdkQuollImage *im = gdk_quoll_create_image_from_drawable(win, nullptr, 0, 0, 8, 8);
    expect_image_is(im, 8, 8, [&](int x, int) { return s[x % s.size()].rgb; });
    kill(im);
    gdk_window_destroy(win);
}

TEST(ReadBack, SharedMemoryClaimedWithoutTheServerHavingIt) {
    // The context says MIT-SHM works where the server does not offer it:
    // the pixels must still arrive, through the plain path.
    QT_IN_CHILD({
        QuollData *d = ctx();
        d->shm = 1;
        const std::vector<Sample> s = samples();
        GdkWindow *win = new_window(0, 0, 12, 4);
        paint_columns(GDK_DRAWABLE_XID(win), 12, 4, [&](int c) { return s[c % s.size()].pixel; });
        with_own_handler([&] {
            for (int i = 0; i < 2; i++) {
                GdkQuollImage *im = gdk_quoll_create_image_from_drawable(win, nullptr, 0, 0, 12, 4);
                expect_image_is(im, 12, 4, [&](int x, int) { return s[x % s.size()].rgb; });
                kill(im);
            }
        });
        EXPECT_EQ(qt::shm_segments_of(), server_has_shm() ? 1 : 0);
    });
}

TEST(ReadBack, TheKeptSegmentGoesWithTheProcess) {
    qt::open_display();
    const std::string pid_file = qt::scratch_dir() + "/readback-child.pid";
    QT_IN_CHILD({
        ctx();
        std::ofstream(pid_file) << getpid();
        const long first = segments_in_use();
        // A larger read-back replaces it rather than adding one.
        GdkPixmap *pm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, 300, 200, screen_depth());
        kill(gdk_quoll_create_image_from_drawable(pm, nullptr, 0, 0, 300, 200));
        g_object_unref(pm);
        EXPECT_EQ(qt::shm_segments_of(), first);
    });
    long child = 0;
    std::ifstream(pid_file) >> child;
    ASSERT_GT(child, 0);
    // The server lets go of it when the child's connection closes.
    for (int i = 0; i < 300 && qt::shm_segments_of(child) != 0; i++) g_usleep(10000);
    EXPECT_EQ(qt::shm_segments_of(child), 0);
}

TEST(ReadBack, AFirstFailureOfTheDrawableKeepsTheSharedPath) {
    QT_IN_CHILD({
        ctx();
        GdkWindow *input = new_input_only_window();
        GdkWindow *hidden = new_window(0, 0, 20, 20, false);
        give_backing_store(hidden);
        // GDK's own handler is in force here: it would end the program on
        // the errors these read-backs meet.
        XErrorHandler gdk_handler = XSetErrorHandler(nullptr);
        XSetErrorHandler(gdk_handler);
        EXPECT_EQ(gdk_quoll_create_image_from_drawable(input, nullptr, 0, 0, 10, 10), nullptr);
        EXPECT_EQ(gdk_quoll_create_image_from_drawable(hidden, nullptr, 0, 0, 20, 20), nullptr);
        XErrorHandler now = XSetErrorHandler(gdk_handler);
        EXPECT_EQ(now, gdk_handler);
        // Still through shared memory where the server has it.
        EXPECT_EQ(segments_in_use(), server_has_shm() ? 1 : 0);
        gdk_window_destroy(input);
        gdk_window_destroy(hidden);
    });
}

TEST(ReadBack, NewImagesAreOrdinaryRecords) {
    ctx();
    GdkPixmap *pm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, 3, 3, screen_depth());
    GdkQuollImage *a = gdk_quoll_create_image_from_drawable(pm, nullptr, 0, 0, 3, 3);
    GdkQuollImage *b = gdk_quoll_create_image_from_drawable(pm, nullptr, 0, 0, 3, 3);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->alpha_data, nullptr);
    ASSERT_TRUE(a->filename && b->filename);
    EXPECT_STRNE(a->filename, b->filename);
    EXPECT_EQ(a->shape_color.r, -1);
    kill(a);
    kill(b);
    g_object_unref(pm);
    EXPECT_EQ(gdk_quoll_create_image_from_drawable(nullptr, nullptr, 0, 0, 3, 3), nullptr);
}

// ---- drawing onto windows and pixmaps ---------------------------------------------

namespace {

// An image made from RGB data through the library, shaped by (255, 0, 255)
// where `shaped` says so.
GdkQuollImage *image_of(int w, int h, const std::function<qt::Rgb(int, int)> &fn,
                        bool shaped = false) {
    std::vector<unsigned char> rgb = qt::make_rgb(w, h, fn);
    GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), nullptr, w, h);
    EXPECT_NE(im, nullptr);
    if (im && shaped) {
        GdkQuollColor c{255, 0, 255, 0};
        gdk_quoll_set_image_shape(im, &c);
    }
    return im;
}

// Pixel values of a drawable, read back plainly.
std::vector<unsigned long> pixels_of(GdkDrawable *d, int x, int y, int w, int h) {
    XImage *xi = XGetImage(dpy(), GDK_DRAWABLE_XID(d), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    std::vector<unsigned long> v;
    if (!xi) return v;
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) v.push_back(XGetPixel(xi, i, j));
    XDestroyImage(xi);
    return v;
}

// What the library renders for `im` at w x h, as pixel values.
std::vector<unsigned long> rendered(GdkQuollImage *im, int w, int h) {
    EXPECT_TRUE(gdk_quoll_render(im, w, h));
    GdkPixmap *pm = gdk_quoll_copy_image(im);
    EXPECT_NE(pm, nullptr);
    std::vector<unsigned long> v = pm ? pixels_of(pm, 0, 0, w, h) : std::vector<unsigned long>{};
    if (pm) gdk_quoll_free_pixmap(pm);
    return v;
}

GdkPixmap *filled_pixmap(int w, int h, unsigned long pixel) {
    GdkPixmap *pm = gdk_pixmap_new(_gdk_quoll_data->gdk_base_window, w, h, screen_depth());
    paint_columns(GDK_DRAWABLE_XID(pm), w, h, [&](int) { return pixel; });
    return pm;
}

qt::Rgb checker(int x, int y) {
    return ((x / 3 + y / 2) % 2) ? qt::Rgb{255, 0, 255} : qt::Rgb{(unsigned char)(x * 9), 40, (unsigned char)(y * 7)};
}

}  // namespace

TEST(Paste, DrawsTheRenderThroughItsMask) {
    ctx();
    const int W = 50, H = 40, x0 = 7, y0 = 5, w = 30, h = 20;
    const unsigned long bg = samples()[1].pixel;
    GdkQuollImage *im = image_of(12, 10, checker, true);
    ASSERT_NE(im, nullptr);
    const std::vector<unsigned long> want = rendered(im, w, h);
    ASSERT_EQ(want.size(), size_t(w * h));
    // Where the render is transparent, the mask tells.
    ASSERT_NE(im->shape_mask, nullptr);
    std::vector<unsigned long> mask = pixels_of(im->shape_mask, 0, 0, w, h);

    GdkPixmap *target = filled_pixmap(W, H, bg);
    gdk_quoll_paste_image(im, target, x0, y0, w, h);
    gdk_flush();
    std::vector<unsigned long> got = pixels_of(target, 0, 0, W, H);
    int transparent = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            const size_t k = inside ? size_t((y - y0) * w + (x - x0)) : 0;
            const bool opaque = inside && mask[k];
            transparent += inside && !opaque;
            ASSERT_EQ(got[size_t(y * W + x)], opaque ? want[k] : bg) << x << "," << y;
        }
    EXPECT_GT(transparent, 0);
    g_object_unref(target);
    kill(im);
}

// A pixmap of one pixel value and this client's server resources, to show
// afterwards that nothing was drawn and nothing was left behind.
struct Untouched {
    const unsigned long bg = samples()[0].pixel;
    const int n;
    GdkPixmap *target;
    const long pixmaps, gcs;
    explicit Untouched(int size)
        : n(size), target(filled_pixmap(size, size, bg)), pixmaps(qt::x_resource_count("PIXMAP")),
          gcs(qt::x_resource_count("GC")) {}
    ~Untouched() { g_object_unref(target); }
    void check() {
        gdk_flush();
        for (unsigned long p : pixels_of(target, 0, 0, n, n)) ASSERT_EQ(p, bg);
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps);
        EXPECT_EQ(qt::x_resource_count("GC"), gcs);
    }
};

TEST(Paste, NullAndEmptyCallsDrawNothing) {
    ctx();
    GdkQuollImage *im = image_of(4, 4, [](int, int) { return qt::Rgb{1, 2, 3}; });
    Untouched u(10);
    GdkPixmap *target = u.target;
    gdk_quoll_paste_image(nullptr, target, 0, 0, 5, 5);
    gdk_quoll_paste_image(im, nullptr, 0, 0, 5, 5);
    gdk_quoll_paste_image(im, target, 0, 0, 0, 5);
    gdk_quoll_paste_image(im, target, 0, 0, 5, -1);
    gdk_quoll_paste_image_border(nullptr, target, 0, 0, 5, 5);
    gdk_quoll_paste_image_border(im, nullptr, 0, 0, 5, 5);
    gdk_quoll_paste_image_border(im, target, 0, 0, 5, 0);
    gdk_quoll_apply_image(nullptr, target);
    gdk_quoll_apply_image(im, nullptr);
    u.check();
    kill(im);
}

TEST(PasteBorder, DrawsOnlyTheFrame) {
    ctx();
    const unsigned long bg = samples()[0].pixel;
    GdkQuollImage *im = image_of(30, 30, [](int x, int y) {
        return qt::Rgb{(unsigned char)(x * 8), (unsigned char)(y * 8), 90};
    });
    ASSERT_NE(im, nullptr);
    GdkQuollBorder b{10, 10, 10, 10};
    gdk_quoll_set_image_border(im, &b);

    struct {
        int w, h;
        bool frame_only;
    } cases[] = {{100, 60, true}, {15, 60, false}, {100, 20, false}, {21, 21, true}};
    for (auto &c : cases) {
        const int x0 = 3, y0 = 4, W = c.w + 8, H = c.h + 8;
        const std::vector<unsigned long> want = rendered(im, c.w, c.h);
        GdkPixmap *target = filled_pixmap(W, H, bg);
        gdk_quoll_paste_image_border(im, target, x0, y0, c.w, c.h);
        gdk_flush();
        std::vector<unsigned long> got = pixels_of(target, 0, 0, W, H);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                const int ix = x - x0, iy = y - y0;
                const bool inside = ix >= 0 && ix < c.w && iy >= 0 && iy < c.h;
                const bool hole = ix >= 10 && ix < c.w - 10 && iy >= 10 && iy < c.h - 10;
                const bool drawn = inside && !(c.frame_only && hole);
                ASSERT_EQ(got[size_t(y * W + x)], drawn ? want[size_t(iy * c.w + ix)] : bg)
                    << c.w << "x" << c.h << " at " << x << "," << y;
            }
        g_object_unref(target);
    }
    kill(im);
}

TEST(Apply, BackgroundAndShapeAndTheShapeCleared) {
    ctx();
    const int w = 36, h = 24;
    GdkWindow *win = new_window(30, 40, w, h);
    GdkQuollImage *shaped = image_of(12, 8, checker, true);
    ASSERT_NE(shaped, nullptr);
    const std::vector<unsigned long> want = rendered(shaped, w, h);
    ASSERT_NE(shaped->shape_mask, nullptr);
    const std::vector<unsigned long> mask = pixels_of(shaped->shape_mask, 0, 0, w, h);

    gdk_quoll_apply_image(shaped, win);
    gdk_flush();
    XSync(dpy(), False);
    // The shape: exactly the opaque pixels of the mask.
    int n = 0, ordering = 0;
    XRectangle *rects = XShapeGetRectangles(dpy(), GDK_WINDOW_XID(win), ShapeBounding, &n, &ordering);
    std::vector<char> in_shape(size_t(w * h), 0);
    for (int i = 0; i < n; i++)
        for (int y = rects[i].y; y < rects[i].y + rects[i].height; y++)
            for (int x = rects[i].x; x < rects[i].x + rects[i].width; x++)
                if (x >= 0 && x < w && y >= 0 && y < h) in_shape[size_t(y * w + x)] = 1;
    XFree(rects);
    int opaque = 0;
    for (int k = 0; k < w * h; k++) {
        ASSERT_EQ(in_shape[size_t(k)] != 0, mask[size_t(k)] != 0) << "pixel " << k;
        opaque += mask[size_t(k)] != 0;
    }
    EXPECT_GT(opaque, 0);
    EXPECT_LT(opaque, w * h);
    // The background shows the render where the window has its shape.
    std::vector<unsigned long> got = pixels_of(win, 0, 0, w, h);
    for (int k = 0; k < w * h; k++) {
        if (mask[size_t(k)]) {
            ASSERT_EQ(got[size_t(k)], want[size_t(k)]) << "pixel " << k;
        }
    }

    // An image without a shape colour gives the whole rectangle back.
    GdkQuollImage *plain = image_of(5, 5, [](int x, int y) {
        return qt::Rgb{(unsigned char)(x * 40), (unsigned char)(y * 40), 200};
    });
    const std::vector<unsigned long> want_plain = rendered(plain, w, h);
    gdk_quoll_apply_image(plain, win);
    gdk_flush();
    XSync(dpy(), False);
    Bool bounding = True, clip = True;
    int bx, by, cx, cy;
    unsigned bw, bh, cw, ch;
    XShapeQueryExtents(dpy(), GDK_WINDOW_XID(win), &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
    EXPECT_FALSE(bounding) << "the window kept the shape of the earlier image";
    EXPECT_EQ(pixels_of(win, 0, 0, w, h), want_plain);
    gdk_window_destroy(win);
    kill(shaped);
    kill(plain);
}

TEST(Paste, AFailedRenderDrawsNothing) {
    ctx();
    GdkQuollImage *im = image_of(4, 4, [](int, int) { return qt::Rgb{9, 99, 199}; });
    ASSERT_NE(im, nullptr);
    // The record still holds an earlier pixmap; a render too wide for X
    // fails, and neither that pixmap nor anything else is drawn.
    ASSERT_TRUE(gdk_quoll_render(im, 20, 20));
    GdkPixmap *earlier = im->pixmap;
    {
        Untouched u(20);
        gdk_quoll_paste_image(im, u.target, 0, 0, 1 << 20, 20);
        gdk_quoll_paste_image_border(im, u.target, 0, 0, 20, 1 << 20);
        u.check();
    }
    EXPECT_EQ(im->pixmap, earlier);
    kill(im);
}
