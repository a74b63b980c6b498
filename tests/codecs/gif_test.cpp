// The GIF reader: files of convert and ppmtogif against convert's decode, and
// files of the test's own writer for the cases tools never write.
#include "quoll_test.h"

#include "fixtures.h"
#include "gifwriter.h"

namespace {

// Neither side is a multiple of 8, so the four interlace passes have unequal lengths: 4, 3, 7 and
// 13 of the 27 rows.
constexpr int W = 43, H = 27;

// 16 colours, magenta among them; a second picture for animations.
qc::Bytes palette_picture(int shift) {
    // Blocks of 3 by 2 pixels step through the colours. Index 1 is (16, 246, 71), the colour that
    // the transparent tool cases name, so changing these formulas means changing those commands
    // too.
    return qt::make_rgb(W, H, [&](int x, int y) {
        int i = (x / 3 + y / 2 + shift) % 16;
        if (i == 0) return qt::Rgb{255, 0, 255};
        return qt::Rgb{(unsigned char)(i * 16), (unsigned char)(255 - i * 9), (unsigned char)(i * 71 % 256)};
    });
}

// Each test that needs the pictures calls this itself, so it also works when run alone; the flag
// keeps later calls from writing them again.
void make_sources() {
    static bool done = false;
    if (done) return;
    done = true;
    qc::write_ppm(qc::path("g_pal.ppm"), W, H, palette_picture(0));
    qc::write_ppm(qc::path("g_pal2.ppm"), W, H, palette_picture(5));
}

// The test appends a space and the file name to the command, which is why the ppmtogif one ends in
// a redirection.
struct ToolCase {
    const char *name;
    const char *command;  // writes NAME.gif
    bool transparent;
};

// Parameters print by name in test names and messages.
void PrintTo(const ToolCase &c, std::ostream *os) { *os << c.name; }

class GifTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(GifTools, FirstFrameAsConvertDecodesIt) {
    const ToolCase &c = GetParam();
    make_sources();
    std::string file = std::string(c.name) + ".gif";
    ASSERT_TRUE(qc::sh(std::string(c.command) + " " + file));
    qc::Pnm ref, alpha;
    // [0] picks the first frame of an animation, and the quotes keep the shell from taking the
    // brackets as a pattern.
    std::string frame0 = "'" + file + "[0]'";
    ASSERT_TRUE(qc::tool_pnm("convert " + frame0 + " -depth 8 ppm:-", &ref));
    qc::Bytes a;
    if (c.transparent) {
        ASSERT_TRUE(qc::tool_pnm("convert " + frame0 + " -alpha extract -depth 8 pgm:-", &alpha));
        a = qc::high_bytes(alpha);
    }
    bool any = false;
    // Without a transparent index colours stay as they are, magenta too.
    qc::Bytes want = qc::shaped(qc::high_bytes(ref), c.transparent ? &a : nullptr, c.transparent, &any);
    // Guards the fixture: a transparent case whose reference had no transparent pixel would test
    // nothing.
    EXPECT_EQ(any, c.transparent);
    qc::Loaded l = qc::load(_gdk_quoll_loadgif, qc::path(file));
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.w, W);
    EXPECT_EQ(l.h, H);
    EXPECT_EQ(l.transparent, c.transparent ? 1 : 0);
    EXPECT_EQ(qc::diff(l.rgb, want), "");
}

INSTANTIATE_TEST_SUITE_P(
    Gif, GifTools,
    ::testing::Values(ToolCase{"plain", "convert g_pal.ppm", false},
                      ToolCase{"interlaced", "convert g_pal.ppm -interlace GIF", false},
                      ToolCase{"ppmtogif", "ppmtogif g_pal.ppm 2>/dev/null >", false},
                      ToolCase{"transparent", "convert g_pal.ppm -transparent 'rgb(16,246,71)'", true},
                      ToolCase{"animated", "convert -delay 10 g_pal.ppm g_pal2.ppm -loop 0", false},
                      ToolCase{"animated_transparent",
                               "convert -delay 10 g_pal.ppm g_pal2.ppm -transparent 'rgb(16,246,71)'", true}),
    [](const auto &info) { return std::string(info.param.name); });

// The two files must differ in bytes, or the interlace option had no effect and the equal pixels
// below would prove nothing.
TEST(GifReader, InterlacedFileReallyIsInterlaced) {
    make_sources();
    ASSERT_TRUE(qc::sh("convert g_pal.ppm -interlace GIF il.gif && convert g_pal.ppm nl.gif"));
    EXPECT_NE(qc::read_file(qc::path("il.gif")), qc::read_file(qc::path("nl.gif")));
    qc::Loaded a = qc::load(_gdk_quoll_loadgif, qc::path("il.gif"));
    qc::Loaded b = qc::load(_gdk_quoll_loadgif, qc::path("nl.gif"));
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(qc::diff(a.rgb, b.rgb), "");
}

using Map = std::vector<std::array<unsigned char, 3>>;
// Neither colour is magenta or black, so those two can only come from the transparency rule or
// from rows that were not read.
const Map kTwo = {{{200, 10, 20}}, {{30, 220, 40}}};

// 37 is odd, so the first 256 pixels get 256 different indexes: 0, 37, 74 and so on. With a map of
// two colours nearly all lie beyond it.
qc::GifFrame frame(int w, int h, int interlace = false) {
    qc::GifFrame f;
    f.w = w, f.h = h, f.interlace = interlace;
    for (int i = 0; i < w * h; i++) f.pixels.push_back((unsigned char)(i * 37 % 256));
    return f;
}

