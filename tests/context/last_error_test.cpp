// The last message on standard error as text: stderr gets the same bytes as
// before, and gdk_quoll_get_last_error the whole last report without the
// newlines around it.
#include "quoll_test.h"

#include "internal.h"

#include <string>

namespace {

// Building a std::string from a null pointer is undefined, so the state without a message gets a
// text of its own that can be compared and printed.
std::string last_error() {
    const char *e = gdk_quoll_get_last_error();
    return e ? e : "(null)";
}

}  // namespace

// The first check needs a process in which nothing has been reported yet, hence the child. The
// order matters after that: the error of the early start-up must be replaced by that of the failed
// load, which then has to outlast two quiet calls. Switching the fallback off makes the bad file
// fail instead of giving a substitute image.
TEST(LastError, NullUntilAMessageThenTheFailedLoadsReason) {
    QT_IN_CHILD({
        EXPECT_EQ(gdk_quoll_get_last_error(), nullptr);
        // Start-up without a display says why, and returns nothing.
        std::string err = qt::capture_stderr([] { gdk_quoll_init(); });
        EXPECT_EQ(err, "gdk_quoll ERROR: gdk has not connected to the display\n");
        EXPECT_EQ(last_error(), "gdk_quoll ERROR: gdk has not connected to the display");

        qt::start();
        gdk_quoll_set_fallback(0);
        const std::string f = qt::scratch_dir() + "/not-an-image";
        FILE *out = std::fopen(f.c_str(), "wb");
        ASSERT_TRUE(out);
        std::fputs("not an image\n", out);
        std::fclose(out);
        err = qt::capture_stderr([&] { EXPECT_EQ(gdk_quoll_load_image(f.c_str()), nullptr); });
        EXPECT_EQ(err, "gdk_quoll ERROR: Cannot load image: " + f + "\nAll fallbacks failed.\n");
        EXPECT_EQ(last_error(), "gdk_quoll ERROR: Cannot load image: " + f + "\nAll fallbacks failed.");

        // Calls that print nothing clear nothing: a file that cannot be
        // opened, or a success.
        EXPECT_EQ(gdk_quoll_load_image((f + ".missing").c_str()), nullptr);
        unsigned char px[3] = {1, 2, 3};
        GdkQuollImage *im = gdk_quoll_create_image_from_data(px, nullptr, 1, 1);
        ASSERT_TRUE(im);
        gdk_quoll_destroy_image(im);
        EXPECT_EQ(last_error(), "gdk_quoll ERROR: Cannot load image: " + f + "\nAll fallbacks failed.");
    });
}

TEST(LastError, ReportsInPiecesAndLinesKeepTheirBytesOnStderr) {
    using quoll::diag;
    using quoll::diag_more;
    // Here bytes is the exact output on stderr and kept is what last_error returns afterwards. The
    // writers capture nothing, so they convert to plain function pointers. Each one starts with a
    // new message, so no row depends on the row before it.
    struct Case {
        const char *name;
        void (*write)();
        const char *bytes, *kept;
    } cases[] = {
        {"one line", [] { diag("QUOLL ERROR: unknown bitdepth in file\n"); },
         "QUOLL ERROR: unknown bitdepth in file\n", "QUOLL ERROR: unknown bitdepth in file"},
        {"no newline", [] { diag("gdk_quoll ERROR: Cannot allocate RAM"); },
         "gdk_quoll ERROR: Cannot allocate RAM", "gdk_quoll ERROR: Cannot allocate RAM"},
        {"leading newline", [] { quoll::diagf("\nGIF-LIB error: %s.\n", "Wrong record type"); },
         "\nGIF-LIB error: Wrong record type.\n", "GIF-LIB error: Wrong record type."},
        {"two lines in one call", [] { quoll::diagf("Visual 0x%x bad.\nUsing Default Visual.\n", 33u); },
         "Visual 0x21 bad.\nUsing Default Visual.\n", "Visual 0x21 bad.\nUsing Default Visual."},
        {"two pieces", [] {
             // The second call continues the report that diag began. The newline between the two
             // pieces is now inside the text and stays; only the final one is dropped.
             diag("QUOLL ERROR: Mit-SHM can't create Shared XImage\n");
             diag_more("             Falling back on XImages\n");
         },
         "QUOLL ERROR: Mit-SHM can't create Shared XImage\n             Falling back on XImages\n",
         "QUOLL ERROR: Mit-SHM can't create Shared XImage\n             Falling back on XImages"},
        {"a later message replaces", [] {
             // A second diag starts a new report, so the copy forgets "first" although stderr
             // received both lines.
             diag("first\n");
             diag("second\n");
         },
         "first\nsecond\n", "second"},
        {"a piece of only newlines", [] {
             // Whether a newline is at the end is known only when the next piece arrives. The two
             // newlines must not be lost for good, because "b" turns them into inner ones.
             diag("a");
             diag_more("\n\n");
             diag_more("b\n");
         },
         "a\n\nb\n", "a\n\nb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The writer runs inside the capture, so this line has to come before last_error is read.
        EXPECT_EQ(qt::capture_stderr(c.write), c.bytes);
        EXPECT_EQ(last_error(), c.kept);
    }
}

// The text has 12 + 20000 characters before its newline. The copy keeps the first 8191 of them,
// the prefix and 8179 times "n", while stderr gets everything.
TEST(LastError, AMessageLongerThanTheCopyIsCutOnlyInTheCopy) {
    const std::string name(20000, 'n');
    std::string err = qt::capture_stderr([&] { quoll::diagf("Cannot find %s\n", name.c_str()); });
    EXPECT_EQ(err, "Cannot find " + name + "\n");
    const std::string kept = last_error();
    EXPECT_EQ(kept.size(), 8191u);
    EXPECT_EQ(kept, ("Cannot find " + name).substr(0, 8191));
    // A piece after the cut adds nothing, and the next message starts afresh.
    qt::capture_stderr([] { quoll::diag_more("more\n"); });
    // The copy is full, so a continuation must leave it unchanged and not overwrite its end.
    EXPECT_EQ(last_error(), kept);
    qt::capture_stderr([] { quoll::diag("short\n"); });
    // A new message clears the full state as well as the text, or "short" would be lost too.
    EXPECT_EQ(last_error(), "short");
}
