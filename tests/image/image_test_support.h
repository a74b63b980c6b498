// A context record of the tests' own (no start-up needed) and a stand-in for
// rendering that enters real server pixmaps in the pixmap cache.
#pragma once

#include "quoll_test.h"

#include <climits>
#include <string>
#include <vector>

namespace it {

struct FakeContext {
    QuollData d{};
    QuollData *saved;

    explicit FakeContext(int depth = 24) : saved(_gdk_quoll_data) {
        d.mod = d.rmod = d.gmod = d.bmod = GdkQuollModifier{256, 256, 256};
        d.depth = depth;
        _gdk_quoll_data = &d;
    }
    ~FakeContext() {
        drain();
        _gdk_quoll_data = saved;
    }
    // Releases every reference still handed out and evicts everything.
    void drain() {
        for (int round = 0; round < 1000 && d.image_cache_list; round++)
            for (auto *e = d.image_cache_list; e; e = e->next)
                if (e->refcount > 0) {
                    _gdk_quoll_free_image(e->image);
                    break;
                }
        for (int round = 0; round < 1000 && d.pixmap_cache_in_use; round++)
            for (auto *e = d.pixmap_cache_list; e; e = e->next)
                if (e->refcount > 0 && e->pixmap) {
                    _gdk_quoll_free_pixmappmap(e->pixmap);
                    break;
                }
        int is = d.image_cache_size, ps = d.pixmap_cache_size;
        // Every idle entry goes: the limit can never be reached.
        d.image_cache_size = d.pixmap_cache_size = INT_MIN;
        d.image_cache_idle_size = d.pixmap_cache_idle_size = INT_MAX;
        _gdk_quoll_clean_caches();
        d.image_cache_size = is, d.pixmap_cache_size = ps;
    }
};

inline int display_depth() {
    qt::open_display();
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    return DefaultDepth(dpy, DefaultScreen(dpy));
}

// A w x h image of one grey value, made through the public entry point.
inline GdkQuollImage *grey_image(int w, int h, unsigned char v = 100) {
    std::vector<unsigned char> rgb(size_t(w) * h * 3, v);
    return gdk_quoll_create_image_from_data(rgb.data(), nullptr, w, h);
}

// What rendering leaves behind: fresh pixmap (and mask) in the record, one
// cache entry holding the record's reference. The previous pixmap is released.
inline void fake_render(GdkQuollImage *im, int w, int h, bool with_mask) {
    if (im->pixmap) _gdk_quoll_free_pixmappmap(im->pixmap);
    im->width = w;
    im->height = h;
    im->pixmap = gdk_pixmap_new(nullptr, w, h, _gdk_quoll_data->depth);
    im->shape_mask = with_mask ? gdk_pixmap_new(nullptr, w, h, 1) : nullptr;
    _gdk_quoll_add_pixmap(im, w, h, nullptr, nullptr);
}

// Keys of the image cache from head to tail, "*" marking stale entries.
inline std::vector<std::string> image_keys() {
    std::vector<std::string> out;
    for (auto *e = _gdk_quoll_data->image_cache_list; e; e = e->next)
        out.push_back(std::string(e->file) + (e->dirty ? "*" : ""));
    return out;
}

inline int pixmap_entries() {
    int n = 0;
    for (auto *e = _gdk_quoll_data->pixmap_cache_list; e; e = e->next) n++;
    return n;
}

}  // namespace it
