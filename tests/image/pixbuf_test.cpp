// The GdkPixbuf bridge: images out as RGBA pixbufs with the shape colour
// transparent, pixbufs of every layout in under the readers' shape rule.
#include "quoll_test.h"
#include "image_test_support.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

namespace {

struct Px {
    unsigned char r, g, b, a;
};

// A pixbuf over `data` (kept by the caller) of any layout, also the grey ones
// that gdk_pixbuf_new_from_data does not make.
GdkPixbuf *wrap(std::vector<unsigned char> &data, int ch, bool alpha, int w, int h, int stride,
                int bits = 8) {
    // Channel count, alpha flag and rowstride are set independently of each other, so layouts that
    // contradict themselves, such as three channels with alpha, can be made for the refusal cases.
    return GDK_PIXBUF(g_object_new(GDK_TYPE_PIXBUF, "colorspace", GDK_COLORSPACE_RGB,
                                   "n-channels", ch, "has-alpha", alpha, "bits-per-sample", bits,
                                   "width", w, "height", h, "rowstride", stride, "pixels",
                                   data.data(), nullptr));
}

// Reads four bytes, so it is meant for pixbufs of four channels. Rows are stepped by the
// rowstride, which may include padding.
Px pixbuf_at(GdkPixbuf *pb, int x, int y) {
    const guchar *p = gdk_pixbuf_read_pixels(pb) + size_t(y) * gdk_pixbuf_get_rowstride(pb) +
                      size_t(x) * gdk_pixbuf_get_n_channels(pb);
    return {p[0], p[1], p[2], p[3]};
}

// Image data is packed at three bytes a pixel without row padding: in a 9 wide image pixel (2,1)
// starts at byte (9 + 2) * 3 = 33.
const unsigned char *image_at(const GdkQuollImage *im, int x, int y) {
    return im->rgb_data + (size_t(y) * im->rgb_width + x) * 3;
}

// Random colours with the pixels the rules single out mixed in.
std::vector<unsigned char> random_rgb(int w, int h, unsigned seed) {
    // The generator's output is fixed by the C++ standard, so a seed gives the same image
    // everywhere.
    std::mt19937 rng(seed);
    std::vector<unsigned char> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        // About a fifth of the pixels is the readers' magenta and another fifth its neighbour
        // 254,0,255, which the readers' rule puts in place of opaque magenta. Purely random
        // colours would almost never hit either.
        switch (rng() % 5) {
        case 0: rgb[i] = 255, rgb[i + 1] = 0, rgb[i + 2] = 255; break;
        case 1: rgb[i] = 254, rgb[i + 1] = 0, rgb[i + 2] = 255; break;
        default:
            for (int c = 0; c < 3; c++) rgb[i + c] = (unsigned char)rng();
        }
    }
    return rgb;
}

bool has_shape(const GdkQuollImage *im, int r, int g, int b) {
    return im->shape_color.r == r && im->shape_color.g == g && im->shape_color.b == b;
}

}  // namespace

TEST(ImageToPixbuf, AlphaIsZeroExactlyAtTheShapeColour) {
    it::FakeContext ctx;
    const int w = 9, h = 6;
    struct Case {
        const char *name;
        GdkQuollColor shape;
        // Whether some pixel must have the colour, which keeps a case from passing merely because
        // the pattern never occurred.
        bool present;
    } cases[] = {
        {"no shape colour", {-1, -1, -1, 0}, false},
        {"the readers' shape colour", {255, 0, 255, 0}, true},
        {"another shape colour", {254, 0, 255, 0}, true},
        {"a shape colour no pixel has", {1, 2, 3, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> rgb = random_rgb(w, h, 7);
        GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), nullptr, w, h);
        ASSERT_TRUE(im);
        // The setter takes a pointer to non-const, while the cases are read through a const
        // reference.
        GdkQuollColor shape = c.shape;
        gdk_quoll_set_image_shape(im, &shape);
        GdkPixbuf *pb = gdk_quoll_image_to_pixbuf(im);
        ASSERT_TRUE(pb);
        EXPECT_EQ(gdk_pixbuf_get_colorspace(pb), GDK_COLORSPACE_RGB);
        EXPECT_EQ(gdk_pixbuf_get_n_channels(pb), 4);
        EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pb));
        EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pb), 8);
        EXPECT_EQ(gdk_pixbuf_get_width(pb), w);
        EXPECT_EQ(gdk_pixbuf_get_height(pb), h);
        int transparent = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char *s = image_at(im, x, y);
                Px p = pixbuf_at(pb, x, y);
                EXPECT_EQ(p.r, s[0]);
                EXPECT_EQ(p.g, s[1]);
                EXPECT_EQ(p.b, s[2]);
                // All three channels must match exactly, so 254,0,255 stays opaque beside a shape
                // colour of 255,0,255. With -1 for no shape colour the comparison fails for any
                // byte, and the whole image is opaque.
                const bool is_shape = s[0] == c.shape.r && s[1] == c.shape.g && s[2] == c.shape.b;
                EXPECT_EQ(p.a, is_shape ? 0 : 255) << x << "," << y;
                transparent += is_shape;
            }
        EXPECT_EQ(transparent > 0, c.present);
        // The export only reads: the shape colour goes into the pixbuf's alpha and the image's own
        // data stays as it was.
        EXPECT_EQ(std::vector<unsigned char>(im->rgb_data, im->rgb_data + rgb.size()), rgb);
        g_object_unref(pb);
        gdk_quoll_destroy_image(im);
    }
}

