// quoll-view on a real server: the window's pixels, read back from the
// server, against the pixels of the file it shows; keys sent to the window
// change them as they should.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A picture to look for in the window: -1 is a pixel of the checkerboard
// (either of its two greys), anything else an exact 0xRRGGBB.
struct Picture {
    int w = 0, h = 0;
    // Row by row from the top, w * h values without padding; at() checks no bounds.
    std::vector<long> px;
    long at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// Cannot clash with a colour, since those run from 0 to 0xFFFFFF.
constexpr long kChecker = -1;

std::string scratch() {
    const char *s = std::getenv("QUOLL_TEST_SCRATCH");
    return s ? s : "/tmp";
}

// Every pixel different, so a picture is found in one place only.
Picture pattern(int w, int h) {
    // Red grows by 6 a column and green by 8 a row, and both must stay within a byte: a 40 x 30
    // picture ends at 234 and 232. Pixel (1, 1) is 0x06080A.
    Picture p{w, h, {}};
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) p.px.push_back(((x * 6) << 16) | ((y * 8) << 8) | ((x * 7 + y * 3) & 0xff));
    return p;
}

void write_ppm(const std::string &file, const Picture &p) {
    std::ofstream f(file, std::ios::binary);
    f << "P6\n" << p.w << " " << p.h << "\n255\n";
    // The casts keep the low 8 bits, so 0x06080A is written as the bytes 06 08 0A, in the red,
    // green, blue order of a PPM.
    for (long c : p.px) f.put(char(c >> 16)).put(char(c >> 8)).put(char(c));
}

Picture flip_h(const Picture &p) {
    Picture q = p;
    for (int y = 0; y < p.h; y++)
        for (int x = 0; x < p.w; x++) q.px[(size_t)y * p.w + x] = p.at(p.w - 1 - x, y);
    return q;
}

// Width and height change places: 40 x 30 becomes 30 x 40. The new top left pixel is p.at(0, 29),
// the old bottom left one.
Picture turned_clockwise(const Picture &p) {
    Picture q{p.h, p.w, {}};
    for (int y = 0; y < q.h; y++)
        for (int x = 0; x < q.w; x++) q.px.push_back(p.at(y, p.h - 1 - x));
    return q;
}

// Each pixel becomes a 2 x 2 block of the same colour, so a view that blends neighbours when it
// enlarges does not match.
Picture doubled(const Picture &p) {
    Picture q{p.w * 2, p.h * 2, {}};
    for (int y = 0; y < q.h; y++)
        for (int x = 0; x < q.w; x++) q.px.push_back(p.at(x / 2, y / 2));
    return q;
}

