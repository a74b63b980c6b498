/*
 * Checks the format probes, the file extension lookup and the integer scanner against tables of
 * inputs and expected results. The probe test writes each sample to one scratch file and passes a
 * single open stream through the probes in turn, so each depends on the one before it having
 * rewound. The other two tests call their function directly on strings.
 */
#include "load_support.h"

#include "load/cursor.h"

using namespace lt;

namespace {

using Probe = int (*)(FILE *);

TEST(Probes, RecogniseOnlyTheirMagic) {
    struct Case {
        // A std::string built with an explicit length keeps embedded zero bytes, which the TIFF
        // samples need.
        std::string data;
        const char *format;  // the one probe that recognises it, or ""
    } cases[] = {
        {"P6\n1 1\n255\n", "pnm"}, {"P1\n", "pnm"}, {"P5\n", "pnm"},
        {"P6 640 480\n255\n", ""},  // size on the magic line
        {"P6\r\n1 1\n", ""},       // carriage return after the magic
        {"P6", ""},                // no line end
        {"P7\n", ""},
        {std::string("\xff\xd8\xff\xe0", 4), "jpeg"}, {std::string("\xff", 1), ""},
        {std::string("MM\0*", 4), "tiff"}, {std::string("II*\0", 4), "tiff"},
        {std::string("II*", 3), ""}, {std::string("MM*\0", 4), ""},
        {"TAV 1\n", "tav"}, {"TAV", ""}, {"TAVX", ""},
        {"/* XPM */\n", "xpm"}, {"/* XPM *", ""}, {"/*XPM */", ""},
        {std::string("\x89PNG\r\n\x1a\n", 8), "png"}, {std::string("\x89PNG\r\n\x1a", 7), ""},
        {"GIF89a", "gif"}, {"GIF87a", "gif"}, {"GIF", ""},
        {"BM", "bmp"}, {"B", ""}, {"", ""},
    };
    struct Named {
        const char *name;
        Probe probe;
    } probes[] = {{"pnm", _gdk_quoll_ispnm}, {"jpeg", _gdk_quoll_isjpeg}, {"tiff", _gdk_quoll_istiff},
                  {"tav", _gdk_quoll_istav}, {"xpm", _gdk_quoll_isxpm}, {"png", _gdk_quoll_ispng},
                  {"gif", _gdk_quoll_isgif}, {"bmp", _gdk_quoll_isbmp}};
    std::string path = tmp("probe.bin");
    for (auto &c : cases) {
        spit(path, c.data);
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        for (auto &p : probes) {
            // An empty format equals no probe's name, so such a sample must get 0 from all of
            // them; a match must return exactly 1.
            EXPECT_EQ(p.probe(f), std::string(c.format) == p.name ? 1 : 0)
                << p.name << " on " << testing::PrintToString(c.data);
            // Each probe rewinds to the start.
            EXPECT_EQ(std::ftell(f), 0);
        }
        std::fclose(f);
    }
    for (auto &p : probes) EXPECT_EQ(p.probe(nullptr), 0) << p.name;
}

// The text after the last dot counts, even across a slash, so "a.b/c" gives "b/c". Without a dot
// the result must be an empty string, since EXPECT_STREQ fails on a null pointer.
TEST(Probes, Extension) {
    struct Case {
        const char *file, *ext;
    } cases[] = {{"photo.JPG", "JPG"}, {"a.tar.gz", "gz"}, {"a.b/c", "b/c"},
                 {"noext", ""},        {"dir/", ""},       {"trailing.", ""},
                 {".hidden", "hidden"}};
    for (auto &c : cases) EXPECT_STREQ(_gdk_quoll_getextension(c.file), c.ext) << c.file;
}

// The prefix picks the base: "0x1F" is 31 and "017" is 15, while "08" stops at the 8 and gives 0.
// Trailing text is allowed, but at least one digit is required.
TEST(Probes, IntegerScanSaturates) {
    using quoll::load::scan_int;
    struct Case {
        const char *s;
        bool ok;
        int v;
    } cases[] = {{"42", true, 42},          {"  -7x", true, -7},        {"0x1F", true, 31},
                 {"017", true, 15},         {"08", true, 0},            {"+3", true, 3},
                 {"2147483647", true, INT_MAX}, {"2147483648", true, INT_MAX},
                 {"-2147483648", true, INT_MIN}, {"-99999999999999", true, INT_MIN},
                 {"0xFFFFFFFFFFFFFFFFFF", true, INT_MAX}, {"x", false, 0}, {"", false, 0}, {"-", false, 0}};
    for (auto &c : cases) {
        int v = -1;
        const char *end;
        EXPECT_EQ(scan_int(c.s, &end, &v), c.ok) << c.s;
        // On failure only the return value is checked, so the 0 in those rows is a filler.
        if (c.ok) {
            EXPECT_EQ(v, c.v) << c.s;
        }
    }
}

}  // namespace
