#include "load_support.h"

using namespace lt;

namespace {

void le(Bytes &b, uint32_t v, int n) {
    for (int i = 0; i < n; i++) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

struct Bmp {
    int32_t w = 1, h = 1;
    int bpp = 24;
    uint32_t compression = 0, colours = 0, info_size = 40;
    std::vector<uint32_t> palette;  // 0xRRGGBB
    std::vector<uint32_t> masks;
    Bytes data;
    Bytes build() const {
        Bytes info;
        le(info, info_size, 4);
        le(info, uint32_t(w), 4);
        le(info, uint32_t(h), 4);
        le(info, 1, 2);
        le(info, uint32_t(bpp), 2);
        le(info, compression, 4);
        le(info, uint32_t(data.size()), 4);
        le(info, 2835, 4);
        le(info, 2835, 4);
        le(info, colours, 4);
        le(info, 0, 4);
        for (uint32_t m : masks) le(info, m, 4);
        while (info.size() < info_size) info.push_back(0);
        for (uint32_t c : palette) {
            le(info, c & 0xff, 1);
            le(info, (c >> 8) & 0xff, 1);
            le(info, c >> 16, 1);
            le(info, 0, 1);
        }
        Bytes f = text("BM");
        le(f, uint32_t(14 + info.size() + data.size()), 4);
        le(f, 0, 4);
        le(f, uint32_t(14 + info.size()), 4);
        return f + info + data;
    }
};

Pix bmp(const Bmp &b) { return read_bytes(_gdk_quoll_loadbmp, b.build()); }

TEST(Bmp, VariantsMatchConvert) {
    std::string src = tmp("bmp-src.ppm");
    write_sample_ppm(src);
    struct Case {
        const char *name, *cmd;
    } cases[] = {
        {"1bit", "ppmtopgm SRC | pgmtopbm -threshold | ppmtobmp -bpp 1"},
        {"4bit", "convert SRC -colors 16 ppm:- | ppmtobmp -bpp 4"},
        {"8bit", "convert SRC -colors 200 ppm:- | ppmtobmp -bpp 8"},
        {"24bit", "ppmtobmp -bpp 24 SRC"},
        {"8bit-rle", "convert SRC -colors 60 -type palette -compress RLE bmp3:-"},
        {"16bit-555-bitfields", "convert SRC -define bmp:subtype=RGB555 bmp3:-"},
        {"16bit-565-v5", "convert SRC -define bmp:subtype=RGB565 bmp:-"},
        {"32bit-v5", "convert SRC -alpha set -define bmp:subtype=ARGB8888 bmp:-"},
        {"8bit-v5-palette", "convert SRC -colors 50 -type palette -compress none bmp:-"},
        // OS/2 1.x: a 12-byte header with 16-bit sizes, 3-byte palette entries.
        {"os2-1bit", "ppmtopgm SRC | pgmtopbm -threshold | ppmtobmp -os2 -bpp 1"},
        {"os2-4bit", "convert SRC -colors 16 ppm:- | ppmtobmp -os2 -bpp 4"},
        {"os2-8bit", "convert SRC -colors 200 ppm:- | ppmtobmp -os2 -bpp 8"},
        {"os2-24bit", "ppmtobmp -os2 -bpp 24 SRC"},
        {"os2-bmp2", "convert SRC -colors 4 -type palette bmp2:-"},
    };
    for (auto &c : cases) {
        std::string cmd = c.cmd, file = tmp(std::string("bmp-") + c.name + ".bmp");
        cmd.replace(cmd.find("SRC"), 3, src);
        ASSERT_TRUE(sh(cmd + " > " + file + " 2>/dev/null")) << cmd;
        Pix got = read_file(_gdk_quoll_loadbmp, file);
        ASSERT_TRUE(got.ok) << c.name;
        EXPECT_EQ(got.transparent, 0);
        EXPECT_EQ(max_diff(got, convert_pixels(file)), 0) << c.name;
    }
}

TEST(Bmp, RowPadding) {
    // 8 bits, 3 wide: one padding byte a row.
    Bmp b;
    b.w = 3, b.h = 2, b.bpp = 8, b.palette = {0x000000, 0x112233, 0x445566, 0x778899};
    b.data = {1, 2, 3, 0xEE, 3, 2, 1, 0xEE};
    EXPECT_EQ(pixels(bmp(b)), (Px{0x778899, 0x445566, 0x112233, 0x112233, 0x445566, 0x778899}));
    // 24 bits, 1 wide: one padding byte after each pixel.
    b = Bmp{};
    b.w = 1, b.h = 2, b.data = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    EXPECT_EQ(pixels(bmp(b)), (Px{0x060504, 0x030201}));
    // 1 bit, 9 wide: two data bytes, two padding bytes, only the first bit
    // of the second byte counts.
    b = Bmp{};
    b.w = 9, b.h = 1, b.bpp = 1, b.palette = {0x0000ff, 0xff0000};
    b.data = {0xAA, 0x7F, 0xEE, 0xEE};
    EXPECT_EQ(pixels(bmp(b)), (Px{0xff0000, 0x0000ff, 0xff0000, 0x0000ff, 0xff0000, 0x0000ff,
                                  0xff0000, 0x0000ff, 0x0000ff}));
}

TEST(Bmp, IndexesBeyondThePaletteGiveColourZero) {
    Bmp b;
    b.w = 4, b.h = 1, b.bpp = 8, b.colours = 2, b.palette = {0x102030, 0x405060};
    b.data = {0, 1, 2, 255};
    EXPECT_EQ(pixels(bmp(b)), (Px{0x102030, 0x405060, 0x102030, 0x102030}));
    // Colours used beyond 2^depth means 2^depth; the table read is the one there.
    b.colours = 300;
    b.palette.resize(256, 0x0a0b0c);
    b.data = {0, 1, 2, 255};
    EXPECT_EQ(pixels(bmp(b)), (Px{0x102030, 0x405060, 0x0a0b0c, 0x0a0b0c}));
}

TEST(Bmp, Rle8) {
    Bmp b;
    b.w = 4, b.h = 3, b.bpp = 8, b.compression = 1, b.colours = 4;
    b.palette = {0x000001, 0x0000ff, 0x00ff00, 0xff0000};
    const uint32_t Z = 0x000001, B = 0x0000ff, G = 0x00ff00, R = 0xff0000;
    struct Case {
        const char *name;
        Bytes data;
        Px want;
    } cases[] = {
        // bottom row: run of 4; EOL; middle: absolute 3 (odd, padded), EOL
        // early ends the row; top: run 2 then end of bitmap.
        {"runs", {4, 1, 0, 0, 0, 3, 2, 3, 2, 0, 0, 0, 2, 3, 0, 1},
         {R, R, Z, Z, G, R, G, Z, B, B, B, B}},
        // A run longer than the row is cut at its end.
        {"run leaves row", {9, 2, 0, 1}, {Z, Z, Z, Z, Z, Z, Z, Z, G, G, G, G}},
        // A delta past the width stops at the row's end; dy moves up.
        {"delta", {1, 1, 0, 2, 2, 1, 1, 3, 0, 0, 1, 2, 0, 1}, {G, Z, Z, Z, Z, Z, Z, R, B, Z, Z, Z}},
        {"delta past width", {1, 1, 0, 2, 200, 0, 1, 3, 0, 0, 1, 2, 0, 1},
         {Z, Z, Z, Z, G, Z, Z, Z, B, Z, Z, Z}},
        // The end of line that closes a full row, met at x = 0, is no row.
        {"end of line at x = 0", {4, 1, 0, 0, 0, 0, 1, 2, 0, 1}, {Z, Z, Z, Z, G, Z, Z, Z, B, B, B, B}},
        // A pad run beyond the width (as ImageMagick writes) stays in its row.
        {"pad run", {4, 1, 3, 0, 0, 0, 1, 2, 0, 1}, {Z, Z, Z, Z, G, Z, Z, Z, B, B, B, B}},
        // A delta out of the image ends decoding.
        {"delta leaves image", {1, 3, 0, 2, 0, 200, 1, 2}, {Z, Z, Z, Z, Z, Z, Z, Z, R, Z, Z, Z}},
        // The input ending in the middle of a pair.
        {"truncated", {2, 3, 4}, {Z, Z, Z, Z, Z, Z, Z, Z, R, R, Z, Z}},
        {"index beyond palette", {2, 200, 0, 1}, {Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z}},
        {"absolute block past row", {0, 5, 1, 1, 1, 1, 1, 0, 0, 1}, {Z, Z, Z, Z, Z, Z, Z, Z, B, B, B, B}},
    };
    for (auto &c : cases) {
        b.data = c.data;
        Pix p = bmp(b);
        ASSERT_TRUE(p.ok) << c.name;
        EXPECT_EQ(pixels(p), c.want) << c.name;
    }
}

TEST(Bmp, BitFields) {
    Bmp b;
    b.w = 2, b.h = 1, b.bpp = 16, b.compression = 3, b.masks = {0xF800, 0x07E0, 0x001F};
    b.data = {0x00, 0xF8, 0x1F, 0x00};
    EXPECT_EQ(pixels(bmp(b)), (Px{0xff0000, 0x0000ff}));
    // A mask of 0 gives 0 and must not hang the shift search.
    b.masks = {0, 0x07E0, 0};
    b.data = {0xE0, 0x07, 0xff, 0xff};
    EXPECT_EQ(pixels(bmp(b)), (Px{0x00ff00, 0x00ff00}));
    // 32 bits without bit fields: 8 bits a channel as they stand.
    b = Bmp{};
    b.w = 1, b.h = 1, b.bpp = 32, b.data = {0x33, 0x22, 0x11, 0x99};
    EXPECT_EQ(pixels(bmp(b)), (Px{0x112233}));
    // 16 bits without bit fields: 5-5-5, widened to 8 bits.
    b = Bmp{};
    b.w = 2, b.h = 1, b.bpp = 16, b.data = {0x00, 0x7C, 0x10, 0x42};
    EXPECT_EQ(pixels(bmp(b)), (Px{0xff0000, 0x848484}));
}

TEST(Bmp, LongInfoHeadersMovePaletteNotMasks) {
    Bmp b;
    b.info_size = 124, b.w = 2, b.h = 1, b.bpp = 8, b.colours = 2;
    b.palette = {0xabcdef, 0x123456};
    b.data = {1, 0, 0, 0};
    EXPECT_EQ(pixels(bmp(b)), (Px{0x123456, 0xabcdef}));
    b = Bmp{};
    b.info_size = 108, b.w = 1, b.h = 1, b.bpp = 32, b.compression = 3;
    b.masks = {0xff, 0xff00, 0xff0000};
    b.data = {1, 2, 3, 4};
    EXPECT_EQ(pixels(bmp(b)), (Px{0x010203}));
}

TEST(Bmp, Os2PaletteEndsAtThePixels) {
    // A table of 2 entries (3 bytes each): index 2 is beyond it.
    Bytes f = text("BM");
    for (uint32_t v : {0u, 0u}) le(f, v, 4);
    le(f, 14 + 12 + 6, 4);
    le(f, 12, 4);
    for (uint32_t v : {3u, 1u, 1u, 8u}) le(f, v, 2);
    f = f + Bytes{0x30, 0x20, 0x10, 0x60, 0x50, 0x40} + Bytes{1, 0, 2, 0};
    EXPECT_EQ(pixels(read_bytes(_gdk_quoll_loadbmp, f)), (Px{0x405060, 0x102030, 0x102030}));
}

TEST(Bmp, UnknownHeaderSizesFail) {
    // OS/2 2.x headers of 16 and 64 bytes, and sizes no version has: read as
    // the 40-byte layout they would give wrong colours, so they are refused.
    for (uint32_t size : {16u, 20u, 39u, 41u, 64u, 100u, 125u, 0xFFFFFFFFu}) {
        Bmp b;
        b.info_size = size, b.w = 2, b.h = 1, b.bpp = 8, b.colours = 2;
        b.palette = {0xabcdef, 0x123456};
        b.data = {1, 0, 0, 0};
        if (size > 1000) b.info_size = 40;
        Bytes f = b.build();
        if (size > 1000) f[14] = f[15] = f[16] = f[17] = 0xFF;
        Pix p;
        EXPECT_EQ(qt::capture_stderr([&] { p = read_bytes(_gdk_quoll_loadbmp, f); }), "") << size;
        EXPECT_FALSE(p.ok) << size;
    }
}

TEST(Bmp, ShortDataStaysBlack) {
    Bmp b;
    b.w = 2, b.h = 2, b.data = {1, 2, 3};
    EXPECT_EQ(pixels(bmp(b)), (Px{0, 0, 0x030201, 0}));
}

TEST(Bmp, Refused) {
    struct Case {
        const char *name;
        Bmp b;
        const char *msg;
    };
    auto with = [](auto f) {
        Bmp b;
        b.data = {0, 0, 0, 0};
        f(b);
        return b;
    };
    Case cases[] = {
        {"wide", with([](Bmp &b) { b.w = 32768; }), "QUOLL ERROR: Image width > 32767 pixels for file\n"},
        {"tall", with([](Bmp &b) { b.h = 32768; }), "QUOLL ERROR: Image height > 32767 pixels for file\n"},
        {"top-down", with([](Bmp &b) { b.h = -1; }), ""},
        {"empty", with([](Bmp &b) { b.w = 0; }), ""},
        {"depth 2", with([](Bmp &b) { b.bpp = 2; }), "QUOLL ERROR: unknown bitdepth in file\n"},
        {"depth -8", with([](Bmp &b) { b.bpp = 0xfff8; }), "QUOLL ERROR: unknown bitdepth in file\n"},
        {"encoding 4", with([](Bmp &b) { b.compression = 4; }),
         "QUOLL ERROR: unknown encoding in Windows BMP file\n"},
        {"rle8 at 24", with([](Bmp &b) { b.compression = 1; }),
         "QUOLL ERROR: encoding of BMP doesn't match bitdepth\n"},
        {"rle4 at 8", with([](Bmp &b) { b.compression = 2, b.bpp = 8; }),
         "QUOLL ERROR: encoding of BMP doesn't match bitdepth\n"},
        {"fields at 24", with([](Bmp &b) { b.compression = 3; }),
         "QUOLL ERROR: encoding of BMP doesn't match bitdepth\n"},
        {"rle4", with([](Bmp &b) { b.compression = 2, b.bpp = 4; }), "can't deal with 4bit encoded yet.\n"},
    };
    for (auto &c : cases) {
        Pix p;
        std::string err = qt::capture_stderr([&] { p = bmp(c.b); });
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_EQ(err, c.msg) << c.name;
    }
    // A header cut short.
    Bytes whole = Bmp{}.build();
    for (size_t n : {0, 2, 14, 30, 53}) {
        Bytes cut(whole.begin(), whole.begin() + long(n));
        EXPECT_FALSE(read_bytes(_gdk_quoll_loadbmp, cut).ok) << n;
    }
}

}  // namespace
