// Images from drawables (read back under a server grab, through MIT-SHM where
// it works) and images drawn onto windows: as background and shape, pasted
// through their mask, or as a border frame only.
#include "internal.h"
#include "ops/readback_pixels.h"
#include "render/segment.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// ---- process-wide state of the read-back ---------------------------------------

unsigned char grab_error_seen = 0;
unsigned char grab_shm_usable = 1;  // cleared for good by a failure of the shared path

// The handler the read-back displaced, and the first request that is its own.
XErrorHandler grab_prev_handler = nullptr;
unsigned long grab_first_request = 0;

// Errors of requests made before the read-back began belong to the handler
// that was in force for them; only the read-back's own are caught here.
int grab_error_handler(Display *dpy, XErrorEvent *ev) {
    if (long(ev->serial - grab_first_request) < 0 && grab_prev_handler)
        return grab_prev_handler(dpy, ev);
    grab_error_seen = 1;
    return 0;
}

// Our handler for the whole read-back: GDK's own aborts the program on the
// BadMatch of a window that cannot be read. Telling earlier errors apart by
// their request number spares the round trip of a sync before it goes in.
// The previous one comes back on every way out.
class ErrorTrap {
  public:
    explicit ErrorTrap(Display *dpy) {
        grab_first_request = NextRequest(dpy);
        grab_prev_handler = XSetErrorHandler(grab_error_handler);
        prev_ = grab_prev_handler;
        grab_error_seen = 0;
    }
    ~ErrorTrap() {
        XSetErrorHandler(prev_);
        grab_prev_handler = nullptr;
    }
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;
    // True when an error came in since the last call.
    static bool take() {
        const bool seen = grab_error_seen;
        grab_error_seen = 0;
        return seen;
    }

  private:
    XErrorHandler prev_;
};

class ServerGrab {
  public:
    explicit ServerGrab(Display *d) : d_(d) { XGrabServer(d_); }
    ~ServerGrab() { release(); }
    ServerGrab(const ServerGrab &) = delete;
    ServerGrab &operator=(const ServerGrab &) = delete;
    void release() {
        if (!held_) return;
        XUngrabServer(d_);
        XFlush(d_);
        held_ = false;
    }

  private:
    Display *d_;
    bool held_ = true;
};

void destroy_ximage(XImage *im) { XDestroyImage(im); }  // a macro in Xlib
using ximage_ptr = quoll::c_ptr<XImage, destroy_ximage>;

// The segment of the shared path, kept from one read-back to the next: a
// fresh segment a call costs more (page faults on both sides, attach and
// detach in the server) than the transfer it saves. It is replaced only by
// a larger one.
struct Scratch {
    Display *dpy = nullptr;
    quoll::ShmSegment seg;

    void drop() { seg.release(); }

    // A segment of at least `bytes` attached on both sides; false when the
    // shared path does not work.
    bool ensure(Display *d, size_t bytes) {
        if (seg.valid() && seg.size() >= bytes && dpy == d) return true;
        dpy = d;
        if (seg.make(d, bytes) != quoll::ShmSegment::Made::ok) return false;
        if (!seg.attach_server()) {
            drop();
            return false;
        }
        XSync(d, False);
        if (ErrorTrap::take()) {
            seg.server_refused();
            drop();
            return false;
        }
        return true;
    }
};
// Never destroyed: at exit the display may be gone, and the system takes the
// segment with the process anyway.
Scratch &scratch = *new Scratch;

// A shared-memory XImage over the kept segment, destroyed without freeing
// the segment's memory as if it were its own.
class ShmImage {
  public:
    ShmImage() = default;
    ~ShmImage() { reset(); }
    ShmImage(const ShmImage &) = delete;
    ShmImage &operator=(const ShmImage &) = delete;

    enum Result { Ok, PathFailed, FetchFailed };

    Result fetch(Display *d, Drawable drw, Visual *visual, int depth, int x, int y, int w, int h) {
        img_ = XShmCreateImage(d, visual, unsigned(depth), ZPixmap, nullptr, scratch.seg.info(), unsigned(w),
                               unsigned(h));
        if (!img_) return PathFailed;
        size_t bytes;
        if (!quoll::mul(size_t(img_->bytes_per_line), size_t(img_->height), &bytes) ||
            !scratch.ensure(d, bytes))
            return PathFailed;
        img_->data = scratch.seg.data();
        if (!XShmGetImage(d, drw, img_, x, y, AllPlanes)) return FetchFailed;
        return Ok;
    }

    XImage *image() const { return img_; }

    void reset() {
        if (!img_) return;
        img_->data = nullptr;
        XDestroyImage(img_);
        img_ = nullptr;
    }

  private:
    XImage *img_ = nullptr;
};

// ---- colours ---------------------------------------------------------------------

using quoll::readback::Palette;

