// Small entry points over the context, and the pixmap helpers: taking a
// rendered pixmap out of an image, copying it, releasing it, wrapping X ids.
#include "context/context.h"

#include <cstdint>

int gdk_quoll_get_render_type() noexcept { return quoll::ctx() ? quoll::ctx()->render_type : -1; }

void gdk_quoll_set_render_type(int rend_type) noexcept {
    QuollData *d = quoll::ctx();
    if (!d) return;
    // Palette displays cannot show true-colour output.
    if (d->depth <= 8 && (rend_type == QUOLL_RENDER_TRUECOLOR ||
                          rend_type == QUOLL_RENDER_TRUECOLOR_DITHER))
        rend_type = QUOLL_RENDER_PALETTE_DITHER_FAST;
    d->render_type = rend_type;
}

int gdk_quoll_get_fallback() noexcept { return quoll::ctx() ? quoll::ctx()->fallback != 0 : 0; }

void gdk_quoll_set_fallback(int fallback) noexcept {
    if (QuollData *d = quoll::ctx()) d->fallback = static_cast<signed char>(fallback);
}

GdkVisual *gdk_quoll_get_visual() noexcept {
    QuollData *d = quoll::ctx();
    return d ? gdk_drawable_get_visual(d->gdk_base_window) : nullptr;
}

GdkColormap *gdk_quoll_get_colormap() noexcept {
    QuollData *d = quoll::ctx();
    return d ? d->gdk_colormap : nullptr;
}

gchar *gdk_quoll_get_sysconfig() noexcept {
    return quoll::ctx() ? quoll::x11root_path(quoll::sysconfig_path) : nullptr;
}

namespace {

// A pixmap of the caller's own with the contents of `src`.
GdkPixmap *copy_drawable(GdkDrawable *src, int w, int h, int depth) {
    QuollData *d = quoll::ctx();
    GdkPixmap *p = gdk_pixmap_new(d->gdk_base_window, w, h, depth);
    if (!p) return nullptr;
    GdkGC *gc = gdk_gc_new(p);
    if (!gc) {
        g_object_unref(p);
        return nullptr;
    }
    gdk_draw_drawable(p, gc, src, 0, 0, 0, 0, w, h);
    g_object_unref(gc);
    quoll::pixmap_made(p);
    return p;
}

// GDK frees the server pixmap of a pixmap it made, but never that of a foreign
// one; ours are made for the library, so they go with their last reference.
void free_server_pixmap(gpointer xid, GObject *) {
    if (QuollData *d = quoll::ctx()) XFreePixmap(d->display, Pixmap(uintptr_t(xid)));
}

}  // namespace

GdkPixmap *gdk_quoll_copy_image(GdkQuollImage *im) noexcept {
    if (!im || !im->pixmap || !quoll::ctx()) return nullptr;
    return copy_drawable(im->pixmap, im->width, im->height, quoll::ctx()->depth);
}

GdkBitmap *gdk_quoll_copy_mask(GdkQuollImage *im) noexcept {
    // The record may still point at a cache mask whose entry has gone.
    GdkBitmap *mask = im ? quoll::live_mask(im->shape_mask) : nullptr;
    if (!mask || !quoll::ctx()) return nullptr;
    return copy_drawable(mask, im->width, im->height, 1);
}

GdkPixmap *gdk_quoll_move_image(GdkQuollImage *im) noexcept {
    if (!im) return nullptr;
    GdkPixmap *p = im->pixmap;
    im->pixmap = nullptr;
    return p;
}

GdkBitmap *gdk_quoll_move_mask(GdkQuollImage *im) noexcept {
    if (!im) return nullptr;
    GdkBitmap *m = quoll::live_mask(im->shape_mask);
    im->shape_mask = nullptr;
    return m;
}

void gdk_quoll_free_pixmap(GdkPixmap *pixmap) noexcept {
    if (!pixmap) return;
    _gdk_quoll_free_pixmappmap(pixmap);
    _gdk_quoll_clean_caches();
}

void gdk_quoll_free_bitmap(GdkBitmap *bitmap) noexcept {
    if (!bitmap) return;
    _gdk_quoll_free_pixmappmap(bitmap);
    _gdk_quoll_clean_caches();
}

GdkPixmap *gdk_quoll_pixmap_foreign_new(int width, int height, int depth, Pixmap pixmap) noexcept {
    QuollData *d = quoll::ctx();
    if (!d) return nullptr;  // no screen to wrap it for
    GdkScreen *screen = gdk_drawable_get_screen(d->gdk_base_window);
    // GDK needs the real depth to pick between plane and area copies.
    if (depth <= 0) depth = d->depth;
    GdkPixmap *p = gdk_pixmap_foreign_new_for_screen(screen, pixmap, width, height, depth);
    if (!p) return nullptr;
    GdkVisual *v = gdk_colormap_get_visual(d->gdk_colormap);
    if (v && v->depth == depth) gdk_drawable_set_colormap(p, d->gdk_colormap);
    g_object_weak_ref(G_OBJECT(p), free_server_pixmap, reinterpret_cast<gpointer>(uintptr_t(pixmap)));
    quoll::pixmap_made(p);
    return p;
}
