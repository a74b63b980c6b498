// The settings file: every key on its own, and start-up reading real files.
#include "quoll_test.h"

#include "context/context.h"
#include "ctx_support.h"

#include <climits>
#include <clocale>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ctxt;

// A context as start-up has it just before the settings are read.
QuollData defaults() {
    // Fields not set here start at zero, so a table case that wants 1 or a size can only pass if
    // its line wrote the field.
    QuollData d{};
    d.fallback = 1;
    d.ordered_dither = 1;
    // The modifiers are fixed point with 256 for 1.0. An untouched one therefore differs both from
    // "Gamma 2", stored as 512, and from "Gamma" with no number, stored as 0.
    d.mod = d.rmod = d.gmod = d.bmod = GdkQuollModifier{256, 256, 256};
    d.shm = d.shm_pixmaps = 1;
    // The largest int means no limit was given, so "SHM_MAX_SIZE" without a number shows up as a
    // change to 0.
    d.shm_max_size = INT_MAX;
    return d;
}

// Feeds the text to the parser line by line, with the same context and choices throughout, so a
// later line sees and may replace what an earlier one set. Empty text yields no line at all, and
// then the parser is not called.
void apply(const char *text, QuollData *d, quoll::StartupChoices *c) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The parser takes a writable buffer, so each line gets its own copy. That copy is gone
        // after the call, so a name kept in the choices must not point into it; the palette tests
        // read the name after this function has returned.
        std::vector<char> buf(line.begin(), line.end());
        // std::getline drops the newline. Putting it back and adding the zero gives the parser a C
        // string that ends as a line of a file does.
        buf.push_back('\n');
        buf.push_back(0);
        quoll::apply_settings_line(buf.data(), d, c);
    }
}

// The system file under $X11ROOT; removed when `text` is empty.
void write_system_settings(const std::string &text) {
    // X11ROOT must be set before this runs, since a std::string cannot be built from a null
    // pointer.
    std::string dir = std::getenv("X11ROOT");
    // The string grows by one part per round, so each mkdir makes one level below the one before.
    // The results are ignored because the folders are already there on later calls.
    for (const char *part : {"/XFree86", "/lib", "/X11", "/quoll"}) mkdir((dir += part).c_str(), 0755);
    std::string path = dir + "/quollrc";
    // A failed unlink is ignored too: with no file to remove, the wanted state is already reached.
    // Otherwise the stream truncates the old file, so nothing of an earlier text remains.
    if (text.empty())
        unlink(path.c_str());
    else
        std::ofstream(path) << text;
}

// Both files at once, so no test sees what an earlier one left behind.
void settings(const std::string &user, const std::string &system = "") {
    // The default argument for the system text is empty, which removes that file. A test that
    // passes only a user text therefore cannot pick up values from the system folder.
    qt::write_user_settings(user);
    write_system_settings(system);
}

// Start-up with the shipped palette; what it wrote to stderr.
std::string capture_start(QuollData **d) {
    // The context leaves through the pointer and the text through the return value, so a caller
    // can compare the output first and then check the context for null.
    return qt::capture_stderr([&] { *d = start_with_palette(); });
}

// The id is printed in hex after a fixed "0x", so 0x999 gives "Visual Id no 0x999". With eight hex
// digits the text is still under 110 characters, so the buffer holds it whole.
std::string visual_warning(unsigned id) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "Visual Id no 0x%x specified in the quollrc file is invalid on this display.\n"
                  "Using Default Visual.\n",
                  id);
    return buf;
}

}  // namespace

