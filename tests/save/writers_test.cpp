// The library's own writers, called through their slots: each file decoded by
// other tools gives the image's pixels, and a writer that fails leaves the
// file that was there as it was.
#include "save_support.h"

#include <fcntl.h>
#include <thread>
#include <tiffio.h>
#include <sys/stat.h>

namespace {

// Runs each writer on small images made in memory and checks the outcome in one of three ways:
// against exact expected bytes, against pixels decoded by outside tools, or against the state of
// the target path afterwards. The first half takes the formats one by one. The second half loops
// over a table of writers, so that rules on permissions, links, FIFOs and failed saves hold for
// them alike. The settings returned here are the common starting point; tests copy them and change
// single fields. Tests that go through the public save functions start the context first, while
// the slot writers are also called without it.
GdkQuollSaveInfo defaults() { return {208, 1024, 512, 512, 1, 1}; }

// A P6 file of the image's pixels as the reference tools' input.
std::string ppm_of(const GdkQuollImage *im, const std::string &path) {
    // The pixels go in without any conversion, so a reference tool starts from the same bytes as
    // the writer under test.
    st::write_file(path, "P6\n" + std::to_string(im->rgb_width) + " " +
                             std::to_string(im->rgb_height) + "\n255\n" + st::rgb_of(im));
    // Handing the path back lets a caller build a command from it directly.
    return path;
}

std::vector<std::string> temp_files(const std::string &dir) {
    std::vector<std::string> t;
    // Position 0 makes rfind a plain prefix test. The listing includes dot files, so leftovers
    // with this prefix are seen.
    for (auto &n : st::list_dir(dir))
        if (n.rfind(".quoll-", 0) == 0) t.push_back(n);
    return t;
}

// ---- PPM and PGM ----------------------------------------------------------------

TEST(PnmWriter, ColourHeaderAndPixelsAsStored) {
    auto im = st::make_image(3, 2, st::pattern);
    // The shape colour is set to the first pixel's own colour, so a writer that treated shape
    // pixels specially would change the output. PPM has no transparency and must store them as
    // they are.
    im->shape_color = {im->rgb_data[0], im->rgb_data[1], im->rgb_data[2], 0};
    std::string dir = st::fresh_dir("ppm");
    // The upper and mixed case spellings of the grey suffix still give colour, so the suffix
    // comparison is case sensitive.
    for (const char *name : {"/a.ppm", "/a.pnm", "/a.PGM", "/a.Pgm"}) {
        auto info = defaults();
        ASSERT_EQ(_gdk_quoll_saveppm(im.get(), (dir + name).c_str(), &info), 1) << name;
        EXPECT_EQ(st::read_file(dir + name), "P6\n# Created by Quoll\n3 2\n255\n" + st::rgb_of(im.get()))
            << name;
    }
}

TEST(PnmWriter, GreyOnlyForExactlyPgm) {
    auto im = st::make_image(2, 2, [](int x, int y) -> qt::Rgb {
        return x + y == 0 ? qt::Rgb{10, 20, 31} : qt::Rgb{uint8_t(x * 200), 255, uint8_t(y * 254)};
    });
    std::string path = st::fresh_dir("pgm") + "/x.pgm";
    // A null info is accepted here, as this format needs no settings from it.
    ASSERT_EQ(_gdk_quoll_saveppm(im.get(), path.c_str(), nullptr), 1);
    // Grey is the plain mean of the three channels, cut to a whole number: 10 + 20 + 31 is 61, and
    // a third of that gives 20. The other pixels sum to 455, 509 and 709 and become 151, 169 and
    // 236.
    std::string want = "P5\n# Created by Quoll\n2 2\n255\n";
    want += char(20), want += char((200 + 255) / 3), want += char((255 + 254) / 3),
        want += char((200 + 255 + 254) / 3);
    EXPECT_EQ(st::read_file(path), want);
}

TEST(PnmWriter, BarePpmHasNoComment) {
    st::context();
    auto im = st::make_image(4, 3, st::pattern);
    std::string path = st::fresh_dir("bare") + "/b.ppm";
    ASSERT_EQ(gdk_quoll_save_image_to_ppm(im.get(), path.c_str()), 1);
    // The public function leaves out the "Created by" line that the slot writer puts after the
    // magic number.
    EXPECT_EQ(st::read_file(path), "P6\n4 3\n255\n" + st::rgb_of(im.get()));
    EXPECT_EQ(st::decode_rgb(path), st::rgb_of(im.get()));
    // A null image or a null path is reported as a failure, not dereferenced.
    EXPECT_EQ(gdk_quoll_save_image_to_ppm(nullptr, path.c_str()), 0);
    EXPECT_EQ(gdk_quoll_save_image_to_ppm(im.get(), nullptr), 0);
}

// ---- PostScript -------------------------------------------------------------------

const char *kProlog =
    "/colorimage where\n{ pop }\n{\n/colortogray {\n/rgbdata exch store\n"
    "rgbdata length 3 idiv\n/npixls exch store\n/rgbindx 0 store\n0 1 npixls 1 sub {\n"
    "grays exch\nrgbdata rgbindx       get 20 mul\nrgbdata rgbindx 1 add get 32 mul\n"
    "rgbdata rgbindx 2 add get 12 mul\nadd add 64 idiv\nput\n/rgbindx rgbindx 3 add store\n"
    "} for\ngrays 0 npixls getinterval\n} bind def\n/mergeprocs {\ndup length\n3 -1 roll\n"
    "dup\nlength\ndup\n5 1 roll\n3 -1 roll\nadd\narray cvx\ndup\n3 -1 roll\n0 exch\n"
    "putinterval\ndup\n4 2 roll\nputinterval\n} bind def\n/colorimage {\npop pop\n"
    "{colortogray} mergeprocs\nimage\n} bind def\n} ifelse\n";

std::string eps_head(const std::string &file, const char *bbox) {
    // The path goes into the title unchanged, which is right only for names without control
    // characters; the title test builds its own expectation.
    return "%!PS-Adobe-2.0 EPSF-2.0\n%%Title: " + file +
           "\n%%Creator: Quoll by Tolvane\n%%BoundingBox: " + bbox +
           "\n%%Pages: 1\n%%DocumentFonts:\n%%EndComments\n%%EndProlog\n%%Page: 1 1\n"
           "/origstate save def\n20 dict begin\n";
}
const char *kTrailer = "\nshowpage\nend\norigstate restore\n%%Trailer\n";

TEST(PsWriter, ColourFileLineByLine) {
    auto im = st::make_image(2, 1, [](int x, int) -> qt::Rgb {
        return x ? qt::Rgb{255, 0, 10} : qt::Rgb{10, 20, 31};
    });
    std::string path = st::fresh_dir("eps") + "/c.ps";
    auto info = defaults();
    ASSERT_EQ(_gdk_quoll_saveps(im.get(), path.c_str(), &info), 1);
    // The image is fitted into an area 542 points wide and 722 high that starts at 35, 35. At 2 to
    // 1 it becomes 542 x 271, and centring gives 35 + (722 - 271) / 2 = 260 for the lower edge.
    // One row needs 6 bytes, hence "pix 6", and the matrix turns the picture over because
    // PostScript counts upwards while the rows are stored top first.
    std::string want = eps_head(path, "35 260 577 531") +
                       "/pix 6 string def\n/grays 2 string def\n/npixls 0 def\n/rgbindx 0 def\n"
                       "35 260 translate\n542 271 scale\n" +
                       kProlog +
                       "2 1 8\n[2 0 0 -1 0 1]\n{currentfile pix readhexstring pop}\n"
                       "false 3 colorimage\n\n0a141fff000a\n" +
                       kTrailer;
    EXPECT_EQ(st::read_file(path), want);
}

TEST(PsWriter, GreyFileLineByLine) {
    auto im = st::make_image(2, 2, [](int x, int y) -> qt::Rgb {
        return x + y == 0 ? qt::Rgb{10, 20, 31} : qt::Rgb{uint8_t(255 * x), uint8_t(255 * y), 255};
    });
    std::string path = st::fresh_dir("eps") + "/g.ps";
    auto info = defaults();
    info.color = 0;
    ASSERT_EQ(_gdk_quoll_saveps(im.get(), path.c_str(), &info), 1);
    // Without colour the colorimage fallback is left out and a row holds one byte per pixel. The
    // first row is 61 / 3 = 20, or 14 in hex, and 510 / 3 = 170, or aa. A square image fills the
    // width, so its lower edge is 35 + (722 - 542) / 2 = 125.
    std::string want = eps_head(path, "35 125 577 667") +
                       "/pix 2 string def\n/grays 2 string def\n/npixls 0 def\n/rgbindx 0 def\n"
                       "35 125 translate\n542 542 scale\n"
                       "2 2 8\n[2 0 0 -2 0 2]\n{currentfile pix readhexstring pop}\nimage\n\n"
                       "14aa\naaff\n" +
                       kTrailer;
    EXPECT_EQ(st::read_file(path), want);
}

TEST(PsWriter, TitleKeepsTheNameOnItsLine) {
    auto im = st::make_image(1, 1, st::pattern);
    std::string dir = st::fresh_dir("title");
    // A newline copied into the title would end the comment, and the word after it would run as
    // PostScript. The carriage return and the delete character are tried as well.
    std::string path = dir + "/a\nshowpage\r\x7f.ps";
    auto info = defaults();
    ASSERT_EQ(_gdk_quoll_saveps(im.get(), path.c_str(), &info), 1);
    std::string text = st::read_file(path);
    // Each of the three control characters becomes one question mark, and the Creator line must
    // follow directly.
    EXPECT_NE(text.find("\n%%Title: " + dir + "/a?showpage??.ps\n%%Creator: "), std::string::npos);
}

struct PlacementCase {
    int w, h;
    GdkQuollSaveInfo info;
    // Expected lower left corner and drawn size, in points.
    int x, y, sw, sh;
};

TEST(PsWriter, PlacementArithmetic) {
    // The second setting scales in 1024ths, and the next two share out the free space, also in
    // 1024ths, across and up. For the doubled image the width is 1084, so the free space is -542;
    // times 500 / 1024 that is -264.6, rounded down to -265, and 35 - 265 gives -230. Truncating
    // towards zero would give -229. An unknown paper counts as size zero, which leaves -70 after
    // the margins.
    const PlacementCase cases[] = {
        {100, 50, defaults(), 35, 260, 542, 271},
        {50, 100, defaults(), 125, 35, 361, 722},  // limited by the height
        {100, 100, {208, 512, 0, 1024, 3, 1}, 35, 545, 262, 262},  // A4, half size, top left
        {100, 50, {208, 2048, 500, 512, 1, 1}, -230, 125, 1084, 542},  // negative: rounds down
        {8, 4, {208, 121, 512, 512, 1, 1}, 274, 380, 64, 32},
        {7, 3, {208, 1024, 512, 512, 4, 1}, 35, 430, 772, 330},  // A3
        {10, 10, {208, 1024, 512, 512, 9, 1}, 35, 35, -70, -70},  // no such paper
    };
    std::string dir = st::fresh_dir("place");
    for (const auto &c : cases) {
        auto im = st::make_image(c.w, c.h, st::pattern);
        std::string path = dir + "/p.ps";
        auto info = c.info;
        ASSERT_EQ(_gdk_quoll_saveps(im.get(), path.c_str(), &info), 1);
        std::string text = st::read_file(path);
        char want[200];
        // The bounding box wants the upper right corner, not the size, so the size is added to the
        // origin. The doubled percent signs print as the two that start a structure comment.
        std::snprintf(want, sizeof want, "%%%%BoundingBox: %d %d %d %d\n", c.x, c.y, c.x + c.sw,
                      c.y + c.sh);
        EXPECT_NE(text.find(want), std::string::npos) << c.w << "x" << c.h << " " << want;
        // The same numbers must also drive the drawing, otherwise the box and the picture would
        // disagree.
        std::snprintf(want, sizeof want, "\n%d %d translate\n%d %d scale\n", c.x, c.y, c.sw, c.sh);
        EXPECT_NE(text.find(want), std::string::npos) << c.w << "x" << c.h << " " << want;
    }
}

// Ghostscript draws the page: every 8 x 8 block of the 64 x 32 rendering has
// the colour of its pixel (grey in grey mode).
TEST(PsWriter, GhostscriptDrawsThePixels) {
    auto im = st::make_image(8, 4, st::pattern);
    std::string dir = st::fresh_dir("gs");
    for (int colour : {1, 0}) {
        std::string path = dir + "/d" + std::to_string(colour) + ".ps";
        // A scale of 121 makes the width 542 * 121 / 1024 = 64 points and the height 32, so each
        // of the 8 x 4 pixels covers a whole 8 x 8 block.
        GdkQuollSaveInfo info{208, 121, 512, 512, 1, static_cast<signed char>(colour)};
        ASSERT_EQ(_gdk_quoll_saveps(im.get(), path.c_str(), &info), 1);
        // At 72 dots per inch one point is one output pixel, and the crop option cuts the page to
        // the bounding box.
        std::string ppm = st::run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dEPSCrop "
                                  "-sOutputFile=- " + st::quote(path) + " | convert - -depth 8 rgb:-");
        // This must stop the test, because the loops below index into the output by these
        // dimensions.
        ASSERT_EQ(ppm.size(), size_t(64 * 32 * 3)) << "Ghostscript gave no 64x32 page";
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++) {
                const unsigned char *want = im->rgb_data + (y * 8 + x) * 3;
                // Samples near the middle of a block stay clear of its edges. For pixel 1, 0 that
                // is row 4, column 12, or byte (4 * 64 + 12) * 3 = 804.
                const unsigned char *got =
                    reinterpret_cast<const unsigned char *>(ppm.data()) + ((y * 8 + 4) * 64 + x * 8 + 4) * 3;
                for (int c = 0; c < 3; c++) {
                    int w = colour ? want[c] : (want[0] + want[1] + want[2]) / 3;
                    // One step of tolerance allows for rounding in the renderer's colour
                    // conversion.
                    EXPECT_NEAR(got[c], w, 1) << "pixel " << x << "," << y << " colour " << colour;
                }
            }
    }
}

