// gdk_quoll_render on a real server: pixels read back from the pixmaps with
// XGetImage through every transfer method and way of writing, the fall-backs
// and their messages, the size limits, the pixmap cache and leaks.
#include "quoll_test.h"

#include "render/fill.h"
#include "render/transfer.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace R = quoll::render;

namespace {

// The lambda runs on the first call alone, so the connection opens when some test first needs it
// and the same record then serves the whole process. A setting one test changes is therefore seen
// by the next unless Saved puts it back.
QuollData *ctx() {
    static QuollData *d = [] {
        GdkQuollInitParams p{};
        return qt::start(&p);
    }();
    return d;
}
Display *dpy() { return ctx()->display; }

// Settings the tests change, put back after each test.
struct Saved {
    // A copy of the whole record, taken when a test begins. The destructor writes back only the
    // fields listed there, so a test that changes another field has to add it to that list.
    QuollData d = *ctx();
    ~Saved() {
        QuollData *c = ctx();
        c->render_type = d.render_type;
        c->fast_render = d.fast_render;
        c->ordered_dither = d.ordered_dither;
        c->shm = d.shm;
        c->shm_pixmaps = d.shm_pixmaps;
        c->shm_max_size = d.shm_max_size;
        c->pixmap_cache_on = d.pixmap_cache_on;
        c->pixmap_cache_size = d.pixmap_cache_size;
        // The hooks go back to fixed idle values, not to saved ones. A step left set here would
        // make renders in later tests fail.
        R::fail_step = R::Step::none;
        R::force_generic_writing = false;
        R::after_setup = nullptr;
        R::plain_below = plain_below;
        R::band_bytes = band_bytes;
        R::set_keep_segments(keep);
    }
    // Members are initialised in the order they are declared, so ctx() has run for the copy above
    // before these three are read. They then hold the values in force after startup.
    size_t plain_below = R::plain_below, band_bytes = R::band_bytes;
    bool keep = R::keep_segments();
};

GdkQuollImage *new_image(int w, int h, const std::vector<unsigned char> &rgb) {
    return gdk_quoll_create_image_from_data(const_cast<unsigned char *>(rgb.data()), nullptr, w, h);
}

// With `colours` at 0 each byte is random. Otherwise it is one of that many levels 61 apart: 5
// gives 0, 61, 122, 183 and 244. So few levels make the first pixel's colour likely to come again,
// which gives shaped images more than one transparent spot. Above 5 the product no longer fits a
// byte and wraps.
std::vector<unsigned char> random_rgb(std::mt19937 &rng, int w, int h, int colours = 0) {
    std::vector<unsigned char> v(size_t(w) * h * 3);
    for (auto &b : v) b = colours ? (unsigned char)(rng() % colours * 61) : (unsigned char)rng();
    return v;
}

// The map is three tables of 256 bytes in a row, one per component, so component k of value v is
// found at 256 * k + v. A record that already has a map keeps its memory and gets new contents.
void set_map(GdkQuollImage *im, std::mt19937 &rng) {
    if (!im->map) im->map = static_cast<unsigned char *>(std::malloc(768));
    for (int i = 0; i < 768; i++) im->map[i] = (unsigned char)rng();
}

// The pixel values this image should show at this size, computed by the fill
// member itself (Xlib's put-pixel way) on an XImage of our own: the transfer
// must deliver exactly these.
struct Expected {
    // Both vectors run row by row, so pixel (x, y) is at y * w + x. `opaque` holds the mask bit, 1
    // where the pixel shows.
    std::vector<unsigned long> pixel;
    std::vector<int> opaque;
};
unsigned long plain_value(int r, int g, int b);
// Runs the same axis and fill code as a render, but into client memory with no transfer. A
// difference found later thus points at the transfer or at the way of writing. It reads the
// record's border, map and shape colour and the current render settings, so all of them must be
// set before the call.
Expected expected(GdkQuollImage *im, int w, int h) {
    QuollData *d = ctx();
    std::vector<int> cols(w), rows(h);
    R::build_axis(w, im->rgb_width, im->border.left, im->border.right, cols.data());
    R::build_axis(h, im->rgb_height, im->border.top, im->border.bottom, rows.data());
    std::vector<int> xo(w);
    std::vector<unsigned char *> rp(h);
    // The fill finds a source pixel by adding a byte offset to a row pointer, hence the factor 3.
    // Column 4 of the source starts at byte 12 of its row.
    for (int x = 0; x < w; x++) xo[x] = cols[x] * 3;
    for (int y = 0; y < h; y++) rp[y] = im->rgb_data + size_t(rows[y]) * im->rgb_width * 3;
    // The image is made without data and with a line length of 0, so Xlib works out the length
    // itself from the width and the padding to 32 bits. Only then is the size of the buffer known.
    XImage *img = XCreateImage(dpy(), d->visual, unsigned(d->depth), ZPixmap, 0, nullptr,
                               unsigned(w), unsigned(h), 32, 0);
    // Zeroed because the fill may leave pixels under the mask unwritten, and compare() wants 0
    // there. It has to come from the malloc family, since XDestroyImage frees the data together
    // with the image.
    img->data = static_cast<char *>(std::calloc(size_t(img->bytes_per_line), size_t(h)));
    XImage *mask = XCreateImage(dpy(), d->visual, 1, ZPixmap, 0, nullptr, unsigned(w),
                                unsigned(h), 32, 0);
    mask->data = static_cast<char *>(std::calloc(size_t(mask->bytes_per_line), size_t(h)));
    // A shape needs all three components at zero or above; one negative component means no mask.
    // compare() uses the same test to decide whether a mask must exist.
    const bool shaped = im->shape_color.r >= 0 && im->shape_color.g >= 0 && im->shape_color.b >= 0;
    std::vector<int> err(size_t(w + 2) * 6, 0);
    // The job gets raw pointers into the local vectors and images, so it must be used before this
    // function returns. Without a shape it gets no mask image at all.
    R::FillJob job(im, w, h, img, shaped ? mask : nullptr, err.data(), xo.data(), rp.data());
    R::FillFn f = R::select_fill(*d, d->render_type, R::format_key(*d), shaped, im->map != nullptr,
                                 job, R::Writing::Generic);
    // A format without a fill routine gives null. The test then fails here and the pixels stay 0,
    // but the function still returns vectors of full size, so callers can index them.
    EXPECT_NE(f, nullptr);
    if (f) f(job);
    Expected e;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            e.pixel.push_back(XGetPixel(img, x, y));
            // Without a shape each pixel counts as opaque, so the loops over the result need no
            // separate case for unshaped images.
            e.opaque.push_back(shaped ? int(XGetPixel(mask, x, y)) : 1);
        }
    // Where nothing dithers, the member writes the format tables' value of
    // each (mapped) source colour: the model, checked here for every road.
    if (d->render_type == 4 || (d->render_type == 5 && d->render_depth >= 24))
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const size_t i = size_t(y) * w + x;
                const unsigned char *p = rp[size_t(y)] + xo[size_t(x)];
                int c[3] = {p[0], p[1], p[2]};
                // Each component goes through its own table before the comparison. The shape test
                // is not repeated here; whether the pixel shows is taken from the mask bit the
                // fill wrote.
                if (im->map)
                    for (int k = 0; k < 3; k++) c[k] = im->map[256 * k + c[k]];
                // Transparent pixels are left out because they hold 0 and not the value of their
                // source colour.
                if (e.opaque[i]) {
                    EXPECT_EQ(e.pixel[i], plain_value(c[0], c[1], c[2])) << "at " << x << "," << y;
                }
            }
    XDestroyImage(img);
    XDestroyImage(mask);
    return e;
}