// Runs the parser alone, without a display or a file. Each row gives some lines, the one value to
// look at and what it must be after the last line.
TEST(SettingsLines, EachKeyAndItsValues) {
    struct Case {
        const char *lines;
        // The values sit in two different structures, so a row carries a function that picks one
        // out of either. A lambda without captures converts to this plain pointer.
        int (*field)(const QuollData &, const quoll::StartupChoices &);
        int want;
    };
// The cast to int lets flags, sizes and ids share one type in the table. The void casts keep the
// compiler quiet about whichever parameter an expression leaves unused.
#define F(expr) [](const QuollData &d, const quoll::StartupChoices &c) -> int { (void)d, (void)c; return int(expr); }
    // Modifiers are stored times 256: 1.5 gives 384, 0.9 gives 230.4 and is kept as 230, and 1e12
    // stops at INT_MAX. Ids are hex with or without "0x" and keep their low 32 bits, so 80000000
    // is INT_MIN and 1ffffffff is -1. Rows with shm * 10 + shm_pixmaps check two switches at once:
    // 11 is both on, 10 is shared memory without pixmaps. The row that sums three gammas to 768, 3
    // * 256, shows that Red_Gamma leaves the others alone.
    const Case cases[] = {
        {"Image_Cache on", F(d.image_cache_on), 1},
        {"image_cache ON", F(d.image_cache_on), 1},
        {"Image_Cache yes", F(d.image_cache_on), 0},
        {"Image_Cache on\nImage_Cache off", F(d.image_cache_on), 1},  // only "on" does anything
        {"Pixmap_Cache On", F(d.pixmap_cache_on), 1},
        {"Shm_Keep_Segment on", F(c.shm_keep_segment), 1},
        {"shm_keep_segment ON", F(c.shm_keep_segment), 1},
        {"Shm_Keep_Segment yes", F(c.shm_keep_segment), 0},
        {"Shm_Keep_Segment on\nShm_Keep_Segment off", F(c.shm_keep_segment), 1},
        {"Shm_Keep_Segment_Size 5", F(c.shm_keep_segment), 0},
        {"Image_Cache_Size 4000000", F(d.image_cache_size), 4000000},
        {"Image_Cache_Size 12abc", F(d.image_cache_size), 12},
        {"Image_Cache_Size abc", F(d.image_cache_size), 0},
        {"Image_Cache_Size -5", F(d.image_cache_size), -5},
        {"Image_Cache_Size +7", F(d.image_cache_size), 7},
        {"Pixmap_Cache_Size 99999999999", F(d.pixmap_cache_size), INT_MAX},
        {"Pixmap_Cache_Size 300", F(d.pixmap_cache_size), 300},
        {"Shm_Max_Size 1000", F(d.shm_max_size), 1000},
        {"SHM_MAX_SIZE", F(d.shm_max_size), 0},
        {"FastRender on", F(d.fast_render), 1},
        {"FastRender yes", F(d.fast_render), 0},
        {"HighQuality ON", F(d.high_quality), 1},
        {"HighQuality off", F(d.high_quality), 0},
        {"Fallback off", F(d.fallback), 0},
        {"Fallback off\nFallback whatever", F(d.fallback), 1},
        {"Fallback", F(d.fallback), 1},
        {"Ordered_Dither OFF", F(d.ordered_dither), 0},
        {"Ordered_Dither off\nOrdered_Dither on", F(d.ordered_dither), 1},
        {"Mit-Shm off", F(d.shm * 10 + d.shm_pixmaps), 0},
        {"mit-shm on", F(d.shm * 10 + d.shm_pixmaps), 11},
        {"SharedPixmaps off", F(d.shm * 10 + d.shm_pixmaps), 10},
        {"SharedPixmaps no", F(d.shm * 10 + d.shm_pixmaps), 11},
        {"Gamma 2", F(d.mod.gamma), 512},
        {"Gamma 1.5", F(d.mod.gamma), 384},
        {"Brightness 0.9", F(d.mod.brightness), 230},
        {"Contrast -0.5", F(d.mod.contrast), -128},
        {"Gamma", F(d.mod.gamma), 0},
        {"Gamma x", F(d.mod.gamma), 0},
        {"Gamma 1e3", F(d.mod.gamma), 256000},
        {"Gamma 1e12", F(d.mod.gamma), INT_MAX},
        {"Gamma -1e12", F(d.mod.gamma), INT_MIN},
        {"Gamma nan", F(d.mod.gamma), 0},
        {"Gamma 2 3", F(d.mod.gamma), 512},
        {"Gamma\t\t2", F(d.mod.gamma), 512},
        {"  Gamma   2  ", F(d.mod.gamma), 512},
        {"Gamma 2\r", F(d.mod.gamma), 512},
        {"Gamma 2\nGamma 3", F(d.mod.gamma), 768},
        {"#Gamma 2", F(d.mod.gamma), 256},
        {" #Gamma 2", F(d.mod.gamma), 256},
        {"Red_Gamma 0.5", F(d.rmod.gamma), 128},
        {"Red_Brightness 0.5", F(d.rmod.brightness), 128},
        {"Red_Contrast 0.5", F(d.rmod.contrast), 128},
        {"Green_Gamma 0.25", F(d.gmod.gamma), 64},
        {"Green_Brightness 0.25", F(d.gmod.brightness), 64},
        {"Green_Contrast 0.25", F(d.gmod.contrast), 64},
        {"Blue_Gamma 3", F(d.bmod.gamma), 768},
        {"Blue_Brightness 3", F(d.bmod.brightness), 768},
        {"blue_contrast 3", F(d.bmod.contrast), 768},
        {"Red_Gamma 0.5", F(d.mod.gamma + d.gmod.gamma + d.bmod.gamma), 768},
        {"ForceVisualID 0x22", F(c.visual_id), 0x22},
        {"ForceVisualID 22", F(c.visual_id), 0x22},
        {"forcevisualid 0X2a", F(c.visual_id), 0x2a},
        {"ForceVisualID 7fffffff", F(c.visual_id), INT_MAX},
        {"ForceVisualID ffffffff", F(c.visual_id), -1},
        {"ForceVisualID 80000000", F(c.visual_id), INT_MIN},
        {"ForceVisualID 1ffffffff", F(c.visual_id), -1},
        {"ForceVisualID 0x22\nForceVisualID 0x999", F(c.visual_id), 0x999},
        {"Remap", F(c.remap_fast), 0},
        {"Remap fast", F(c.remap_fast), 1},
        {"Remap slow", F(c.remap_fast), 0},
        {"Remap\nRemap FAST", F(c.remap_fast), 1},
        {"Dither yes", F(c.dither), 1},
        {"Dither YES\nDither", F(c.dither), 0},
        {"PaletteOverride yes", F(c.palette_override), 1},
        {"PaletteOverride on", F(c.palette_override), 0},
        {"Unknown 5", F(c.visual_id), -1},
    };
#undef F
    // Each row starts from fresh defaults, so the order of the table does not matter and only the
    // lines within one row act on each other.
    for (const Case &k : cases) {
        // All rows share one EXPECT_EQ, so a failure needs the row's own text to tell which one it
        // was.
        SCOPED_TRACE(k.lines);
        QuollData d = defaults();
        quoll::StartupChoices c;
        apply(k.lines, &d, &c);
        EXPECT_EQ(k.field(d, c), k.want);
    }
}

