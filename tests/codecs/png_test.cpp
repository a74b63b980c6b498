// The PNG readers (stream, memory, alpha) against libpng files made by
// pnmtopng and decoded back by convert.
#include "quoll_test.h"

#include "fixtures.h"

#include <cstring>
#include <functional>
#include <set>

namespace {

// The odd width makes rows of 1, 2 and 4 bits per pixel end in a partly used byte: 37 pixels of 2
// bits take 74 bits, so 10 bytes.
constexpr int W = 37, H = 23;

// Alpha with every kind of value, the threshold pair among them; (0, 0), the
// opaque magenta, stays opaque and (3, 0), also magenta, is transparent.
qc::Bytes alpha_pattern() {
    // 37 is odd and there are 851 pixels, so the formula reaches all 256 alpha values. The four
    // fixed ones are set after the loop because they replace what it wrote.
    qc::Bytes a(W * H);
    for (int i = 0; i < W * H; i++) a[i] = (unsigned char)(i * 37 % 256);
    a[0] = 255, a[1] = 127, a[2] = 128, a[3] = 0;
    return a;
}

qc::Bytes rgb_source() {
    qc::Bytes v = qc::pattern(W, H);
    v[9] = 255, v[10] = 0, v[11] = 255;  // (3, 0) magenta too
    return v;
}

// k distinct colours, magenta first.
qc::Bytes palette_source(int k) {
    // Since % binds before the minus, green stays within 0 to 255; index 1 is (53, 244, 97). The
    // sum x * 3 + y ends at 130, so k = 200 yields 131 colours, still too many for a 4-bit
    // palette.
    return qt::make_rgb(W, H, [&](int x, int y) {
        int i = (x * 3 + y) % k;
        if (i == 0) return qt::Rgb{255, 0, 255};
        return qt::Rgb{(unsigned char)(i * 53 % 256), (unsigned char)(255 - i * 11 % 256),
                       (unsigned char)(i * 97 % 256)};
    });
}

// Samples stay within 0 to maxval, as a PGM of that maxval requires. With 255 the sum itself ends
// at 246, so the modulo changes nothing there.
qc::Bytes grey_source(int maxval) {
    qc::Bytes g(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) g[y * W + x] = (unsigned char)((x * 5 + y * 3) % (maxval + 1));
    return g;
}

// Writes the inputs that the pnmtopng commands name, once per process. File names carry the maxval
// or the colour count, so a new entry in cases() may need a new number in the loops here.
void make_sources() {
    static bool done = false;
    if (done) return;
    done = true;
    qc::write_ppm(qc::path("rgb.ppm"), W, H, rgb_source());
    qc::write_pgm(qc::path("alpha.pgm"), W, H, alpha_pattern());
    // These maxvals lead to grey files of 1, 2, 4 and 8 bits, the depths that make() checks in the
    // header.
    for (int m : {1, 3, 15, 255})
        qc::write_pgm(qc::path("grey" + std::to_string(m) + ".pgm"), W, H, grey_source(m), m);
    for (int k : {2, 4, 16, 200})
        qc::write_ppm(qc::path("pal" + std::to_string(k) + ".ppm"), W, H, palette_source(k));
    // 16 bits: the high byte is the 8-bit picture, the low byte noise that a
    // rounding conversion would let through.
    qc::Bytes rgb = rgb_source();
    std::vector<unsigned> v16(rgb.size()), g16(W * H);
    for (size_t i = 0; i < rgb.size(); i++) v16[i] = rgb[i] << 8 | (i * 89 % 256);
    // The largest value is 850 * 71 = 60350, so the modulo never wraps here and the grey rises
    // steadily over the picture.
    for (int i = 0; i < W * H; i++) g16[i] = unsigned(i * 71 % 65536);
    qc::write_pnm16(qc::path("rgb16.ppm"), W, H, 3, v16, 65535);
    qc::write_pnm16(qc::path("grey16.pgm"), W, H, 1, g16, 65535);
    // 16-bit alpha around the threshold: 0x7FFF strips to 127, 0x8000 to 128.
    qc::Bytes a8 = alpha_pattern();
    std::vector<unsigned> a16(W * H);
    // The low bytes put samples off the plain 8-bit values: pixel 0 becomes 0xFF00 and pixel 3
    // becomes 0x009F, yet their high bytes are still 255 and 0.
    for (int i = 0; i < W * H; i++) a16[i] = a8[i] << 8 | (i * 53 % 256);
    a16[1] = 0x7FFF, a16[2] = 0x8000;
    qc::write_pnm16(qc::path("alpha16.pgm"), W, H, 1, a16, 65535);
}

// The colour type is the PNG header's number: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB
// with alpha. Type, depth and interlacing are compared with the file's header, so a tool that
// picks another format fails the test.
struct Case {
    const char *name;
    std::string command;  // writes NAME.png in the scratch folder
    int colour_type, depth;
    bool alpha;       // the file carries alpha or tRNS
    bool interlaced;
};

// Parameters print by name in test names and messages.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

std::vector<Case> cases() {
    return {
        {"rgb8", "pnmtopng rgb.ppm", 2, 8, false, false},
        {"rgb16", "pnmtopng rgb16.ppm", 2, 16, false, false},
        {"grey1", "pnmtopng grey1.pgm", 0, 1, false, false},
        {"grey2", "pnmtopng grey3.pgm", 0, 2, false, false},
        {"grey4", "pnmtopng grey15.pgm", 0, 4, false, false},
        {"grey8", "pnmtopng grey255.pgm", 0, 8, false, false},
        {"grey16", "pnmtopng grey16.pgm", 0, 16, false, false},
        {"pal1", "pnmtopng pal2.ppm", 3, 1, false, false},
        {"pal2", "pnmtopng pal4.ppm", 3, 2, false, false},
        {"pal4", "pnmtopng pal16.ppm", 3, 4, false, false},
        {"pal8", "pnmtopng pal200.ppm", 3, 8, false, false},
        {"pal4_trns", "pnmtopng -transparent '#35f435' pal16.ppm", 3, 4, true, false},
        {"pal1_trns", "pnmtopng -transparent '#ff00ff' pal2.ppm", 3, 1, true, false},
        {"grey8_trns", "pnmtopng -transparent '#1e1e1e' grey255.pgm", 0, 8, true, false},
        {"grey2_trns", "pnmtopng -transparent '#555555' grey3.pgm", 0, 2, true, false},
        {"rgb8_trns", "pnmtopng -transparent '#ff00ff' rgb.ppm", 2, 8, true, false},
        {"rgba8", "pnmtopng -alpha=alpha.pgm rgb.ppm", 6, 8, true, false},
        {"ga8", "pnmtopng -alpha=alpha.pgm grey255.pgm", 4, 8, true, false},
        {"rgba16", "pnmtopng -alpha=alpha16.pgm rgb16.ppm", 6, 16, true, false},
        {"ga16", "pnmtopng -alpha=alpha16.pgm grey16.pgm", 4, 16, true, false},
        {"rgb8_i", "pnmtopng -interlace rgb.ppm", 2, 8, false, true},
        {"rgba8_i", "pnmtopng -interlace -alpha=alpha.pgm rgb.ppm", 6, 8, true, true},
        {"grey2_i", "pnmtopng -interlace grey3.pgm", 0, 2, false, true},
        {"grey16_i", "pnmtopng -interlace grey16.pgm", 0, 16, false, true},
        {"pal4_trns_i", "pnmtopng -interlace -transparent '#35f435' pal16.ppm", 3, 4, true, true},
    };
}

// Returns a copy because cases() builds a fresh list on each call. An unknown name is reported
// with ADD_FAILURE, since the fatal ASSERT macros work only in functions that return void.
Case by_name(const std::string &name) {
    for (const Case &c : cases())
        if (name == c.name) return c;
    ADD_FAILURE() << "no case " << name;
    return cases()[0];
}

// What the real decoder says, as the readers must give it.
struct Expected {
    // rgb and alpha are the decoded planes, which the alpha reader is held to; alpha stays empty
    // for a case without it. shaped has the transparency folded into the colours, as the other two
    // readers give it.
    qc::Bytes rgb, alpha;
    bool transparent = false;
    qc::Bytes shaped;
};

// Writes the case's file, checks its header and fills in the expected pixels. Returns false when a
// tool fails, so callers wrap it in ASSERT_TRUE; the readers then open the same NAME.png that it
// left behind.
bool make(const Case &c, Expected *e) {
    make_sources();
    std::string file = std::string(c.name) + ".png";
    if (!qc::sh(c.command + " > " + file)) return false;
    qc::Bytes png = qc::read_file(qc::path(file));
    // The fixture is the variant the case names.
    EXPECT_GE(png.size(), 33u);
    // The signature takes 8 bytes, the chunk length and type 8 more, and width and height another
    // 8, which puts the depth at 24, the colour type at 25 and the interlace method at 28.
    EXPECT_EQ(png[24], c.depth) << c.name;
    EXPECT_EQ(png[25], c.colour_type) << c.name;
    EXPECT_EQ(png[28], c.interlaced ? 1 : 0) << c.name;
    qc::Pnm rgb, alpha;
    // Asking for 16 bits and keeping the high byte drops the low byte as the readers do; asking
    // for 8 bits could round 0x10C8 up to 0x11 instead of 0x10.
    if (!qc::tool_pnm("convert " + file + " -depth 16 ppm:-", &rgb)) return false;
    e->rgb = qc::high_bytes(rgb);
    if (c.alpha) {
        if (!qc::tool_pnm("convert " + file + " -alpha extract -depth 16 pgm:-", &alpha))
            return false;
        e->alpha = qc::high_bytes(alpha);
    }
    // The third argument is true even without alpha, unlike in the GIF test: a PNG's opaque
    // magenta is moved in either case.
    e->shaped = qc::shaped(e->rgb, c.alpha ? &e->alpha : nullptr, true, &e->transparent);
    return true;
}

class PngVariants : public ::testing::TestWithParam<Case> {};

TEST_P(PngVariants, FileReaderGivesTheDecodersPixelsWithTheShapeRule) {
    const Case &c = GetParam();
    Expected e;
    ASSERT_TRUE(make(c, &e));
    // A case marked alpha must have at least one transparent pixel, or the shape rule would go
    // untested.
    if (c.alpha) {
        EXPECT_TRUE(e.transparent) << "fixture without transparent pixels";
    }
    qc::Loaded l = qc::load(_gdk_quoll_loadpng, qc::path(std::string(c.name) + ".png"));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.w, W);
    EXPECT_EQ(l.h, H);
    EXPECT_EQ(l.transparent, e.transparent ? 1 : 0);
    EXPECT_EQ(qc::diff(l.rgb, e.shaped), "");
}

