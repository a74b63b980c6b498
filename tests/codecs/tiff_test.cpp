// The TIFF reader against files written by convert and pnmtotiff.
#include "quoll_test.h"

#include "fixtures.h"

namespace {

// The size fits neither 32-pixel tiles nor 4-row strips, so partial blocks are read too: 45
// columns make one full tile and 13 columns of a second, and 29 rows make seven strips of four
// rows and a last one of a single row.
constexpr int W = 45, H = 29;

// Writes the source images once per process. Each test that needs them calls this first, so a test
// also works when it is run alone or in another order.
void make_sources() {
    static bool done = false;
    if (done) return;
    done = true;
    qc::Bytes rgb = qc::pattern(W, H);
    qc::write_ppm(qc::path("t_rgb.ppm"), W, H, rgb);
    // Alpha only 0 or 255: libtiff premultiplies, so partial alpha would change
    // the colours the real decoder reports.
    qc::Bytes rgba;
    for (int i = 0; i < W * H; i++) {
        // Index i runs over the whole image, and 45 is a multiple of 3, so i % 3 == 1 makes
        // columns 1, 4, 7 and so on transparent in each row. Pixel 3 would be opaque by that rule
        // and is added by hand.
        unsigned char a = (i % 3 == 1 || i == 3) ? 0 : 255;
        rgba.insert(rgba.end(), {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2], a});
    }
    // Pixel 3 starts at byte 3 * 4 = 12. Only its colour is set here; byte 15, its alpha, keeps
    // the 0 from the loop.
    rgba[12] = 255, rgba[13] = 0, rgba[14] = 255;  // (3, 0): a transparent magenta
    qc::write_pam(qc::path("t_rgba.pam"), W, H, rgba);
    qc::Bytes g(W * H);
    // A step of 11 shares no factor with 256, so the greys run through all 256 levels before one
    // repeats.
    for (int i = 0; i < W * H; i++) g[i] = (unsigned char)(i * 11 % 256);
    qc::write_pgm(qc::path("t_grey.pgm"), W, H, g);
}

// One row of the table below. The name doubles as the output file name, so two rows with the same
// name would overwrite each other's file.
struct Case {
    const char *name;
    const char *command;  // writes NAME.tif
    bool alpha;
};

// Parameters print by name in test names and messages.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class TiffVariants : public ::testing::TestWithParam<Case> {};

// The expected pixels come from convert decoding the same TIFF, not from the source image. Changes
// made while writing, such as the reduction to 16 colours, therefore show on both sides and do not
// count as differences.
TEST_P(TiffVariants, PixelsOfTheDecoderWithTheShapeRule) {
    const Case &c = GetParam();
    make_sources();
    std::string file = std::string(c.name) + ".tif";
    // The file name is put at the end of the command, which is why the pnmtotiff row ends in a
    // redirection: it runs as "pnmtotiff t_rgb.ppm > pnmtotiff.tif".
    ASSERT_TRUE(qc::sh(std::string(c.command) + " " + file));
    qc::Pnm ref, alpha;
    // Without -auto-orient the bottom_left reference would come out upside down. At 16 bits an
    // 8-bit value v is written as v * 257, so its high byte is v again: 200 becomes 0xC8C8 and
    // returns as 0xC8.
    ASSERT_TRUE(qc::tool_pnm("convert " + file + " -auto-orient -depth 16 ppm:-", &ref));
    qc::Bytes a;
    if (c.alpha) {
        ASSERT_TRUE(qc::tool_pnm("convert " + file + " -auto-orient -alpha extract -depth 16 pgm:-", &alpha));
        a = qc::high_bytes(alpha);
    }
    bool any = false;
    // The flag any reports whether the reference really has transparent pixels. Comparing it with
    // c.alpha stops an alpha case from passing on a file that lost its alpha.
    qc::Bytes want = qc::shaped(qc::high_bytes(ref), c.alpha ? &a : nullptr, true, &any);
    EXPECT_EQ(any, c.alpha);
    qc::Loaded l;
    std::string err = qt::capture_stderr([&] { l = qc::load_tiff(qc::path(file)); });
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(err, "") << "warnings are not printed";
    EXPECT_EQ(l.w, W);
    EXPECT_EQ(l.h, H);
    EXPECT_EQ(l.transparent, c.alpha ? 1 : 0);
    EXPECT_EQ(qc::diff(l.rgb, want), "");
    // This check needs the pattern's magenta first pixel at the top left. Reducing to 16 colours
    // may alter it, and the BottomLeft tag makes the last stored row the top one, so those two
    // cases are left out.
    if (!c.alpha && std::string(c.name) != "palette" && std::string(c.name) != "bottom_left") {
        EXPECT_EQ(l.rgb[0], 254) << "opaque magenta moves to 254";
    }
}