// The default page: Ghostscript crops it to the bounding box, 542 x 271 points.
TEST(PsWriter, GhostscriptDrawsTheDefaultPage) {
    auto im = st::make_image(100, 50, st::pattern);
    std::string path = st::fresh_dir("gsdefault") + "/d.ps";
    auto info = defaults();
    ASSERT_EQ(_gdk_quoll_saveps(im.get(), path.c_str(), &info), 1);
    std::string size = st::run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -dEPSCrop "
                               "-sOutputFile=- " + st::quote(path) + " | identify -format '%w %h' -");
    EXPECT_EQ(size, "542 271");
}

// ---- JPEG ---------------------------------------------------------------------------

TEST(JpegWriter, SameAsCjpegAtThatQuality) {
    // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
    // filled.
    auto im = st::make_image(37, 23, st::pattern);
    std::string dir = st::fresh_dir("jpeg");
    std::string src = ppm_of(im.get(), dir + "/src.ppm");
    const struct {
        int quality, percent;
    } cases[] = {{208, 81}, {256, 100}, {128, 50}, {10, 3}, {60, 23}};
    // Quality runs to 256 and is scaled to a percentage with the fraction dropped: 208 * 100 / 256
    // is 81.25 and becomes 81, while 10 gives 3.9 and becomes 3, not 4.
    for (auto c : cases) {
        std::string ours = dir + "/q" + std::to_string(c.quality) + ".jpg";
        std::string ref = dir + "/ref" + std::to_string(c.percent) + ".jpg";
        auto info = defaults();
        info.quality = c.quality;
        ASSERT_EQ(_gdk_quoll_savejpeg(im.get(), ours.c_str(), &info), 1);
        // The baseline option limits the quantisation tables to 8-bit values, which matters at the
        // low qualities in this list.
        st::run("cjpeg -baseline -quality " + std::to_string(c.percent) + " " + src + " > " + ref);
        std::string a = st::run("djpeg -ppm " + ours), b = st::run("djpeg -ppm " + ref);
        // Both outputs would be empty if the decoder could not run, and two empty strings compare
        // equal.
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "quality " << c.quality;
    }
}