// Compares what the server holds for the record's pixmap and mask with `want`
// (transparent pixels included: `want` holds 0 there).
void compare(GdkQuollImage *im, int w, int h, const Expected &want, const std::string &what) {
    // A failed ASSERT leaves only this function. The calling test goes on to its next case and
    // must cope with that.
    ASSERT_NE(im->pixmap, nullptr);
    XImage *got = qt::read_back(im->pixmap, w, h);
    ASSERT_NE(got, nullptr);
    XImage *mask = im->shape_mask ? qt::read_back(im->shape_mask, w, h) : nullptr;
    const bool shaped = im->shape_color.r >= 0 && im->shape_color.g >= 0 && im->shape_color.b >= 0;
    EXPECT_EQ(mask != nullptr, shaped) << what;
    // Stops after about five mismatches, so a render that is wrong throughout does not flood the
    // log. Both loops test the count, as leaving the inner one alone would go on with the next
    // row.
    int bad = 0;
    for (int y = 0; y < h && bad < 5; y++)
        for (int x = 0; x < w && bad < 5; x++) {
            const size_t i = size_t(y) * w + x;
            // The mask is compared first and on its own, so a wrong mask bit and a wrong pixel at
            // the same place are reported as two failures.
            if (mask && int(XGetPixel(mask, x, y)) != want.opaque[i]) {
                ADD_FAILURE() << what << ": mask at " << x << "," << y;
                bad++;
            }
            // Under the mask too: 0 on every road, as a fresh segment holds
            // there, not what a reused segment or heap buffer held before.
            if (XGetPixel(got, x, y) != want.pixel[i]) {
                ADD_FAILURE() << what << ": pixel at " << x << "," << y << " is 0x" << std::hex
                              << XGetPixel(got, x, y) << ", want 0x" << want.pixel[i];
                bad++;
            }
        }
    XDestroyImage(got);
    if (mask) XDestroyImage(mask);
}

// Renders and compares what the server holds with `want`.
void render_and_compare(GdkQuollImage *im, int w, int h, const Expected &want,
                        const std::string &what) {
    ASSERT_EQ(gdk_quoll_render(im, w, h), 1) << what;
    compare(im, w, h, want, what);
    // Taking the pixmap out of the record and releasing it lets the same record be rendered again
    // for the next case. Tests that count pixmaps after shaped renders rely on this one release
    // giving back the mask too.
    gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
}

// The value the format tables give for one colour on this display.
unsigned long plain_value(int r, int g, int b) {
    QuollData *d = ctx();
    // Each component keeps its top bits and is packed with red highest: five bits each here, six
    // for green at depth 16. For example (8, 4, 8) gives 0x401 here, as 4 >> 3 is 0, but 0x0821 at
    // depth 16, where 4 >> 2 is 1.
    if (d->render_depth == 15) return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    if (d->render_depth == 16) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    // Repeating the top two bits below makes full intensity reach the full ten bits: 255 becomes
    // 1020 | 3 = 1023, where a plain shift would stop at 1020. 200 becomes 800 | 3 = 803.
    if (d->render_depth == 30) {
        // Ten bits a component: the top bits repeated below, red or blue on top.
        const unsigned long wr = r << 2 | r >> 6, wg = g << 2 | g >> 6, wb = b << 2 | b >> 6;
        return d->component_order == 3 ? wb << 20 | wg << 10 | wr : wr << 20 | wg << 10 | wb;
    }
    // The remaining depths are packed with red on top and blue lowest, so (0x11, 0x22, 0x33) is
    // 0x112233. The check stops another component order from showing up merely as wrong pixels.
    EXPECT_EQ(d->component_order, 0);
    return (unsigned long)(r << 16 | g << 8 | b);
}

enum class Method { shared_pixmap, shared_ximage, plain };
const char *name(Method m) {
    return m == Method::shared_pixmap ? "shared pixmap" : m == Method::shared_ximage ? "shared XImage" : "plain";
}
// Steers the next renders to one method; false when the server cannot.
// With "Shm_Keep_Segment" on, the shared methods go through the kept
// segments whatever the size.
bool use(Method m, const Saved &s) {
    // Each call begins again from the saved settings. Without that, the choices would pile up: the
    // shared XImage case clears shm_pixmaps and the plain case sets a size limit, and both would
    // spoil a later request for another method.
    QuollData *d = ctx();
    d->shm = s.d.shm;
    d->shm_pixmaps = s.d.shm_pixmaps;
    d->shm_max_size = s.d.shm_max_size;
    // The test images are small, and small ones may go the plain way by themselves. A threshold of
    // 0 keeps them on the shared road under test.
    R::plain_below = m == Method::plain ? s.plain_below : 0;
    switch (m) {
    case Method::shared_pixmap: return d->shm && d->shm_pixmaps;
    // Shared pixmaps are tried first where they are allowed, so they have to be switched off to
    // reach the shared XImage.
    case Method::shared_ximage: d->shm_pixmaps = 0; return d->shm;
    // A limit of 1 byte is below the estimated size of the images used here, so they all go the
    // plain way. 0 would not do, as it means no limit.
    case Method::plain: d->shm_max_size = 1; return true;
    }
    return false;
}