// Colours of the pixel values of a drawable of depth up to 8. False when the
// colormap could not be read.
bool read_palette(Display *dpy, Colormap cmap, int depth, Palette *pal) {
    std::memset(pal, 0, sizeof *pal);
    if (depth == 1) {
        std::memset(pal->rgb[0], 255, 3);  // 0 white, 1 black
        return true;
    }
    const int n = 1 << std::clamp(depth, 0, 8);
    XColor cols[256];
    for (int i = 0; i < n; i++) {
        cols[i].pixel = unsigned(i);
        cols[i].flags = DoRed | DoGreen | DoBlue;
    }
    XQueryColors(dpy, cmap, cols, n);
    XSync(dpy, False);
    if (ErrorTrap::take()) return false;
    for (int i = 0; i < n; i++) {
        pal->rgb[i][0] = cols[i].red >> 8;
        pal->rgb[i][1] = cols[i].green >> 8;
        pal->rgb[i][2] = cols[i].blue >> 8;
    }
    return true;
}

// What the read-back knows about its drawable.
struct Target {
    bool window = false;
    int width = 0, height = 0, depth = 0;
    Colormap colormap = 0;
    int rx = 0, ry = 0;            // window origin on the root
    int root_w = 0, root_h = 0;
};

// Window attributes, else pixmap geometry. False for neither, or for a hidden
// window without backing store. A drawable GDK knows as a pixmap goes straight
// to its geometry, a round trip the less.
bool inspect(Display *dpy, Drawable drw, bool pixmap, Target *t) {
    XWindowAttributes attr;
    if (!pixmap && XGetWindowAttributes(dpy, drw, &attr) && !ErrorTrap::take()) {
        t->window = true;
        t->width = attr.width;
        t->height = attr.height;
        t->depth = attr.depth;
        t->colormap = attr.colormap;
        XWindowAttributes rattr;
        Window child;
        if (!XGetWindowAttributes(dpy, attr.root, &rattr) ||
            !XTranslateCoordinates(dpy, drw, attr.root, 0, 0, &t->rx, &t->ry, &child) ||
            ErrorTrap::take())
            return false;
        t->root_w = rattr.width;
        t->root_h = rattr.height;
        return attr.map_state == IsViewable || attr.backing_store != NotUseful;
    }
    ErrorTrap::take();
    Window root;
    int gx, gy;
    unsigned gw, gh, border, depth;
    if (!XGetGeometry(dpy, drw, &root, &gx, &gy, &gw, &gh, &border, &depth) || ErrorTrap::take())
        return false;
    t->width = int(std::min(gw, unsigned(INT_MAX)));
    t->height = int(std::min(gh, unsigned(INT_MAX)));
    t->depth = int(depth);
    return true;
}

// Clips the asked rectangle to the drawable and, for a window, to the screen.
// 64-bit arithmetic throughout, so no argument can make it wrap.
bool clip(const Target &t, int ax, int ay, int aw, int ah, int *ox, int *oy, int *ow, int *oh) {
    long long x = ax, y = ay;
    long long w = std::min<long long>((long long)t.width - x, aw);
    long long h = std::min<long long>((long long)t.height - y, ah);
    if (t.window) {
        if (t.rx + x + w > t.root_w) w = t.root_w - (t.rx + x);
        if (t.ry + y + h > t.root_h) h = t.root_h - (t.ry + y);
    }
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (t.window) {
        if (x + t.rx < 0) w += x + t.rx, x = -(long long)t.rx;
        if (y + t.ry < 0) h += y + t.ry, y = -(long long)t.ry;
    }
    if (w < 1 || h < 1) return false;
    *ox = int(x), *oy = int(y), *ow = int(w), *oh = int(h);
    return true;
}

// ---- drawing onto windows ----------------------------------------------------------

// A render of `im` at w x h taken out of the record; pixmap NULL when the
// render failed. The pixmap's reference goes back to the cache at the end.
struct Rendered {
    GdkPixmap *pixmap = nullptr;
    GdkBitmap *mask = nullptr;
    Rendered(GdkQuollImage *im, int w, int h) {
        if (!gdk_quoll_render(im, w, h)) return;
        pixmap = gdk_quoll_move_image(im);
        mask = gdk_quoll_move_mask(im);
    }
    ~Rendered() {
        if (pixmap) gdk_quoll_free_pixmap(pixmap);
    }
    Rendered(const Rendered &) = delete;
    Rendered &operator=(const Rendered &) = delete;
};

using gc_ptr = quoll::c_ptr<GdkGC, g_object_unref>;

// A GC for `p` that draws through `mask` placed at (x, y), when there is one.
gc_ptr masked_gc(GdkDrawable *p, GdkBitmap *mask, int x, int y) {
    gc_ptr gc(gdk_gc_new(p));
    if (gc && mask) {
        gdk_gc_set_clip_mask(gc.get(), mask);
        gdk_gc_set_clip_origin(gc.get(), x, y);
    }
    return gc;
}

}  // namespace