// Apart from blank lines and comments, these are near misses: "Gamma2" lacks the gap before its
// value, "Image-Cache" has a dash for the underscore and "PaletteFil" is one letter short. A key
// must match as a whole word, neither by its beginning nor loosely.
TEST(SettingsLines, LinesThatChangeNothing) {
    for (const char *text : {"", "   \t ", "#Gamma 2", " #Gamma 2", "Unknown 5", "Gamma2",
                             "Image-Cache on", "PaletteFil x"}) {
        SCOPED_TRACE(text);
        QuollData d = defaults(), before = defaults();
        quoll::StartupChoices c;
        apply(text, &d, &c);
        // Comparing all bytes catches a stray write to a field that no one thought to list here.
        EXPECT_EQ(std::memcmp(&d, &before, sizeof d), 0);
        EXPECT_EQ(c.palette_file, nullptr);
        // Fast remapping is on before any line is read, which is why a bare "Remap" counts as a
        // change in the table above and gives 0.
        EXPECT_TRUE(c.remap_fast);
        EXPECT_FALSE(c.dither);
        EXPECT_FALSE(c.palette_override);
        EXPECT_EQ(c.visual_id, -1);
    }
}

// One set of choices goes through both calls, so each new name has to replace one that is already
// held.
TEST(SettingsLines, PaletteFileNames) {
    QuollData d = defaults();
    quoll::StartupChoices c;
    // The name ends at the first blank, so "extra" is dropped and does not become part of the
    // path.
    apply("PaletteFile /first.pal\nPaletteFile /second.pal extra", &d, &c);
    ASSERT_NE(c.palette_file, nullptr);
    EXPECT_STREQ(c.palette_file, "/second.pal");  // the first name is freed (ASan checks)
    // A key without a value still replaces the old name, and it leaves an empty string, not null.
    // Code that tests only for null would take this as a palette having been named.
    apply("palettefile", &d, &c);
    ASSERT_NE(c.palette_file, nullptr);
    EXPECT_STREQ(c.palette_file, "");
}

