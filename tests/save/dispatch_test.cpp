// gdk_quoll_save_image: the writer slots by extension, then the converters
// ("convert", or the PBM tools without it), and what a failing converter
// leaves behind: the old file, byte for byte, and no temporary file.
#include "save_support.h"

namespace {

// Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
// test: ".quoll-ab" is picked and "x.quoll-ab" is not. The names come back bare, without the
// folder.
std::vector<std::string> temp_files(const std::string &dir) {
    std::vector<std::string> t;
    for (auto &n : st::list_dir(dir))
        if (n.rfind(".quoll-", 0) == 0) t.push_back(n);
    return t;
}

std::string ppm_stream(const GdkQuollImage *im) {
    return "P6\n# Created by Quoll\n" + std::to_string(im->rgb_width) + " " +
           std::to_string(im->rgb_height) + "\n255\n" + st::rgb_of(im);
}

// A folder of stand-in programs, put first on the search path.
std::string fake_tools(const std::vector<std::pair<std::string, std::string>> &scripts) {
    std::string dir = st::fresh_dir("bin");
    for (auto &[name, body] : scripts) {
        std::string path = dir + "/" + name;
        st::write_file(path, "#!/bin/sh\n" + body + "\n");
        // Without the execute bit the search along PATH would pass over the script, and a real
        // program further along could run in its place.
        chmod(path.c_str(), 0755);
    }
    return dir;
}

// Changes the environment of the whole process, so the callers do it inside QT_IN_CHILD. PATH must
// already be set, since a null result from getenv cannot be joined to a string.
void path_first(const std::string &dir) {
    std::string path = dir + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
}

// ---- the writer slots -------------------------------------------------------------

struct Call {
    // Address of the global writer pointer that was called through, not the function stored in it.
    // It can therefore be compared directly with the slot in a Route.
    GdkQuollSaver *slot = nullptr;
    GdkQuollImage *im = nullptr;
    std::string file;
    GdkQuollSaveInfo *info = nullptr;
    // Copied while the call is running, because the record behind info may be gone once
    // gdk_quoll_save_image has returned.
    GdkQuollSaveInfo seen{};
    int calls = 0;
};
Call last;
int fake_result = 1;

// A writer is not told which slot it was reached through. Making the slot's address a template
// argument gives a separate function for each slot, and that function can report its own slot in
// last.
template <GdkQuollSaver *Slot> int fake_writer(GdkQuollImage *im, const char *file, GdkQuollSaveInfo *info) {
    last.slot = Slot;
    last.im = im;
    last.file = file;
    last.info = info;
    // A null info is recorded instead of followed, so the test can report it through its own check
    // and not crash here.
    if (info) last.seen = *info;
    last.calls++;
    return fake_result;
}

struct Route {
    const char *file;
    GdkQuollSaver *slot;
};
// Besides mixed case, the rows pin down which dot counts: "dir.png/a.ps" must go to the PostScript
// slot, so a dot in the folder is ignored, and "a.b.png" must go by its last dot. PGM and PNM
// names share the PPM slot.
const Route kRoutes[] = {
    {"photo.JPG", &_gdk_quoll_savejpeg}, {"photo.Ppm", &_gdk_quoll_saveppm},
    {"a.pnm", &_gdk_quoll_saveppm},      {"a.PGM", &_gdk_quoll_saveppm},
    {"a.pgm", &_gdk_quoll_saveppm},      {"dir.png/a.ps", &_gdk_quoll_saveps},
    {"a.PS", &_gdk_quoll_saveps},        {"a.jpeg", &_gdk_quoll_savejpeg},
    {"a.jpg", &_gdk_quoll_savejpeg},     {"a.b.png", &_gdk_quoll_savepng},
    {"a.tiff", &_gdk_quoll_savetiff},    {"a.TIF", &_gdk_quoll_savetiff},
};

TEST(Dispatch, WriterByExtensionWithoutRegardToCase) {
    st::context();
    QT_IN_CHILD({
        _gdk_quoll_saveppm = fake_writer<&_gdk_quoll_saveppm>;
        _gdk_quoll_saveps = fake_writer<&_gdk_quoll_saveps>;
        _gdk_quoll_savejpeg = fake_writer<&_gdk_quoll_savejpeg>;
        _gdk_quoll_savepng = fake_writer<&_gdk_quoll_savepng>;
        _gdk_quoll_savetiff = fake_writer<&_gdk_quoll_savetiff>;
        auto im = st::make_image(2, 2, st::pattern);
        auto mine = (GdkQuollSaveInfo{1, 2, 3, 4, 5, 0});
        for (auto c : kRoutes) {
            // Clears the record of the previous route; otherwise a save that called no writer
            // could pass on old values, and the count of two below would not hold.
            last = Call{};
            fake_result = 1;
            EXPECT_EQ(gdk_quoll_save_image(im.get(), c.file, nullptr), 1) << c.file;
            EXPECT_EQ(last.slot, c.slot) << c.file;
            EXPECT_EQ(last.im, im.get());
            EXPECT_EQ(last.file, c.file);
            // NULL options mean the defaults.
            ASSERT_NE(last.info, nullptr);
            EXPECT_EQ(last.seen.quality, 208);
            EXPECT_EQ(last.seen.scaling, 1024);
            EXPECT_EQ(last.seen.xjustification, 512);
            EXPECT_EQ(last.seen.yjustification, 512);
            EXPECT_EQ(last.seen.page_size, 1);
            EXPECT_EQ(last.seen.color, 1);
            // A record of the caller's goes through as it stands; a failing
            // writer is the answer, nothing else is tried.
            fake_result = 0;
            EXPECT_EQ(gdk_quoll_save_image(im.get(), c.file, &mine), 0) << c.file;
            EXPECT_EQ(last.info, &mine);
            // One call came from the save with NULL options and one from the save with the
            // caller's record. A third would mean that another attempt followed the writer's
            // failure.
            EXPECT_EQ(last.calls, 2);
            // The caller's record must keep its own values; finding 208 here would mean the
            // defaults had been written into it.
            EXPECT_EQ(mine.quality, 1);
        }
        EXPECT_EQ(gdk_quoll_save_image(nullptr, "a.png", nullptr), 0);
        EXPECT_EQ(gdk_quoll_save_image(im.get(), nullptr, nullptr), 0);
        _gdk_quoll_savepng = nullptr;  // a slot a program cleared
        EXPECT_EQ(gdk_quoll_save_image(im.get(), "a.png", nullptr), 0);
    });
}

TEST(Dispatch, RealWritersThroughTheSlots) {
    st::context();
    auto im = st::make_image(9, 7, st::pattern);
    std::string dir = st::fresh_dir("real");
    ASSERT_EQ(gdk_quoll_save_image(im.get(), (dir + "/x.PGM").c_str(), nullptr), 1);
    // Both spellings reach the same slot, but the writer itself heeds the case: "x.PGM" holds the
    // colour P6 stream, while "x.pgm" below starts with the grey P5 mark.
    EXPECT_EQ(st::read_file(dir + "/x.PGM"), ppm_stream(im.get()));
    ASSERT_EQ(gdk_quoll_save_image(im.get(), (dir + "/x.pgm").c_str(), nullptr), 1);
    EXPECT_EQ(st::read_file(dir + "/x.pgm").substr(0, 3), "P5\n");
    ASSERT_EQ(gdk_quoll_save_image(im.get(), (dir + "/x.ps").c_str(), nullptr), 1);
    EXPECT_EQ(st::read_file(dir + "/x.ps").substr(0, 24), "%!PS-Adobe-2.0 EPSF-2.0\n");
    for (const char *name : {"/x.Png", "/x.TIFF", "/x.jpeg"}) {
        ASSERT_EQ(gdk_quoll_save_image(im.get(), (dir + name).c_str(), nullptr), 1) << name;
        std::string decoded = st::decode_rgb(dir + name);
        EXPECT_EQ(decoded.size(), size_t(9 * 7 * 3)) << name;
        // Index 3 is the first letter after the dot, as in "/x.Png". The capitals P and T select
        // PNG and TIFF, which must return the exact pixels; "/x.jpeg" has a small j and is checked
        // for size alone, since JPEG loses detail.
        if (name[3] == 'P' || name[3] == 'T') {
            EXPECT_EQ(decoded, st::rgb_of(im.get())) << name;
        }
    }
    // Default options: quality 81 (as cjpeg makes it).
    st::write_file(dir + "/src.ppm", ppm_stream(im.get()));
    st::run("cjpeg -quality 81 " + dir + "/src.ppm > " + dir + "/ref.jpg");
    // Decoded pixels are compared, not the files, so differences in JPEG headers do not matter.
    EXPECT_TRUE(st::run("djpeg " + dir + "/x.jpeg") == st::run("djpeg " + dir + "/ref.jpg"));
}

// ---- the converters ------------------------------------------------------------------

TEST(Convert, WritesOtherFormatsThroughConvert) {
    st::context()->fallback = 1;
    auto im = st::make_image(16, 8, st::pattern);
    std::string dir = st::fresh_dir("convert");
    const struct {
        const char *name, *magic;
    } cases[] = {{"/x.bmp", "BMP"}, {"/x.GIF", "GIF"}, {"/x.tga", "TGA"}, {"/x.sgi", "SGI"}};
    for (auto c : cases) {
        std::string path = dir + c.name;
        ASSERT_EQ(gdk_quoll_save_image(im.get(), path.c_str(), nullptr), 1) << c.name;
        // "identify" judges by the content, so a file that merely carries the right extension does
        // not pass.
        EXPECT_EQ(st::run("identify -format %m " + path), c.magic);
        EXPECT_EQ(st::decode_rgb(path), st::rgb_of(im.get())) << c.name;
    }
    EXPECT_TRUE(temp_files(dir).empty());
}

// "convert" expands "%d" and the like in the name it writes; a folder named
// so must still get the file, and the folder the expansion names nothing.
TEST(Convert, PercentInTheFolderNameIsLiteral) {
    st::context()->fallback = 1;
    auto im = st::make_image(4, 3, st::pattern);
    std::string dir = st::fresh_dir("percent");
    // The expanded names exist as real folders too: "100%d" with the number 0 becomes "1000". A
    // wrongly expanded name would then leave a file that the last two checks can see, instead of
    // just failing to open.
    for (const char *sub : {"/100%d", "/1000", "/p%[x]", "/p[x]"}) mkdir((dir + sub).c_str(), 0755);
    for (const char *sub : {"/100%d", "/p%[x]"}) {
        std::string path = dir + sub + "/out.gif";
        ASSERT_EQ(gdk_quoll_save_image(im.get(), path.c_str(), nullptr), 1) << sub;
        EXPECT_EQ(st::decode_rgb(path), st::rgb_of(im.get())) << sub;
        EXPECT_TRUE(temp_files(dir + sub).empty()) << sub;
    }
    EXPECT_TRUE(st::list_dir(dir + "/1000").empty());
    EXPECT_TRUE(st::list_dir(dir + "/p[x]").empty());
}

// Relative names "convert" would misread get a "./" in front.
struct Literal {
    // prefix is the expected start of the temporary name handed to "convert", not of the target.
    const char *target, *prefix;
};
// A leading "-" reads as an option, "|" as a pipe, "@" as a list of names and "gif:" as a format.
// In "d/a:b.bmp" the colon sits in the last part, which the temporary name replaces, so no "./" is
// expected there.
const Literal kLiterals[] = {
    {"plain.bmp", ".quoll-"},     {"-d/x.bmp", "./-d/.quoll-"},       {"|d/x.bmp", "./|d/.quoll-"},
    {"@d/x.bmp", "./@d/.quoll-"}, {"gif:d/x.bmp", "./gif:d/.quoll-"}, {"d/a:b.bmp", "d/.quoll-"},
    {"sub/x.bmp", "sub/.quoll-"},
};

TEST(Convert, GetsTheExactPpmAndALiteralName) {
    st::context();
    QT_IN_CHILD({
        _gdk_quoll_data->fallback = 1;
        std::string log = st::fresh_dir("log") + "/args";
        path_first(fake_tools({{"convert", "printf '%s\\n' \"$@\" >> " + log + "; cat > \"$2\""}}));
        auto im = st::make_image(5, 3, st::pattern);
        std::string dir = st::fresh_dir("literal");
        ASSERT_EQ(chdir(dir.c_str()), 0);
        for (const char *sub : {"-d", "|d", "@d", "gif:d", "d", "sub"}) mkdir(sub, 0755);
        for (auto c : kLiterals) {
            unlink(log.c_str());
            ASSERT_EQ(gdk_quoll_save_image(im.get(), c.target, nullptr), 1) << c.target;
            EXPECT_EQ(st::read_file(c.target), ppm_stream(im.get())) << c.target;
            std::string args = st::read_file(log);
            // The log has one argument to a line, so "pnm:-" and its newline fill the first 6
            // characters and the output name starts at index 6.
            ASSERT_EQ(args.substr(0, 6), "pnm:-\n") << c.target;
            std::string name = args.substr(6);
            EXPECT_EQ(name.substr(0, std::strlen(c.prefix)), c.prefix) << c.target;
            // The temporary name must keep the target's extension, because "convert" picks the
            // output format from it.
            EXPECT_EQ(name.substr(name.size() - 5), ".bmp\n") << c.target;
        }
        std::string abs = dir + "/-abs.bmp";
        ASSERT_EQ(gdk_quoll_save_image(im.get(), abs.c_str(), nullptr), 1);
        EXPECT_EQ(st::read_file(abs), ppm_stream(im.get()));
        for (const char *sub : {".", "-d", "|d", "@d", "gif:d", "d", "sub"}) EXPECT_TRUE(temp_files(sub).empty());
    });
}

// PATH is cut down to a folder with three links, so "convert" cannot be found. ppmtobmp is linked
// although "/x.bmp" must be refused, which shows that the refusal does not come from a missing
// tool. The old PATH has to return before the files are read back, as the readers are not in that
// folder.
TEST(Convert, PbmToolsWhenConvertIsMissing) {
    st::context();
    QT_IN_CHILD({
        _gdk_quoll_data->fallback = 1;
        std::string bin = st::fresh_dir("pbm");
        for (const char *tool : {"ppmtotga", "ppmtopcx", "ppmtobmp"})
            ASSERT_EQ(symlink((std::string("/usr/bin/") + tool).c_str(), (bin + "/" + tool).c_str()), 0);
        std::string saved_path = std::getenv("PATH");
        setenv("PATH", bin.c_str(), 1);
        auto im = st::make_image(6, 4, st::pattern);
        std::string dir = st::fresh_dir("pbmout");
        for (const char *name : {"/x.tga", "/x.TARGA", "/x.pcx"})
            EXPECT_EQ(gdk_quoll_save_image(im.get(), (dir + name).c_str(), nullptr), 1) << name;
        // Rows marked as not offered print the launcher's message and fail.
        for (const char *name : {"/x.bmp", "/x.gif", "/x.xpm", "/x.pict"}) {
            std::string err = qt::capture_stderr(
                [&] { EXPECT_EQ(gdk_quoll_save_image(im.get(), (dir + name).c_str(), nullptr), 0) << name; });
            EXPECT_EQ(err, "Not currently supported: install ImageMagic.\n") << name;
        }
        // No row, no extension, or a tool that is not installed: 0, silently.
        for (const char *name : {"/x.xyz", "/noext", "/x.sgi"}) {
            // "/x.sgi" does have a row, pnmtosgi, but that program is not linked here. A missing
            // program thus stays silent, unlike a row marked as not offered.
            std::string err = qt::capture_stderr(
                [&] { EXPECT_EQ(gdk_quoll_save_image(im.get(), (dir + name).c_str(), nullptr), 0) << name; });
            EXPECT_EQ(err, "") << name;
        }
        setenv("PATH", saved_path.c_str(), 1);
        // Read back by netpbm's own readers.
        for (const char *read : {"tgatoppm x.tga", "tgatoppm x.TARGA", "pcxtoppm x.pcx"})
            EXPECT_EQ(st::run("cd " + dir + " && " + read + " | convert - -depth 8 rgb:-"),
                      st::rgb_of(im.get()))
                << read;
        EXPECT_EQ(st::list_dir(dir), (std::vector<std::string>{"x.TARGA", "x.pcx", "x.tga"}));
    });
}

// Every row of the PBM-tool table, through stand-ins that write their own
// name and arguments into the target.
struct ToolRow {
    // command is the full command line expected, program name first, with single spaces between
    // the arguments.
    const char *ext, *command;
};
const ToolRow kToolRows[] = {
    {"ilbm", "ppmtoilbm -24if -hires -lace -compress"},
    {"ilb", "ppmtoilbm -24if -hires -lace -compress"},
    {"IFF", "ppmtoilbm -24if -hires -lace -compress"},
    {"icr", "ppmtoicr"},
    {"map", "ppmtomap"},
    {"mit", "ppmtomitsu -sharpness 4"},
    {"mitsu", "ppmtomitsu -sharpness 4"},
    {"pcx", "ppmtopcx -24bit -packed"},
    {"pi1", "ppmtopi1"},
    {"pj", "ppmtopj"},
    {"pjxl", "ppmtopjxl"},
    {"puz", "ppmtopuzz"},
    {"puzz", "ppmtopuzz"},
    {"rgb3", "ppmtorgb3"},
    {"six", "ppmtosixel"},
    {"SIXEL", "ppmtosixel"},
    {"tga", "ppmtotga -rgb"},
    {"targa", "ppmtotga -rgb"},
    {"uil", "ppmtouil"},
    {"yuv", "ppmtoyuv"},
    {"rast", "pnmtorast -rle"},
    {"ras", "pnmtorast -rle"},
    {"sgi", "pnmtosgi"},
    {"sir", "pnmtosir"},
    {"xwd", "pnmtoxwd"},
};

TEST(Convert, EveryPbmToolRow) {
    st::context();
    QT_IN_CHILD({
        _gdk_quoll_data->fallback = 1;
        std::vector<std::pair<std::string, std::string>> tools;
        for (auto &row : kToolRows) {
            // strcspn gives the length up to the first space, or the whole length if there is
            // none: "ppmtotga -rgb" gives 8, hence "ppmtotga". Rows that share a program just
            // write the same script again.
            std::string prog(row.command, std::strcspn(row.command, " "));
            tools.push_back({prog, "/bin/cat > /dev/null; echo \"${0##*/} $*\""});
        }
        setenv("PATH", fake_tools(tools).c_str(), 1);  // no convert on it
        auto im = st::make_image(3, 3, st::pattern);
        std::string dir = st::fresh_dir("rows");
        for (auto &row : kToolRows) {
            std::string path = dir + "/x." + row.ext;
            ASSERT_EQ(gdk_quoll_save_image(im.get(), path.c_str(), nullptr), 1) << row.ext;
            // With no arguments, "$*" is empty but the space before it is still printed, so
            // "ppmtoicr" leaves "ppmtoicr " and a newline.
            std::string want = std::string(row.command) + (std::strchr(row.command, ' ') ? "\n" : " \n");
            EXPECT_EQ(st::read_file(path), want) << row.ext;
        }
        EXPECT_TRUE(temp_files(dir).empty());
    });
}

// The marker file is the proof that "convert" was never started; a result of 0 alone could also
// come from a converter that ran and failed. The fallback is switched off explicitly, so the test
// does not depend on what an earlier one left set.
TEST(Convert, NothingWithTheFallbackOff) {
    st::context();
    QT_IN_CHILD({
        std::string marker = st::fresh_dir("marker") + "/ran";
        path_first(fake_tools({{"convert", "touch " + marker + "; cat > \"$2\""}}));
        _gdk_quoll_data->fallback = 0;
        auto im = st::make_image(2, 2, st::pattern);
        std::string dir = st::fresh_dir("off");
        EXPECT_EQ(gdk_quoll_save_image(im.get(), (dir + "/x.bmp").c_str(), nullptr), 0);
        EXPECT_EQ(gdk_quoll_save_image(im.get(), (dir + "/x").c_str(), nullptr), 0);
        EXPECT_FALSE(st::exists(marker));
        EXPECT_TRUE(st::list_dir(dir).empty());
        // The built-in writers do not depend on it.
        EXPECT_EQ(gdk_quoll_save_image(im.get(), (dir + "/x.png").c_str(), nullptr), 1);
    });
}

// A converter that fails in any way costs nothing: the old file stays as it
// was and no temporary file is left behind.
TEST(Convert, AFailedConversionKeepsTheOldFile) {
    st::context();
    // "writes nothing" and "stops reading" both exit with status 0, so the status alone cannot
    // reveal them: the first shows by its empty output, the second by the image not being taken in
    // full.
    const struct {
        const char *what, *script;
        // Width and height of the image. At 8 the pixels are 192 bytes and fit in a pipe at once;
        // at 600 they are 1,080,000 bytes, more than a pipe normally holds, so the sender is still
        // writing when the converter goes away.
        int size;
    } cases[] = {
        {"exit status 1", "cat > \"$2\"; echo junk > \"$2\"; exit 1", 8},
        {"killed by a signal", "cat > \"$2\"; echo junk > \"$2\"; kill -KILL $$", 8},
        {"writes nothing", "cat > /dev/null; exit 0", 8},
        {"stops reading", "echo junk > \"$2\"; exit 0", 600},
        {"killed before reading", "kill -TERM $$", 600},
    };
    for (auto c : cases) {
        QT_IN_CHILD({
            _gdk_quoll_data->fallback = 1;
            path_first(fake_tools({{"convert", c.script}}));
            auto im = st::make_image(c.size, c.size, st::pattern);
            std::string dir = st::fresh_dir("fail");
            std::string path = dir + "/old.bmp";
            st::write_file(path, "old bytes");
            EXPECT_EQ(gdk_quoll_save_image(im.get(), path.c_str(), nullptr), 0) << c.what;
            EXPECT_EQ(st::read_file(path), "old bytes") << c.what;
            EXPECT_EQ(st::list_dir(dir), std::vector<std::string>{"old.bmp"}) << c.what;
        });
    }
}

// The file is writable by all but its folder is not, so overwriting it in place would work while
// creating a temporary file beside it cannot. The save must report 0 and not fall back to the
// direct way. The folder is made writable again at the end, or an ordinary user could not empty
// it.
TEST(Convert, UnwritableFolderKeepsTheOldFile) {
    st::context();
    QT_IN_CHILD({
        _gdk_quoll_data->fallback = 1;
        auto im = st::make_image(4, 4, st::pattern);
        std::string dir = "/tmp/quoll-convert-ro." + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
        std::string path = dir + "/old.bmp";
        st::write_file(path, "old bytes");
        chmod(path.c_str(), 0666);
        chmod(dir.c_str(), 0555);
        pid_t child = fork();
        if (child == 0) {
            // Root is not held back by the folder's mode, so the child gives up its rights first.
            // The group goes before the user, because after setuid the process may no longer
            // change its group. Status 2 tells a failed drop apart from a wrong save result.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
            // _exit leaves without running the exit handlers and buffered output inherited from
            // the parent, which would otherwise happen twice. Status 0 means that the save failed
            // as it must.
            _exit(gdk_quoll_save_image(im.get(), path.c_str(), nullptr) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(st::read_file(path), "old bytes");
        EXPECT_EQ(st::list_dir(dir), std::vector<std::string>{"old.bmp"});
        chmod(dir.c_str(), 0755);
        st::run("rm -rf " + dir);
    });
}

}  // namespace