TEST(JpegWriter, FatalErrorReturnsZeroAndKeepsTheOldFile) {
    auto wide = st::make_image(70000, 1, st::pattern);  // beyond what JPEG can hold
    std::string dir = st::fresh_dir("jpegfatal");
    std::string path = dir + "/w.jpg";
    st::write_file(path, "old bytes");
    auto info = defaults();
    // libjpeg's stock error handler ends the process, so getting a return value at all is part of
    // what is checked.
    EXPECT_EQ(_gdk_quoll_savejpeg(wide.get(), path.c_str(), &info), 0);
    EXPECT_EQ(st::read_file(path), "old bytes");
    // An exact listing also rules out a temporary file left by the aborted save.
    EXPECT_EQ(st::list_dir(dir), std::vector<std::string>{"w.jpg"});
}

// ---- PNG ----------------------------------------------------------------------------

TEST(PngWriter, AlphaZeroExactlyAtTheShapeColour) {
    const qt::Rgb near[] = {{255, 0, 255}, {254, 0, 255}, {255, 1, 255}, {255, 0, 254}, {0, 0, 0}};
    // The special colours go on the squares where x + y is odd, and the pattern fills the rest.
    // The exact shape colour appears once, at 0, 1, which is pixel 5; the neighbours differ from
    // it by one in a single channel, so a comparison with any tolerance would show.
    auto im = st::make_image(5, 3, [&](int x, int y) { return (x + y) % 2 ? near[x] : st::pattern(x, y); });
    im->shape_color = {255, 0, 255, 0};
    std::string dir = st::fresh_dir("png");
    std::string path = dir + "/a.png";
    ASSERT_EQ(_gdk_quoll_savepng(im.get(), path.c_str(), nullptr), 1);
    std::string rgba = st::run("convert " + path + " -depth 8 rgba:-");
    ASSERT_EQ(rgba.size(), size_t(5 * 3 * 4));
    for (int i = 0; i < 15; i++) {
        const unsigned char *p = im->rgb_data + i * 3;
        bool shape = p[0] == 255 && p[1] == 0 && p[2] == 255;
        // The colour bytes must survive even where alpha is zero.
        EXPECT_EQ(std::memcmp(rgba.data() + i * 4, p, 3), 0) << "pixel " << i;
        EXPECT_EQ(static_cast<unsigned char>(rgba[i * 4 + 3]), shape ? 0 : 255) << "pixel " << i;
    }
    // Without a shape colour everything is opaque.
    im->shape_color = {-1, -1, -1, 0};
    ASSERT_EQ(_gdk_quoll_savepng(im.get(), path.c_str(), nullptr), 1);
    rgba = st::run("convert " + path + " -depth 8 rgba:-");
    ASSERT_EQ(rgba.size(), size_t(5 * 3 * 4));
    for (int i = 0; i < 15; i++) EXPECT_EQ(static_cast<unsigned char>(rgba[i * 4 + 3]), 255);
    // The tools' report confirms a colour image with 8-bit samples, not grey or palette indices
    // passed on as grey.
    EXPECT_EQ(st::run("pngtopam " + path + " | pamfile"), "stdin:\tPPM raw, 5 by 3  maxval 255\n");
}

