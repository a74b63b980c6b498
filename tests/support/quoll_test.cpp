/*
 * Starts GDK and the library inside the test process, captures what they print or log, and counts
 * the X and System V resources they hold. Start-up goes through open_display(), and the helpers
 * that talk to the server use GDK's default display, so they work only after it has succeeded. The
 * helpers that place files take their folders from the environment; HOME, X11ROOT and
 * QUOLL_SOURCE_DIR must be set, because a std::string cannot be built from null.
 */
#include "quoll_test.h"

#include <X11/extensions/XRes.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qt {

void open_display() {
    static bool done = false;
    if (done) return;
    static char arg0[] = "quoll-test";
    static char *argv_store[] = {arg0, nullptr};
    int argc = 1;
    char **argv = argv_store;
    ASSERT_TRUE(gdk_init_check(&argc, &argv)) << "no X display at " << g_getenv("DISPLAY");
    // Set only after success, so a failed attempt is made again by the next call.
    done = true;
}

QuollData *start(GdkQuollInitParams *params, bool plain) {
    open_display();
    if (plain)
        gdk_quoll_init();
    else
        gdk_quoll_init_params(params);
    return _gdk_quoll_data;
}

bool report_child_failures(const ::testing::TestPartResultArray &results) {
    bool failed = false;
    for (int i = 0; i < results.size(); i++) {
        const ::testing::TestPartResult &r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: Failure in child\n%s\n", r.file_name() ? r.file_name() : "?",
                     r.line_number(), r.message());
    }
    return failed;
}

std::string scratch_dir() {
    const char *s = std::getenv("QUOLL_TEST_SCRATCH");
    return s ? s : "/tmp";
}

void write_user_settings(const std::string &text) {
    std::string path = std::string(std::getenv("HOME")) + "/.quollrc";
    if (text.empty()) {
        unlink(path.c_str());
        return;
    }
    std::ofstream(path) << text;
}

std::string capture_stderr(const std::function<void()> &fn) {
    // Text still buffered goes out before the redirection, so it does not count as output of fn.
    std::fflush(stderr);
    ::testing::internal::CaptureStderr();
    fn();
    std::fflush(stderr);
    return ::testing::internal::GetCapturedStderr();
}

static void collect(const gchar *, GLogLevelFlags, const gchar *message, gpointer data) {
    static_cast<std::vector<std::string> *>(data)->push_back(message);
}

std::vector<std::string> capture_criticals(const std::function<void()> &fn) {
    std::vector<std::string> out;
    // The handler holds a pointer to the local vector, so it must be removed before this function
    // returns.
    guint id = g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL), collect, &out);
    fn();
    g_log_remove_handler(nullptr, id);
    return out;
}

std::vector<unsigned char> make_rgb(int w, int h, const std::function<Rgb(int, int)> &fn) {
    std::vector<unsigned char> v(size_t(w) * h * 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Rgb c = fn(x, y);
            unsigned char *p = &v[(size_t(y) * w + x) * 3];
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
        }
    return v;
}

// free() ignores null, so a record without alpha, name or map needs no tests here.
void free_image(GdkQuollImage *im) {
    if (!im) return;
    std::free(im->rgb_data);
    std::free(im->alpha_data);
    std::free(im->filename);
    std::free(im->map);
    std::free(im);
}

XImage *read_back(GdkDrawable *d, int w, int h) {
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    return XGetImage(dpy, GDK_DRAWABLE_XID(d), 0, 0, w, h, AllPlanes, ZPixmap);
}

long x_resource_count(const char *type) {
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    // Makes the server handle the earlier requests first, so pending creations and frees are in
    // the count.
    XSync(dpy, False);
    int n = 0;
    XResType *types = nullptr;
    // Any resource id of ours names our client; the root window is not ours.
    Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XID client = probe;
    if (!XResQueryClientResources(dpy, client, &n, &types)) {
        XDestroyWindow(dpy, probe);
        return -1;
    }
    Atom want = XInternAtom(dpy, type, False);
    // Stays 0 when the server lists no resource of this type. For "WINDOW" with two windows of
    // ours the server reports 3, and the probe is taken off again.
    long count = 0;
    for (int i = 0; i < n; i++)
        if (types[i].resource_type == want) count = types[i].count;
    XFree(types);
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    if (std::string(type) == "WINDOW") count--;  // the probe itself
    return count;
}

std::string install_palette() {
    std::string src = std::string(std::getenv("QUOLL_SOURCE_DIR")) + "/data/quoll.pal";
    std::string dst = std::string(std::getenv("X11ROOT")) + "/quoll.pal";
    std::ifstream in(src, std::ios::binary);
    std::ofstream(dst, std::ios::binary) << in.rdbuf();
    return "/quoll.pal";
}

long shm_segment_count() {
    std::ifstream f("/proc/sysvipc/shm");
    std::string line;
    // With two segments the file has three lines, so n goes from -1 to 2. A file that cannot be
    // opened leaves -1, which is returned as 0.
    long n = -1;  // header line
    while (std::getline(f, line)) n++;
    return n < 0 ? 0 : n;
}

long shm_segments_of(long pid) {
    if (pid == 0) pid = long(getpid());
    std::ifstream f("/proc/sysvipc/shm");
    std::string line;
    std::getline(f, line);  // header
    long n = 0;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        long key, id, perms, size, cpid;
        // The creator's process id is the fifth column; a line that does not parse that far is not
        // counted.
        if (in >> key >> id >> perms >> size >> cpid && cpid == pid) n++;
    }
    return n;
}

}  // namespace qt