TEST_P(PngVariants, MemoryReaderGivesTheSamePixelsInANewRecord) {
    const Case &c = GetParam();
    Expected e;
    ASSERT_TRUE(make(c, &e));
    qc::Bytes png = qc::read_file(qc::path(std::string(c.name) + ".png"));
    GdkQuollImage *im = _gdk_quoll_inlined_png_to_image(png.data(), int(png.size()));
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->rgb_width, W);
    EXPECT_EQ(im->rgb_height, H);
    EXPECT_EQ(qc::diff(qc::Bytes(im->rgb_data, im->rgb_data + W * H * 3), e.shaped), "");
    // The shape colour is magenta when some pixel is transparent and -1 in all three channels
    // otherwise. Transparency lives in the colours here, so no alpha plane is expected.
    int shape = e.transparent ? 255 : -1;
    EXPECT_EQ(im->shape_color.r, shape);
    EXPECT_EQ(im->shape_color.g, e.transparent ? 0 : -1);
    EXPECT_EQ(im->shape_color.b, shape);
    EXPECT_EQ(im->alpha_data, nullptr);
    qc::free_image(im);
}

TEST_P(PngVariants, AlphaReaderKeepsColoursAndAlphaApart) {
    const Case &c = GetParam();
    Expected e;
    ASSERT_TRUE(make(c, &e));
    GdkQuollImage *im = _gdk_quoll_load_alpha_png(qc::path(std::string(c.name) + ".png").c_str());
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->rgb_width, W);
    EXPECT_EQ(im->rgb_height, H);
    // Colours as decoded: no threshold, no shape colour.
    EXPECT_EQ(qc::diff(qc::Bytes(im->rgb_data, im->rgb_data + W * H * 3), e.rgb), "");
    // Only a grey file without alpha or tRNS leaves alpha_data null. An RGB or palette file
    // without transparency still gets a plane, filled with 255.
    bool grey_only = c.colour_type == 0 && !c.alpha;
    if (grey_only) {
        EXPECT_EQ(im->alpha_data, nullptr);
    } else {
        ASSERT_NE(im->alpha_data, nullptr);
        qc::Bytes want = c.alpha ? e.alpha : qc::Bytes(W * H, 255);
        EXPECT_EQ(qc::diff(qc::Bytes(im->alpha_data, im->alpha_data + W * H), want), "");
    }
    EXPECT_EQ(im->shape_color.r, -1);
    EXPECT_EQ(im->shape_color.g, -1);
    EXPECT_EQ(im->shape_color.b, -1);
    qc::free_image(im);
}