TEST(SettingsLines, LongLinesAreReadInPieces) {
    // "Unknown " has 8 characters and 4087 more follow, 4095 in all, so the second piece begins
    // exactly at "Gamma 2" and gives 512. With any other piece size the key would not stand at the
    // start of a piece and gamma would stay 256. The last call finds neither file and must return
    // false.
    QT_IN_CHILD({
        // 4095 characters fill the first piece; the rest of the line is read as a line.
        settings("Unknown " + std::string(4095 - 8, 'x') + "Gamma 2\n");
        QuollData d = defaults();
        quoll::StartupChoices c;
        EXPECT_TRUE(quoll::read_settings(&d, &c));
        EXPECT_EQ(d.mod.gamma, 512);
        settings("");
        EXPECT_FALSE(quoll::read_settings(&d, &c));
    });
}

TEST(SettingsFile, UserFileWinsAndIsNeverMerged) {
    // Had the two files been merged, the system file would show through as fallback 0, gamma 512
    // and pixmap cache 1. The expected 1, 256 and 0 are the defaults, and the size that both files
    // name comes from the user's.
    QT_IN_CHILD({
        settings("Image_Cache on\nImage_Cache_Size 4000000\n",
                 "Fallback off\nGamma 2\nImage_Cache_Size 5\nPixmap_Cache on\n");
        QuollData *d = start_with_palette();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->image_cache_on, 1);
        EXPECT_EQ(d->image_cache_size, 4000000);
        EXPECT_EQ(d->pixmap_cache_on, 0);
        EXPECT_EQ(d->fallback, 1);
        EXPECT_EQ(d->mod.gamma, 256);
    });
}

// A home directory too long for the settings path is not cut down to some
// other path: no user file is read then.
TEST(SettingsFile, TooLongAHomeReadsNoUserFile) {
    // Each "/." adds two characters and still names the same folder, so the length of the file
    // name has to fix the parity. A home of 20 characters leaves 4075, which is odd, so the
    // 9-character name is taken and 2033 pads fill the rest. HOME then becomes a longer path whose
    // first 4095 characters name this very file, so a cut would read "Gamma 2" and give 512 in
    // place of 256.
    QT_IN_CHILD({
        settings("", "");
        const std::string home = std::getenv("HOME");
        // A file whose name is exactly what a cut at 4095 characters would leave.
        std::string name = (4095 - home.size()) % 2 ? "/quollrc2" : "/quollrc";
        std::string path = home;
        while (path.size() + name.size() < 4095) path += "/.";
        path += name;
        ASSERT_EQ(path.size(), 4095u);
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("Gamma 2\n", f);
        std::fclose(f);
        ASSERT_EQ(setenv("HOME", (path + "/deeper").c_str(), 1), 0);
        QuollData d = defaults();
        quoll::StartupChoices c;
        EXPECT_FALSE(quoll::read_settings(&d, &c));
        EXPECT_EQ(d.mod.gamma, 256);
        std::remove(path.c_str());
    });
}

// Only a regular file is read: a FIFO that nobody writes or /dev/zero as the
// user's file would hold start-up forever (the alarm ends a child that
// blocks); such a file counts as none, and the system file is read.
TEST(SettingsFile, OnlyARegularFileIsRead) {
    // The first letter of each kind chooses how it is made: 'F' a FIFO, '/' a link to the device,
    // anything else a folder.
    for (const char *kind : {"FIFO", "/dev/zero", "folder"}) {
        SCOPED_TRACE(kind);
        // Gamma 512 can only come from the system file, so it shows that the odd user file was
        // passed over and did not end the search. Clean-up tries unlink first, which fails on a
        // folder, and then rmdir.
        QT_IN_CHILD({
            alarm(60);
            settings("", "Gamma 2\n");
            const std::string user = std::string(std::getenv("HOME")) + "/.quollrc";
            int made = kind[0] == 'F'   ? mkfifo(user.c_str(), 0600)
                       : kind[0] == '/' ? symlink(kind, user.c_str())
                                        : mkdir(user.c_str(), 0700);
            ASSERT_EQ(made, 0);
            QuollData d = defaults();
            quoll::StartupChoices c;
            EXPECT_TRUE(quoll::read_settings(&d, &c));
            EXPECT_EQ(d.mod.gamma, 512);
            if (unlink(user.c_str()) != 0) rmdir(user.c_str());
        });
    }
}

