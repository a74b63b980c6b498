// Start-up: builds the one context every entry point works against, from
// GDK's display, the settings file and the caller's parameters.
#include "context/context.h"
#include "render/segment.h"
#include "render/transfer.h"

#include <arpa/inet.h>
#include <climits>

QuollData *_gdk_quoll_data = nullptr;

namespace quoll {
namespace {

// Set by the probe's error handler; meaningful only while the probe waits.
signed char x_error_seen = 0;

int shm_probe_error_handler(Display *, XErrorEvent *) {
    x_error_seen = 1;
    return 0;
}

// What the server offers, whatever settings and parameters say later.
struct ShmSupport {
    bool images = false;
    bool pixmaps = false;
};

ShmSupport detect_shm(QuollData *d) {
    ShmSupport s;
    int opcode, event, error, major, minor;
    Bool pixmaps = False;
    if (XShmQueryExtension(d->display) != True) return s;
    if (!XQueryExtension(d->display, "MIT-SHM", &opcode, &event, &error)) return s;
    if (!XShmQueryVersion(d->display, &major, &minor, &pixmaps)) return s;
    s.images = true;
    s.pixmaps = XShmPixmapFormat(d->display) == ZPixmap && pixmaps;
    d->shm = 1;
    d->shm_event_base = event;
    d->last_image = nullptr;
    d->last_mask_image = nullptr;
    d->shm_max_size = INT_MAX;
    d->shm_pixmaps = s.pixmaps;
    return s;
}

void set_defaults(QuollData *d) {
    d->image_cache_on = d->pixmap_cache_on = 0;
    d->image_cache_size = d->pixmap_cache_size = 0;
    d->image_cache_in_use = d->pixmap_cache_in_use = 0;
    d->image_cache_idle_size = d->pixmap_cache_idle_size = 0;
    d->image_cache_list = nullptr;
    d->pixmap_cache_list = nullptr;
    d->component_order = 0;
    d->fast_render = 0;
    d->high_quality = 0;
    d->fallback = 1;
    d->mod = d->rmod = d->gmod = d->bmod = GdkQuollModifier{256, 256, 256};
    d->ordered_dither = 1;
}

void apply_params(const GdkQuollInitParams *p, QuollData *d, StartupChoices *c) {
    if (p->flags & QUOLL_PARAM_VISUAL_ID) c->visual_id = p->visual_id;
    if (p->flags & QUOLL_PARAM_PALETTE_FILE) c->set_palette_file(p->palette_file);
    if (p->flags & QUOLL_PARAM_SHARED_MEMORY) {
        d->shm = p->shared_memory != 0;
        d->shm_pixmaps = 0;
    }
    if ((p->flags & QUOLL_PARAM_SHARED_PIXMAPS) && d->shm == 1) d->shm_pixmaps = p->shared_pixmaps;
    if (p->flags & QUOLL_PARAM_PALETTE_OVERRIDE) c->palette_override = p->palette_override == 1;
    if (p->flags & QUOLL_PARAM_REMAP) c->remap_fast = p->remap == 1;
    if (p->flags & QUOLL_PARAM_FAST_RENDER) d->fast_render = p->fast_render;
    if (p->flags & QUOLL_PARAM_HIGH_QUALITY) d->high_quality = p->high_quality;
    if (p->flags & QUOLL_PARAM_DITHER) c->dither = p->dither == 1;
    if (p->flags & QUOLL_PARAM_IMAGE_CACHE_SIZE) d->image_cache_size = p->image_cache_size;
    if (p->flags & QUOLL_PARAM_PIXMAP_CACHE_SIZE) d->pixmap_cache_size = p->pixmap_cache_size;
}

void take_visual(QuollData *d, const XVisualInfo &v) {
    d->visual = v.visual;
    d->depth = v.depth;
    d->component_order = component_order_of(v.red_mask, v.green_mask, v.blue_mask);
}

void select_visual(QuollData *d, int forced_id) {
    XVisualInfo tmpl{};
    tmpl.screen = d->screen;
    int n = 0;
    XVisualInfo *list = XGetVisualInfo(d->display, VisualScreenMask, &tmpl, &n);
    if (!list) n = 0;
    if (forced_id >= 0) {
        int found = -1;
        for (int i = 0; i < n; i++)
            if (list[i].visualid == VisualID(forced_id)) found = i;  // the last one wins
        if (found >= 0)
            take_visual(d, list[found]);
        else
            diagf("Visual Id no 0x%x specified in the quollrc file is invalid on this "
                  "display.\nUsing Default Visual.\n",
                  unsigned(forced_id));
    } else if (int best = choose_visual(list, n); best >= 0) {
        take_visual(d, list[best]);
    }
    if (list) XFree(list);
}

int lookup_render_depth(QuollData *d) {
    if (d->depth != 16) return d->depth;
    XVisualInfo tmpl{};
    tmpl.visualid = XVisualIDFromVisual(d->visual);
    int n = 0;
    XVisualInfo *v = XGetVisualInfo(d->display, VisualIDMask, &tmpl, &n);
    if (!v) return d->depth;
    int rd = n > 0 ? render_depth_of(d->depth, v->red_mask) : d->depth;
    XFree(v);
    return rd;
}

// The colormap the base window will use: a new one for a visual other than the
// default. It is made before the palette step so that the palette's colours are
// allocated in the map that shows them (and later freed from it).
bool make_colormap(QuollData *d) {
    if (d->visual == DefaultVisual(d->display, d->screen)) return false;
    Colormap cm = XCreateColormap(d->display, d->root, d->visual, AllocNone);
    if (!cm) return false;
    d->root_colormap = cm;
    return true;
}

void create_base_window(QuollData *d, bool new_colormap) {
    XSetWindowAttributes at{};
    unsigned long mask = CWBackPixel | CWBorderPixel | CWBackingStore | CWSaveUnder |
                         CWOverrideRedirect;
    if (new_colormap) {
        at.colormap = d->root_colormap;
        mask |= CWColormap;
    }
    at.background_pixel = 0;
    at.border_pixel = 0;
    at.backing_store = NotUseful;
    at.save_under = False;
    at.override_redirect = True;
    d->base_window = XCreateWindow(d->display, d->root, -100, -100, 10, 10, 0, d->depth,
                                   InputOutput, d->visual, mask, &at);
    GdkDisplay *gd = gdk_x11_lookup_xdisplay(d->display);
    d->gdk_base_window = gdk_window_foreign_new_for_display(gd, d->base_window);
    if (new_colormap)
        d->gdk_colormap = gdk_colormap_new(gdk_drawable_get_visual(d->gdk_base_window), FALSE);
    else
        d->gdk_colormap = gdk_colormap_get_system();
}

void check_byte_order(QuollData *d) {
    d->server_byte_order = ImageByteOrder(d->display) == MSBFirst ? 1 : 0;
    d->server_bit_order = BitmapBitOrder(d->display) == MSBFirst ? 1 : 0;
    bool host_lsb_first = htonl(1) != 1;
    if (host_lsb_first != (d->server_byte_order == 0)) d->fast_render = 0;
}

// Proves that the server can attach a segment of ours; switches shared memory
// off when it cannot. The caller's X error handler is back in force afterwards.
void probe_shm(QuollData *d, const ShmSupport &server) {
    auto off = [d] { d->shm = d->shm_pixmaps = 0; };
    if (!server.images) return off();  // Xlib would only complain on stderr
    ShmSegment seg;
    XImage *xim = XShmCreateImage(d->display, d->visual, d->depth, ZPixmap, nullptr, seg.info(),
                                  10, 10);
    if (!xim) return off();
    size_t bytes;
    if (!mul(size_t(xim->bytes_per_line), size_t(xim->height), &bytes) ||
        seg.make(d->display, bytes) != ShmSegment::Made::ok) {
        XDestroyImage(xim);
        return off();
    }
    d->shm_info = *seg.info();

    // The segment is made as every render makes its own, so the probe also
    // proves that the server attaches one in that state.
    XErrorHandler previous = XSetErrorHandler(shm_probe_error_handler);
    x_error_seen = 0;
    const bool attached = seg.attach_server();
    XSync(d->display, False);
    if (!attached || x_error_seen) {
        off();
        seg.server_refused();
    }
    XDestroyImage(xim);  // a shared XImage does not free the segment's memory
    seg.release();  // the detach is processed under the probe's handler too
    XSetErrorHandler(previous);
}

void fail_on_palette(QuollData *d, bool new_colormap) {
    diag("gdk_quoll: Cannot Find Palette. A Palette is required for this mode\n");
    if (new_colormap) XFreeColormap(d->display, d->root_colormap);
    std::free(d->palette);
    std::free(d->palette_requested);
    std::free(d->rgb_index_table);
    std::free(d);
    _gdk_quoll_data = nullptr;
}

void start(GdkQuollInitParams *params, bool with_params) {
    GdkDisplay *gd = gdk_display_get_default();
    if (!gd) {
        diag("gdk_quoll ERROR: gdk has not connected to the display\n");
        return;
    }
    if (_gdk_quoll_data) return;
    auto *d = static_cast<QuollData *>(std::calloc(1, sizeof(QuollData)));
    if (!d) {
        diag("gdk_quoll ERROR: Cannot alloc RAM for Initial data struct\n");
        return;
    }
    _gdk_quoll_data = d;

    d->palette = d->palette_requested = nullptr;
    d->rgb_index_table = nullptr;
    d->display = GDK_DISPLAY_XDISPLAY(gd);
    d->screen = DefaultScreen(d->display);
    d->root = RootWindow(d->display, d->screen);
    d->visual = DefaultVisual(d->display, d->screen);
    d->depth = DefaultDepth(d->display, d->screen);

    d->shm = d->shm_pixmaps = 0;
    d->shm_max_size = 0;
    ShmSupport server;
    if (with_params || gdk_get_use_xshm()) server = detect_shm(d);

    set_defaults(d);

    XWindowAttributes wa;
    d->root_colormap = XGetWindowAttributes(d->display, d->root, &wa) ? wa.colormap : 0;
    d->num_colors = 0;

    StartupChoices c;
    read_settings(d, &c);
    if (with_params && params) apply_params(params, d, &c);

    select_visual(d, c.visual_id);
    d->render_depth = lookup_render_depth(d);
    // Parameters may ask for shared pixmaps the server does not have.
    if (d->depth < 8 || !server.pixmaps) d->shm_pixmaps = 0;

    const bool new_colormap = make_colormap(d);
    if (d->depth <= 8 || c.palette_override) {
        d->render_type = c.dither ? (c.remap_fast ? QUOLL_RENDER_PALETTE_DITHER_FAST
                                                  : QUOLL_RENDER_PALETTE_DITHER)
                                  : (c.remap_fast ? QUOLL_RENDER_PALETTE_FAST
                                                  : QUOLL_RENDER_PALETTE);
        if (c.palette_file) gdk_quoll_load_colors(c.palette_file);
        if (d->num_colors == 0) return fail_on_palette(d, new_colormap);
    } else {
        d->render_type = d->high_quality == 1 ? QUOLL_RENDER_TRUECOLOR_DITHER
                                              : QUOLL_RENDER_TRUECOLOR;
    }

    create_base_window(d, new_colormap);
    check_byte_order(d);
    c.set_palette_file(nullptr);
    if (d->shm == 1) probe_shm(d, server);
    render::set_keep_segments(c.shm_keep_segment);
}

}  // namespace
}  // namespace quoll

void gdk_quoll_init() noexcept { quoll::start(nullptr, false); }
void gdk_quoll_init_params(GdkQuollInitParams *params) noexcept { quoll::start(params, true); }