// A running viewer, its standard error in a file.
class Viewer {
  public:
    // The log has one fixed name and is truncated at each start, so two viewers must not run at
    // once.
    explicit Viewer(const std::vector<std::string> &args) : err_(scratch() + "/view-stderr.txt") {
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Descriptor 2 stays open across execv, so the viewer's messages land in the file.
            if (fd >= 0) dup2(fd, 2);
            std::vector<char *> argv;
            const char *prog = std::getenv("QUOLL_VIEW");
            argv.push_back(const_cast<char *>(prog));
            for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(prog, argv.data());
            // Reached only when execv fails. _exit keeps the child from running the exit handlers
            // and flushing the buffers it copied from the test process.
            _exit(127);
        }
    }
    // Ends a viewer that a failed or finished test left running, and reaps it so that no zombie
    // remains.
    ~Viewer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for the viewer to end; its exit status, or -1.
    int wait_exit() {
        int status = 0;
        // 600 pauses of 50 ms make about 30 s. On a timeout pid_ is kept, so the destructor still
        // ends the process.
        for (int i = 0; i < 600; i++) {
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // The process is reaped, so the destructor must not signal or wait for this id
                // again.
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string stderr_text() const {
        std::ifstream f(err_);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

  private:
    pid_t pid_ = -1;
    std::string err_;
};

class ViewTest : public ::testing::Test {
  protected:
    // A failed assertion here skips the test body but not TearDown, which therefore checks dpy_
    // for null.
    void SetUp() override {
        dpy_ = XOpenDisplay(nullptr);
        ASSERT_NE(dpy_, nullptr);
        ASSERT_NE(std::getenv("QUOLL_VIEW"), nullptr);
    }
    void TearDown() override {
        if (dpy_) XCloseDisplay(dpy_);
    }

    // Looks at the window itself, then depth first at its children, since a window manager may put
    // the viewer's window inside a frame of its own. Returns 0 when no title is equal.
    Window find_titled(Window w, const std::string &title) {
        // GTK writes the UTF-8 title to _NET_WM_NAME (WM_NAME holds compound text).
        Atom type;
        int format;
        unsigned long n_items, after;
        unsigned char *name = nullptr;
        // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. The call
        // also succeeds when the property does not exist, and name is then null.
        if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(dpy_, "UTF8_STRING", False), &type, &format, &n_items, &after,
                               &name) == Success &&
            name) {
            bool match = format == 8 && title == std::string(reinterpret_cast<char *>(name), n_items);
            XFree(name);
            if (match) return w;
        }
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(dpy_, w, &root, &parent, &kids, &n)) {
            for (unsigned i = 0; i < n && !found; i++) found = find_titled(kids[i], title);
            if (kids) XFree(kids);
        }
        return found;
    }

    // The viewer's top-level window, once it has the title; 0 after 30 s.
    Window window_titled(const std::string &title) {
        for (int i = 0; i < 600; i++) {
            Window w = find_titled(DefaultRootWindow(dpy_), title);
            XWindowAttributes a;
            // The title can be there before the window is mapped, and XGetImage in grab() needs a
            // viewable window.
            if (w && XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

    // The window's pixels as 0xRRGGBB, each channel keeping the bits the
    // visual has (left-aligned), as quantise() keeps them of a colour.
    Picture grab(Window w) {
        XWindowAttributes a;
        Picture p;
        // The empty picture has size 0 x 0, in which contains() finds nothing, so shows() simply
        // tries again.
        if (!XGetWindowAttributes(dpy_, w, &a)) return p;
        XImage *im = XGetImage(dpy_, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!im) return p;
        p.w = a.width;
        p.h = a.height;
        const unsigned long masks[3] = {im->red_mask, im->green_mask, im->blue_mask};
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) {
                unsigned long v = XGetPixel(im, x, y);
                long c = 0;
                for (unsigned long m : masks) {
                    // A 5-bit mask 0xF800 gives shift 11 and bits 5, so a channel value of 28
                    // becomes 28 << 3 = 224. Masks must have 1 to 8 bits.
                    int shift = __builtin_ctzl(m), bits = __builtin_popcountl(m);
                    long ch = long((v & m) >> shift) << (8 - bits);
                    c = c << 8 | ch;
                }
                p.px.push_back(c);
            }
        // Remembered for quantise(), so a grab must come before a comparison; shows() keeps that
        // order.
        bits_[0] = __builtin_popcountl(im->red_mask);
        bits_[1] = __builtin_popcountl(im->green_mask);
        bits_[2] = __builtin_popcountl(im->blue_mask);
        XDestroyImage(im);
        return p;
    }

    // A colour with only the top bits of each channel that the visual keeps.
    long quantise(long c) const {
        long q = 0;
        for (int i = 0; i < 3; i++) {
            long ch = (c >> (16 - 8 * i)) & 0xff;
            // With 5 bits, 0x99 (153) becomes 19 and then 152, the value grab() gives for the same
            // colour.
            q = q << 8 | (ch >> (8 - bits_[i]) << (8 - bits_[i]));
        }
        return q;
    }

    // The caller must keep the whole of want inside win at this offset; the loop bounds in
    // contains() do so.
    bool matches(const Picture &win, const Picture &want, int ox, int oy) const {
        const long checks[2] = {quantise(0x999999), quantise(0x666666)};
        for (int y = 0; y < want.h; y++)
            for (int x = 0; x < want.w; x++) {
                long got = win.at(ox + x, oy + y), exp = want.at(x, y);
                // Either grey will do for a checkerboard pixel, so the size and position of the
                // squares are not tested.
                if (exp == kChecker ? got != checks[0] && got != checks[1] : got != quantise(exp)) return false;
            }
        return true;
    }

    // Tries each offset, so the test need not know where the viewer places the image. A picture
    // larger than the window gives no offsets and so false.
    bool contains(const Picture &win, const Picture &want) const {
        for (int oy = 0; oy + want.h <= win.h; oy++)
            for (int ox = 0; ox + want.w <= win.w; ox++)
                if (matches(win, want, ox, oy)) return true;
        return false;
    }

    // Waits up to 30 s for `want` to appear in the window, as a whole.
    bool shows(Window w, const Picture &want) {
        // The viewer redraws in its own time after a key, so each round takes a new grab.
        for (int i = 0; i < 300; i++) {
            if (contains(grab(w), want)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Sent straight to the window, so it needs no keyboard focus. The event carries a keycode and
    // a state of 0, so a keysym that needs Shift arrives as its key pressed alone.
    void key(Window w, KeySym sym) {
        for (int type : {KeyPress, KeyRelease}) {
            XKeyEvent ev{};
            ev.type = type;
            ev.display = dpy_;
            ev.window = w;
            ev.root = DefaultRootWindow(dpy_);
            ev.time = CurrentTime;
            ev.same_screen = True;
            ev.keycode = XKeysymToKeycode(dpy_, sym);
            XSendEvent(dpy_, w, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                       reinterpret_cast<XEvent *>(&ev));
        }
        // XSendEvent only queues the request, and the pauses in shows() would not send it.
        XFlush(dpy_);
    }

    Display *dpy_ = nullptr;
    int bits_[3] = {8, 8, 8};
};

TEST_F(ViewTest, ShowsTheFilesPixelsAndFlipsAndZoomsOnKeys) {
    Picture pic = pattern(40, 30);
    std::string file = scratch() + "/view.ppm";
    write_ppm(file, pic);
    Viewer viewer({file});
    // The title is compared byte for byte, so the dash is spelt out as its UTF-8 bytes.
    Window w = window_titled(file + " \xe2\x80\x93 quoll-view");
    ASSERT_NE(w, 0u) << viewer.stderr_text();
    EXPECT_TRUE(shows(w, pic)) << "the window does not show the file's pixels";

    // Each key acts on the view the earlier ones left, so the expected pictures build on one
    // another.
    key(w, XK_h);
    EXPECT_TRUE(shows(w, flip_h(pic))) << "h does not flip the view left to right";
    key(w, XK_plus);
    EXPECT_TRUE(shows(w, doubled(flip_h(pic)))) << "+ does not zoom to twice the size";
    // Undoes the zoom but not the flip, so the picture expected next is the flipped one, turned,
    // at 30 x 40.
    key(w, XK_1);
    key(w, XK_r);
    EXPECT_TRUE(shows(w, turned_clockwise(flip_h(pic)))) << "1 and r do not show it at its size, turned";

    key(w, XK_q);
    EXPECT_EQ(viewer.wait_exit(), 0);
}

TEST_F(ViewTest, AShapedImageShowsTheCheckerboardThroughItsHoles) {
    // Opaque where (x + y) % 3 != 0; a red, a blue and a hole in turn.
    std::string file = scratch() + "/shaped.xpm";
    Picture want{24, 16, {}};
    {
        // The inner block closes the stream, so the whole file is on disk before the viewer
        // starts.
        std::ofstream f(file);
        f << "/* XPM */\nstatic char *s[] = {\n\"24 16 3 1\",\n\"  c None\",\n\"r c #E03020\",\n\"b c #2060E0\",\n";
        for (int y = 0; y < 16; y++) {
            f << '"';
            for (int x = 0; x < 24; x++) {
                // The first row starts hole, red, blue and the second red, blue, hole, so the
                // pattern moves one pixel left with each row.
                int k = (x + y) % 3;
                f << (k == 0 ? ' ' : k == 1 ? 'r' : 'b');
                want.px.push_back(k == 0 ? kChecker : k == 1 ? 0xE03020 : 0x2060E0);
            }
            f << (y < 15 ? "\",\n" : "\"\n};\n");
        }
    }
    Viewer viewer({file});
    Window w = window_titled(file + " \xe2\x80\x93 quoll-view");
    ASSERT_NE(w, 0u) << viewer.stderr_text();
    EXPECT_TRUE(shows(w, want)) << "the holes do not show the checkerboard, or the colours are wrong";
}

TEST_F(ViewTest, AFileThatCannotBeReadIsNamedAndTheNextOneShown) {
    Picture pic = pattern(20, 10);
    std::string good = scratch() + "/good.ppm", bad = scratch() + "/bad.ppm", missing = scratch() + "/missing.ppm";
    write_ppm(good, pic);
    std::ofstream(bad) << "not an image at all\n";
    // The good file comes last, so a window with its title shows that the viewer went on past the
    // two before it.
    Viewer viewer({missing, bad, good});
    Window w = window_titled(good + " \xe2\x80\x93 quoll-view");
    ASSERT_NE(w, 0u) << viewer.stderr_text();
    EXPECT_TRUE(shows(w, pic));
    std::string err = viewer.stderr_text();
    // Searches for the message anywhere in the log, so other output on standard error does not
    // matter.
    EXPECT_NE(err.find("quoll-view: " + missing + ": cannot open"), std::string::npos) << err;
    EXPECT_NE(err.find("quoll-view: " + bad + ": cannot load"), std::string::npos) << err;
}

}  // namespace