INSTANTIATE_TEST_SUITE_P(Png, PngVariants, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PngReader, AlphaThresholdAndOpaqueMagenta) {
    Expected e;
    ASSERT_TRUE(make(by_name("rgba8"), &e));
    qc::Loaded l = qc::load(_gdk_quoll_loadpng, qc::path("rgba8.png"));
    ASSERT_TRUE(l.ok);
    const unsigned char *p = l.rgb.data();
    // (0, 0): opaque magenta moves to 254; (1, 0) alpha 127 is transparent,
    // (2, 0) alpha 128 opaque; (3, 0) transparent magenta stays magenta.
    EXPECT_EQ(p[0], 254);
    // Only red moves, from 255 to 254; green and blue keep the magenta values.
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_TRUE(p[3] == 255 && p[4] == 0 && p[5] == 255);
    EXPECT_FALSE(p[6] == 255 && p[7] == 0 && p[8] == 255);
    EXPECT_TRUE(p[9] == 255 && p[10] == 0 && p[11] == 255);
    EXPECT_EQ(l.transparent, 1);
}

// The file has no alpha at all, yet its magenta at (0, 0) must move, while the transparent flag
// stays 0.
TEST(PngReader, OpaqueRgbMagentaIsMovedWithoutShape) {
    Expected e;
    ASSERT_TRUE(make(by_name("rgb8"), &e));
    qc::Loaded l = qc::load(_gdk_quoll_loadpng, qc::path("rgb8.png"));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.rgb[0], 254);
    EXPECT_EQ(l.transparent, 0);
}