// Segments process `pid` created that still exist (the system-wide count
// moves with whatever else runs beside the test); with `unremoved`, only
// those not marked for removal: once it is gone, those stay for good.
long segments_of(long pid, bool unremoved = false) {
    // The kernel lists one segment per line after a header line, with the permissions in octal and
    // the creator's process number fifth. If the file cannot be opened the count is 0.
    std::ifstream f("/proc/sysvipc/shm");
    std::string line;
    std::getline(f, line);
    long n = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        long key, id, size, cpid;
        std::string mode;
        in >> key >> id >> mode >> size >> cpid;
        // The mode column also carries the removal mark: an entry marked for removal reads 1600
        // instead of 600. Parsing it as octal is what makes the test against SHM_DEST work.
        if (cpid == pid && !(unremoved && (std::stol(mode, nullptr, 8) & SHM_DEST))) n++;
    }
    return n;
}
long segments_of_this_process() { return segments_of(getpid()); }

// What a render may leave in the system: nothing of its own, and with the
// key on the two kept segments at most.
void expect_no_segment_left(long before, const std::string &what = "") {
    // With the key on, `before` is not used, because kept segments may have been made since it was
    // taken. The kernel's count must then agree with what the render code says it holds, so a
    // segment it has lost track of shows up as well.
    if (R::keep_segments()) {
        EXPECT_LE(segments_of_this_process(), 2) << what;
        EXPECT_EQ(segments_of_this_process(), R::kept_segments()) << what;
    } else {
        EXPECT_EQ(segments_of_this_process(), before) << what;
    }
}

// Renders shaped images in a loop and, in the middle of render number
// `skip`, once its XImages are set up, tells `fd` and waits to be killed.
[[noreturn]] void render_until_killed(int fd, int skip, bool keep, bool shared_pixmaps) {
    // Called in a forked child, so this first ctx() opens a connection of the child's own. The
    // function does not return: it ends by SIGKILL from the parent, or by _Exit when the pipe
    // cannot be written.
    QuollData *d = ctx();
    R::set_keep_segments(keep);
    R::plain_below = 0;
    if (!shared_pixmaps) d->shm_pixmaps = 0;
    // The hook below captures nothing, so what it needs is passed through these statics. They must
    // be set before the first render calls it.
    static int signal_fd, renders_left;
    signal_fd = fd;
    renders_left = skip;
    R::after_setup = [] {
        // With a skip of 0 the first render stops here; with 2, two renders run to their end and
        // the third stops.
        if (renders_left-- > 0) return;
        const char c = 1;
        // The exit status tells this case from a death by signal, which is what the parent
        // expects.
        if (write(signal_fd, &c, 1) != 1) std::_Exit(2);
        for (;;) pause();
    };
    std::vector<unsigned char> rgb(3 * 200 * 150, 77);
    GdkQuollImage *im = new_image(200, 150, rgb);
    // The colour is that of every pixel, so the mask comes out empty. What matters is that a mask
    // exists, as it brings a second segment that could be left behind.
    im->shape_color = {77, 77, 77, 0};
    // Each size is new (100, 107, 114 and so on), so no render can be answered from the pixmap
    // cache and skip the setup where the hook waits.
    for (int size = 100;; size += 7) {
        gdk_quoll_render(im, size, size);
        gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
    }
}

}  // namespace

TEST(Render, FormatTablesOnTheServer) {
    Saved s;
    // White, (8, 4, 8) and a few more, at the image's own size.
    const std::vector<unsigned char> rgb = {255, 255, 255, 8, 4, 8, 0x11, 0x22, 0x33, 0, 0, 0};
    GdkQuollImage *im = new_image(4, 1, rgb);
    ASSERT_NE(im, nullptr);
    for (int fast : {0, 1}) {
        ctx()->fast_render = (signed char)fast;
        ASSERT_EQ(gdk_quoll_render(im, 4, 1), 1);
        XImage *got = qt::read_back(im->pixmap, 4, 1);
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(XGetPixel(got, x, 0), plain_value(rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2]));
        if (ctx()->render_depth == 15) {
            // White fills all fifteen bits: 31 << 10 | 31 << 5 | 31. The fixed numbers here and
            // below check plain_value() itself, which would otherwise be the only witness.
            EXPECT_EQ(XGetPixel(got, 0, 0), 0x7fffu);
        }
        if (ctx()->render_depth == 16) {
            EXPECT_EQ(XGetPixel(got, 0, 0), 0xffffu);
            // (8, 4, 8) is the darkest colour that sets the lowest bit of each field: 0x0800 +
            // 0x0020 + 0x0001.
            EXPECT_EQ(XGetPixel(got, 1, 0), 0x0821u);
        }
        if (ctx()->render_depth == 30) {
            EXPECT_EQ(XGetPixel(got, 0, 0), 0x3fffffffu) << "white stays white";
        }
        XDestroyImage(got);
    }
    gdk_quoll_destroy_image(im);
}

