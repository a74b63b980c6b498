// Palette files and colour allocation on a real server: a context record of
// the test's own around the display's default visual and colormap.
#include "quoll_test.h"

#include "palette_support.h"

#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The display has to be open before GDK can name a default one. A default depth of 8 bits or less
// stands for a colormap with a limited number of cells.
bool pseudo_colour() {
    qt::open_display();
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    return DefaultDepth(dpy, DefaultScreen(dpy)) <= 8;
}

int palette_type() { return pseudo_colour() ? QUOLL_RENDER_PALETTE_DITHER_FAST : QUOLL_RENDER_TRUECOLOR; }

int load(const std::string &path) { return gdk_quoll_load_colors(const_cast<char *>(path.c_str())); }

// Writes each component with a 0x prefix, so every line starts with the zero that the palette
// reader requires of a colour line.
std::string colour_lines(const std::vector<std::array<int, 3>> &cols) {
    std::ostringstream s;
    char buf[64];
    for (auto &c : cols) {
        std::snprintf(buf, sizeof buf, "0x%02x 0x%02x 0x%02x\n", c[0], c[1], c[2]);
        s << buf;
    }
    return s.str();
}

// palette_requested follows the order of the colours in the file, duplicates included, whereas
// palette holds each distinct colour once. The index i therefore counts colour lines, not palette
// entries.
void expect_requested(const QuollData &d, int i, int r, int g, int b) {
    EXPECT_EQ(d.palette_requested[i].r, r) << "entry " << i;
    EXPECT_EQ(d.palette_requested[i].g, g) << "entry " << i;
    EXPECT_EQ(d.palette_requested[i].b, b) << "entry " << i;
}


TEST(PaletteFile, DuplicatesGiveOneEntryAndARequestedEntryWithoutPixel) {
    pt::FakeContext ctx(palette_type(), 8, true);
    ASSERT_EQ(load(pt::write_palette("dup", "0x00 0x00 0x00\n0xff 0xff 0xff\n0x00 0x00 0x00\n")), 1);
    const QuollData &d = ctx.rec;
    ASSERT_EQ(d.num_colors, 2);
    EXPECT_EQ(d.palette[0].r, 0);
    EXPECT_EQ(d.palette[1].r, 255);
    EXPECT_EQ(d.palette[1].g, 255);
    EXPECT_EQ(d.palette[1].b, 255);
    EXPECT_NE(d.palette[0].pixel, d.palette[1].pixel);
    EXPECT_EQ(d.palette_requested[0].pixel, d.palette[0].pixel);
    EXPECT_EQ(d.palette_requested[1].pixel, d.palette[1].pixel);
    // The third line repeats black. It gets no entry in palette, and its requested entry keeps the
    // colour but has pixel 0.
    EXPECT_EQ(d.palette_requested[2].pixel, 0);
    expect_requested(d, 2, 0, 0, 0);
    gdk_quoll_free_colors();
}

TEST(PaletteFile, OnlyLinesStartingWithZeroAreColoursAndValuesClamp) {
    pt::FakeContext ctx(palette_type(), 8, true);
    // Four of these lines count. 0x1ff is clamped to 255, and "00 80 ff" shows that the numbers
    // are hexadecimal even without a prefix. A line starting with a letter or a space is passed
    // over, while tabs, a capital X and trailing words do no harm.
    std::string text = "# a comment\n"
                       "0x1ff 0x00 0x00\n"
                       "ff ff ff\n"
                       " 0x10 0x10 0x10\n"
                       "\n"
                       "00 80 ff\n"
                       "0x12\n"  // too few numbers: not a colour
                       "0x20\t0X30   0x40 trailing words\n";
    // a line longer than 255 characters is read in pieces, each taken as a line
    text += std::string(255, 'x') + "0x11 0x22 0x33\n";
    // The 255 letters fill the first piece exactly, so the second piece begins with 0x11 and
    // becomes the fourth colour.
    ASSERT_EQ(load(pt::write_palette("parse", text)), 1);
    const QuollData &d = ctx.rec;
    EXPECT_EQ(d.num_colors, 4);
    expect_requested(d, 0, 255, 0, 0);
    expect_requested(d, 1, 0, 0x80, 0xff);
    expect_requested(d, 2, 0x20, 0x30, 0x40);
    expect_requested(d, 3, 0x11, 0x22, 0x33);
    gdk_quoll_free_colors();
}