// Two records are made from the same bytes in quick succession, so that their generated names can
// be compared as well as the fields of one.
TEST(PngMemory, RecordFieldsOfANewImage) {
    Expected e;
    ASSERT_TRUE(make(by_name("rgb8"), &e));
    qc::Bytes png = qc::read_file(qc::path("rgb8.png"));
    GdkQuollImage *a = _gdk_quoll_inlined_png_to_image(png.data(), int(png.size()));
    GdkQuollImage *b = _gdk_quoll_inlined_png_to_image(png.data(), int(png.size()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(a->filename, nullptr);
    unsigned t, r;
    char tail;
    // The %c would catch a character after the second number, so a result of exactly 2 means that
    // the name ends there.
    EXPECT_EQ(std::sscanf(a->filename, "creat_%x_%x%c", &t, &r, &tail), 2) << a->filename;
    // Two images of the same second still get different names.
    EXPECT_STRNE(a->filename, b->filename);
    EXPECT_EQ(a->width, 0);
    EXPECT_EQ(a->height, 0);
    // The OR of the four borders is 0 only when each one is 0.
    EXPECT_EQ(a->border.left | a->border.right | a->border.top | a->border.bottom, 0);
    EXPECT_EQ(a->pixmap, nullptr);
    EXPECT_EQ(a->shape_mask, nullptr);
    EXPECT_EQ(a->cache, 1);
    EXPECT_EQ(a->mod.gamma, 256);
    EXPECT_EQ(a->mod.brightness, 256);
    EXPECT_EQ(a->mod.contrast, 256);
    EXPECT_EQ(a->bmod.contrast, 256);
    qc::free_image(a);
    qc::free_image(b);
}

// A length of zero, a negative length and null data each give a null record. Of the cuts, 8 keeps
// just the signature, 33 ends after the header chunk, and size - 13 drops the 12 bytes of IEND and
// one byte of the chunk before it.
TEST(PngMemory, ShortOrEmptyDataFails) {
    Expected e;
    ASSERT_TRUE(make(by_name("rgb8"), &e));
    qc::Bytes png = qc::read_file(qc::path("rgb8.png"));
    EXPECT_EQ(_gdk_quoll_inlined_png_to_image(png.data(), 0), nullptr);
    EXPECT_EQ(_gdk_quoll_inlined_png_to_image(png.data(), -5), nullptr);
    EXPECT_EQ(_gdk_quoll_inlined_png_to_image(nullptr, 10), nullptr);
    // Every cut inside the data (the final IEND is never read).
    for (size_t n : {8ul, 20ul, 33ul, 60ul, png.size() / 2, png.size() - 13})
        EXPECT_EQ(_gdk_quoll_inlined_png_to_image(png.data(), int(n)), nullptr) << n;
}

// The lookup by the generated name must give the very same record, not a copy. The lookup's result
// and the first pointer are then released with one gdk_quoll_destroy_image each.
TEST(PngMemory, EntersTheImageCacheWhenItIsOn) {
    Expected e;
    ASSERT_TRUE(make(by_name("rgb8"), &e));
    QT_IN_CHILD({
        // The image cache is off by default; the settings file turns it on, and
        // its default gamma gives new records map tables (neutral ones have none).
        qt::write_user_settings("Image_Cache on\nImage_Cache_Size 4000000\nGamma 2\n");
        QuollData *d = qt::start();
        if (!d) GTEST_SKIP() << "start-up not available";
        ASSERT_TRUE(d->image_cache_on);
        qc::Bytes png = qc::read_file(qc::path("rgb8.png"));
        GdkQuollImage *im = _gdk_quoll_inlined_png_to_image(png.data(), int(png.size()));
        ASSERT_NE(im, nullptr);
        EXPECT_NE(im->map, nullptr);
        GdkQuollImage *found = _gdk_quoll_find_image(im->filename);
        EXPECT_EQ(found, im);
        if (found) gdk_quoll_destroy_image(found);
        gdk_quoll_destroy_image(im);
    });
}

TEST(PngAlpha, NullNameIsReportedAsCritical) {
    std::vector<std::string> msgs = qt::capture_criticals([] {
        EXPECT_EQ(_gdk_quoll_load_alpha_png(nullptr), nullptr);
    });
    // Fatal, because the checks below index msgs[0].
    ASSERT_EQ(msgs.size(), 1u);
    // rfind with position 0 matches only at the start, so this tests a prefix and leaves the
    // reported source line open.
    EXPECT_EQ(msgs[0].rfind("file io-png: line ", 0), 0u) << msgs[0];
    EXPECT_NE(msgs[0].find("(loader_alpha_png): assertion `file != NULL' failed."), std::string::npos)
        << msgs[0];
}

// Such a record has no name, a cache count of 0 and no map tables, and the value 256 stands for an
// unchanged modifier. Alpha 127 and 128 come through as they are, since this reader applies no
// threshold. A missing file gives a null record.
TEST(PngAlpha, RecordOutsideTheCacheWithNeutralModifiers) {
    Expected e;
    ASSERT_TRUE(make(by_name("rgba8"), &e));
    GdkQuollImage *im = _gdk_quoll_load_alpha_png(qc::path("rgba8.png").c_str());
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->filename, nullptr);
    EXPECT_EQ(im->cache, 0);
    EXPECT_EQ(im->map, nullptr);
    EXPECT_EQ(im->mod.gamma, 256);
    EXPECT_EQ(im->rmod.brightness, 256);
    EXPECT_EQ(im->gmod.contrast, 256);
    EXPECT_EQ(im->alpha_data[1], 127);
    EXPECT_EQ(im->alpha_data[2], 128);
    qc::free_image(im);
    EXPECT_EQ(_gdk_quoll_load_alpha_png(qc::path("no-such.png").c_str()), nullptr);
}

}  // namespace