TEST(Render, PixelsReadBackExactlyThroughEveryRoad) {
    Saved s;
    // A fixed seed gives the same images on each run, so a failure can be repeated.
    std::mt19937 rng(17);
    const int sw = 23, sh = 17;
    for (Method m : {Method::shared_pixmap, Method::shared_ximage, Method::plain}) {
        if (!use(m, s)) continue;
        for (int type : {4, 5})
            for (int ordered : {0, 1}) {
                // Type 4 does not dither, so the ordered setting would only repeat the same cases.
                if (type == 4 && ordered) continue;
                for (int fast : {0, 1})
                    for (int generic : {0, 1})
                        for (int variant = 0; variant < 4; variant++) {
                            QuollData *d = ctx();
                            d->render_type = type;
                            d->ordered_dither = (signed char)ordered;
                            d->fast_render = (signed char)fast;
                            R::force_generic_writing = generic;
                            // The variant's two bits give the four mixes: 0 neither, 1 shaped, 2
                            // mapped, 3 both.
                            const bool shaped = variant & 1, mapped = variant & 2;
                            const std::vector<unsigned char> rgb = random_rgb(rng, sw, sh, shaped ? 5 : 0);
                            GdkQuollImage *im = new_image(sw, sh, rgb);
                            ASSERT_NE(im, nullptr);
                            if (shaped) {
                                // The shape colour is taken from the first source pixel, so at
                                // least one source pixel is transparent.
                                GdkQuollColor c{rgb[0], rgb[1], rgb[2], 0};
                                gdk_quoll_set_image_shape(im, &c);
                                // expected() and compare() read the shape colour from the record,
                                // so it is set there directly too. The same is done in the other
                                // tests that set a shape or a border.
                                im->shape_color = c;
                            }
                            if (mapped) set_map(im, rng);
                            im->border = {2, 3, 1, 2};
                            // The source's own size, one stretched across but squeezed down, and
                            // one enlarged both ways. Odd widths also leave line ends that do not
                            // fill a whole unit.
                            for (auto [w, h] : {std::pair{sw, sh}, std::pair{41, 9}, std::pair{70, 33}})
                                // With the key on, in one piece and in bands
                                // of 12 rows (the fewest a band holds) and,
                                // where the lines are short, of more.
                                for (size_t band : {size_t(0), size_t(1), size_t(w) * 32}) {
                                    R::band_bytes = band;
                                    std::ostringstream what;
                                    what << name(m) << " type " << type << " ordered " << ordered
                                         << " fast " << fast << " generic " << generic << " shaped "
                                         << shaped << " mapped " << mapped << " " << w << "x" << h
                                         << " bands of " << band << " bytes";
                                    render_and_compare(im, w, h, expected(im, w, h), what.str());
                                }
                            gdk_quoll_destroy_image(im);
                        }
            }
    }
}

TEST(Render, PlainColoursMatchTheFormatTables) {
    Saved s;
    std::mt19937 rng(23);
    const std::vector<unsigned char> rgb = random_rgb(rng, 31, 7);
    GdkQuollImage *im = new_image(31, 7, rgb);
    for (Method m : {Method::shared_pixmap, Method::shared_ximage, Method::plain}) {
        if (!use(m, s)) continue;
        ASSERT_EQ(gdk_quoll_render(im, 31, 7), 1);
        XImage *got = qt::read_back(im->pixmap, 31, 7);
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 31; x++) {
                const unsigned char *p = &rgb[(size_t(y) * 31 + x) * 3];
                ASSERT_EQ(XGetPixel(got, x, y), plain_value(p[0], p[1], p[2])) << name(m);
            }
        XDestroyImage(got);
    }
    gdk_quoll_destroy_image(im);
}

TEST(Render, BordersAreKept) {
    Saved s;
    // Ten columns of distinct grey; borders of 2 and 2.
    std::vector<unsigned char> rgb;
    // Steps of 24 keep the ten greys apart even with five bits a component, since 24 >> 3 is 3. A
    // column taken from the wrong place therefore shows at each depth.
    for (int x = 0; x < 10; x++) rgb.insert(rgb.end(), 3, (unsigned char)(x * 24));
    GdkQuollImage *im = new_image(10, 1, rgb);
    GdkQuollBorder b{2, 2, 0, 0};
    gdk_quoll_set_image_border(im, &b);
    im->border = b;
    // At 16 wide, the two border columns on each side are copied one to one and the six between
    // them fill twelve, each twice. At 3 wide the borders alone need four, so there is no middle
    // and columns 0, 8 and 9 remain. At 10 wide nothing moves.
    struct Case {
        int width;
        std::vector<int> cols;
    } cases[] = {{16, {0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 9}}, {3, {0, 8, 9}}, {10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}};
    for (const Case &c : cases) {
        // The source has one row and the result two, so both rows must show the same columns.
        ASSERT_EQ(gdk_quoll_render(im, c.width, 2), 1);
        XImage *got = qt::read_back(im->pixmap, c.width, 2);
        for (int x = 0; x < c.width; x++)
            for (int y = 0; y < 2; y++) {
                const int g = c.cols[x] * 24;
                EXPECT_EQ(XGetPixel(got, x, y), plain_value(g, g, g)) << c.width << " wide, column " << x;
            }
        XDestroyImage(got);
        gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
    }
    gdk_quoll_destroy_image(im);
}

TEST(Render, BadSizesFailWithoutTouchingTheRecord) {
    Saved s;
    std::vector<unsigned char> rgb(3 * 4, 9);
    GdkQuollImage *im = new_image(2, 2, rgb);
    EXPECT_EQ(gdk_quoll_render(nullptr, 4, 4), 0);
    // Zero, a negative side, one past the largest side in each direction, and a pair whose product
    // does not fit an int, so the sides have to be checked before they are multiplied.
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 5}, std::pair{32768, 1},
                        std::pair{1, 32768}, std::pair{1 << 30, 1 << 30}}) {
        EXPECT_EQ(gdk_quoll_render(im, w, h), 0) << w << "x" << h;
        // The width is still the 0 of a record not yet rendered: a refused size is turned away
        // before anything is stored.
        EXPECT_EQ(im->width, 0);
        EXPECT_EQ(im->pixmap, nullptr);
    }
    // The largest side X pixmaps allow still renders.
    EXPECT_EQ(gdk_quoll_render(im, 32767, 1), 1);
    gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
    gdk_quoll_destroy_image(im);
}

TEST(Render, IncompleteShapeColourMakesNoMask) {
    Saved s;
    std::vector<unsigned char> rgb(3 * 4, 0);
    GdkQuollImage *im = new_image(2, 2, rgb);
    // One negative component is enough to switch the shape off, even though the other two would
    // match the black source.
    GdkQuollColor c{-1, 0, 0, 0};
    gdk_quoll_set_image_shape(im, &c);
    im->shape_color.r = -1, im->shape_color.g = 0, im->shape_color.b = 0;
    ASSERT_EQ(gdk_quoll_render(im, 5, 5), 1);
    EXPECT_EQ(im->shape_mask, nullptr);
    gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
    gdk_quoll_destroy_image(im);
}