// ---- TIFF ---------------------------------------------------------------------------

TEST(TiffWriter, LzwRgbWithTheDefaultStrips) {
    auto im = st::make_image(40, 150, st::pattern);
    std::string path = st::fresh_dir("tiff") + "/t.tif";
    ASSERT_EQ(_gdk_quoll_savetiff(im.get(), path.c_str(), nullptr), 1);
    EXPECT_EQ(st::decode_rgb(path), st::rgb_of(im.get()));
    // libtiff aims at strips of about 8192 bytes. A row is 40 * 3 = 120 bytes, so 68 rows fit, and
    // 150 rows take three strips of 68, 68 and 14.
    EXPECT_EQ(st::run("convert " + path + " -format '%C %[tiff:rows-per-strip]' info:"), "LZW 68");
}

// A libtiff whose LZW encoder is missing takes the compression tag but fails
// every strip; a codec registered over LZW with no encoder stands in for it.
TEST(TiffWriter, AnEncoderThatFailsIsAFailure) {
    // The init function reports success but installs no encode methods, so opening and tagging
    // work and the failure comes only when strips are written.
    TIFFCodec *stand_in = TIFFRegisterCODEC(COMPRESSION_LZW, "no LZW", [](TIFF *, int) { return 1; });
    ASSERT_NE(stand_in, nullptr);
    auto im = st::make_image(40, 30, st::pattern);
    std::string dir = st::fresh_dir("tiffcodec");
    std::string path = dir + "/t.tif";
    st::write_file(path, "old bytes");
    std::string err = qt::capture_stderr(
        [&] { EXPECT_EQ(_gdk_quoll_savetiff(im.get(), path.c_str(), nullptr), 0); });
    // The registration is global to the process. It has to be taken back before the last save
    // below and before other tests write TIFF files.
    TIFFUnRegisterCODEC(stand_in);
    EXPECT_NE(err.find("encoding"), std::string::npos) << err;
    EXPECT_EQ(st::read_file(path), "old bytes");
    EXPECT_EQ(st::list_dir(dir), std::vector<std::string>{"t.tif"});
    // The same call on the same path now works, so the earlier failure came from the codec and
    // left nothing in the way.
    EXPECT_EQ(_gdk_quoll_savetiff(im.get(), path.c_str(), nullptr), 1);
    EXPECT_EQ(st::decode_rgb(path), st::rgb_of(im.get()));
}

