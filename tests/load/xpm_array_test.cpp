#include "load_support.h"

#include <cstring>

using namespace lt;

namespace {

class XpmArray : public ::testing::Test {
  protected:
    void SetUp() override {
        d_ = qt::start();
        ASSERT_TRUE(d_);
        d_->image_cache_on = 0;
    }
    QuollData *d_ = nullptr;
};

uint32_t px(GdkQuollImage *im, int i) {
    const unsigned char *p = im->rgb_data + i * 3;
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST_F(XpmArray, ColoursShapeAndKey) {
    const char *xpm[] = {"3 2 4 1", "a c red", "b c None", "c c #FF00FF", "d m white c #00FF00",
                         "abc", "dda"};
    GdkQuollImage *im = gdk_quoll_create_image_from_xpm_data(const_cast<char **>(xpm));
    ASSERT_TRUE(im);
    EXPECT_EQ(im->rgb_width, 3);
    EXPECT_EQ(im->rgb_height, 2);
    EXPECT_EQ(px(im, 0), 0xff0000u);  // a named colour, through the display
    EXPECT_EQ(px(im, 1), 0xff00ffu);  // transparent
    EXPECT_EQ(px(im, 2), 0xfe00ffu);  // opaque magenta
    EXPECT_EQ(px(im, 3), 0xffffffu);  // the value before "c" is taken
    EXPECT_EQ(im->shape_color.r, 255);
    EXPECT_EQ(im->shape_color.g, 0);
    EXPECT_EQ(im->shape_color.b, 255);
    EXPECT_EQ(im->mod.gamma, 256);
    char key[512];
    std::snprintf(key, sizeof key, "%p.3.2.3 2 4 1.a c red.c c #FF00FF", static_cast<void *>(xpm));
    EXPECT_STREQ(im->filename, key);
    gdk_quoll_kill_image(im);
}

// Real files name a symbolic colour first: its value does not parse, gives
// black and is replaced by the "c" value, as every other reader shows it. A
// key before "c" whose value parses still makes it final.
TEST_F(XpmArray, SymbolicNamesFirst) {
    const char *xpm[] = {"4 1 4 1", "a s background m black c #949494949494", "b o s iconColor5 m black c blue",
                         "c c nosuchcolour", "d m white c red", "abcd"};
    GdkQuollImage *im = gdk_quoll_create_image_from_xpm_data(const_cast<char **>(xpm));
    ASSERT_TRUE(im);
    EXPECT_EQ(px(im, 0), 0x949494u);
    EXPECT_EQ(px(im, 1), 0x0000ffu);
    EXPECT_EQ(px(im, 2), 0x000000u);  // a name that does not parse: black
    EXPECT_EQ(px(im, 3), 0xffffffu);
    gdk_quoll_kill_image(im);
}

// A name Xlib cannot parse itself costs a server round trip: each distinct
// one is asked for once, however many lines (or loads) use it.
TEST_F(XpmArray, EachColourNameAskedOnce) {
    std::vector<std::string> lines = {"40 1 40 2"};
    std::string row;
    for (int i = 0; i < 40; i++) {
        std::string code = {char('a' + i % 20), char('a' + i / 20)};
        lines.push_back(code + " c " + (i % 2 ? "gray50" : "navajo white"));
        row += code;
    }
    lines.push_back(row);
    std::vector<char *> xpm;
    for (auto &l : lines) xpm.push_back(l.data());
    Display *dpy = d_->display;
    const unsigned long before = XNextRequest(dpy);
    for (int k = 0; k < 3; k++) {
        GdkQuollImage *im = gdk_quoll_create_image_from_xpm_data(xpm.data());
        ASSERT_TRUE(im);
        EXPECT_EQ(px(im, 0), 0xffdeadu);
        EXPECT_EQ(px(im, 1), 0x7f7f7fu);
        gdk_quoll_kill_image(im);
    }
    EXPECT_LE(XNextRequest(dpy) - before, 2u);
}

TEST_F(XpmArray, ShortArraysAndLongKeys) {
    // Three strings: no fourth one to put in the key, none read.
    const char *three[] = {"1 1 1 1", "a c blue", "a"};
    GdkQuollImage *im = gdk_quoll_create_image_from_xpm_data(const_cast<char **>(three));
    ASSERT_TRUE(im);
    EXPECT_EQ(px(im, 0), 0x0000ffu);
    EXPECT_EQ(im->shape_color.r, -1);
    std::string key = im->filename;
    EXPECT_EQ(key.substr(key.size() - 10), ".a c blue.") << key;
    gdk_quoll_kill_image(im);
    // An array that ends early (a NULL) is read no further.
    const char *cut[] = {"2 3 1 1", "a c blue", "aa", nullptr};
    im = gdk_quoll_create_image_from_xpm_data(const_cast<char **>(cut));
    ASSERT_TRUE(im);
    EXPECT_EQ(px(im, 1), 0x0000ffu);
    EXPECT_EQ(px(im, 2), 0u);
    gdk_quoll_kill_image(im);
    // A key longer than any fixed buffer.
    std::string long_colour = "a c #0000FF " + std::string(5000, 'x');
    const char *big[] = {"1 1 1 1", long_colour.c_str(), "a"};
    im = gdk_quoll_create_image_from_xpm_data(const_cast<char **>(big));
    ASSERT_TRUE(im);
    EXPECT_GT(std::strlen(im->filename), 5000u);
    gdk_quoll_kill_image(im);
    // Codes outside the lookup table give the first colour.
    const char *odd[] = {"2 1 2 1", "a c blue", "b c red", "\x01\xff"};
    im = gdk_quoll_create_image_from_xpm_data(const_cast<char **>(odd));
    ASSERT_TRUE(im);
    EXPECT_EQ(px(im, 0), 0x0000ffu);
    EXPECT_EQ(px(im, 1), 0x0000ffu);
    gdk_quoll_kill_image(im);
}

TEST_F(XpmArray, RefusedHeadersAndMessages) {
    struct Case {
        const char *header, *msg;
    } cases[] = {
        {"1 1 32767 1", "gdk_quoll ERROR: XPM data wth colors > 32766 not supported\n"},
        {"1 1 1 6", "gdk_quoll ERROR: XPM data with characters per pixel > 5 not supported\n"},
        {"32768 1 1 1", "gdk_quoll ERROR: Image width > 32767 pixels for data\n"},
        {"1 32768 1 1", "gdk_quoll ERROR: Image height > 32767 pixels for data\n"},
        {"1 1 0 1", ""},
        {"0 32767 1 1", ""},
        {"1 1 1", ""},
    };
    for (auto &c : cases) {
        const char *xpm[] = {c.header, "a c blue", "a"};
        std::string err = qt::capture_stderr(
            [&] { EXPECT_EQ(gdk_quoll_create_image_from_xpm_data(const_cast<char **>(xpm)), nullptr); });
        EXPECT_EQ(err, c.msg) << c.header;
    }
    auto crit = qt::capture_criticals([] { EXPECT_EQ(gdk_quoll_create_image_from_xpm_data(nullptr), nullptr); });
    ASSERT_EQ(crit.size(), 1u);
    EXPECT_NE(crit[0].find("(gdk_quoll_create_image_from_xpm_data): assertion `data != NULL' failed."),
              std::string::npos);
}

TEST_F(XpmArray, TwiceIntoTheCache) {
    d_->image_cache_on = 1;
    const char *xpm[] = {"1 1 1 1", "a c blue", "a"};
    GdkQuollImage *a = gdk_quoll_create_image_from_xpm_data(const_cast<char **>(xpm));
    GdkQuollImage *b = gdk_quoll_create_image_from_xpm_data(const_cast<char **>(xpm));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_STREQ(a->filename, b->filename);
    gdk_quoll_kill_image(a);
    gdk_quoll_kill_image(b);
    d_->image_cache_on = 0;
}

TEST_F(XpmArray, DataToPixmap) {
    auto crit = qt::capture_criticals([] { EXPECT_EQ(gdk_quoll_data_to_pixmap(nullptr, nullptr, nullptr), 0); });
    ASSERT_EQ(crit.size(), 1u);
    EXPECT_NE(crit[0].find("(gdk_quoll_data_to_pixmap): assertion `data != NULL' failed."), std::string::npos);
    const char *xpm[] = {"2 1 2 1", "a c red", "b c None", "ab"};
    GdkPixmap *p = nullptr;
    GdkBitmap *m = nullptr;
    ASSERT_EQ(gdk_quoll_data_to_pixmap(const_cast<char **>(xpm), &p, &m), 1);
    EXPECT_TRUE(p && m);
    gdk_quoll_free_pixmap(p);
    m = nullptr;
    ASSERT_EQ(gdk_quoll_data_to_pixmap(const_cast<char **>(xpm), nullptr, &m), 1);
    ASSERT_TRUE(m);
    gdk_quoll_free_pixmap(m);
    const char *bad[] = {"x"};
    p = reinterpret_cast<GdkPixmap *>(1);
    EXPECT_EQ(gdk_quoll_data_to_pixmap(const_cast<char **>(bad), &p, nullptr), 0);
    EXPECT_EQ(p, nullptr);
}

}  // namespace