TEST(Render, SharedFallbacksSayTwoLinesAndStillSucceed) {
    Saved s;
    if (!ctx()->shm) GTEST_SKIP() << "no MIT-SHM on this server";
    using S = R::Step;
    // `needs_pixmaps` picks the road on which the step lies. `text` is the whole of what standard
    // error must hold, so an extra line fails the test as well.
    struct Case {
        S step;
        bool needs_pixmaps;
        const char *text;
    } cases[] = {
        {S::sp_image, true, "QUOLL ERROR: Mit-SHM can't create XImage for Shared Pixmap Wrapper\n             Falling back on Shared XImages\n"},
        {S::sp_shmget, true, "QUOLL ERROR: SHM can't get SHM Identifier for Shared Pixmap Wrapper\n             Falling back on Shared XImages\n"},
        {S::sp_shmat, true, "QUOLL ERROR: SHM can't attach SHM Segment for Shared Pixmap Wrapper\n             Falling back on Shared XImages\n"},
        {S::sp_mask_image, true, "QUOLL ERROR: Mit-SHM can't create XImage for Shared Pixmap mask Wrapper\n             Falling back on Shared XImages\n"},
        {S::sp_mask_shmget, true, "QUOLL ERROR: SHM can't get SHM Identifier for Shared Pixmap mask Wrapper\n             Falling back on Shared XImages\n"},
        {S::sp_mask_shmat, true, "QUOLL ERROR: SHM can't attach SHM Segment for Shared Pixmap mask Wrapper\n             Falling back on Shared XImages\n"},
        {S::si_image, false, "QUOLL ERROR: Mit-SHM can't create Shared XImage\n             Falling back on XImages\n"},
        {S::si_shmget, false, "QUOLL ERROR: SHM can't get SHM Identifier for Shared XImage\n             Falling back on XImages\n"},
        {S::si_shmat, false, "QUOLL ERROR: SHM can't attach SHM Segment for Shared XImage\n             Falling back on XImages\n"},
        {S::si_mask_image, false, "QUOLL ERROR: Mit-SHM can't create Shared XImage mask\n             Falling back on XImages\n"},
        {S::si_mask_shmget, false, "Quoll ERROR: SHM can't get SHM Identifier for Shared XImage mask\n             Falling back on XImages\n"},
        {S::si_mask_shmat, false, "Quoll ERROR: SHM can't attach SHM Segment for Shared XImage mask\n             Falling back on XImages\n"},
    };
    std::mt19937 rng(29);
    const std::vector<unsigned char> rgb = random_rgb(rng, 13, 11, 4);
    GdkQuollImage *im = new_image(13, 11, rgb);
    GdkQuollColor c{rgb[0], rgb[1], rgb[2], 0};
    gdk_quoll_set_image_shape(im, &c);
    im->shape_color = c;
    // Worked out once for all cases, because the pixels must not depend on the road that ends up
    // delivering them.
    const Expected want = expected(im, 20, 12);
    const long pixmaps = qt::x_resource_count("PIXMAP"), gcs = qt::x_resource_count("GC");
    const long segments = segments_of_this_process();
    for (const Case &k : cases) {
        use(k.needs_pixmaps ? Method::shared_pixmap : Method::shared_ximage, s);
        // The result of use() is not looked at; this line passes over the shared pixmap steps on
        // servers without shared pixmaps.
        if (k.needs_pixmaps && !ctx()->shm_pixmaps) continue;
        R::fail_step = k.step;
        // The comparison runs inside the capture, so it also proves that the road fallen back on
        // delivers the right pixels and mask after the message.
        const std::string err = qt::capture_stderr([&] { render_and_compare(im, 20, 12, want, k.text); });
        // Cleared before the checks, as the second render below has to run without the failure.
        R::fail_step = S::none;
        EXPECT_EQ(err, k.text);
        EXPECT_EQ(ctx()->last_image, nullptr);
        EXPECT_EQ(ctx()->last_mask_image, nullptr);
        // Steps that fail late, such as those for the mask, come after other things were made.
        // These counts show that the abandoned road gave them back before the next one began.
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps) << k.text;
        EXPECT_EQ(qt::x_resource_count("GC"), gcs) << k.text;
        expect_no_segment_left(segments, k.text);
        if (R::keep_segments()) {
            // The kept road failed this once; the next render tries it again.
            const std::string again =
                qt::capture_stderr([&] { render_and_compare(im, 20, 12, want, "again"); });
            // Silence means that the failed road was taken again and worked: a failure does not
            // switch it off for good. The two kept segments are the one for the image and the one
            // for the mask.
            EXPECT_EQ(again, "") << k.text;
            EXPECT_EQ(R::kept_segments(), 2) << k.text;
        }
    }
    gdk_quoll_destroy_image(im);
}

TEST(Render, BufferAndPlainSetupFailuresReturnZeroAndLeaveNothing) {
    Saved s;
    using S = R::Step;
    struct Case {
        S step;
        const char *text;
    } cases[] = {
        {S::dither_buffer, "ERROR: Cannot allocate RAM for image dither buffer\n"},
        {S::x_offsets, "ERROR: Cannot allocate X co-ord buffer\n"},
        {S::row_ptrs, "ERROR: Cannot allocate Y co-ord buffer\n"},
        {S::plain_buffer, "QUOLL ERROR: Cannot allocate RAM for XImage data\n"},
        {S::plain_image, "QUOLL ERROR: Cannot allocate XImage buffer\n"},
        {S::plain_pixmap, "QUOLL ERROR: Cannot create pixmap\n"},
        {S::plain_mask_buffer, "QUOLL ERROR: Cannot allocate RAM for shape XImage data\n"},
        {S::plain_mask_image, "QUOLL ERROR: Cannot allocate XImage shape buffer\n"},
        {S::plain_mask_pixmap, "QUOLL ERROR: Cannot create shape pixmap\n"},
    };
    std::vector<unsigned char> rgb(3 * 6, 40);
    GdkQuollImage *im = new_image(3, 2, rgb);
    // No source pixel has this colour. It is set only so that the render reaches the three mask
    // steps.
    GdkQuollColor c{1, 2, 3, 0};
    gdk_quoll_set_image_shape(im, &c);
    im->shape_color = c;
    use(Method::plain, s);
    const long pixmaps = qt::x_resource_count("PIXMAP"), gcs = qt::x_resource_count("GC");
    for (const Case &k : cases) {
        R::fail_step = k.step;
        // Starts at 1, so the 0 checked below can only come from the render.
        int ok = 1;
        const std::string err = qt::capture_stderr([&] { ok = gdk_quoll_render(im, 9, 4); });
        R::fail_step = S::none;
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(err, k.text);
        EXPECT_EQ(im->pixmap, nullptr);
        EXPECT_EQ(im->shape_mask, nullptr);
        // Unlike a refused size, a failed setup comes after the new size was stored in the record.
        // A caller must go by the return value or the null pixmap, not by the width.
        EXPECT_EQ(im->width, 9);
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps) << k.text;
        EXPECT_EQ(qt::x_resource_count("GC"), gcs) << k.text;
    }
    gdk_quoll_destroy_image(im);
}