// ---- every writer -------------------------------------------------------------------

struct Writer {
    // File name to use inside a test's folder. The suffix matters, as ".pgm" selects grey. Names
    // repeat in the table, so a loop meets the file a previous writer left unless it removes it
    // first.
    const char *name;
    std::function<int(GdkQuollImage *, const char *)> save;
};

std::vector<Writer> all_writers() {
    // Static storage lets the lambdas use it without a capture and keeps it valid after this
    // function returns.
    static GdkQuollSaveInfo info = defaults();
    return {
        {"x.ppm", [](GdkQuollImage *im, const char *f) { return _gdk_quoll_saveppm(im, f, &info); }},
        {"x.pgm", [](GdkQuollImage *im, const char *f) { return _gdk_quoll_saveppm(im, f, &info); }},
        {"x.ps", [](GdkQuollImage *im, const char *f) { return _gdk_quoll_saveps(im, f, &info); }},
        {"x.jpg", [](GdkQuollImage *im, const char *f) { return _gdk_quoll_savejpeg(im, f, &info); }},
        {"x.png", [](GdkQuollImage *im, const char *f) { return _gdk_quoll_savepng(im, f, &info); }},
        {"x.tif", [](GdkQuollImage *im, const char *f) { return _gdk_quoll_savetiff(im, f, &info); }},
        {"x.ppm", gdk_quoll_save_image_to_ppm},
        {"x.tav", gdk_quoll_save_image_to_tav},
        {"x.tav", gdk_quoll_add_image_to_tav},
    };
}

