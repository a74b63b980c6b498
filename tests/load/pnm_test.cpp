#include "load_support.h"

using namespace lt;

namespace {

Pix pnm(const std::string &s) { return read_bytes(_gdk_quoll_loadppm, text(s)); }
Pix pnm(const Bytes &b) { return read_bytes(_gdk_quoll_loadppm, b); }

// Every variant made by the real tools reads as convert reads it.
TEST(Pnm, VariantsMatchConvert) {
    std::string src = tmp("pnm-src.ppm");
    write_sample_ppm(src);
    struct Case {
        const char *name, *cmd;
    } cases[] = {
        {"p6", "cat SRC"},
        {"p5", "ppmtopgm SRC"},
        {"p4", "ppmtopgm SRC | pgmtopbm -threshold"},
        {"p3", "pnmtoplainpnm SRC"},
        {"p2", "ppmtopgm SRC | pnmtoplainpnm"},
        {"p1", "ppmtopgm SRC | pgmtopbm -threshold | pnmtoplainpnm"},
        {"p3-max255-convert", "convert SRC -compress none ppm:-"},
    };
    for (auto &c : cases) {
        std::string cmd = c.cmd, file = tmp(std::string("pnm-") + c.name + ".pnm");
        cmd.replace(cmd.find("SRC"), 3, src);
        ASSERT_TRUE(sh(cmd + " > " + file)) << cmd;
        Pix got = read_file(_gdk_quoll_loadppm, file);
        Pix want = convert_pixels(file);
        ASSERT_TRUE(got.ok) << c.name;
        EXPECT_EQ(got.transparent, 0) << c.name;
        EXPECT_EQ(max_diff(got, want), 0) << c.name;
    }
}

// Two-byte raw samples are scaled down to 0-255, as convert does.
TEST(Pnm, SixteenBitRawSamplesScale) {
    std::string src = tmp("pnm16-src.ppm"), p6 = tmp("pnm16.ppm"), p5 = tmp("pnm16.pgm");
    write_sample_ppm(src);
    ASSERT_TRUE(sh("pnmdepth 65535 " + src + " > " + p6));
    ASSERT_TRUE(sh("ppmtopgm " + src + " | pnmdepth 1000 > " + p5));
    for (auto &f : {p6, p5}) {
        Pix got = read_file(_gdk_quoll_loadppm, f);
        ASSERT_TRUE(got.ok) << f;
        EXPECT_LE(max_diff(got, convert_pixels(f)), 1) << f;
    }
}

TEST(Pnm, RawMaximaBelow128AreShifted) {
    Pix p = pnm(text("P5\n2 1\n15\n") + Bytes{15, 7});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.rgb, (Bytes{240, 240, 240, 112, 112, 112}));
    p = pnm(text("P5\n1 1\n200\n") + Bytes{150});
    EXPECT_EQ(p.rgb, (Bytes{150, 150, 150}));
    p = pnm(text("P6\n1 1\n1\n") + Bytes{1, 0, 1});
    EXPECT_EQ(p.rgb, (Bytes{128, 0, 128}));
}

TEST(Pnm, PlainSamplesAreScaledWhileRead) {
    Pix p = pnm("P3\n2 1\n100\n100 50 0 1 2 100\n");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.rgb, (Bytes{255, 127, 0, 2, 5, 255}));
    // Any non-digit separates; a minus sign or '#' is just a separator.
    p = pnm("P2\n3 1\n255\n7-8#9 ");
    EXPECT_EQ(p.rgb, (Bytes{7, 7, 7, 8, 8, 8, 9, 9, 9}));
    // The last number needs a byte after it.
    p = pnm("P2\n2 1\n255\n7 9");
    EXPECT_EQ(p.rgb, (Bytes{7, 7, 7, 0, 0, 0}));
    // Digits beyond the number buffer are cut, values keep their low 8 bits.
    p = pnm("P2\n1 1\n255\n" + std::string(300, '9') + "\n");
    ASSERT_TRUE(p.ok);
    p = pnm("P2\n1 1\n255\n257\n");
    EXPECT_EQ(p.rgb, (Bytes{1, 1, 1}));
}