TEST(Render, ShmMaxSizeSendsLargeImagesThePlainWay) {
    Saved s;
    if (!ctx()->shm) GTEST_SKIP() << "no MIT-SHM on this server";
    std::vector<unsigned char> rgb(3 * 4, 70);
    GdkQuollImage *im = new_image(2, 2, rgb);
    const int depth = ctx()->depth;
    // The limit is compared with an estimate from the depth, not with the size of the segment. At
    // depth 24 it counts 3 bytes a pixel, so 10 x 10 is 300: limits of 300 and 301 still allow
    // shared memory and 299 does not.
    const int estimate = depth <= 8 ? 1 : depth <= 16 ? 2 : depth <= 24 ? 3 : 4;
    const int bytes = estimate * 10 * 10;
    // A refused shared XImage tells whether shared memory was tried at all.
    struct Case {
        int limit;
        bool shared;
    } cases[] = {{0, true}, {bytes, true}, {bytes + 1, true}, {bytes - 1, false}, {1, false}};
    for (const Case &k : cases) {
        use(Method::shared_ximage, s);
        // Must follow use(), which puts the saved limit back.
        ctx()->shm_max_size = k.limit;
        R::fail_step = R::Step::si_image;
        int ok = 0;
        const std::string err = qt::capture_stderr([&] { ok = gdk_quoll_render(im, 10, 10); });
        // The render succeeds in either case: it goes the plain way at once, or falls back to it
        // after the refusal. Only the message tells the two apart.
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(!err.empty(), k.shared) << "limit " << k.limit;
        gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
    }
    gdk_quoll_destroy_image(im);
}

TEST(Render, SegmentsArePrivateToTheUser) {
    Saved s;
    if (!ctx()->shm) GTEST_SKIP() << "no MIT-SHM on this server";
    static std::vector<long> perms;
    perms.clear();
    // The segments have to be looked at from inside the render, because without the key they are
    // gone once it returns.
    R::after_setup = [] {
        std::ifstream f("/proc/sysvipc/shm");
        std::string line;
        std::getline(f, line);
        while (std::getline(f, line)) {
            std::istringstream in(line);
            long key, id, size, cpid;
            std::string mode;
            in >> key >> id >> mode >> size >> cpid;
            if (cpid == getpid()) perms.push_back(std::stol(mode, nullptr, 8));
        }
    };
    std::vector<unsigned char> rgb(3 * 4, 70);
    GdkQuollImage *im = new_image(2, 2, rgb);
    GdkQuollColor c{1, 1, 1, 0};
    // No pixel matches, but the shape makes the render set up a mask, hence the two segments
    // expected below.
    im->shape_color = c;
    for (Method m : {Method::shared_pixmap, Method::shared_ximage}) {
        if (!use(m, s)) continue;
        perms.clear();
        ASSERT_EQ(gdk_quoll_render(im, 6, 6), 1);
        EXPECT_EQ(perms.size(), 2u) << name(m);
        // Masking with 0777 drops the removal mark, which may be set already, and leaves the
        // permissions: read and write for the owner, nothing for others.
        for (long p : perms) EXPECT_EQ(p & 0777, 0600) << name(m);
        gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
    }
    // Counted against 0, so with the key off this process may own no segment at all, not merely no
    // more than before.
    expect_no_segment_left(0);
    gdk_quoll_destroy_image(im);
}

TEST(Render, AProcessKilledMidRenderLeavesNoSegment) {
    if (std::string(std::getenv("QUOLL_TEST_SHM")) != "shm") GTEST_SKIP() << "no MIT-SHM on this server";
    // In a fresh process, which never connects to the server itself: each
    // round's renderer is a child of its own.
    QT_IN_CHILD({
        for (int round = 0; round < 16; round++) {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(fds[0]);
                // The three arguments repeat together only after twelve rounds, so sixteen cover
                // each mix of skip, key and pixmap method at least once.
                render_until_killed(fds[1], round % 3, round & 1, round & 2);
            }
            // The parent's copy of the write end has to go. With it open, a child that died before
            // writing would leave the read below waiting for good instead of returning 0.
            close(fds[1]);
            char c = 0;
            EXPECT_EQ(read(fds[0], &c, 1), 1) << "round " << round;
            close(fds[0]);
            kill(pid, SIGKILL);
            int status = 0;
            // Waiting comes before the count, so the child is really gone, and its attachments
            // with it.
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round;
            // A segment marked for removal may still be listed while the server is attached, and
            // goes by itself afterwards. Only an unmarked one would stay.
            EXPECT_EQ(segments_of(pid, true), 0) << "round " << round;
        }
    });
}

// ---- "Shm_Keep_Segment" ---------------------------------------------------------

TEST(Render, TheSettingsFileTurnsTheKeyOn) {
    // The suite's second run has a system settings file with the key; the
    // first has none, and the key is off by default.
    const char *settings = std::getenv("QUOLL_TEST_SYSTEM_SETTINGS");
    // The variable holds the text of the settings, not a path, and is searched for this exact
    // wording. Unset, it means the key is off.
    const bool wanted = settings && std::string(settings).find("Shm_Keep_Segment on") != std::string::npos;
    EXPECT_EQ(R::keep_segments(), wanted);
}