// The last argument turns each row's name into the test's name. Such names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Tiff, TiffVariants,
    ::testing::Values(Case{"plain", "convert t_rgb.ppm -compress none", false},
                      Case{"lzw", "convert t_rgb.ppm -compress lzw", false},
                      Case{"zip_strips", "convert t_rgb.ppm -compress zip -define tiff:rows-per-strip=4", false},
                      Case{"tiled", "convert t_rgb.ppm -compress lzw -define tiff:tile-geometry=32x32", false},
                      Case{"tiled_alpha", "convert t_rgba.pam -alpha on -define tiff:tile-geometry=32x32", true},
                      Case{"bottom_left", "convert t_rgb.ppm -orient BottomLeft", false},
                      Case{"palette", "convert t_rgb.ppm -colors 16 -type palette", false},
                      Case{"pnmtotiff", "pnmtotiff t_rgb.ppm >", false},
                      Case{"alpha", "convert t_rgba.pam -alpha on", true},
                      Case{"alpha_lzw", "convert t_rgba.pam -alpha on -compress lzw", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TiffReader, GreyHasThreeEqualChannels) {
    make_sources();
    ASSERT_TRUE(qc::sh("convert t_grey.pgm grey.tif"));
    qc::Loaded l = qc::load_tiff(qc::path("grey.tif"));
    ASSERT_TRUE(l.ok);
    qc::Bytes g = qc::read_file(qc::path("t_grey.pgm"));
    // The PGM header varies in length, but the pixels are the last W * H bytes, one per pixel, so
    // they are counted from the end.
    qc::Bytes want = qc::grey_to_rgb(qc::Bytes(g.end() - W * H, g.end()));
    EXPECT_EQ(qc::diff(l.rgb, want), "");
}

// The reader reads through the caller's stream from where it stands and
// leaves it open.
TEST(TiffReader, ReadsFromTheStreamsPosition) {
    make_sources();
    ASSERT_TRUE(qc::sh("convert t_rgb.ppm -compress lzw pos.tif"));
    qc::Bytes tif = qc::read_file(qc::path("pos.tif"));
    qc::Bytes padded = tif;
    // Offsets inside a TIFF count from its own header, so the reader has to add the starting
    // position: a directory at offset 8 now lies at byte 108 of the file.
    padded.insert(padded.begin(), 100, 'x');
    qc::write_file(qc::path("padded.tif"), padded);
    FILE *f = std::fopen(qc::path("padded.tif").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 100, SEEK_SET);
    int w, h, t;
    // The buffer holds w * h * 3 bytes and belongs to the caller, who releases it with free. The
    // three outputs are read only once the result is known not to be null.
    unsigned char *rgb = _gdk_quoll_loadtiff(f, "padded.tif", &w, &h, &t);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, W);
    qc::Loaded ref = qc::load_tiff(qc::path("pos.tif"));
    EXPECT_EQ(qc::diff(qc::Bytes(rgb, rgb + size_t(W) * H * 3), ref.rgb), "");
    std::free(rgb);
    EXPECT_NE(std::ftell(f), -1) << "stream still open";
    std::fclose(f);
}