TEST(ImageToPixbuf, NoImageOrNoPixelsGiveNull) {
    it::FakeContext ctx;
    EXPECT_EQ(gdk_quoll_image_to_pixbuf(nullptr), nullptr);
    // Lives on the stack and later borrows a local array, so it must not be passed to
    // gdk_quoll_destroy_image.
    GdkQuollImage empty{};
    EXPECT_EQ(gdk_quoll_image_to_pixbuf(&empty), nullptr);
    unsigned char px[3] = {1, 2, 3};
    empty.rgb_data = px;
    EXPECT_EQ(gdk_quoll_image_to_pixbuf(&empty), nullptr);  // no size
}

// Every layout, tight and padded rows: the PNG reader's rule, pixel by pixel.
TEST(ImageFromPixbuf, EveryLayoutAndRowstrideUnderTheShapeRule) {
    it::FakeContext ctx;
    const int w = 7, h = 5;
    struct Layout {
        const char *name;
        int ch;
        bool alpha;
    } layouts[] = {{"grey", 1, false}, {"grey and alpha", 2, true}, {"RGB", 3, false},
                   {"RGBA", 4, true}};
    for (const Layout &l : layouts)
        for (int pad : {0, 5}) {
            // Images with an alpha channel but no transparent pixel are a case of their own, since
            // they must come out without a shape colour.
            for (bool any_transparent : {true, false}) {
                SCOPED_TRACE(::testing::Message() << l.name << " pad " << pad
                                                  << (any_transparent ? " with" : " without")
                                                  << " transparent pixels");
                const int stride = w * l.ch + pad;
                std::mt19937 rng(unsigned(l.ch * 10 + pad));
                // The last row ends at its last pixel, as gdk-pixbuf lays them out.
                std::vector<unsigned char> data(size_t(stride) * (h - 1) + size_t(w) * l.ch);
                std::vector<unsigned char> rgb = random_rgb(w, h, unsigned(l.ch));
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        unsigned char *d = &data[size_t(y) * stride + size_t(x) * l.ch];
                        const unsigned char *s = &rgb[(size_t(y) * w + x) * 3];
                        // Grey layouts take only the red byte; alpha, where there is one, is
                        // written separately below.
                        for (int c = 0; c < (l.ch < 3 ? 1 : 3); c++) d[c] = s[c];
                        if (l.alpha) {
                            // Both sides of the threshold, often.
                            const unsigned char edge[] = {0, 127, 128, 255};
                            // Half of the alpha values come from the four edge values, the other
                            // half are random.
                            unsigned char a = rng() % 2 ? edge[rng() % 4] : (unsigned char)rng();
                            // Lifts 0..127 to 128..255, so that every pixel is opaque while the
                            // values still vary.
                            if (!any_transparent && a < 128) a = (unsigned char)(a + 128);
                            d[l.ch - 1] = a;
                        }
                    }
                // Starts just behind the first row's pixels and steps by rows. For RGB with
                // padding the gaps begin at 21, 47, 73 and 99; the next start, 125, is the size of
                // the data and ends the loop, as the last row has no padding.
                for (size_t i = size_t(w) * l.ch; i + 1 < data.size(); i += stride)
                    std::fill_n(&data[i], pad, 0x5a);  // padding that must not show
                GdkPixbuf *pb = wrap(data, l.ch, l.alpha, w, h, stride);
                ASSERT_TRUE(pb);
                GdkQuollImage *im = gdk_quoll_image_from_pixbuf(pb);
                // Released before the checks, so the image must not depend on the pixbuf. The
                // vector lives on and supplies the expected values.
                g_object_unref(pb);
                ASSERT_TRUE(im);
                EXPECT_EQ(im->rgb_width, w);
                EXPECT_EQ(im->rgb_height, h);
                EXPECT_EQ(im->alpha_data, nullptr);
                // Searching backwards from position 0 can only match at the start, so this checks
                // the prefix of the generated name.
                EXPECT_EQ(std::string(im->filename).rfind("creat_", 0), 0u) << im->filename;
                bool transparent = false;
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) {
                        const unsigned char *s = &data[size_t(y) * stride + size_t(x) * l.ch];
                        // Grey is spread over all three channels; the next line overwrites two of
                        // them for colour layouts.
                        unsigned char e[3] = {s[0], s[0], s[0]};
                        if (l.ch >= 3) e[1] = s[1], e[2] = s[2];
                        // Alpha 127 is transparent and 128 opaque. A transparent pixel loses its
                        // own colour and becomes magenta, whatever it was.
                        if (l.alpha && s[l.ch - 1] < 128) {
                            e[0] = 255, e[1] = 0, e[2] = 255;
                            transparent = true;
                        } else if (e[0] == 255 && e[1] == 0 && e[2] == 255) {
                            // Opaque magenta moves one step in red, so that magenta in the result
                            // means transparent and nothing else. Grey pixels cannot get here, as
                            // their channels are equal.
                            e[0] = 254;
                        }
                        const unsigned char *got = image_at(im, x, y);
                        EXPECT_TRUE(got[0] == e[0] && got[1] == e[1] && got[2] == e[2])
                            << x << "," << y << ": " << int(got[0]) << " " << int(got[1]) << " "
                            << int(got[2]);
                    }
                // Makes sure the random data really held a transparent pixel wherever one was
                // allowed.
                EXPECT_EQ(transparent, any_transparent && l.alpha);
                // The shape colour depends on the pixels and not on the layout: it is set only if
                // at least one was transparent.
                if (transparent)
                    EXPECT_TRUE(has_shape(im, 255, 0, 255));
                else
                    EXPECT_TRUE(has_shape(im, -1, -1, -1));
                gdk_quoll_destroy_image(im);
            }
        }
}