TEST(Render, KeptSegmentsTakeNoImageBeforeTheServerHasReadTheLast) {
    Saved s;
    if (!ctx()->shm) GTEST_SKIP() << "no MIT-SHM on this server";
    R::set_keep_segments(true);
    std::mt19937 rng(31);
    // Enough images that the parts of the kept segment come round again.
    const int w = 96, h = 64, n = 24;
    for (Method m : {Method::shared_pixmap, Method::shared_ximage}) {
        if (!use(m, s)) continue;
        for (bool shaped : {false, true}) {
            // Different images back to back, nothing read in between: no fill
            // may write where a transfer not yet done reads.
            std::vector<std::vector<unsigned char>> rgb(n);
            std::vector<GdkQuollImage *> ims(n);
            std::vector<Expected> want(n);
            for (int i = 0; i < n; i++) {
                rgb[i] = random_rgb(rng, w, h, shaped ? 5 : 0);
                ims[i] = new_image(w, h, rgb[i]);
                if (shaped) ims[i]->shape_color = {rgb[i][0], rgb[i][1], rgb[i][2], 0};
                // All expected images are ready before the first render, so the loop below sends
                // its requests with no pause in which the server could catch up.
                want[i] = expected(ims[i], w, h);
            }
            for (GdkQuollImage *im : ims) ASSERT_EQ(gdk_quoll_render(im, w, h), 1);
            for (int i = 0; i < n; i++) {
                const std::string what = std::string(name(m)) + (shaped ? " shaped" : "") +
                                         " image " + std::to_string(i);
                compare(ims[i], w, h, want[i], what);
                // Under the mask: zero, as a fresh segment gives, not an earlier image.
                XImage *got = qt::read_back(ims[i]->pixmap, w, h);
                // Only shaped images have anything to check here, since without a shape each pixel
                // is opaque.
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        if (!want[i].opaque[size_t(y) * w + x]) {
                            ASSERT_EQ(XGetPixel(got, x, y), 0u) << what << " at " << x << "," << y;
                        }
                    }
                XDestroyImage(got);
                gdk_quoll_destroy_image(ims[i]);
            }
        }
    }
}

TEST(Render, KeptSegmentsGrowAndAreGivenUp) {
    Saved s;
    if (!use(Method::shared_ximage, s)) GTEST_SKIP() << "no MIT-SHM on this server";
    // Off and on again: switching off gives up segments earlier tests may have left, so the sizes
    // below start from nothing.
    R::set_keep_segments(false);
    R::set_keep_segments(true);
    std::vector<unsigned char> rgb(3 * 16, 90);
    GdkQuollImage *im = new_image(4, 4, rgb);
    im->shape_color = {1, 1, 1, 0};
    auto render = [&](int w, int h) {
        ASSERT_EQ(gdk_quoll_render(im, w, h), 1);
        gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
    };
    // Small renders: a segment of the least size for images and one for masks.
    render(20, 20);
    EXPECT_EQ(R::kept_segments(), 2);
    // Both segments have the least size after a small render, so half the total is the size of
    // one.
    const size_t least = R::kept_bytes() / 2;
    EXPECT_GE(least, size_t(20 * 20 * 4));
    // A larger one: what it needs and a quarter more at most.
    const size_t pixel = ctx()->depth <= 16 ? 2 : 4;
    // At 4 bytes a pixel this is 960000, so the segment may hold between that and 1200000. At 2
    // bytes it is half of each.
    const size_t need = 600 * 400 * pixel;
    // Were the least size enough for this image, nothing would grow and the checks below would
    // prove nothing.
    ASSERT_GT(need, least);
    render(600, 400);
    EXPECT_EQ(R::kept_segments(), 2);
    const size_t big = R::kept_bytes() - least;  // the mask fits in its least
    EXPECT_GE(big, need);
    EXPECT_LE(big, need + need / 4);
    render(20, 20);
    EXPECT_EQ(R::kept_bytes(), big + least) << "a smaller render takes the segment as it is";
    EXPECT_EQ(segments_of_this_process(), 2);
    // 32 renders in a row (the one above is the first) that need much less
    // than it holds: it goes, down to the least size.
    R::plain_below = s.plain_below;
    // The 20 x 20 render above and these thirty make 31, one short of the limit, so the big
    // segment must still be there. The render after them is the 32nd.
    for (int i = 0; i < 30; i++) render(8, 8);
    EXPECT_EQ(R::kept_bytes(), big + least);
    render(8, 8);
    // Only the mask's segment is left. The image's is gone altogether, not replaced by a smaller
    // one, until a render through shared memory needs it.
    EXPECT_EQ(R::kept_bytes(), least);
    EXPECT_EQ(segments_of_this_process(), R::kept_segments());
    R::plain_below = 0;
    render(20, 20);
    EXPECT_EQ(R::kept_bytes(), 2 * least) << "the next render makes one again";
    R::set_keep_segments(false);
    EXPECT_EQ(segments_of_this_process(), 0);
    gdk_quoll_destroy_image(im);
}

// ---- the pixmap cache and leaks ---------------------------------------------------

TEST(Render, SecondRenderFromTheCacheCreatesNoXResource) {
    Saved s;
    ctx()->pixmap_cache_on = 1;
    std::vector<unsigned char> rgb(3 * 16, 90);
    GdkQuollImage *im = new_image(4, 4, rgb);
    GdkQuollColor c{1, 1, 1, 0};
    im->shape_color = c;
    ASSERT_EQ(gdk_quoll_render(im, 12, 7), 1);
    GdkPixmap *first = im->pixmap;
    // Counted after the first render, so the second must add nothing: no pixmap, no GC for filling
    // it and no segment.
    const long pixmaps = qt::x_resource_count("PIXMAP"), gcs = qt::x_resource_count("GC");
    const long segments = segments_of_this_process();
    ASSERT_EQ(gdk_quoll_render(im, 12, 7), 1);
    EXPECT_EQ(im->pixmap, first);
    EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps);
    EXPECT_EQ(qt::x_resource_count("GC"), gcs);
    EXPECT_EQ(segments_of_this_process(), segments);
    // Two references on the one pixmap: two releases give it back.
    GdkPixmap *p = gdk_quoll_move_image(im);
    gdk_quoll_free_pixmap(p);
    gdk_quoll_free_pixmap(p);
    gdk_quoll_destroy_image(im);
    // The count was taken with the pixmap and its mask in place, so both must be gone after the
    // second release.
    EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps - 2);
}