// Streams without a descriptor (here in memory) are read through stdio.
TEST(TiffReader, ReadsAMemoryStream) {
    make_sources();
    ASSERT_TRUE(qc::sh("convert t_rgba.pam -alpha on -compress zip mem.tif"));
    qc::Bytes tif = qc::read_file(qc::path("mem.tif"));
    // The stream reads straight from the vector's memory, so tif must stay alive and unchanged
    // until fclose.
    FILE *f = fmemopen(tif.data(), tif.size(), "rb");
    ASSERT_NE(f, nullptr);
    int w, h, t;
    unsigned char *rgb = _gdk_quoll_loadtiff(f, "mem.tif", &w, &h, &t);
    std::fclose(f);
    ASSERT_NE(rgb, nullptr);
    qc::Loaded ref = qc::load_tiff(qc::path("mem.tif"));
    EXPECT_EQ(qc::diff(qc::Bytes(rgb, rgb + size_t(W) * H * 3), ref.rgb), "");
    EXPECT_EQ(t, 1);
    std::free(rgb);
}

// Reading does not stop at a strip that cannot be read: its rows come out
// black and the rest of the image is kept.
TEST(TiffReader, UnreadableStripIsBlackAndTheRestKept) {
    make_sources();
    // Plain RGB strips, and a palette image (read through libtiff's RGBA path).
    for (const char *kind : {"", "-colors 16 -type palette"}) {
    SCOPED_TRACE(kind);
    ASSERT_TRUE(qc::sh(std::string("convert t_rgb.ppm ") + kind +
                       " -compress none -define tiff:rows-per-strip=4 strips.tif"));
    qc::Bytes b = qc::read_file(qc::path("strips.tif"));
    // The two lambdas below put the low byte first, which is right only for a little-endian file,
    // marked by "II". For example, bytes 0x11 0x01 read as 0x0111, or 273.
    ASSERT_EQ(b[0], 'I');
    auto u16 = [&](size_t i) { return unsigned(b[i] | b[i + 1] << 8); };
    auto u32 = [&](size_t i) { return uint32_t(u16(i) | u16(i + 2) << 16); };
    // Bytes 4 to 7 of the header give the offset of the first directory. It starts with a two-byte
    // entry count, followed by entries of 12 bytes each.
    size_t ifd = u32(4);
    bool patched = false;
    for (unsigned e = 0; e < u16(ifd); e++) {
        size_t at = ifd + 2 + 12 * e;
        // Tag 273 is StripOffsets and type 4 a 32-bit value. With more than one such value the
        // entry's last four bytes point to an array instead of holding the value, so the third
        // offset is 8 bytes into that array.
        if (u16(at) == 273 && u16(at + 2) == 4 && u32(at + 4) > 2) {
            size_t third = u32(at + 8) + 8;  // offset of the third strip
            // In little-endian order this makes the offset 0x40000000, one gibibyte, far past the
            // end of the file.
            b[third] = 0, b[third + 1] = 0, b[third + 2] = 0, b[third + 3] = 0x40;
            patched = true;
        }
    }
    // Offsets stored as 16-bit values would match no entry. The test then stops here instead of
    // comparing an undamaged file.
    ASSERT_TRUE(patched);
    qc::write_file(qc::path("strips_bad.tif"), b);
    qc::Loaded good = qc::load_tiff(qc::path("strips.tif"));
    qc::Loaded l;
    qt::capture_stderr([&] { l = qc::load_tiff(qc::path("strips_bad.tif")); });
    ASSERT_TRUE(good.ok);
    ASSERT_TRUE(l.ok);
    size_t row = size_t(W) * 3;
    for (int y = 0; y < H; y++) {
        qc::Bytes got(l.rgb.begin() + long(y * row), l.rgb.begin() + long((y + 1) * row));
        // With four rows per strip the third strip covers rows 8 to 11. All other rows must equal
        // those of the undamaged file, including the rows after the gap.
        qc::Bytes want = y >= 8 && y < 12 ? qc::Bytes(row, 0)
                                          : qc::Bytes(good.rgb.begin() + long(y * row),
                                                      good.rgb.begin() + long((y + 1) * row));
        EXPECT_EQ(qc::diff(got, want), "") << "row " << y;
    }
    }
}

TEST(TiffReader, NullStreamFails) {
    int w, h, t;
    EXPECT_EQ(_gdk_quoll_loadtiff(nullptr, "x.tif", &w, &h, &t), nullptr);
}

}  // namespace