// Write errors, including the ones only the final flush or close sees, are failures.
TEST(AllWriters, AFullDeviceIsAFailure) {
    st::context();
    auto im = st::make_image(64, 64, st::pattern);
    // Linux's /dev/full can be opened for writing, but each write fails for lack of space, so an
    // error ignored anywhere would show as a save that returns 1.
    for (auto &w : all_writers()) EXPECT_EQ(w.save(im.get(), "/dev/full"), 0) << w.name;
}

// Every writer run against files "old bytes" with `file_mode` in a folder
// with `dir_mode`, as nobody (root ignores permissions): each save fails and
// the old file stays byte for byte, with no temporary file left.
void saves_fail_keeping_old_files(mode_t file_mode, mode_t dir_mode) {
    auto im = st::make_image(16, 16, st::pattern);
    // The child below may change its user, so the folder sits directly in /tmp, which other users
    // can enter. A closed parent folder would make the saves fail for the wrong reason.
    std::string dir = "/tmp/quoll-save-perm." + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    for (auto &w : all_writers()) {
        std::string path = dir + "/" + w.name;
        st::write_file(path, "old bytes");
        chmod(path.c_str(), file_mode);
    }
    // The folder's mode is set only once the files exist, since a folder without write permission
    // would not let an ordinary user create them.
    chmod(dir.c_str(), dir_mode);
    // Giving up root cannot be undone, so it happens in a child; the parent keeps the rights it
    // needs to clean up.
    pid_t child = fork();
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // code 100 lies well above the number of writers, so it cannot be mistaken for a count of
        // saves.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        int bad = 0;
        for (auto &w : all_writers()) bad += w.save(im.get(), (dir + "/" + w.name).c_str()) != 0;
        // _exit skips the exit handlers and stream buffers the child inherited from the test
        // program.
        _exit(bad);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "saves that succeeded: " << WEXITSTATUS(status);
    for (auto &w : all_writers()) EXPECT_EQ(st::read_file(dir + "/" + w.name), "old bytes") << w.name;
    EXPECT_TRUE(temp_files(dir).empty());
    // Write permission has to come back first, or an ordinary user could not delete the files
    // inside.
    chmod(dir.c_str(), 0755);
    st::run("rm -rf " + dir);
}

// The temporary file cannot be made, though the file itself could be overwritten.
TEST(AllWriters, UnwritableFolderKeepsTheOldFile) {
    st::context();
    // Writing in place would be possible here, but a failure halfway would then destroy the old
    // contents, so the save has to be refused instead.
    QT_IN_CHILD({ saves_fail_keeping_old_files(0666, 0555); });
}

// A read-only file is not replaced behind its back, though the folder is writable.
TEST(AllWriters, ReadOnlyFileStays) {
    st::context();
    // Renaming over a file needs write permission on the folder, not on the file, so the system
    // would allow the replacement. The writer itself has to look at the file's mode.
    QT_IN_CHILD({ saves_fail_keeping_old_files(0444, 0777); });
}

TEST(AllWriters, NewFilesFollowTheUmaskAndOldOnesKeepTheirMode) {
    st::context();
    QT_IN_CHILD({
        umask(027);
        auto im = st::make_image(5, 5, st::pattern);
        std::string dir = st::fresh_dir("modes");
        for (auto &w : all_writers()) {
            std::string path = dir + "/" + w.name;
            // Two writers share x.ppm and two share x.tav, and a leftover would bring its old mode
            // along.
            unlink(path.c_str());
            ASSERT_EQ(w.save(im.get(), path.c_str()), 1) << w.name;
            struct stat sb;
            stat(path.c_str(), &sb);
            // The usual 0666 for new files less the mask 027 is 0640. A temporary file's private
            // 0600 carried over would fail here.
            EXPECT_EQ(sb.st_mode & 07777, 0640u) << w.name;
            // The mask would strip the read bit for others, so 0604 can survive the next save only
            // if it is copied from the old file.
            chmod(path.c_str(), 0604);
            ASSERT_EQ(w.save(im.get(), path.c_str()), 1) << w.name;
            stat(path.c_str(), &sb);
            EXPECT_EQ(sb.st_mode & 07777, 0604u) << w.name;
        }
        EXPECT_TRUE(temp_files(dir).empty());
    });
}