TEST(PixbufBridge, RoundTripsWithAndWithoutAShapeColour) {
    it::FakeContext ctx;
    const int w = 11, h = 4;
    for (bool shaped : {true, false}) {
        SCOPED_TRACE(shaped ? "shaped" : "unshaped");
        // What a reader makes: magenta only where transparent.
        std::vector<unsigned char> rgb = random_rgb(w, h, 3);
        // Without a shape colour magenta would leave as an opaque pixel and return as 254,0,255.
        // Changing it to 255,0,254 beforehand lets the round trip be exact. In the shaped case it
        // leaves with alpha 0 and returns as magenta, so the data can stay.
        if (!shaped)
            for (size_t i = 0; i < rgb.size(); i += 3)
                if (rgb[i] == 255 && rgb[i + 1] == 0 && rgb[i + 2] == 255) rgb[i + 2] = 254;
        GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), nullptr, w, h);
        ASSERT_TRUE(im);
        GdkQuollColor magenta{255, 0, 255, 0};
        if (shaped) gdk_quoll_set_image_shape(im, &magenta);
        GdkPixbuf *pb = gdk_quoll_image_to_pixbuf(im);
        ASSERT_TRUE(pb);
        GdkQuollImage *back = gdk_quoll_image_from_pixbuf(pb);
        g_object_unref(pb);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::vector<unsigned char>(back->rgb_data, back->rgb_data + rgb.size()), rgb);
        // The pixbuf has an alpha channel in both cases, so the unshaped image also shows that
        // full alpha brings no shape colour back.
        EXPECT_TRUE(has_shape(back, shaped ? 255 : -1, shaped ? 0 : -1, shaped ? 255 : -1));
        // The name is the key of the image cache, so two records made from data must not share
        // one.
        EXPECT_STRNE(back->filename, im->filename);
        gdk_quoll_destroy_image(back);
        gdk_quoll_destroy_image(im);
    }
}

