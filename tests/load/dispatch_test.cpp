/*
 * Loads images through the library's public calls and checks which way each one went: a built-in
 * reader or the external converter. Suite set-up puts a shell script called convert first on the
 * search path; it logs its arguments and then runs the real program, so a test clears the log,
 * loads a file and looks at the logged lines. SetUp turns the fallback on and the image cache off
 * before each fixture test, which lets tests change them freely. Replaced reader slots are not
 * reset there, so the tests that swap one put it back themselves. Work on standard input, the
 * caches or the settings file runs in child processes.
 */
#include "load_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace lt;

namespace {

// Every run of "convert" through the library, logged by a stand-in on the
// search path that hands its arguments on to the real program.
class Dispatch : public ::testing::Test {
  protected:
    // Path of the log. It is set before the early return in the suite set-up, because a child
    // process also needs it for clearing and reading the log.
    static std::string log_;
    static void SetUpTestSuite() {
        std::string dir = tmp("dispatch-bin");
        log_ = tmp("convert-calls.log");
        // Some tests use relative names such as "sub.d/x:y.pcx", which resolve in the scratch
        // directory because of this.
        ASSERT_EQ(chdir(qt::scratch_dir().c_str()), 0);
        // A child process of the suite finds the stand-in already in place.
        if (std::getenv("QUOLL_REAL_CONVERT")) return;
        // The real program has to be looked up before PATH changes below. Afterwards the lookup
        // would find the script itself, which would then exec itself without end.
        FILE *p = popen("command -v convert", "r");
        char real[1024] = "";
        ASSERT_TRUE(p && fgets(real, sizeof real, p));
        pclose(p);
        // fgets keeps the newline, which would split the exec line of the script in two.
        real[strcspn(real, "\n")] = 0;
        setenv("QUOLL_REAL_CONVERT", real, 1);
        ASSERT_TRUE(sh("mkdir -p " + dir));
        // The shell's printf repeats its format for each argument, so a run with the arguments
        // a.pcx and pnm:- logs "a.pcx|pnm:-|", and echo ends the line. The quoted "$@" keeps
        // arguments that contain blanks whole, both in the log and for the real program.
        spit(dir + "/convert", "#!/bin/sh\nprintf '%s|' \"$@\" >> " + log_ + "\necho >> " + log_ +
                                   "\nexec " + real + " \"$@\"\n");
        ASSERT_TRUE(sh("chmod +x " + dir + "/convert"));
        setenv("PATH", (dir + ":" + std::getenv("PATH")).c_str(), 1);
    }
    void SetUp() override {
        d_ = qt::start();
        ASSERT_TRUE(d_);
        gdk_quoll_set_fallback(1);
        d_->image_cache_on = 0;
        // The script appends with >>, which makes the file anew, so removing it is enough to start
        // from no calls.
        unlink(log_.c_str());
    }
    // The argument lists of the converter runs since the test began.
    static std::vector<std::string> calls() {
        Bytes b = slurp(log_);
        std::vector<std::string> out;
        std::string s(b.begin(), b.end());
        // Takes one line per run. For "a|pnm:-|\n" the newline is at index 8, the entry is the 8
        // characters before it, and p becomes 9, the size, which ends the loop. This relies on
        // each line ending in a newline, as the echo in the script sees to.
        for (size_t p = 0; p < s.size();) {
            size_t e = s.find('\n', p);
            out.push_back(s.substr(p, e - p));
            p = e + 1;
        }
        return out;
    }
    QuollData *d_ = nullptr;
};
std::string Dispatch::log_;

// Copies the pixels out, so the result stays valid after the image is destroyed. The cast makes
// the product a size_t from the start; a 2 x 1 image gives 6 bytes.
Pix pixels_of(GdkQuollImage *im) {
    Pix p;
    p.ok = true, p.w = im->rgb_width, p.h = im->rgb_height;
    p.rgb.assign(im->rgb_data, im->rgb_data + size_t(p.w) * p.h * 3);
    return p;
}

// An empty log shows that a built-in reader did the work. The pixels must then equal what the
// converter makes of the same file.
TEST_F(Dispatch, EachFormatThroughItsReader) {
    std::string src = tmp("d-src.ppm");
    write_sample_ppm(src);
    struct Case {
        const char *file, *cmd;
    } cases[] = {
        {"d.ppm", "cat SRC"},
        {"d.pgm", "ppmtopgm SRC"},
        {"d.bmp", "ppmtobmp -bpp 24 SRC"},
        {"d.xpm", "convert SRC -colors 16 xpm:-"},
        {"d.png", "convert SRC png:-"},
        {"d.jpg", "cjpeg -quality 95 SRC"},
    };
    for (auto &c : cases) {
        std::string cmd = c.cmd;
        cmd.replace(cmd.find("SRC"), 3, src);
        ASSERT_TRUE(sh(cmd + " > " + tmp(c.file)));
        // The command above may itself have run convert through the script, so the log is cleared
        // between making the file and loading it.
        unlink(log_.c_str());
        GdkQuollImage *im = gdk_quoll_load_image(tmp(c.file).c_str());
        ASSERT_TRUE(im) << c.file;
        EXPECT_TRUE(calls().empty()) << c.file;
        EXPECT_STREQ(im->filename, tmp(c.file).c_str());
        // A red value of -1 means that the image has no shape colour.
        EXPECT_EQ(im->shape_color.r, -1);
        EXPECT_EQ(im->mod.gamma, 256);
        EXPECT_EQ(im->border.left, 0);
        // JPEG decoders may round differently, so an exact comparison would not be fair there.
        if (std::string(c.file) != "d.jpg") {
            EXPECT_EQ(max_diff(pixels_of(im), convert_pixels(tmp(c.file))), 0) << c.file;
        }
        gdk_quoll_destroy_image(im);
    }
}

TEST_F(Dispatch, TavKeepsShapeAndBorder) {
    std::string f = tmp("d.tav");
    // The 6 is the number of pixel bytes, 2 x 1 x 3. After the size come the shape colour 255 0
    // 255 and the four border values, of which the first, 1, is the left one. The second file
    // below says 7 for the same 6 bytes, and that mismatch makes the entry unreadable.
    spit(f, text("TAV 1\nIMAGE 6 default 2 1 255 0 255 1 0 0 0\n") + Bytes{255, 0, 255, 1, 2, 3});
    GdkQuollImage *im = gdk_quoll_load_image(f.c_str());
    ASSERT_TRUE(im);
    EXPECT_EQ(im->rgb_width, 2);
    EXPECT_EQ(im->shape_color.r, 255);
    EXPECT_EQ(im->shape_color.g, 0);
    EXPECT_EQ(im->border.left, 1);
    gdk_quoll_destroy_image(im);
    // A TAV entry that does not match is unreadable data.
    spit(f, text("TAV 1\nIMAGE 7 default 2 1 255 0 255 1 0 0 0\n") + Bytes{255, 0, 255, 1, 2, 3});
    std::string err = qt::capture_stderr([&] { EXPECT_EQ(gdk_quoll_load_image(f.c_str()), nullptr); });
    // The converter is asked too, and says why it cannot help first.
    EXPECT_TRUE(err.ends_with("gdk_quoll ERROR: Cannot load image: " + f + "\nAll fallbacks failed.\n")) << err;
}

TEST_F(Dispatch, SlotsCanBeReplaced) {
    // Static because a lambda has to capture nothing to convert to a plain function pointer. It is
    // set to 0 separately so that a repeated run of the test counts afresh.
    static int called;
    called = 0;
    GdkQuollLoader saved = _gdk_quoll_loadbmp;
    _gdk_quoll_loadbmp = [](FILE *, int *w, int *h, int *t) -> unsigned char * {
        called++;
        *w = *h = 1;
        *t = 1;
        // From calloc, since the pixels of a reader are released with free(). Three bytes are the
        // one RGB pixel declared above, and the 1 in *t is what gives the image its shape colour.
        return static_cast<unsigned char *>(calloc(3, 1));
    };
    std::string f = tmp("fake.bmp");
    spit(f, "BM and nothing else");
    GdkQuollImage *im = gdk_quoll_load_image(f.c_str());
    // Restored before the first ASSERT that could leave the test, or later tests would load their
    // BMP files with the fake reader.
    _gdk_quoll_loadbmp = saved;
    ASSERT_TRUE(im);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(im->shape_color.r, 255);
    EXPECT_EQ(im->shape_color.b, 255);
    gdk_quoll_destroy_image(im);
}

TEST_F(Dispatch, ConverterForWhatNoProbeKnows) {
    std::string src = tmp("d-src.ppm");
    write_sample_ppm(src);
    for (const char *fmt : {"tga", "pcx"}) {
        std::string f = tmp(std::string("d.") + fmt);
        ASSERT_TRUE(sh("convert " + src + " " + fmt + ":" + f));
        unlink(log_.c_str());
        GdkQuollImage *im = gdk_quoll_load_image(f.c_str());
        ASSERT_TRUE(im) << fmt;
        // Exactly one run, which is asked to write PNM to its standard output.
        EXPECT_EQ(calls(), (std::vector<std::string>{f + "|pnm:-|"})) << fmt;
        EXPECT_EQ(max_diff(pixels_of(im), convert_pixels(src)), 0) << fmt;
        gdk_quoll_destroy_image(im);
    }
    // With the fallback off the PNM reader gets it and fails.
    gdk_quoll_set_fallback(0);
    // The image cache is off, so the load below tries the file again instead of returning the
    // record from the loop above.
    unlink(log_.c_str());
    std::string f = tmp("d.tga");
    std::string err = qt::capture_stderr([&] { EXPECT_EQ(gdk_quoll_load_image(f.c_str()), nullptr); });
    EXPECT_EQ(err, "gdk_quoll ERROR: Cannot load image: " + f + "\nAll fallbacks failed.\n");
    EXPECT_TRUE(calls().empty());
}

// Start-up in a fresh process, with the settings file switching the
// converter off: a file only the converter could read is not loaded, and
// nothing but the failure message is written (the converter would succeed).
TEST(DispatchSettings, FallbackOffInTheSettingsFile) {
    std::string src = tmp("d-src.ppm"), f = tmp("off.pcx");
    write_sample_ppm(src);
    ASSERT_TRUE(sh("convert " + src + " pcx:" + f));
    // The settings are written before qt::start(), which reads them, and blanked straight after
    // it. No ASSERT stands between the two, so a failure cannot leave the converter switched off
    // for later tests.
    QT_IN_CHILD({
        qt::write_user_settings("Fallback off\n");
        QuollData *d = qt::start();
        qt::write_user_settings("");
        ASSERT_TRUE(d);
        EXPECT_EQ(gdk_quoll_get_fallback(), 0);
        std::string err = qt::capture_stderr([&] { EXPECT_EQ(gdk_quoll_load_image(f.c_str()), nullptr); });
        EXPECT_EQ(err, "gdk_quoll ERROR: Cannot load image: " + f + "\nAll fallbacks failed.\n");
    });
}

TEST_F(Dispatch, ConverterTriedTwiceThenTheMessage) {
    std::string f = tmp("garbage.bin");
    spit(f, "not an image of any kind\n");
    std::string err = qt::capture_stderr([&] { EXPECT_EQ(gdk_quoll_load_image(f.c_str()), nullptr); });
    // Searched for rather than compared whole, because the converter writes its own complaints to
    // the same stream.
    EXPECT_NE(err.find("gdk_quoll ERROR: Cannot load image: " + f + "\nAll fallbacks failed.\n"), std::string::npos);
    // One run because no probe knows the data, and one more as the last resort after that has
    // failed.
    EXPECT_EQ(calls().size(), 2u);
    // A recognised format whose reader fails goes to the converter once.
    std::string g = tmp("broken.gif");
    spit(g, "GIF89a and then nothing that a GIF needs");
    unlink(log_.c_str());
    err = qt::capture_stderr([&] { EXPECT_EQ(gdk_quoll_load_image(g.c_str()), nullptr); });
    EXPECT_EQ(calls().size(), 1u);
    // ... and a top-down BMP, which the reader does not take, loads through it.
    std::string src = tmp("d-src.ppm"), b = tmp("topdown.bmp");
    write_sample_ppm(src);
    // Bytes 22 to 25 of a BMP hold its height as a signed little-endian number, and a negative one
    // says that the rows are stored from the top down. The script only negates that number and
    // moves no rows; the -flip beforehand reverses them, so the picture still ends up the right
    // way round.
    ASSERT_TRUE(sh("convert " + src + " -flip bmp3:- | python3 -c \"import sys,struct;d=bytearray(sys.stdin.buffer.read());"
                   "h=struct.unpack_from('<i',d,22)[0];struct.pack_into('<i',d,22,-h);sys.stdout.buffer.write(d)\" > " + b));
    unlink(log_.c_str());
    GdkQuollImage *im = gdk_quoll_load_image(b.c_str());
    ASSERT_TRUE(im);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(im->rgb_width, 13);
    gdk_quoll_destroy_image(im);
}

TEST_F(Dispatch, MagicAndSizeOnOneLine) {
    std::string f = tmp("oneline.ppm");
    // With the size on the same line as the magic, the file is not taken for a PNM, hence the
    // single converter run expected below.
    spit(f, text("P6 2 1 255\n") + Bytes{1, 2, 3, 4, 5, 6});
    // Not recognised: the converter reads it.
    GdkQuollImage *im = gdk_quoll_load_image(f.c_str());
    ASSERT_TRUE(im);
    EXPECT_EQ(im->rgb_width, 2);
    EXPECT_EQ(calls().size(), 1u);
    gdk_quoll_destroy_image(im);
    // Fallback off: the PNM reader takes the size from the next line.
    gdk_quoll_set_fallback(0);
    // The "9 9" is skipped with the rest of the magic line and "1 1" is taken as the size, so the
    // image is one pixel wide and its third byte is 9. The same file name can be used again
    // because the image cache is off.
    spit(f, text("P6 9 9\n1 1\n255\n") + Bytes{7, 8, 9});
    im = gdk_quoll_load_image(f.c_str());
    ASSERT_TRUE(im);
    EXPECT_EQ(im->rgb_width, 1);
    EXPECT_EQ(im->rgb_data[2], 9);
    gdk_quoll_destroy_image(im);
}

TEST_F(Dispatch, TransparentFilesGetTheShapeColour) {
    std::string src = tmp("d-src.ppm");
    write_sample_ppm(src);
    // Makes one pixel fully transparent, the one in column 2 of row 1, and leaves the others
    // opaque.
    const std::string hole = " -alpha set -channel A -fx 'i==2&&j==1?0:1' +channel ";
    struct Case {
        const char *file, *cmd;
        // False for JPEG, which has no alpha channel to carry the hole.
        bool shaped;
    } cases[] = {
        {"t.png", "png:", true}, {"t.gif", "gif:", true}, {"t.tif", "tiff:", true}, {"t.jpg", "jpeg:", false}};
    for (auto &c : cases) {
        std::string f = tmp(c.file);
        ASSERT_TRUE(sh("convert " + src + hole + c.cmd + f)) << c.file;
        GdkQuollImage *im = gdk_quoll_load_image(f.c_str());
        ASSERT_TRUE(im) << c.file;
        if (c.shaped) {
            EXPECT_EQ(im->shape_color.r, 255) << c.file;
            EXPECT_EQ(im->shape_color.g, 0) << c.file;
            EXPECT_EQ(im->shape_color.b, 255) << c.file;
            // The transparent pixel: with a width of 13 it starts at byte (1 x 13 + 2) x 3 = 45.
            // The reader is expected to have painted it in the shape colour, 255 0 255.
            const unsigned char *p = im->rgb_data + (1 * im->rgb_width + 2) * 3;
            EXPECT_EQ(p[0] << 16 | p[1] << 8 | p[2], 0xff00ff) << c.file;
        } else {
            EXPECT_EQ(im->shape_color.r, -1) << c.file;
        }
        gdk_quoll_destroy_image(im);
    }
}

// A file that cannot be opened and a null name both give null with no message and no converter
// run, unlike unreadable data, which ends in the "All fallbacks failed" message.
TEST_F(Dispatch, MissingFileSaysNothing) {
    unlink(log_.c_str());
    std::string err = qt::capture_stderr([] {
        EXPECT_EQ(gdk_quoll_load_image("/nonexistent/quoll/file.png"), nullptr);
        EXPECT_EQ(gdk_quoll_load_image(nullptr), nullptr);
    });
    EXPECT_EQ(err, "");
    EXPECT_TRUE(calls().empty());
}

TEST_F(Dispatch, NamesTheConverterCouldMisreadGetDotSlash) {
    std::string src = tmp("d-src.ppm");
    write_sample_ppm(src);
    // The converter would take a leading "-" for an option, "@" for a list of files, "|" for a
    // command and "tga:" for a format, so such names are passed with "./" in front. In
    // "sub.d/x:y.pcx" a slash comes before the colon, so it goes through unchanged. The image
    // record keeps the caller's own name in each case.
    struct Case {
        const char *name, *passed;
    } cases[] = {
        {"-weird.pcx", "./-weird.pcx"}, {"@list.pcx", "./@list.pcx"}, {"|pipe.pcx", "./|pipe.pcx"},
        {"tga:pic", "./tga:pic"},       {"sub.d/x:y.pcx", "sub.d/x:y.pcx"}, {"plain.pcx", "plain.pcx"},
    };
    ASSERT_TRUE(sh("mkdir -p sub.d"));
    for (auto &c : cases) {
        // PCX, which the converter knows by its content whatever the name.
        ASSERT_TRUE(sh("convert " + src + " pcx:- > './" + c.name + "'"));
        unlink(log_.c_str());
        GdkQuollImage *im = gdk_quoll_load_image(c.name);
        ASSERT_TRUE(im) << c.name;
        EXPECT_STREQ(im->filename, c.name);
        EXPECT_EQ(calls(), (std::vector<std::string>{std::string(c.passed) + "|pnm:-|"})) << c.name;
        EXPECT_EQ(im->rgb_width, 13) << c.name;
        gdk_quoll_destroy_image(im);
    }
}

TEST_F(Dispatch, StandardInputAndTheCache) {
    std::string src = tmp("d-src.ppm"), tga = tmp("stdin.tga");
    write_sample_ppm(src);
    ASSERT_TRUE(sh("convert " + src + " tga:" + tga));
    // Reopening standard input would disturb the other tests, hence the child. With the cache on,
    // two loads of one name return the same record, yet each load is paired with its own destroy.
    // The lookup goes by name: the file rewritten as 2 x 1 still gives the old width of 1.
    QT_IN_CHILD({
        QuollData *d = qt::start();
        ASSERT_TRUE(d);
        d->image_cache_on = 1;
        ASSERT_TRUE(std::freopen(src.c_str(), "rb", stdin));
        GdkQuollImage *a = gdk_quoll_load_image("-");
        ASSERT_TRUE(a);
        EXPECT_STREQ(a->filename, "-");
        EXPECT_EQ(a->rgb_width, 13);
        // The second load is the cached record, the input untouched.
        GdkQuollImage *b = gdk_quoll_load_image("-");
        EXPECT_EQ(a, b);
        gdk_quoll_destroy_image(b);
        gdk_quoll_destroy_image(a);
        // Files too: a changed file is not read again.
        std::string f = tmp("cached.ppm");
        spit(f, text("P6\n1 1\n255\n") + Bytes{1, 2, 3});
        GdkQuollImage *c = gdk_quoll_load_image(f.c_str());
        spit(f, text("P6\n2 1\n255\n") + Bytes{1, 2, 3, 4, 5, 6});
        GdkQuollImage *e = gdk_quoll_load_image(f.c_str());
        EXPECT_EQ(c, e);
        EXPECT_EQ(e->rgb_width, 1);
        gdk_quoll_destroy_image(c);
        gdk_quoll_destroy_image(e);
        // Standard input that no probe knows goes to the converter, which
        // reads the same descriptor from its start.
        d->image_cache_on = 0;
        ASSERT_TRUE(std::freopen(tga.c_str(), "rb", stdin));
        GdkQuollImage *t = gdk_quoll_load_image("-");
        // convert recognises a TGA on a stream only by name; no image is fine,
        // but standard input stays open.
        if (t) gdk_quoll_destroy_image(t);
        EXPECT_NE(fcntl(0, F_GETFD), -1);
    });
}

// A pipe cannot rewind after the probes: its bytes are copied aside first,
// for the readers and for the converter alike.
TEST_F(Dispatch, StandardInputFromAPipe) {
    std::string src = tmp("pipe-src.ppm");
    write_sample_ppm(src);
    // One PNG and one PPM for the built-in readers, besides the format that only the converter
    // knows. All three are lossless, so the pixels can be compared exactly with the source.
    const char *makes[] = {"pnmtopng SRC", "cat SRC", "convert SRC sun:-"};  // the last: converter only
    for (const char *make : makes) {
        std::string cmd = make, file = tmp("pipe-in");
        cmd.replace(cmd.find("SRC"), 3, src);
        ASSERT_TRUE(sh(cmd + " > " + file)) << cmd;
        Bytes data = slurp(file);
        // The child writes everything before anyone reads, so data larger than the buffer would
        // block it for good.
        ASSERT_LT(data.size(), 60000u);  // fits the pipe's buffer
        // The write end is closed before the load, or the reader would wait for more data instead
        // of seeing the end. The read end then takes the place of descriptor 0, and clearerr()
        // drops any end-of-file state that stdin still carries.
        QT_IN_CHILD({
            QuollData *d = qt::start();
            ASSERT_TRUE(d);
            d->image_cache_on = 0;
            int p[2];
            ASSERT_EQ(pipe(p), 0);
            ASSERT_EQ(write(p[1], data.data(), data.size()), ssize_t(data.size()));
            close(p[1]);
            ASSERT_EQ(dup2(p[0], 0), 0);
            close(p[0]);
            clearerr(stdin);
            GdkQuollImage *im = gdk_quoll_load_image("-");
            ASSERT_TRUE(im) << make;
            EXPECT_EQ(im->rgb_width, 13);
            EXPECT_EQ(im->rgb_height, 7);
            EXPECT_EQ(max_diff(pixels_of(im), read_file(_gdk_quoll_loadppm, src)), 0) << make;
            gdk_quoll_destroy_image(im);
        });
    }
}

TEST_F(Dispatch, LoadToPixmap) {
    std::vector<std::string> crit = qt::capture_criticals([] {
        GdkPixmap *p = reinterpret_cast<GdkPixmap *>(1);
        EXPECT_EQ(gdk_quoll_load_file_to_pixmap(nullptr, &p, nullptr), 0);
    });
    ASSERT_EQ(crit.size(), 1u);
    // The start and the rest of the message are checked separately, because the line number
    // between them changes with the library's source.
    EXPECT_EQ(crit[0].rfind("file utils: line ", 0), 0u) << crit[0];
    EXPECT_NE(crit[0].find(" (gdk_quoll_load_file_to_pixmap): assertion `filename != NULL' failed."), std::string::npos)
        << crit[0];

    std::string f = tmp("shaped.xpm");
    // Two pixels in one row, with two colours of one character each. "a" is red and "b" is
    // transparent, so the mask has a 1 at x = 0 and a 0 at x = 1.
    spit(f, "/* XPM */\n\"2 1 2 1\",\"a c #FF0000\",\"b c None\",\"ab\"");
    GdkPixmap *p = nullptr;
    GdkBitmap *m = nullptr;
    ASSERT_EQ(gdk_quoll_load_file_to_pixmap(f.c_str(), &p, &m), 1);
    EXPECT_TRUE(p);
    EXPECT_TRUE(m);
    // Only the pixmap is freed, as the mask came along with it. The copied mask below has no
    // pixmap and is freed by itself.
    gdk_quoll_free_pixmap(p);
    // Only the mask: the caller gets a copy of its own.
    m = nullptr;
    ASSERT_EQ(gdk_quoll_load_file_to_pixmap(f.c_str(), nullptr, &m), 1);
    ASSERT_TRUE(m);
    XImage *xi = qt::read_back(m, 2, 1);
    ASSERT_TRUE(xi);
    EXPECT_EQ(XGetPixel(xi, 0, 0), 1u);
    EXPECT_EQ(XGetPixel(xi, 1, 0), 0u);
    XDestroyImage(xi);
    gdk_quoll_free_pixmap(m);
    // With both caches on, the cached record keeps no mask that went out
    // with the pixmap, and a copied mask outlives a flush of the caches.
    QT_IN_CHILD({
        QuollData *d = qt::start();
        ASSERT_TRUE(d);
        d->image_cache_on = d->pixmap_cache_on = 1;
        GdkPixmap *pp = nullptr;
        ASSERT_EQ(gdk_quoll_load_file_to_pixmap(f.c_str(), &pp, nullptr), 1);
        GdkQuollImage *cached = gdk_quoll_load_image(f.c_str());
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->pixmap, nullptr);
        EXPECT_EQ(cached->shape_mask, nullptr);
        gdk_quoll_destroy_image(cached);
        gdk_quoll_free_pixmap(pp);
        GdkBitmap *mm = nullptr;
        ASSERT_EQ(gdk_quoll_load_file_to_pixmap(f.c_str(), nullptr, &mm), 1);
        gdk_quoll_flush_cache();
        XImage *x2 = qt::read_back(mm, 2, 1);
        ASSERT_TRUE(x2);
        EXPECT_EQ(XGetPixel(x2, 0, 0), 1u);
        XDestroyImage(x2);
        gdk_quoll_free_pixmap(mm);
    });
    // A file that does not load clears both.
    p = reinterpret_cast<GdkPixmap *>(1);
    // Both pointers start as a non-null dummy, so the checks below can tell that the failed call
    // really stored null.
    m = reinterpret_cast<GdkBitmap *>(1);
    EXPECT_EQ(gdk_quoll_load_file_to_pixmap("/nonexistent.png", &p, &m), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(m, nullptr);
}

TEST_F(Dispatch, EntryPointsCallTheirSlots) {
    // Static so that the lambdas below, which must capture nothing to fit the slots, can record
    // what they were given.
    static const unsigned char *seen_data;
    static int seen_len;
    static const char *seen_file;
    auto *saved_png = _gdk_quoll_inlined_png_to_image;
    auto *saved_alpha = _gdk_quoll_load_alpha_png;
    _gdk_quoll_inlined_png_to_image = [](const unsigned char *data, int len) -> GdkQuollImage * {
        seen_data = data, seen_len = len;
        return nullptr;
    };
    _gdk_quoll_load_alpha_png = [](const char *file) -> GdkQuollImage * {
        seen_file = file;
        return nullptr;
    };
    const unsigned char bytes[3] = {1, 2, 3};
    EXPECT_EQ(gdk_quoll_inlined_png_to_image(bytes, 3), nullptr);
    EXPECT_EQ(gdk_quoll_load_alpha("x.png"), nullptr);
    _gdk_quoll_inlined_png_to_image = saved_png;
    _gdk_quoll_load_alpha_png = saved_alpha;
    // Compares addresses, not contents: the caller's buffer has to reach the slot uncopied.
    EXPECT_EQ(seen_data, bytes);
    EXPECT_EQ(seen_len, 3);
    EXPECT_STREQ(seen_file, "x.png");
}

}  // namespace