TEST(PaletteFile, AtMost256ColoursAreRead) {
    pt::FakeContext ctx(palette_type(), 8, true);
    // 256 blacks then white: white lies beyond the limit and is never allocated
    std::vector<std::array<int, 3>> cols(256, {0, 0, 0});
    // Only the 44 added entries, 256 to 299, become white. Reading even one of them would make
    // num_colors 2.
    cols.resize(300, {255, 255, 255});
    ASSERT_EQ(load(pt::write_palette("300", colour_lines(cols))), 1);
    EXPECT_EQ(ctx.rec.num_colors, 1);
    expect_requested(ctx.rec, 255, 0, 0, 0);
    gdk_quoll_free_colors();
}

// The limit also holds when the allocator is called directly, without a file. The array holds r,
// g, b triples, and only those from 256 on are red, so a single one too many would show as a
// second colour. A negative count or a null array empties the palette.
TEST(PaletteFile, ACallerCannotPassMoreThan256Colours) {
    pt::FakeContext ctx(palette_type(), 8, true);
    std::vector<int> cols(300 * 3, 0);
    for (int i = 256; i < 300; i++) cols[size_t(i) * 3] = 255;
    _gdk_quoll_palettealloc(300, cols.data());
    EXPECT_EQ(ctx.rec.num_colors, 1);
    _gdk_quoll_palettealloc(-5, cols.data());
    EXPECT_EQ(ctx.rec.num_colors, 0);
    _gdk_quoll_palettealloc(3, nullptr);
    EXPECT_EQ(ctx.rec.num_colors, 0);
}

TEST(PaletteFile, TrueColourGivesEveryDistinctColourExactly) {
    if (pseudo_colour()) GTEST_SKIP() << "needs a true-colour display";
    pt::FakeContext ctx(QUOLL_RENDER_TRUECOLOR, 24, true);
    std::vector<std::array<int, 3>> cols;
    // The first 256 colours differ in red and the rest have blue 1, so all 300 are distinct. Entry
    // 100, for example, is {100, 188, 0}, as 700 % 256 is 188. The limit leaves exactly the
    // entries with blue 0.
    for (int i = 0; i < 300; i++) cols.push_back({i % 256, (i * 7) % 256, i / 256});
    ASSERT_EQ(load(pt::write_palette("tc", colour_lines(cols))), 1);
    ASSERT_EQ(ctx.rec.num_colors, 256);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(ctx.rec.palette[i].r, i);
        EXPECT_EQ(ctx.rec.palette[i].g, (i * 7) % 256);
        EXPECT_EQ(ctx.rec.palette[i].b, 0);
    }
    gdk_quoll_free_colors();
}