TEST(Pnm, BitmapRowsStartOnAByte) {
    // 10 wide: 2 bytes a row, the last 6 bits ignored.
    Pix p = pnm(text("P4\n10 2\n") + Bytes{0x80, 0x7f, 0x00, 0xc0});
    ASSERT_TRUE(p.ok);
    for (int x = 0; x < 10; x++) {
        EXPECT_EQ(p.at(x, 0)[0], x == 0 || x == 9 ? 0 : 255) << x;
        EXPECT_EQ(p.at(x, 1)[0], x >= 8 ? 0 : 255) << x;
    }
    p = pnm("P1\n3 1\n1 0x1");
    EXPECT_EQ(p.rgb, (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0}));
}

TEST(Pnm, HeaderLines) {
    // Magic and size on one line: the next line is taken as the size.
    Pix p = pnm(text("P6 9 9\n1 1\n255\n") + Bytes{1, 2, 3});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.w, 1);
    EXPECT_EQ(p.rgb, (Bytes{1, 2, 3}));
    // Comments before the size line; hexadecimal and octal sizes.
    p = pnm(text("P5\n# one\n#two\n0x2 02\n255\n") + Bytes{1, 2, 3, 4});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.w, 2);
    EXPECT_EQ(p.h, 2);
    // A carriage return after the magic still reads.
    EXPECT_TRUE(pnm(text("P5\r\n1 1\n255\n") + Bytes{9}).ok);
    // Short pixel data stays black.
    p = pnm(text("P6\n2 1\n255\n") + Bytes{5, 6, 7, 8});
    EXPECT_EQ(p.rgb, (Bytes{5, 6, 7, 8, 0, 0}));
}

TEST(Pnm, RefusedHeaders) {
    const char *bad[] = {
        "",                          // empty
        "P7\n1 1\n255\n\0",          // unknown magic
        "Q6\n1 1\n255\n",            // unknown magic
        "P6\n",                      // no size line
        "P6\n# only comments\n",     // no size line
        "P6\n5\n255\n",              // one number
        "P6\n0 5\n255\n",            // zero
        "P6\n-3 5\n255\n",           // negative
        "P6\nx y\n255\n",            // no numbers
        "P6\n2 2\n0\n",              // maximum 0
        "P6\n2 2\nnone\n",           // no maximum
        "P6\n2 2\n",                 // no maximum line
        "P6\n2 2\n# comment\n255\n", // comment before the maximum
        "P5\n2 2\n-1\n",             // negative maximum
        "P6\n2 2\n70000\n",          // beyond two-byte samples
    };
    for (const char *s : bad) EXPECT_FALSE(pnm(s).ok) << s;
}

TEST(Pnm, OversizeMessages) {
    struct {
        const char *data, *msg;
    } cases[] = {
        {"P6\n32768 1\n255\n", "gdk_quoll ERROR: Image width > 32767 pixels for file\n"},
        {"P6\n1 32768\n255\n", "gdk_quoll ERROR: Image height > 32767 pixels for file\n"},
        // Numbers that overflow saturate instead of wrapping into range.
        {"P6\n99999999999999999999 1\n255\n", "gdk_quoll ERROR: Image width > 32767 pixels for file\n"},
        {"P6\n4294967297 1\n255\n", "gdk_quoll ERROR: Image width > 32767 pixels for file\n"},
        {"P5\n1 0x1000000000001\n255\n", "gdk_quoll ERROR: Image height > 32767 pixels for file\n"},
        {"P6\n32767 0\n255\n", ""},
    };
    for (auto &c : cases) {
        Pix p;
        std::string err = qt::capture_stderr([&] { p = pnm(c.data); });
        EXPECT_FALSE(p.ok) << c.data;
        EXPECT_EQ(err, c.msg) << c.data;
    }
    // The largest size is accepted (and its short data, 1/16 of the pixels,
    // left black).
    Pix p = pnm(text("P5\n32767 2\n255\n") + Bytes(4096, 1));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.w, 32767);
}

}  // namespace
