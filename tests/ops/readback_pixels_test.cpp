// The read-back's fast conversion loops against XGetPixel, which reads any
// layout: every format with straight loads, both byte orders, widths around
// the four- and sixteen-pixel groups, padded rows.
#include "quoll_test.h"

#include "ops/readback_pixels.h"

#include <random>
#include <vector>

namespace {

namespace rb = quoll::readback;

struct Format {
    const char *name;
    int depth, bpp;
    rb::Rule rule;
};

const Format formats[] = {
    {"24 in 32", 24, 32, rb::Rule888}, {"32 in 32", 32, 32, rb::Rule888},
    {"16 as 565", 16, 16, rb::Rule565}, {"15 as 555", 15, 16, rb::Rule555},
    {"16 as 555", 16, 16, rb::Rule555}, {"8 by palette", 8, 8, rb::PaletteRule},
    {"30 red on top", 30, 32, rb::Rule101010}, {"30 blue on top", 30, 32, rb::Rule101010Bgr},
};

// A w x h ZPixmap of `f` over `data`, rows padded by `pad` bytes.
XImage image_over(std::vector<char> &data, const Format &f, int order, int w, int h, int pad) {
    XImage img{};
    img.width = w;
    img.height = h;
    img.format = ZPixmap;
    img.byte_order = order;
    img.bitmap_unit = 32;
    img.bitmap_bit_order = order;
    img.bitmap_pad = 8;  // rows of any byte length
    img.depth = f.depth;
    img.bits_per_pixel = f.bpp;
    img.bytes_per_line = w * f.bpp / 8 + pad;
    data.assign(size_t(img.bytes_per_line) * size_t(h), 0);
    img.data = data.data();
    if (!XInitImage(&img)) ADD_FAILURE() << "XInitImage refused the layout";
    return img;
}

rb::Palette random_palette(std::mt19937 &rng) {
    rb::Palette pal;
    for (auto &c : pal.rgb)
        for (auto &b : c) b = static_cast<unsigned char>(rng());
    return pal;
}

// The loop's output, with guard bytes after it that must stay untouched.
std::vector<unsigned char> run(rb::ConvertFn fn, XImage *img, const rb::Palette &pal) {
    const size_t n = size_t(img->width) * size_t(img->height) * 3;
    std::vector<unsigned char> out(n + 64, 0xA5);
    fn(img, img->width, img->height, pal, out.data());
    for (size_t i = n; i < out.size(); i++) EXPECT_EQ(out[i], 0xA5) << "written past the end at " << i;
    out.resize(n);
    return out;
}

}  // namespace

TEST(ReadBackPixels, FastLoopsMatchXGetPixel) {
    std::mt19937 rng(20261222);
    const rb::Palette pal = random_palette(rng);
    const int widths[] = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 33, 37};
    int host = 1;
    const int host_order = *reinterpret_cast<char *>(&host) ? LSBFirst : MSBFirst;
    for (const Format &f : formats)
        for (int order : {LSBFirst, MSBFirst})
            for (int w : widths)
                for (int h : {1, 3})
                    for (int pad : {0, 4, 12}) {
                        SCOPED_TRACE(testing::Message() << f.name << (order == LSBFirst ? " lsb" : " msb")
                                                        << " " << w << "x" << h << " pad " << pad);
                        std::vector<char> data;
                        XImage img = image_over(data, f, order, w, h, pad);
                        for (char &b : data) b = static_cast<char>(rng());
                        const auto want = run(rb::converter_for(&img, f.rule, rb::Way::Generic), &img, pal);
                        EXPECT_EQ(run(rb::converter_for(&img, f.rule, rb::Way::Scalar), &img, pal), want);
                        EXPECT_EQ(run(rb::converter_for(&img, f.rule, rb::Way::Fastest), &img, pal), want);
                        // The layouts with straight loads really take them.
                        if (order == host_order || f.bpp == 8) {
                            EXPECT_NE(rb::converter_for(&img, f.rule, rb::Way::Scalar),
                                      rb::converter_for(&img, f.rule, rb::Way::Generic));
                        }
                    }
}

// Worked values, so that the reference itself is pinned down too.
TEST(ReadBackPixels, KnownColours) {
    struct Case {
        Format f;
        uint32_t pixel;
        unsigned char r, g, b;
    };
    const Case cases[] = {
        {formats[0], 0x00123456, 0x12, 0x34, 0x56}, {formats[1], 0x80ABCDEF, 0xAB, 0xCD, 0xEF},
        {formats[2], 0xF800, 248, 0, 0},            {formats[2], 0x07E0, 0, 252, 0},
        {formats[2], 0x8410, 128, 128, 128},        {formats[3], 0x7C00, 248, 0, 0},
        {formats[3], 0x03E0, 0, 248, 0},            {formats[3], 0x001F, 0, 0, 248},
        // Ten bits a component: the top eight of each, the two spare bits ignored.
        {formats[6], 0x3FF00000, 255, 0, 0},        {formats[6], 0xC00FFC00, 0, 255, 0},
        {formats[6], 0x04834159, 0x12, 0x34, 0x56}, {formats[7], 0x000003FF, 255, 0, 0},
        {formats[7], 0x15934048, 0x12, 0x34, 0x56},
    };
    rb::Palette pal{};
    for (const Case &c : cases)
        for (int order : {LSBFirst, MSBFirst})
            for (rb::Way way : {rb::Way::Generic, rb::Way::Scalar, rb::Way::Fastest}) {
                std::vector<char> data;
                const int w = 21;  // groups of sixteen and four and a tail
                XImage img = image_over(data, c.f, order, w, 1, 0);
                for (int x = 0; x < w; x++) XPutPixel(&img, x, 0, c.pixel);
                const auto out = run(rb::converter_for(&img, c.f.rule, way), &img, pal);
                for (int x = 0; x < w; x++) {
                    ASSERT_EQ(out[size_t(x) * 3], c.r) << c.f.name << " " << std::hex << c.pixel;
                    ASSERT_EQ(out[size_t(x) * 3 + 1], c.g) << c.f.name << " " << std::hex << c.pixel;
                    ASSERT_EQ(out[size_t(x) * 3 + 2], c.b) << c.f.name << " " << std::hex << c.pixel;
                }
            }
}