GdkQuollImage *gdk_quoll_create_image_from_drawable(GdkWindow *gwin, gpointer, int x, int y,
                                                    int width, int height) noexcept {
    QuollData *d = quoll::ctx();
    if (!d || !gwin) return nullptr;
    Display *dpy = d->display;
    const Drawable drw = GDK_DRAWABLE_XID(gwin);

    ServerGrab grab(dpy);
    ErrorTrap trap(dpy);

    Target t;
    int cx, cy, cw, ch;
    if (!inspect(dpy, drw, GDK_IS_PIXMAP(gwin), &t) ||
        !clip(t, x, y, width, height, &cx, &cy, &cw, &ch))
        return nullptr;

    ShmImage shm;
    ximage_ptr plain;
    XImage *img = nullptr;
    // A window without pixels (input only, depth 0) says nothing about the path.
    if (grab_shm_usable && d->shm && t.depth > 0) {
        const ShmImage::Result r = shm.fetch(dpy, drw, d->visual, t.depth, cx, cy, cw, ch);
        if (r == ShmImage::Ok) {
            img = shm.image();
        } else {
            shm.reset();
            if (r == ShmImage::PathFailed) {
                grab_shm_usable = 0;
                scratch.drop();
            }
        }
        ErrorTrap::take();
        if (!img) {
            plain.reset(XGetImage(dpy, drw, cx, cy, unsigned(cw), unsigned(ch), AllPlanes, ZPixmap));
            // The drawable reads plainly where the shared path could not: the path is at fault.
            if (plain && r == ShmImage::FetchFailed) {
                grab_shm_usable = 0;
                scratch.drop();
            }
        }
    } else {
        plain.reset(XGetImage(dpy, drw, cx, cy, unsigned(cw), unsigned(ch), AllPlanes, ZPixmap));
    }
    if (plain) img = plain.get();
    grab.release();
    if (!img || ErrorTrap::take()) return nullptr;

    namespace rb = quoll::readback;
    const rb::Rule rule = rb::rule_for(t.depth, d->render_depth, d->component_order);
    Palette pal;
    if (rule == rb::PaletteRule &&
        !read_palette(dpy, (t.window && t.colormap) ? t.colormap : d->root_colormap, t.depth, &pal))
        return nullptr;
    quoll::malloc_ptr<unsigned char> rgb(quoll::alloc_pixels(cw, ch, 3));
    if (!rgb) return nullptr;
    rb::converter_for(img, rule)(img, cw, ch, pal, rgb.get());
    shm.reset();
    plain.reset();
    return quoll::image_from_pixels(rgb.release(), cw, ch);  // no second copy of the pixels
}

void gdk_quoll_apply_image(GdkQuollImage *im, GdkWindow *p) noexcept {
    if (!im || !p) return;
    gint w = 0, h = 0;
    gdk_drawable_get_size(p, &w, &h);
    if (w < 1 || h < 1) return;
    Rendered r(im, w, h);
    if (!r.pixmap) return;
    gdk_window_set_back_pixmap(p, r.pixmap, FALSE);
    // Without a mask the window takes the whole rectangle again, not the
    // shape of an earlier image.
    gdk_window_shape_combine_mask(p, r.mask, 0, 0);
    gdk_window_clear(p);
}

void gdk_quoll_paste_image(GdkQuollImage *im, GdkWindow *p, int x, int y, int w, int h) noexcept {
    if (!im || !p || w < 1 || h < 1) return;
    Rendered r(im, w, h);
    if (!r.pixmap) return;
    gc_ptr gc = masked_gc(p, r.mask, x, y);
    if (!gc) return;
    gdk_draw_drawable(p, gc.get(), r.pixmap, 0, 0, x, y, w, h);
}

void gdk_quoll_paste_image_border(GdkQuollImage *im, GdkWindow *p, int x, int y, int w,
                                  int h) noexcept {
    if (!im || !p || w < 1 || h < 1) return;
    Rendered r(im, w, h);
    if (!r.pixmap) return;
    gc_ptr gc = masked_gc(p, r.mask, x, y);
    if (!gc) return;
    const long long l = im->border.left, rt = im->border.right, t = im->border.top,
                    b = im->border.bottom;
    if (!(w > l + rt && h > t + b)) {
        gdk_draw_drawable(p, gc.get(), r.pixmap, 0, 0, x, y, w, h);
        return;
    }
    struct Strip {
        long long sx, sy, w, h;
    };
    const Strip strips[] = {{0, 0, w, t},
                            {0, h - b, w, b},
                            {0, t, l, h - t - b},
                            {w - rt, t, rt, h - t - b}};
    for (const Strip &s : strips)
        if (s.w > 0 && s.h > 0)
            gdk_draw_drawable(p, gc.get(), r.pixmap, int(s.sx), int(s.sy), x + int(s.sx),
                              y + int(s.sy), int(s.w), int(s.h));
}