TEST(AllWriters, ASymlinkStaysAndItsFileIsReplaced) {
    st::context();
    auto im = st::make_image(5, 5, st::pattern);
    std::string dir = st::fresh_dir("links");
    mkdir((dir + "/real").c_str(), 0755);
    for (auto &w : all_writers()) {
        std::string real = dir + "/real/" + w.name, link = dir + "/" + w.name;
        st::write_file(real, "old");
        // A link left by an earlier writer of the same name would make symlink fail.
        unlink(link.c_str());
        ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
        ASSERT_EQ(w.save(im.get(), link.c_str()), 1) << w.name;
        struct stat sb;
        // lstat looks at the link itself, whereas stat would follow it and hide a link that had
        // turned into a regular file.
        ASSERT_EQ(lstat(link.c_str(), &sb), 0);
        EXPECT_TRUE(S_ISLNK(sb.st_mode)) << w.name;
        // Asking only for a difference suits the appending writer too, which may keep the old
        // bytes in front.
        EXPECT_NE(st::read_file(real), "old") << w.name;
    }
    // Both folders are searched, as a temporary file could have been made beside the link or
    // beside its target.
    EXPECT_TRUE(temp_files(dir).empty() && temp_files(dir + "/real").empty());
}

// A link whose file does not exist yet (relative to the link's folder) gets
// that file, as opening the link for writing would make it; the link stays.
TEST(AllWriters, ADanglingSymlinkGetsItsFile) {
    st::context();
    auto im = st::make_image(5, 5, st::pattern);
    std::string dir = st::fresh_dir("dangling");
    mkdir((dir + "/real").c_str(), 0755);
    for (auto &w : all_writers()) {
        std::string real = dir + "/real/" + w.name, link = dir + "/" + w.name;
        // A target left by an earlier writer of the same name would mean the link no longer
        // dangles.
        unlink(real.c_str());
        unlink(link.c_str());
        // The target is relative to the folder holding the link. A writer that resolved it against
        // the working directory would miss the real folder.
        ASSERT_EQ(symlink((std::string("real/") + w.name).c_str(), link.c_str()), 0);
        ASSERT_EQ(w.save(im.get(), link.c_str()), 1) << w.name;
        struct stat sb;
        ASSERT_EQ(lstat(link.c_str(), &sb), 0);
        EXPECT_TRUE(S_ISLNK(sb.st_mode)) << w.name;
        EXPECT_TRUE(st::exists(real)) << w.name;
        EXPECT_FALSE(st::read_file(real).empty()) << w.name;
    }
    EXPECT_TRUE(temp_files(dir).empty() && temp_files(dir + "/real").empty());
}

// ---- targets a hostile environment gives -------------------------------------------

// Every writer above and the converter road.
std::vector<Writer> every_road() {
    auto w = all_writers();
    // Adding to a copy keeps the converter out of all_writers(), so tests using that list do not
    // depend on it.
    w.push_back({"x.xwd", [](GdkQuollImage *im, const char *f) { return gdk_quoll_save_image(im, f, nullptr); }});
    return w;
}

// A FIFO that nobody reads fails at once instead of waiting for a reader
// forever (the alarm ends a child that blocks).
TEST(AllWriters, AFifoWithoutReaderFailsAtOnce) {
    st::context();
    QT_IN_CHILD({
        alarm(120);
        auto im = st::make_image(8, 8, st::pattern);
        std::string dir = st::fresh_dir("fifo");
        for (auto &w : every_road()) {
            std::string path = dir + "/" + w.name;
            // An earlier writer's FIFO of the same name would make mkfifo fail.
            unlink(path.c_str());
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            EXPECT_EQ(w.save(im.get(), path.c_str()), 0) << w.name;
            struct stat sb;
            // The path must still be a FIFO; renaming a finished temporary file over it would have
            // replaced it.
            EXPECT_TRUE(lstat(path.c_str(), &sb) == 0 && S_ISFIFO(sb.st_mode)) << w.name;
        }
        EXPECT_TRUE(temp_files(dir).empty());
    });
}