TEST(Render, CacheHitGivesBackThePreviousPixmap) {
    Saved s;
    const long base = qt::x_resource_count("PIXMAP");
    ctx()->pixmap_cache_on = 1;
    ctx()->pixmap_cache_size = 1 << 30;  // keep every idle entry
    std::vector<unsigned char> rgb(3 * 16, 90);
    GdkQuollImage *im = new_image(4, 4, rgb);
    ASSERT_EQ(gdk_quoll_render(im, 10, 10), 1);  // A
    ASSERT_EQ(gdk_quoll_render(im, 20, 20), 1);  // B: A becomes idle
    ASSERT_EQ(gdk_quoll_render(im, 10, 10), 1);  // A from the cache: B becomes idle
    // Two and not three: the third render took A back from the cache. Had it made a new one, there
    // would be another pixmap here.
    EXPECT_EQ(qt::x_resource_count("PIXMAP"), base + 2);
    gdk_quoll_destroy_image(im);
    // The clean-up goes by the limit in force when it is called, so the limit is lowered first.
    ctx()->pixmap_cache_size = 0;
    _gdk_quoll_clean_caches();
    EXPECT_EQ(qt::x_resource_count("PIXMAP"), base) << "every idle pixmap leaves at limit 0";
}

TEST(Render, ReplacedPixmapsDoNotLinger) {
    Saved s;
    const long base = qt::x_resource_count("PIXMAP");
    std::vector<unsigned char> rgb(3 * 16, 90);
    GdkQuollImage *im = new_image(4, 4, rgb);
    for (int size = 5; size < 15; size++) {
        ASSERT_EQ(gdk_quoll_render(im, size, size), 1);
        // One more than the start after each size, so every render gives back the pixmap of the
        // one before.
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), base + 1) << "size " << size;
    }
    gdk_quoll_destroy_image(im);
    EXPECT_EQ(qt::x_resource_count("PIXMAP"), base);
}

TEST(Render, SoakLeavesNoPixmapOrSegmentBehind) {
    Saved s;
    std::vector<unsigned char> rgb(3 * 64, 0);
    // The first pixel comes out as (0, 7, 14), the shape colour used below. The pattern takes 256
    // bytes to repeat and there are 192, so no other pixel matches.
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (unsigned char)(i * 7);
    // Warm up whatever GDK makes once.
    for (int i = 0; i < 10; i++) {
        GdkQuollImage *im = new_image(8, 8, rgb);
        gdk_quoll_render(im, 8, 8);
        gdk_quoll_free_pixmap(gdk_quoll_move_image(im));
        gdk_quoll_destroy_image(im);
    }
    const long pixmaps = qt::x_resource_count("PIXMAP"), gcs = qt::x_resource_count("GC");
    const long segments = segments_of_this_process();
    // The low bits of the counter mix the cases: bit 0 sets the shape, bit 1 picks the threshold,
    // and both together vary the width from 8 to 11.
    for (int i = 0; i < 10000; i++) {
        // With the key on, half through the kept segments.
        R::plain_below = (i & 2) ? 0 : s.plain_below;
        GdkQuollImage *im = new_image(8, 8, rgb);
        if (i & 1) im->shape_color = {0, 7, 14, 0};
        ASSERT_EQ(gdk_quoll_render(im, 8 + (i & 3), 8), 1);
        GdkPixmap *p = gdk_quoll_move_image(im);
        GdkBitmap *m = gdk_quoll_move_mask(im);
        // Unshaped rounds have no mask to release. The mask has been taken out of the record like
        // the pixmap, so it is given back by its own call.
        if (m) gdk_quoll_free_bitmap(m);
        gdk_quoll_free_pixmap(p);
        gdk_quoll_destroy_image(im);
    }
    EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps);
    EXPECT_EQ(qt::x_resource_count("GC"), gcs);
    expect_no_segment_left(segments);
    expect_no_segment_left(0);
}

TEST(Render, FreedImageLeavesNoPixmapForItsSuccessor) {
    Saved s;
    ctx()->pixmap_cache_on = 1;
    ctx()->pixmap_cache_size = 1 << 30;
    std::vector<unsigned char> red(3 * 16, 0), blue(3 * 16, 0);
    // Red and blue share no component, so a pixmap handed on from the old record cannot pass for
    // the new one.
    for (int i = 0; i < 16; i++) red[i * 3] = 255, blue[i * 3 + 2] = 255;
    // A record freed and a new one from the same file name, quite possibly at
    // the same address: the old pixmap must not be handed to the new record.
    for (int round = 0; round < 20; round++) {
        GdkQuollImage *a = new_image(4, 4, red);
        // The name the record got at creation is freed before it is replaced. The new one comes
        // from strdup, so it is heap memory like the old.
        std::free(a->filename);
        a->filename = strdup("same-file.ppm");
        ASSERT_EQ(gdk_quoll_render(a, 6, 6), 1);
        // The pixmap is still in the record here, and with the large cache limit it may stay idle
        // in the cache. That is what the new record could wrongly be given.
        gdk_quoll_destroy_image(a);
        GdkQuollImage *b = new_image(4, 4, blue);
        std::free(b->filename);
        b->filename = strdup("same-file.ppm");
        ASSERT_EQ(gdk_quoll_render(b, 6, 6), 1);
        XImage *got = qt::read_back(b->pixmap, 6, 6);
        EXPECT_EQ(XGetPixel(got, 3, 3), plain_value(0, 0, 255)) << "round " << round;
        XDestroyImage(got);
        gdk_quoll_destroy_image(b);
    }
    // Empties the cache before Saved puts the old limit back, so the idle pixmaps of these rounds
    // do not upset counts in later tests.
    ctx()->pixmap_cache_size = 0;
    _gdk_quoll_clean_caches();
}
