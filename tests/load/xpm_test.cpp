#include "load_support.h"

using namespace lt;

namespace {

// An XPM file around the given strings.
std::string xpm(const std::vector<std::string> &strings) {
    std::string s = "/* XPM */\nstatic char *x[] = {\n";
    for (auto &str : strings) s += "\"" + str + "\",\n";
    return s + "};\n";
}

Pix read_xpm(const std::string &file_text) { return read_bytes(_gdk_quoll_loadxpm, text(file_text)); }

TEST(XpmFile, MatchesConvert) {
    struct Case {
        const char *name;
        int w, h;
        const char *opts;
    } cases[] = {
        {"few-colours", 13, 7, "-colors 8"},
        {"many-colours", 40, 30, ""},
        {"transparent", 13, 7,
         "-colors 8 -alpha set -channel A -fx '(i==3&&j==3)||(i==0&&j==0)?0:1' +channel"},
    };
    for (auto &c : cases) {
        std::string src = tmp(std::string("xpm-src-") + c.name + ".ppm");
        std::string file = tmp(std::string("xpm-") + c.name + ".xpm");
        write_sample_ppm(src, c.w, c.h);
        ASSERT_TRUE(sh("convert " + src + " " + c.opts + " xpm:" + file)) << c.name;
        Pix got = read_file(_gdk_quoll_loadxpm, file);
        Pix want = convert_pixels(file);
        ASSERT_TRUE(got.ok) << c.name;
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        bool transparent = std::string(c.name) == "transparent";
        EXPECT_EQ(got.transparent, transparent ? 1 : 0) << c.name;
        for (int y = 0; y < got.h; y++)
            for (int x = 0; x < got.w; x++) {
                const unsigned char *g = got.at(x, y), *w = want.at(x, y);
                if (transparent && ((x == 3 && y == 3) || (x == 0 && y == 0))) {
                    EXPECT_EQ(pixels(got)[size_t(y) * got.w + x], 0xff00ffu);
                    continue;
                }
                ASSERT_TRUE(g[0] == w[0] && g[1] == w[1] && g[2] == w[2])
                    << c.name << " at " << x << "," << y;
            }
    }
}

TEST(XpmFile, ColourKeys) {
    const uint32_t M = 0xff00ff;
    struct Case {
        const char *line;
        uint32_t want;
        int transparent;
    } cases[] = {
        {"a c #FF0000", 0xff0000, 0},
        {"a c None", M, 1},
        {"a c nOnE", M, 1},
        {"a c #FF00FF", 0xfe00ff, 0},  // opaque magenta is never transparent
        {"a c #FF0000 m #FFFFFF", 0xff0000, 0},
        {"a m #FFFFFF c #FF0000", 0xffffff, 0},
        {"a c #FF0000 s None", M, 1},  // none counts under any key
        {"a m #000000 s #FFFFFF c #FF0000", 0xff0000, 0},
        {"a c #F00", 0xf00000, 0},                 // digits are the high bits
        {"a c #FFFF00000000", 0xff0000, 0},
        {"a c #FF0000 ", 0x000000, 0},             // a trailing blank leaves it unparsed
        {"a c", 0x000000, 0},                      // no value at all
        {"a g4 #00FF00 g #0000FF", 0x00ff00, 0},
        {"a c\t#00FF00", 0x00ff00, 0},             // tabs act as blanks
        // A symbolic name first: taken though it does not parse (black), so
        // the mono value after it is not, and the "c" value replaces it.
        {"a s background m #000000 c #949494949494", 0x949494, 0},
        {"a s iconColor5 m #000000 c #0000FF", 0x0000ff, 0},
        {"a c nosuchcolour", 0x000000, 0},
    };
    for (auto &c : cases) {
        Pix p = read_xpm(xpm({"2 1 1 1", c.line, "aa"}));
        ASSERT_TRUE(p.ok) << c.line;
        EXPECT_EQ(pixels(p), (Px{c.want, c.want})) << c.line;
        EXPECT_EQ(p.transparent, c.transparent) << c.line;
    }
}

TEST(XpmFile, CodesAndLines) {
    // One character: the later of two equal codes wins; an undefined code
    // gives the first colour.
    Pix p = read_xpm(xpm({"3 1 3 1", "a c #000001", "b c #000002", "a c #000003", "abz"}));
    EXPECT_EQ(pixels(p), (Px{3, 2, 1}));
    // Two characters.
    p = read_xpm(xpm({"2 1 2 2", "ab c #000001", "ba c #000002", "baab"}));
    EXPECT_EQ(pixels(p), (Px{2, 1}));
    // Three characters: the earlier code wins; an unknown code writes
    // nothing and later pixels move left.
    p = read_xpm(xpm({"3 1 3 3", "abc c #000001", "abc c #000002", "xyz c #000003", "abcqqqxyz"}));
    EXPECT_EQ(pixels(p), (Px{1, 3, 0}));
    // Five characters.
    p = read_xpm(xpm({"2 1 2 5", "abcde c #000001", "vwxyz c #000002", "vwxyzabcde"}));
    EXPECT_EQ(pixels(p), (Px{2, 1}));
    // Lines are not rows: a long line fills the next row, a short one leaves
    // it to the next line.
    p = read_xpm(xpm({"2 2 2 1", "a c #000001", "b c #000002", "aab", "b"}));
    EXPECT_EQ(pixels(p), (Px{1, 1, 2, 2}));
    // The stream ending early keeps the pixels read.
    p = read_bytes(_gdk_quoll_loadxpm, text("/* XPM */ \"2 2 1 1\" \"a c #000009\" \"aa\" \"a"));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(pixels(p), (Px{9, 9, 0, 0}));
    // A colour line shorter than the code.
    p = read_xpm(xpm({"1 1 1 3", "a", "a"}));
    ASSERT_TRUE(p.ok);
    // No characters per pixel: nothing decoded, an all-black image.
    p = read_xpm(xpm({"1 1 1 0", " c #FFFFFF", "whatever"}));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(pixels(p), (Px{0}));
}

TEST(XpmFile, TextAroundTheStrings) {
    std::string f = "/* XPM */\n/* a \"quoted\" comment */ static char * x [ ] = {\n"
                    "/* width height ncolors cpp */ \"1 2 2 1\", // text\n"
                    "\"a c #0000AA\",{}\"b\tc #0000BB\" ,,,\n\"a\"/*\"b\"*/\n\"b\"};";
    Pix p = read_xpm(f);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(pixels(p), (Px{0xaa, 0xbb}));
    // "/*/" opens a comment without closing it.
    p = read_xpm("/* XPM */ /*/ \"9 9 9 9\" */ \"1 1 1 1\" \"a c #000001\" \"a\"");
    EXPECT_EQ(pixels(p), (Px{1}));
    // A comment that never closes: the rest is ignored.
    p = read_xpm("/* XPM */ \"1 1 1 1\" \"a c #000001\" /* \"a\"");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(pixels(p), (Px{0}));
    EXPECT_FALSE(read_xpm("/* XPM */ /* \"1 1 1 1\" \"a c #000001\" \"a\"").ok);
}

TEST(XpmFile, Headers) {
    struct Case {
        const char *header, *msg;
        bool ok;
    } cases[] = {
        {"1 1 32767 1", "gdk_quoll ERROR: XPM files wth colors > 32766 not supported\n", false},
        {"1 1 1 6", "gdk_quoll ERROR: XPM files with characters per pixel > 5 not supported\n", false},
        {"32768 1 1 1", "gdk_quoll ERROR: Image width > 32767 pixels for file\n", false},
        {"1 32768 1 1", "gdk_quoll ERROR: Image height > 32767 pixels for file\n", false},
        {"99999999999 1 1 1", "gdk_quoll ERROR: Image width > 32767 pixels for file\n", false},
        {"32767 1 1 5", "", true},
        {"1 32767 32766 1", "", true},
        {"1 1 0 1", "", false},        // no colours: the colour lines would never end
        {"1 1 -5 1", "", false},
        {"1 1 1 -1", "", false},
        {"0 32767 1 1", "", false},    // width 0, huge height
        {"1 0 1 1", "", false},
        {"1 1 1", "", false},          // three numbers
        {"one two three four", "", false},
        {"", "", false},
        {"0x2 02 1 1 trailing text", "", true},
    };
    // Pixel data enough for the largest headers to pass the short-data bound.
    const std::string pixels(10240, 'a');
    for (auto &c : cases) {
        Pix p;
        std::string err =
            qt::capture_stderr([&] { p = read_xpm(xpm({c.header, "a c #000001", pixels})); });
        EXPECT_EQ(p.ok, c.ok) << c.header;
        EXPECT_EQ(err, c.msg) << c.header;
    }
    // No strings at all.
    EXPECT_FALSE(read_xpm("/* XPM */").ok);
}

}  // namespace