// A regular file is read up to its first mebibyte, far beyond any real one.
TEST(SettingsFile, ReadingStopsAfterTheFirstMebibyte) {
    // A filler line is 2 + 61 + 1 = 64 bytes, so 16384 of them make exactly one mebibyte, and with
    // "Gamma 2" in front the Brightness line starts 8 bytes past the limit. Gamma 512 shows that
    // the file is still used up to there and not refused for its size.
    QT_IN_CHILD({
        std::string filler;
        while (filler.size() < (1u << 20)) filler += "# " + std::string(61, '-') + "\n";
        settings("Gamma 2\n" + filler + "Brightness 2\n");
        QuollData d = defaults();
        quoll::StartupChoices c;
        EXPECT_TRUE(quoll::read_settings(&d, &c));
        EXPECT_EQ(d.mod.gamma, 512);
        EXPECT_EQ(d.mod.brightness, 256);
        settings("");
    });
}

TEST(SettingsFile, SystemFileWhenTheUserHasNone) {
    // Without HOME there is no place to look for a user file. That must act like a missing file
    // and lead on to the system file, not stop start-up.
    for (bool unset_home : {false, true}) {
        SCOPED_TRACE(unset_home ? "HOME unset" : "no user file");
        QT_IN_CHILD({
            settings("", "Fallback off\nGamma 2\n");
            if (unset_home) unsetenv("HOME");
            QuollData *d = start_with_palette();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->fallback, 0);
            EXPECT_EQ(d->mod.gamma, 512);
        });
    }
}

TEST(SettingsFile, CommaLocaleStillReadsPoints) {
    // The run without a file matters as well: the caller's locale must still be in force after
    // start-up whether or not there was anything to parse.
    for (bool with_file : {true, false}) {
        SCOPED_TRACE(with_file ? "with a file" : "without a file");
        // The first strtod check proves that the comma locale is active; without it the test could
        // pass under the C locale and show nothing. A parser that followed this locale would read
        // "Gamma 1.5" as 1 and store 256, not 384. The last two checks make sure the application
        // gets its own number format back.
        QT_IN_CHILD({
            qt::open_display();
            ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "run tools/bootstrap.sh";
            ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);  // the locale reads "1,5"
            settings(with_file ? "Gamma 1.5\nRed_Contrast -0.5\n" : "");
            QuollData *d = start_with_palette();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->mod.gamma, with_file ? 384 : 256);
            EXPECT_EQ(d->rmod.contrast, with_file ? -128 : 256);
            EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
            EXPECT_EQ(std::strtod("1,5", nullptr), 1.5);
        });
    }
}

TEST(SettingsFile, SharedMemoryKeys) {
    // The expected values follow what the server offers, so the same table holds with and without
    // the extension.
    const int yes = server_has_shm() ? 1 : 0;
    struct Case {
        const char *text;
        // The limit depends on detection and not on the switch, so "Mit-Shm off" still leaves
        // INT_MAX where the server has the extension. A limit from the file stands in either case,
        // hence the plain 1000.
        int shm, pixmaps, max;
    } cases[] = {
        {"Mit-Shm off\n", 0, 0, yes ? INT_MAX : 0},
        {"Mit-Shm on\n", yes, yes, yes ? INT_MAX : 0},  // cannot turn on what is not there
        {"SharedPixmaps off\n", yes, 0, yes ? INT_MAX : 0},
        {"Shm_Max_Size 1000\n", yes, yes, 1000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        // Once a context exists, a second start changes nothing, so each row needs a process of
        // its own. Servers below depth 8 get no shared pixmaps whatever the row says.
        QT_IN_CHILD({
            settings(k.text);
            QuollData *d = start_with_palette();
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->shm, k.shm);
            EXPECT_EQ(d->shm_pixmaps, server_depth() < 8 ? 0 : k.pixmaps);
            EXPECT_EQ(d->shm_max_size, k.max);
        });
    }
}

TEST(SettingsFile, ForcedVisualFromTheFile) {
    // The result is the default visual whether the id is accepted or refused, so the empty stderr
    // is the real check: an id misread for want of "0x" would most likely match no visual and
    // bring the warning.
    QT_IN_CHILD({
        qt::open_display();
        VisualID def = XVisualIDFromVisual(DefaultVisual(dpy(), DefaultScreen(dpy())));
        char text[64];
        std::snprintf(text, sizeof text, "ForceVisualID %lx\n", def);  // without "0x"
        settings(text);
        QuollData *d = nullptr;
        EXPECT_EQ(capture_start(&d), "");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->visual, DefaultVisual(dpy(), DefaultScreen(dpy())));
    });
    // An id the screen lacks is no reason to fail: start-up warns once and goes on with the
    // default visual.
    QT_IN_CHILD({
        settings("ForceVisualID 0x999\n");
        QuollData *d = nullptr;
        EXPECT_EQ(capture_start(&d), visual_warning(0x999));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->visual, DefaultVisual(dpy(), DefaultScreen(dpy())));
    });
}