TEST(PaletteFile, MissingFileIsReportedAndThePaletteStays) {
    pt::FakeContext ctx(palette_type(), 8, true);
    ASSERT_EQ(load(pt::write_palette("one", "0x10 0x20 0x30\n")), 1);
    // Keeps the address too, so that a palette rebuilt with the same contents would also be
    // noticed.
    GdkQuollColor *before = ctx.rec.palette;
    int n = ctx.rec.num_colors;
    int result = -1;
    std::string err = qt::capture_stderr([&] { result = load("/palettes/missing"); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(err, "GQuoll ERROR: Cannot find palette file /palettes/missing\n");
    err = qt::capture_stderr([&] { result = load("no/such/palette"); });
    EXPECT_EQ(err, "GQuoll ERROR: Cannot find palette file no/such/palette\n");
    EXPECT_EQ(ctx.rec.palette, before);
    EXPECT_EQ(ctx.rec.num_colors, n);
    gdk_quoll_free_colors();
}

// Only a regular file is read: a FIFO that nobody writes or /dev/zero would
// never end (the alarm ends a test that blocks). Each is reported like a
// missing file and the palette stays.
TEST(PaletteFile, OnlyARegularFileIsRead) {
    pt::FakeContext ctx(palette_type(), 8, true);
    ASSERT_EQ(load(pt::write_palette("kept", "0x10 0x20 0x30\n")), 1);
    int n = ctx.rec.num_colors;
    // The files are created first only to obtain usable names; each is then replaced by a FIFO or
    // a link.
    std::string fifo = pt::write_palette("fifo", ""), zero = pt::write_palette("zero", "");
    const char *root = std::getenv("X11ROOT");
    // An absolute name is looked up below X11ROOT when that is set. The calls on the file system
    // here need the full path, while load gets the bare name.
    std::string prefix = fifo[0] == '/' && root ? root : "";
    // mkfifo and symlink both fail if the name already exists, so the regular file has to go
    // first.
    ASSERT_EQ(unlink((prefix + fifo).c_str()), 0);
    ASSERT_EQ(mkfifo((prefix + fifo).c_str(), 0600), 0);
    ASSERT_EQ(unlink((prefix + zero).c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (prefix + zero).c_str()), 0);
    alarm(60);
    for (const std::string &name : {fifo, zero}) {
        int result = -1;
        std::string err = qt::capture_stderr([&] { result = load(name); });
        EXPECT_EQ(result, 0) << name;
        EXPECT_EQ(err, "GQuoll ERROR: Cannot find palette file " + name + "\n");
    }
    // Cancels the alarm, which would otherwise end the process during a later test.
    alarm(0);
    EXPECT_EQ(ctx.rec.num_colors, n);
    unlink((prefix + fifo).c_str());
    unlink((prefix + zero).c_str());
    gdk_quoll_free_colors();
}

// A regular file is read up to its first mebibyte: colour lines behind that
// much text are not read.
TEST(PaletteFile, ReadingStopsAfterTheFirstMebibyte) {
    pt::FakeContext ctx(palette_type(), 8, true);
    // Each filler line is 64 bytes, so 16384 of them make exactly one mebibyte. The first colour
    // line adds 15 bytes in front, which puts the last one wholly behind the limit.
    std::string filler;
    while (filler.size() < (1u << 20)) filler += "# " + std::string(61, '-') + "\n";
    ASSERT_EQ(load(pt::write_palette("long", "0x10 0x20 0x30\n" + filler + "0x40 0x50 0x60\n")), 1);
    EXPECT_EQ(ctx.rec.num_colors, 1);
    gdk_quoll_free_colors();
}

// Such a file counts as loaded, not as an error, so the result is 1 with an empty palette. The
// index table exists all the same.
TEST(PaletteFile, AFileWithoutColoursLeavesNoPalette) {
    pt::FakeContext ctx(palette_type(), 8, true);
    ASSERT_EQ(load(pt::write_palette("none", "# nothing here\nff 00 00\n")), 1);
    EXPECT_EQ(ctx.rec.num_colors, 0);
    EXPECT_NE(ctx.rec.rgb_index_table, nullptr);
}

TEST(PaletteFile, EveryLoadBuildsTheIndexTableForItsPalette) {
    pt::FakeContext ctx(QUOLL_RENDER_TRUECOLOR, 8, true);  // the render type must not matter
    ASSERT_EQ(load(pt::write_palette("rgb", "0x00 0x00 0x00\n0xff 0x00 0x00\n0x00 0xff 0x00\n")), 1);
    ASSERT_NE(ctx.rec.rgb_index_table, nullptr);
    // The index packs five bits each of red, green and blue, red on top. 31 << 10 is thus full red
    // and gives entry 1, and 31 << 5 is full green and gives entry 2.
    EXPECT_EQ(ctx.rec.rgb_index_table[31 << 10], 1);
    EXPECT_EQ(ctx.rec.rgb_index_table[31 << 5], 2);
    EXPECT_EQ(ctx.rec.rgb_index_table[0], 0);
    ASSERT_EQ(load(pt::write_palette("bw", "0xff 0xff 0xff\n0x00 0x00 0x00\n")), 1);
    // The second palette lists white first, so black is now entry 1 and white, at index 32767, is
    // entry 0. A table left over from the first palette would give 0 for black.
    EXPECT_EQ(ctx.rec.rgb_index_table[0], 1);
    EXPECT_EQ(ctx.rec.rgb_index_table[32767], 0);
    gdk_quoll_free_colors();
    // freeing keeps the arrays and the table
    EXPECT_EQ(ctx.rec.num_colors, 0);
    EXPECT_NE(ctx.rec.palette, nullptr);
    EXPECT_NE(ctx.rec.rgb_index_table, nullptr);
}

// Counts the free cells of the shared colormap before and after each step. Every allocated colour
// holds a reference to a cell, so one that is not given back shows up as a lower count.
TEST(PaletteCells, ReloadsAndDuplicatesGiveEveryCellBack) {
    if (!pseudo_colour()) GTEST_SKIP() << "needs a colormap with cells to count";
    pt::FakeContext ctx(QUOLL_RENDER_PALETTE_DITHER_FAST, 8, true);
    Colormap cmap = ctx.rec.root_colormap;
    int baseline = pt::free_cells(cmap);
    // The counts mean something only if there is room for the colours below; in a nearly full
    // colormap some allocations could fail.
    ASSERT_GT(baseline, 40);
    std::vector<std::array<int, 3>> first, second;
    for (int i = 0; i < 10; i++) {
        first.push_back({10 + i, 100, 200});
        second.push_back({20 + i, 150, 50});
    }
    ASSERT_EQ(load(pt::write_palette("first", colour_lines(first))), 1);
    EXPECT_EQ(ctx.rec.num_colors, 10);
    EXPECT_EQ(pt::free_cells(cmap), baseline - 10);
    // a new palette without freeing the old one first still costs only its own cells
    ASSERT_EQ(load(pt::write_palette("second", colour_lines(second))), 1);
    // The two palettes have no colour in common. If the load had not released the first one, 20
    // cells would be gone instead of 10.
    EXPECT_EQ(pt::free_cells(cmap), baseline - 10);
    gdk_quoll_free_colors();
    EXPECT_EQ(pt::free_cells(cmap), baseline);
    // a duplicate's second reference is given back at once
    ASSERT_EQ(load(pt::write_palette("dups", colour_lines({{1, 2, 3}, {4, 5, 6}, {1, 2, 3}, {1, 2, 3}}))), 1);
    EXPECT_EQ(ctx.rec.num_colors, 2);
    gdk_quoll_free_colors();
    EXPECT_EQ(pt::free_cells(cmap), baseline);
    // freeing twice frees nothing the second time
    gdk_quoll_free_colors();
    EXPECT_EQ(pt::free_cells(cmap), baseline);
}

TEST(ShippedData, ThePaletteLoadsWhole) {
    pt::FakeContext ctx(palette_type(), 8, true);
    // no X-root redirection for a path the test names relative to the source tree
    std::string path = pt::data_dir() + "/quoll.pal";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    int lines = 0;
    std::set<std::array<int, 3>> distinct;
    for (std::string l; std::getline(in, l);) {
        // Applies the reader's own rule that a colour line starts with a zero, so lines can be
        // compared with num_colors below.
        if (l.empty() || l[0] != '0') continue;
        unsigned r, g, b;
        ASSERT_EQ(std::sscanf(l.c_str(), "%x %x %x", &r, &g, &b), 3) << l;
        distinct.insert({int(r), int(g), int(b)});
        lines++;
    }
    // Lines beyond 256 would be dropped on loading, and a repeated colour would get no entry of
    // its own, so the file may contain neither.
    EXPECT_LE(lines, 256);
    EXPECT_EQ(size_t(lines), distinct.size());
    // Copied into a string, because the pointer from g_getenv may no longer be valid once g_setenv
    // has changed the variable.
    std::string root = g_getenv("X11ROOT") ? g_getenv("X11ROOT") : "";
    g_setenv("X11ROOT", "", TRUE);
    int loaded = load(path);
    // Put back before the result is checked: a failing ASSERT returns at once and would leave the
    // empty value to later tests.
    g_setenv("X11ROOT", root.c_str(), TRUE);
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(ctx.rec.num_colors, lines);
    // Each table value is used as a palette index and must stay below num_colors. Counting the bad
    // ones gives one message instead of up to 32768.
    int beyond = 0;
    for (int i = 0; i < 32768; i++) beyond += ctx.rec.rgb_index_table[i] >= ctx.rec.num_colors;
    EXPECT_EQ(beyond, 0);
    gdk_quoll_free_colors();
}

TEST(ShippedData, TheSampleSettingsNameTheShippedPalette) {
    std::ifstream in(pt::data_dir() + "/quollrc.sample");
    ASSERT_TRUE(in);
    std::string named;
    for (std::string l; std::getline(in, l);) {
        std::istringstream words(l);
        std::string key, value;
        words >> key >> value;
        // Keys are compared without regard to case, and if several lines match, the last one
        // counts.
        if (g_ascii_strcasecmp(key.c_str(), "PaletteFile") == 0) named = value;
    }
    ASSERT_FALSE(named.empty());
    // Only the file name is compared, as the sample's directory need not exist here. Without a
    // slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole string.
    std::string base = named.substr(named.rfind('/') + 1);
    EXPECT_TRUE(std::ifstream(pt::data_dir() + "/" + base).good()) << named;
}

}  // namespace