// With a reader, a FIFO gets the whole file, however much more than the pipe
// holds at once: the writes wait for the reader.
TEST(AllWriters, AFifoWithAReaderGetsTheFile) {
    st::context();
    // The reading end is opened without blocking, because a plain open would wait for a writer
    // that starts only later. The flag is then cleared so that reads wait for data. The image is
    // 180000 bytes, more than a Linux pipe holds by default, so the writer finishes only if the
    // thread keeps draining.
    QT_IN_CHILD({
        alarm(120);
        auto im = st::make_image(300, 200, st::pattern);
        std::string path = st::fresh_dir("fifo-read") + "/x.ppm";
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        int rd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(rd, 0);
        fcntl(rd, F_SETFL, 0);
        const std::string want = "P6\n# Created by Quoll\n300 200\n255\n" + st::rgb_of(im.get());
        std::string got;
        std::thread drain([&] {
            // Until the whole file came: before the writer opens, a read gives 0 too.
            char buf[4096];
            // If the save failed, the full size would never arrive and this loop would go on until
            // the alarm ends the child.
            while (got.size() < want.size()) {
                ssize_t n = read(rd, buf, sizeof buf);
                if (n < 0) break;
                // With no writer connected a read returns at once, so a short sleep avoids
                // spinning.
                if (n == 0) usleep(1000);
                got.append(buf, size_t(n > 0 ? n : 0));
            }
        });
        auto info = defaults();
        EXPECT_EQ(_gdk_quoll_saveppm(im.get(), path.c_str(), &info), 1);
        drain.join();
        close(rd);
        EXPECT_EQ(got, want);
    });
}

// A symlink loop is a failure (ELOOP) that leaves both links as they were;
// it is not replaced by a regular file.
TEST(AllWriters, ASymlinkLoopFailsAndStays) {
    st::context();
    auto im = st::make_image(5, 5, st::pattern);
    std::string dir = st::fresh_dir("loop");
    for (auto &w : every_road()) {
        std::string a = dir + "/" + w.name, b = a + ".other";
        // Both links are removed, since repeated names in the table leave a pair behind.
        unlink(a.c_str());
        unlink(b.c_str());
        ASSERT_EQ(symlink(b.c_str(), a.c_str()), 0);
        ASSERT_EQ(symlink(a.c_str(), b.c_str()), 0);
        // Clearing errno keeps a value from an earlier call from passing the check after the save.
        errno = 0;
        EXPECT_EQ(w.save(im.get(), a.c_str()), 0) << w.name;
        // The reason must still be in errno when the save returns, so clean-up on the way out may
        // not overwrite it.
        EXPECT_EQ(errno, ELOOP) << w.name;
        for (const std::string &link : {a, b}) {
            struct stat sb;
            ASSERT_EQ(lstat(link.c_str(), &sb), 0);
            EXPECT_TRUE(S_ISLNK(sb.st_mode)) << w.name << " " << link;
        }
    }
    EXPECT_TRUE(temp_files(dir).empty());
}

// Saving over a file keeps its owner and group (where the process may give
// them: root here) and its mode, set-id bits included.
TEST(AllWriters, AnOldFileKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
    st::context();
    auto im = st::make_image(5, 5, st::pattern);
    std::string dir = st::fresh_dir("owner");
    for (auto &w : every_road()) {
        std::string path = dir + "/" + w.name;
        unlink(path.c_str());
        ASSERT_EQ(_gdk_quoll_saveppm(im.get(), path.c_str(), nullptr), 1);  // a file to save over
        ASSERT_EQ(chown(path.c_str(), 1234, 4321), 0);
        // The mode is set after the owner because chown may clear set-id bits. 02640 is the
        // set-group-id bit plus read and write for the owner and read for the group.
        ASSERT_EQ(chmod(path.c_str(), 02640), 0);
        ASSERT_EQ(w.save(im.get(), path.c_str()), 1) << w.name;
        struct stat sb;
        ASSERT_EQ(stat(path.c_str(), &sb), 0);
        EXPECT_EQ(sb.st_uid, 1234u) << w.name;
        EXPECT_EQ(sb.st_gid, 4321u) << w.name;
        // The mask 07777 includes the set-id bits, which 0777 would drop from the comparison.
        EXPECT_EQ(sb.st_mode & 07777, 02640u) << w.name;
    }
}

TEST(AllWriters, RefuseRecordsWithoutPixels) {
    st::context();
    auto im = st::make_image(2, 2, st::pattern);
    std::string dir = st::fresh_dir("empty");
    // Only the width becomes zero; the height and the pixel buffer stay, so checking the data
    // pointer alone would not catch this record.
    im->rgb_width = 0;
    for (auto &w : all_writers()) EXPECT_EQ(w.save(im.get(), (dir + "/" + w.name).c_str()), 0) << w.name;
    for (auto &w : all_writers()) EXPECT_EQ(w.save(nullptr, (dir + "/" + w.name).c_str()), 0) << w.name;
    // The refusal has to come before any file is created, even an empty one.
    EXPECT_TRUE(st::list_dir(dir).empty());
}

}  // namespace