// A shaped PNG the library wrote, read by gdk-pixbuf's loader and bridged in,
// is the image the library's own PNG reader makes of it.
TEST(PixbufBridge, AFileThroughGdkPixbufMatchesTheLibrarysReader) {
    it::FakeContext ctx;
    const int w = 13, h = 7;
    std::vector<unsigned char> rgb = random_rgb(w, h, 11);
    GdkQuollImage *im = gdk_quoll_create_image_from_data(rgb.data(), nullptr, w, h);
    ASSERT_TRUE(im);
    GdkQuollColor magenta{255, 0, 255, 0};
    gdk_quoll_set_image_shape(im, &magenta);
    const std::string file = qt::scratch_dir() + "/bridge.png";
    ASSERT_EQ(_gdk_quoll_savepng(im, file.c_str(), nullptr), 1);
    gdk_quoll_destroy_image(im);

    std::ifstream in(file, std::ios::binary);
    // The braces choose the constructor from two iterators; the empty pair is the end-of-stream
    // iterator.
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    GdkQuollImage *ours = gdk_quoll_inlined_png_to_image(bytes.data(), int(bytes.size()));
    ASSERT_TRUE(ours);
    GError *err = nullptr;
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(file.c_str(), &err);
    ASSERT_TRUE(pb) << (err ? err->message : "");
    GdkQuollImage *bridged = gdk_quoll_image_from_pixbuf(pb);
    g_object_unref(pb);
    ASSERT_TRUE(bridged);
    ASSERT_EQ(bridged->rgb_width, w);
    ASSERT_EQ(bridged->rgb_height, h);
    // The two readers are compared with each other byte by byte, including the pixels of 254,0,255
    // and the magenta that stands for transparency.
    EXPECT_EQ(std::vector<unsigned char>(bridged->rgb_data, bridged->rgb_data + rgb.size()),
              std::vector<unsigned char>(ours->rgb_data, ours->rgb_data + rgb.size()));
    EXPECT_TRUE(has_shape(bridged, 255, 0, 255));
    EXPECT_TRUE(has_shape(ours, 255, 0, 255));
    gdk_quoll_destroy_image(bridged);
    gdk_quoll_destroy_image(ours);
}

TEST(ImageFromPixbuf, WhatIsNoUsablePixbufGivesNull) {
    it::FakeContext ctx;
    // Not a pixbuf at all: nothing said.
    EXPECT_EQ(qt::capture_stderr([] { EXPECT_EQ(gdk_quoll_image_from_pixbuf(nullptr), nullptr); }),
              "");
    GObject *other = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    EXPECT_EQ(qt::capture_stderr([&] {
                  // A plain cast on purpose: GDK_PIXBUF checks the type and may itself warn on
                  // stderr, which has to stay empty here.
                  EXPECT_EQ(gdk_quoll_image_from_pixbuf(reinterpret_cast<GdkPixbuf *>(other)),
                            nullptr);
              }),
              "");
    g_object_unref(other);

    // Layouts no reader makes: said on stderr and kept as the last error.
    std::vector<unsigned char> data(64 * 4, 0);
    // In the first three cases the channel count and the alpha flag do not fit together. In the
    // last they do, but a row of 4 pixels needs 16 bytes and the rowstride is 15; the message is
    // worded the same.
    struct Case {
        int ch;
        bool alpha;
        int stride;
        const char *message;
    } cases[] = {
        {3, true, 12, "gdk_quoll ERROR: Cannot make an image of a 4x2 pixbuf of 3 channels, 8 bits"},
        {2, false, 8, "gdk_quoll ERROR: Cannot make an image of a 4x2 pixbuf of 2 channels, 8 bits"},
        {5, true, 20, "gdk_quoll ERROR: Cannot make an image of a 4x2 pixbuf of 5 channels, 8 bits"},
        {4, true, 15, "gdk_quoll ERROR: Cannot make an image of a 4x2 pixbuf of 4 channels, 8 bits"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        GdkPixbuf *pb = wrap(data, c.ch, c.alpha, 4, 2, c.stride);
        ASSERT_TRUE(pb);
        // Starts as a pointer that is not null and is never followed, so the null below must come
        // from the call.
        GdkQuollImage *im = reinterpret_cast<GdkQuollImage *>(1);
        std::string err = qt::capture_stderr([&] { im = gdk_quoll_image_from_pixbuf(pb); });
        EXPECT_EQ(im, nullptr);
        // Compares all that was written, so the error must appear exactly once and with nothing
        // else.
        EXPECT_EQ(err, std::string(c.message) + "\n");
        EXPECT_STREQ(gdk_quoll_get_last_error(), c.message);
        g_object_unref(pb);
    }
    // The refused pixbufs left no record in the image cache.
    EXPECT_EQ(ctx.d.image_cache_list, nullptr);
}
