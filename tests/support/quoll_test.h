// Shared helpers of the test suites. Every suite runs under run_with_xvfb.sh,
// so $DISPLAY is a private server of the depth the suite asked for.
#pragma once

// gtest first: Xlib's macros (None, Bool, Status) break its headers. Test
// sources include this header before any X or library header.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>
#include <gdk_quoll.h>
#include <gdk/gdkx.h>

#include <functional>
#include <string>
#include <vector>

namespace qt {

// gdk_init on the suite's server (once per process).
void open_display();

// open_display, then gdk_quoll_init_params(params) (or gdk_quoll_init when
// `plain`); asserts that a context exists afterwards unless `may_fail`.
QuollData *start(GdkQuollInitParams *params = nullptr, bool plain = false);

// Start-up is once per process. Run `body` in a fresh process of this test
// binary (a gtest death test in the "threadsafe" style re-executes it), so a
// test can start the library with its own settings. The body signals failure
// with gtest assertions; the child exits 0 only when none failed.
// Only the child's stderr reaches the parent's report, so the child's
// failures are collected and written there. The body becomes a lambda first,
// so commas in it never reach gtest's macro.
#define QT_IN_CHILD(...)                                                         \
    do {                                                                         \
        auto qt_body_ = [&] { __VA_ARGS__ };                                     \
        EXPECT_EXIT(                                                             \
            {                                                                    \
                ::testing::TestPartResultArray qt_results_;                      \
                {                                                                \
                    ::testing::ScopedFakeTestPartResultReporter qt_reporter_(    \
                        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, \
                        &qt_results_);                                           \
                    qt_body_();                                                  \
                }                                                                \
                bool qt_failed_ = qt::report_child_failures(qt_results_);        \
                std::fflush(stdout);                                             \
                std::fflush(stderr);                                             \
                std::_Exit(qt_failed_ || ::testing::Test::HasFailure() ? 1 : 0); \
            },                                                                   \
            ::testing::ExitedWithCode(0), "");                                   \
    } while (0)

// Writes the failures among `results` to stderr; true when there was one.
bool report_child_failures(const ::testing::TestPartResultArray &results);

// Writes `text` to $HOME/.quollrc (or removes it when text is empty).
void write_user_settings(const std::string &text);
std::string scratch_dir();  // a per-run scratch folder of the harness

// Copies the shipped palette under $X11ROOT, where absolute palette names are
// looked for, and returns the name to give the library ("/quoll.pal").
std::string install_palette();

// Everything written to stderr while `fn` runs.
std::string capture_stderr(const std::function<void()> &fn);

// GLib critical messages of no domain logged while `fn` runs.
std::vector<std::string> capture_criticals(const std::function<void()> &fn);

// A w x h RGB buffer filled by fn(x, y) -> {r, g, b}.
struct Rgb {
    unsigned char r, g, b;
};
std::vector<unsigned char> make_rgb(int w, int h, const std::function<Rgb(int, int)> &fn);

// Frees a record that no cache knows about (made by hand, or by a reader with
// no context) member by member: pixels, alpha, name, map tables, the record.
void free_image(GdkQuollImage *im);

// The pixels of a drawable, read back from the server (caller XDestroyImage's).
XImage *read_back(GdkDrawable *d, int w, int h);

// Server resources of this client by type name ("PIXMAP", "GC", ...), via X-Resource.
long x_resource_count(const char *type);
// System V shared-memory segments of the whole system.
long shm_segment_count();
// The segments that process `pid` (0: this one) created and that still exist;
// unlike the system-wide count, other processes do not move it.
long shm_segments_of(long pid = 0);

}  // namespace qt