TEST(SettingsFile, ParametersWinOverTheFile) {
    // Each parameter contradicts a line of the file, so a value from the file would show. Visual
    // id -1 means none is forced, and the empty stderr proves that 0x999 was never looked up and
    // that the missing palette was never opened.
    QT_IN_CHILD({
        settings(
            "ForceVisualID 0x999\nHighQuality on\nImage_Cache_Size 5\nPixmap_Cache_Size 6\n"
            "FastRender on\nPaletteFile /nonexistent.pal\nGamma 2\nImage_Cache on\n");
        std::string pal = install_palette();
        GdkQuollInitParams p{};
        p.flags = QUOLL_PARAM_VISUAL_ID | QUOLL_PARAM_HIGH_QUALITY | QUOLL_PARAM_IMAGE_CACHE_SIZE |
                  QUOLL_PARAM_PIXMAP_CACHE_SIZE | QUOLL_PARAM_FAST_RENDER | QUOLL_PARAM_PALETTE_FILE;
        p.visual_id = -1;
        p.high_quality = 0;
        p.image_cache_size = 7;
        p.pixmap_cache_size = 8;
        p.fast_render = 0;
        p.palette_file = pal.data();
        QuollData *d = nullptr;
        EXPECT_EQ(qt::capture_stderr([&] { d = qt::start(&p); }), "");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->high_quality, 0);
        EXPECT_EQ(d->image_cache_size, 7);
        EXPECT_EQ(d->pixmap_cache_size, 8);
        EXPECT_EQ(d->fast_render, 0);
        // What only the file can set stays.
        EXPECT_EQ(d->mod.gamma, 512);
        EXPECT_EQ(d->image_cache_on, 1);
        if (server_depth() > 8) {
            // The file asked for high quality, which would give the dithered type. The plain type
            // shows that the parameter was applied before the render type was chosen.
            EXPECT_EQ(d->render_type, QUOLL_RENDER_TRUECOLOR);
        }
    });
}

// Two independent choices make the four modes: a bare "Remap" leaves the fast variant, and "Dither
// yes" adds dithering. Of several palette names only the last is tried, so a missing file does no
// harm before a good one, but a good one does not help before a missing one.
TEST(SettingsFile, PaletteModeChoices) {
    struct Case {
        const char *text;
        bool starts;
        // Not looked at in rows that must fail, where it is just 0.
        int render_type;
    } cases[] = {
        {"PaletteFile /quoll.pal\n", true, QUOLL_RENDER_PALETTE_FAST},
        {"PaletteFile /quoll.pal\nRemap\n", true, QUOLL_RENDER_PALETTE},
        {"PaletteFile /quoll.pal\nRemap\nDither yes\n", true, QUOLL_RENDER_PALETTE_DITHER},
        {"PaletteFile /quoll.pal\nDither yes\nRemap fast\n", true, QUOLL_RENDER_PALETTE_DITHER_FAST},
        {"PaletteFile /nonexistent.pal\nPaletteFile /quoll.pal\n", true, QUOLL_RENDER_PALETTE_FAST},
        {"PaletteFile /quoll.pal\nPaletteFile /nonexistent.pal\n", false, 0},
        {"Dither yes\n", false, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        QT_IN_CHILD({
            qt::open_display();
            install_palette();
            // Deep servers need the override to use a palette at all.
            std::string text = std::string(k.text) +
                               (server_depth() > 8 ? "PaletteOverride yes\n" : "");
            settings(text);
            QuollData *d = nullptr;
            std::string err = qt::capture_stderr([&] { d = qt::start(nullptr, true); });
            if (!k.starts) {
                // Dithering does not stand in for a palette, so that row fails as the one with the
                // missing file does.
                EXPECT_EQ(d, nullptr);
                // Only the end is compared, because a message about the file itself may come
                // before it.
                EXPECT_TRUE(err.ends_with(palette_message)) << err;
                // The checks below read through the context, which is null here.
                return;
            }
            ASSERT_NE(d, nullptr) << err;
            EXPECT_EQ(err, "");
            EXPECT_EQ(d->render_type, k.render_type);
            EXPECT_GT(d->num_colors, 0);
        });
    }
}