qc::Loaded load_gif(const qc::GifFile &g) { return qc::load_mem(_gdk_quoll_loadgif, qc::write_gif(g)); }

// What the reader gives for `f` over map `m` with transparent index `t`.
qc::Bytes expect(const qc::GifFrame &f, const Map &m, int t) {
    // The transparent index is tested before the map, so it may lie beyond the map's end. A t of
    // -1 matches no index, as pixels are unsigned, and also leaves opaque magenta unmoved.
    qc::Bytes out;
    for (unsigned char i : f.pixels) {
        if (i == t) {
            out.insert(out.end(), {255, 0, 255});
            continue;
        }
        auto c = m.empty() ? std::array<unsigned char, 3>{0, 0, 0} : i < m.size() ? m[i] : m[0];
        if (t >= 0 && c == std::array<unsigned char, 3>{255, 0, 255}) c[0] = 254;
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// Among these 32 pixels only the first has an index inside the map, 0, and index 1 does not occur,
// so the whole picture is expected in (200, 10, 20).
TEST(GifReader, IndexesBeyondTheMapTakeItsFirstColour) {
    qc::GifFile g{8, 4, kTwo, {frame(8, 4)}};
    qc::Loaded l = load_gif(g);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(qc::diff(l.rgb, expect(g.frames[0], kTwo, -1)), "");
    EXPECT_EQ(l.transparent, 0);
}

// Index 0 and the indexes beyond the local map give its magenta, which moves to 254 because the
// file has a transparent index. The global map would give 200 in the first byte instead.
TEST(GifReader, LocalMapWinsAndItsTransparentIndexMayLieBeyondIt) {
    Map local = {{{255, 0, 255}}, {{1, 2, 3}}};
    qc::GifFrame f = frame(9, 5);
    f.local_map = local;
    f.control_transparent = 74;  // pixel 2 (2 * 37)
    qc::GifFile g{9, 5, kTwo, {f}};
    qc::Loaded l = load_gif(g);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(qc::diff(l.rgb, expect(f, local, 74)), "");
    EXPECT_EQ(l.transparent, 1);
    EXPECT_EQ(l.rgb[0], 254) << "opaque magenta of a file with a transparent index";
}

// Low heights leave some passes without rows: a height of 3 has row 0, then nothing, then row 2,
// then row 1.
TEST(GifReader, InterlacedRowsComeOutInDisplayOrder) {
    for (int h : {1, 2, 3, 5, 8, 9, 17}) {
        qc::GifFrame f = frame(6, h, true);
        qc::GifFile g{6, h, kTwo, {f}};
        qc::Loaded l = load_gif(g);
        ASSERT_TRUE(l.ok) << h;
        EXPECT_EQ(qc::diff(l.rgb, expect(f, kTwo, -1)), "") << h;
    }
}

// The size comes from the frame's own descriptor, 11 by 7, and not from the 2 by 2 screen.
TEST(GifReader, FrameLargerThanItsScreenKeepsItsOwnSize) {
    qc::GifFile g{2, 2, kTwo, {frame(11, 7)}};
    qc::Loaded l = load_gif(g);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.w, 11);
    EXPECT_EQ(l.h, 7);
}

// Only a control extension before the first image counts for it.
TEST(GifReader, SecondFramesTransparencyDoesNotReachTheFirst) {
    Map m = {{{255, 0, 255}}, {{9, 9, 9}}};
    qc::GifFrame second = frame(4, 4);
    second.control_transparent = 1;
    qc::GifFile g{4, 4, m, {frame(4, 4), second}};
    qc::Loaded l = load_gif(g);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.transparent, 0);
    EXPECT_EQ(qc::diff(l.rgb, expect(g.frames[0], m, -1)), "");
    EXPECT_EQ(l.rgb[0], 255) << "magenta stays without a transparent index";
}

// With -1 the extension is written with its flag clear and an index byte of 0. A reader that took
// the index without looking at the flag would turn the first pixel magenta.
TEST(GifReader, ControlExtensionWithoutTransparencyLeavesColours) {
    qc::GifFrame f = frame(4, 4);
    f.control_transparent = -1;
    qc::GifFile g{4, 4, kTwo, {f}};
    qc::Loaded l = load_gif(g);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.transparent, 0);
    EXPECT_EQ(qc::diff(l.rgb, expect(f, kTwo, -1)), "");
}

// A read that fails part-way keeps the rows it read over black ones.
TEST(GifReader, CutInsideTheImageKeepsTheRowsRead) {
    qc::GifFrame f = frame(40, 30);
    qc::GifFile g{40, 30, kTwo, {f}};
    qc::Bytes file = qc::write_gif(g);
    // Half the file ends well inside the pixel data, near the middle of the 30 rows, so the five
    // rows checked at the top and the five at the bottom are clear of the cut.
    file.resize(file.size() / 2);
    qc::Loaded l;
    std::string err = qt::capture_stderr([&] { l = qc::load_mem(_gdk_quoll_loadgif, file); });
    ASSERT_TRUE(l.ok);
    EXPECT_NE(err.find("GIF-LIB error"), std::string::npos) << err;
    qc::Bytes want = expect(f, kTwo, -1);
    EXPECT_TRUE(std::equal(want.begin(), want.begin() + 40 * 3 * 5, l.rgb.begin()));
    EXPECT_TRUE(std::all_of(l.rgb.end() - 40 * 3 * 5, l.rgb.end(), [](unsigned char v) { return v == 0; }));
}

}  // namespace
