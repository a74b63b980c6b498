// The image and pixmap caches: reference-counted LRU lists hanging off the
// context, head = most recently used. The lists in QuollData stay the source
// of truth for order; a side index (hash maps by name, image, size and
// drawable, plus an ordered set of idle entries) answers the same questions a
// walk from the head or the tail would, without the walk.
//
// Order is carried by a stamp: every entry put at the head gets the next value
// of a clock, so "first from the head" is "largest stamp" and "from the tail"
// is "ascending stamp".
#include "internal.h"
#include "image/cache_internal.h"

#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

template <class Entry> struct Node {
    Entry e;  // first member: the list links point at it
    unsigned long long stamp;
};
using ImageNode = Node<QuollImageCacheEntry>;
using PixNode = Node<QuollPixmapCacheEntry>;

template <class Entry> Node<Entry> *node_of(Entry *e) { return reinterpret_cast<Node<Entry> *>(e); }

struct ByStamp {
    template <class N> bool operator()(const N *a, const N *b) const { return a->stamp < b->stamp; }
};

struct PixKey {
    const GdkQuollImage *im;
    int w, h;
    bool operator==(const PixKey &) const = default;
};
struct PixKeyHash {
    size_t operator()(const PixKey &k) const {
        size_t x = std::hash<const void *>()(k.im);
        x ^= (size_t(unsigned(k.w)) * 0x9E3779B97F4A7C15ull) + (x << 6) + (x >> 2);
        x ^= (size_t(unsigned(k.h)) * 0xC2B2AE3D27D4EB4Full) + (x << 6) + (x >> 2);
        return x;
    }
};

// Index of one list. `lookup` finds clean entries by their lookup key;
// by_image finds every entry (stale too) of a record; idle holds the entries
// whose refcount is 0, oldest first.
template <class Entry, class Key, class KeyHash> struct Index {
    using N = Node<Entry>;
    unsigned long long clock = 0;
    Entry *seen_head = nullptr;  // to notice a list that changed under us
    std::unordered_multimap<Key, N *, KeyHash> lookup;
    std::unordered_multimap<const GdkQuollImage *, N *> by_image;
    std::set<N *, ByStamp> idle;

    void clear() {
        clock = 0;
        seen_head = nullptr;
        lookup.clear();
        by_image.clear();
        idle.clear();
    }
};

template <class MM, class K, class V> void erase_one(MM &mm, const K &key, V *value) {
    auto [it, end] = mm.equal_range(key);
    for (; it != end; ++it)
        if (it->second == value) {
            mm.erase(it);
            return;
        }
}

// The entry a walk from the head would meet first among those that `pred` accepts.
template <class MM, class K, class Pred> auto newest(MM &mm, const K &key, Pred pred) {
    typename MM::mapped_type best = nullptr;
    auto [it, end] = mm.equal_range(key);
    for (; it != end; ++it)
        if (pred(it->second) && (!best || it->second->stamp > best->stamp)) best = it->second;
    return best;
}

struct State {
    QuollData *owner = nullptr;
    Index<QuollImageCacheEntry, std::string_view, std::hash<std::string_view>> img;
    Index<QuollPixmapCacheEntry, PixKey, PixKeyHash> pix;
    std::unordered_multimap<const void *, PixNode *> by_drawable;  // pixmaps and masks
    // Idle sizes in full: the context's ints show them clamped, and a value
    // written there from outside wins.
    long long img_idle = 0, pix_idle = 0;
    // Masks the pixmap cache took in: true while alive, false once finalized.
    std::unordered_map<const void *, bool> masks;
};

// Never destroyed: GDK objects may be finalized after static destructors ran.
State &raw_state() {
    static State *s = new State;
    return *s;
}

bool file_equal(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

// Pixmap entries match an image when they kept no name or the image's name.
bool pix_file_matches(const QuollPixmapCacheEntry &e, const GdkQuollImage *im) {
    return !e.file || file_equal(e.file, im->filename);
}

long long image_size(const GdkQuollImage *im) {
    if (!im || im->rgb_width <= 0 || im->rgb_height <= 0) return 0;
    return quoll::sat_mul(quoll::sat_mul(im->rgb_width, im->rgb_height), 3);
}

long long pixmap_size(const QuollPixmapCacheEntry &e, int depth) {
    if (e.width <= 0 || e.height <= 0) return 0;
    long long area = quoll::sat_mul(e.width, e.height), s = 0;
    if (e.pixmap) s = quoll::sat_mul(area, depth > 0 ? depth : 0);
    if (e.shape_mask) s = quoll::sat_add(s, area);
    return s;
}

long long idle_value(long long &shadow, const int &field) {
    if (quoll::clamp_int(shadow) != field) shadow = field;
    return shadow;
}

void account(long long &shadow, int &field, long long delta) {
    idle_value(shadow, field);
    shadow = quoll::sat_add(shadow, delta);
    field = quoll::clamp_int(shadow);
}

void meep_check(long long &shadow, int &field) {
    if (idle_value(shadow, field) < 0) {
        shadow = field = 0;
        quoll::diag("QUOLL: uhoh.. caching problems.... meep meep\n");
    }
}

// ---- list links -------------------------------------------------------------

template <class Entry> void unlink(Entry *&head, Entry *e) {
    if (e->prev)
        e->prev->next = e->next;
    else
        head = e->next;
    if (e->next) e->next->prev = e->prev;
    e->prev = e->next = nullptr;
}

template <class Entry> void push_head(Entry *&head, Entry *e) {
    e->prev = nullptr;
    e->next = head;
    if (head) head->prev = e;
    head = e;
}

// ---- index upkeep -----------------------------------------------------------

void index_image(State &st, ImageNode *n) {
    if (!n->e.dirty) st.img.lookup.emplace(std::string_view(n->e.file), n);
    st.img.by_image.emplace(n->e.image, n);
    if (n->e.refcount <= 0) st.img.idle.insert(n);
}

void unindex_image(State &st, ImageNode *n) {
    if (!n->e.dirty) erase_one(st.img.lookup, std::string_view(n->e.file), n);
    erase_one(st.img.by_image, n->e.image, n);
    st.img.idle.erase(n);
}

void index_pixmap(State &st, PixNode *n) {
    if (!n->e.dirty) st.pix.lookup.emplace(PixKey{n->e.image, n->e.width, n->e.height}, n);
    if (n->e.image) st.pix.by_image.emplace(n->e.image, n);
    if (n->e.pixmap) st.by_drawable.emplace(n->e.pixmap, n);
    if (n->e.shape_mask && n->e.shape_mask != n->e.pixmap) st.by_drawable.emplace(n->e.shape_mask, n);
    if (n->e.refcount <= 0) st.pix.idle.insert(n);
}

void unindex_pixmap(State &st, PixNode *n) {
    if (!n->e.dirty) erase_one(st.pix.lookup, PixKey{n->e.image, n->e.width, n->e.height}, n);
    if (n->e.image) erase_one(st.pix.by_image, n->e.image, n);
    if (n->e.pixmap) erase_one(st.by_drawable, static_cast<const void *>(n->e.pixmap), n);
    if (n->e.shape_mask && n->e.shape_mask != n->e.pixmap)
        erase_one(st.by_drawable, static_cast<const void *>(n->e.shape_mask), n);
    st.pix.idle.erase(n);
}

void mark_pixmap_dirty(State &st, PixNode *n) {
    if (n->e.dirty) return;
    erase_one(st.pix.lookup, PixKey{n->e.image, n->e.width, n->e.height}, n);
    n->e.dirty = 1;
}

// Re-reads both lists when the context (or its lists) changed behind our back.
template <class Entry, class Ix, class Fn> void rebuild(Ix &ix, Entry *head, Fn index_fn) {
    ix.clear();
    Entry *tail = head;
    while (tail && tail->next) tail = tail->next;
    for (Entry *e = tail; e; e = e->prev) {
        node_of(e)->stamp = ++ix.clock;
        index_fn(node_of(e));
    }
    ix.seen_head = head;
}

// The index for the current context; nullptr without one.
State *state() {
    QuollData *d = quoll::ctx();
    if (!d) return nullptr;
    State &st = raw_state();
    if (st.owner != d || st.img.seen_head != d->image_cache_list) {
        rebuild(st.img, d->image_cache_list, [&](ImageNode *n) { index_image(st, n); });
    }
    if (st.owner != d || st.pix.seen_head != d->pixmap_cache_list) {
        st.by_drawable.clear();
        rebuild(st.pix, d->pixmap_cache_list, [&](PixNode *n) { index_pixmap(st, n); });
    }
    if (st.owner != d) {
        st.img_idle = d->image_cache_idle_size;
        st.pix_idle = d->pixmap_cache_idle_size;
    }
    st.owner = d;
    return &st;
}

template <class Entry, class Ix> void to_head(Ix &ix, Entry *&head, Node<Entry> *n) {
    if (head != &n->e) {
        unlink(head, &n->e);
        push_head(head, &n->e);
    }
    n->stamp = ++ix.clock;
    ix.seen_head = head;
}

// ---- masks ------------------------------------------------------------------

void mask_finalized(gpointer, GObject *where) {
    auto &masks = raw_state().masks;
    auto it = masks.find(where);
    if (it != masks.end()) it->second = false;
}

void track_mask(State &st, GdkBitmap *mask) {
    if (!mask) return;
    auto [it, fresh] = st.masks.try_emplace(mask, true);
    if (!fresh && it->second) return;  // already watched and alive
    it->second = true;
    g_object_weak_ref(G_OBJECT(mask), mask_finalized, nullptr);
}

bool mask_gone(const void *p) {
    auto &masks = raw_state().masks;
    auto it = masks.find(p);
    return it != masks.end() && !it->second;
}

// ---- eviction ---------------------------------------------------------------

void remove_image_node(State &st, QuollData *d, ImageNode *n) {
    unindex_image(st, n);
    unlink(d->image_cache_list, &n->e);
    st.img.seen_head = d->image_cache_list;
}

void evict_image(State &st, QuollData *d, ImageNode *n) {
    account(st.img_idle, d->image_cache_idle_size, -image_size(n->e.image));
    remove_image_node(st, d, n);
    _gdk_quoll_nullify_image(n->e.image);
    std::free(n->e.file);
    delete n;
}

void evict_pixmap(State &st, QuollData *d, PixNode *n) {
    account(st.pix_idle, d->pixmap_cache_idle_size, -pixmap_size(n->e, d->depth));
    unindex_pixmap(st, n);
    unlink(d->pixmap_cache_list, &n->e);
    st.pix.seen_head = d->pixmap_cache_list;
    // A live record may still name what goes now (a moved-out pixmap's mask).
    if (GdkQuollImage *im = n->e.image) {
        if (n->e.pixmap && im->pixmap == n->e.pixmap) im->pixmap = nullptr;
        if (n->e.shape_mask && im->shape_mask == n->e.shape_mask) im->shape_mask = nullptr;
    }
    if (n->e.pixmap) g_object_unref(n->e.pixmap);
    if (n->e.shape_mask && n->e.shape_mask != n->e.pixmap) g_object_unref(n->e.shape_mask);
    if (n->e.ximage) XDestroyImage(n->e.ximage);
    if (n->e.mask_ximage) XDestroyImage(n->e.mask_ximage);
    std::free(n->e.file);
    delete n;
}

// Walks of the idle entries from the tail. Evicting may drop other entries
// from the set, so each step asks again for the next one after the last.
template <class N, class Fn> void walk_idle(std::set<N *, ByStamp> &idle, Fn step) {
    unsigned long long last = 0;
    for (;;) {
        N probe{};
        probe.stamp = last;
        auto it = idle.upper_bound(&probe);
        if (it == idle.end()) return;
        N *n = *it;
        last = n->stamp;
        if (!step(n)) return;
    }
}

// Evicts idle entries from the tail while the idle size exceeds the limit; a
// walk that evicted nothing ends the phase.
template <class N, class Evict>
void trim(std::set<N *, ByStamp> &idle, long long &shadow, const int &field, const int &limit,
          Evict evict) {
    auto idle_size = [&] { return idle_value(shadow, field); };
    while (idle_size() > limit) {
        bool evicted = false, done = false;
        walk_idle(idle, [&](N *n) {
            evict(n);
            evicted = true;
            done = idle_size() <= limit;
            return !done;
        });
        if (done || !evicted) return;
    }
}

// A failure inside the index (out of memory) drops the operation like a
// failed allocation would.
using quoll::guarded;

}  // namespace

namespace quoll {

GdkBitmap *live_mask(GdkBitmap *mask) { return mask && mask_gone(mask) ? nullptr : mask; }

void pixmap_made(GdkPixmap *pixmap) {
    if (pixmap && mask_gone(pixmap)) raw_state().masks.erase(pixmap);
}

}  // namespace quoll

extern "C" {

// ---- image cache ------------------------------------------------------------

GdkQuollImage *_gdk_quoll_find_image(const char *file) noexcept {
    GdkQuollImage *found = nullptr;
    guarded([&] {
        State *st = state();
        if (!st || !file) return;
        QuollData *d = quoll::ctx();
        ImageNode *n = newest(st->img.lookup, std::string_view(file),
                              [](ImageNode *c) { return !c->e.dirty; });
        if (!n) return;
        if (n->e.refcount != 0) {
            n->e.refcount++;
        } else {
            n->e.refcount = 1;
            st->img.idle.erase(n);
            d->image_cache_in_use++;
            account(st->img_idle, d->image_cache_idle_size, -image_size(n->e.image));
            meep_check(st->img_idle, d->image_cache_idle_size);
        }
        to_head(st->img, d->image_cache_list, n);
        found = n->e.image;
    });
    return found;
}

void _gdk_quoll_add_image(GdkQuollImage *im, const char *file) noexcept {
    if (!im || !file) return;
    guarded([&] {
        State *st = state();
        if (!st) return;
        QuollData *d = quoll::ctx();
        auto *n = new (std::nothrow) ImageNode{};
        if (!n) return;
        n->e.file = strdup(file);
        if (!n->e.file) {
            delete n;
            return;
        }
        n->e.image = im;
        n->e.refcount = 1;
        try {
            index_image(*st, n);
        } catch (...) {
            unindex_image(*st, n);
            std::free(n->e.file);
            delete n;
            return;
        }
        push_head(d->image_cache_list, &n->e);
        n->stamp = ++st->img.clock;
        st->img.seen_head = d->image_cache_list;
        d->image_cache_in_use++;
    });
}

void _gdk_quoll_free_image(GdkQuollImage *im) noexcept {
    bool cached = false;
    guarded([&] {
        State *st = state();
        if (!st || !im) return;
        QuollData *d = quoll::ctx();
        ImageNode *n = newest(st->img.by_image, im, [](ImageNode *) { return true; });
        if (!n) return;
        cached = true;
        if (n->e.refcount <= 0) return;
        if (--n->e.refcount == 0) {
            st->img.idle.insert(n);
            d->image_cache_in_use--;
            account(st->img_idle, d->image_cache_idle_size, image_size(im));
        }
    });
    if (!cached) _gdk_quoll_nullify_image(im);
}

void _gdk_quoll_flush_image(GdkQuollImage *im) noexcept {
    if (im) im->cache = 0;
}

void _gdk_quoll_dirty_images(GdkQuollImage *im) noexcept {
    guarded([&] {
        State *st = state();
        if (!st || !im) return;
        // A record without a name (alpha reader, failed copy) is known by itself.
        ImageNode *n = newest(st->img.by_image, im, [&](ImageNode *c) {
            return !im->filename || file_equal(c->e.file, im->filename);
        });
        if (!n || n->e.dirty) return;
        erase_one(st->img.lookup, std::string_view(n->e.file), n);
        n->e.dirty = 1;
    });
}

// ---- pixmap cache -----------------------------------------------------------

void _gdk_quoll_find_pixmap(GdkQuollImage *im, int width, int height, GdkPixmap **pmap,
                            GdkBitmap **mask) noexcept {
    GdkPixmap *p = nullptr;
    GdkBitmap *m = nullptr;
    guarded([&] {
        State *st = state();
        if (!st || !im) return;
        QuollData *d = quoll::ctx();
        PixNode *n = newest(st->pix.lookup, PixKey{im, width, height}, [&](PixNode *c) {
            return !c->e.dirty && pix_file_matches(c->e, im);
        });
        if (!n) return;
        if (n->e.refcount <= 0) {
            st->pix.idle.erase(n);
            d->pixmap_cache_in_use++;
            account(st->pix_idle, d->pixmap_cache_idle_size, -pixmap_size(n->e, d->depth));
            meep_check(st->pix_idle, d->pixmap_cache_idle_size);
        }
        n->e.refcount++;
        to_head(st->pix, d->pixmap_cache_list, n);
        p = n->e.pixmap;
        m = n->e.shape_mask;
    });
    if (pmap) *pmap = p;
    if (mask) *mask = m;
}

void _gdk_quoll_add_pixmap(GdkQuollImage *im, int width, int height, XImage *xim,
                           XImage *sxim) noexcept {
    if (!im) return;
    guarded([&] {
        State *st = state();
        if (!st) return;
        QuollData *d = quoll::ctx();
        auto *n = new (std::nothrow) PixNode{};
        if (!n) return;
        n->e.image = im;
        n->e.file = im->filename ? strdup(im->filename) : nullptr;
        n->e.width = width;
        n->e.height = height;
        n->e.pixmap = im->pixmap;
        n->e.shape_mask = im->shape_mask;
        n->e.ximage = xim;
        n->e.mask_ximage = sxim;
        n->e.refcount = 1;
        try {
            index_pixmap(*st, n);
            quoll::pixmap_made(n->e.pixmap);
            track_mask(*st, n->e.shape_mask);
        } catch (...) {
            unindex_pixmap(*st, n);
            std::free(n->e.file);
            delete n;
            return;
        }
        push_head(d->pixmap_cache_list, &n->e);
        n->stamp = ++st->pix.clock;
        st->pix.seen_head = d->pixmap_cache_list;
        d->pixmap_cache_in_use++;
    });
}

void _gdk_quoll_free_pixmappmap(GdkPixmap *pmap) noexcept {
    if (!pmap) return;
    bool known = false;
    guarded([&] {
        State *st = state();
        if (!st) {
            known = mask_gone(pmap);
            return;
        }
        QuollData *d = quoll::ctx();
        PixNode *n = newest(st->by_drawable, static_cast<const void *>(pmap),
                            [](PixNode *) { return true; });
        if (!n) {
            // A cache mask freed with its entry is not released a second time.
            known = mask_gone(pmap);
            return;
        }
        known = true;
        if (n->e.pixmap != pmap) return;  // masks go with their pixmap
        if (n->e.refcount <= 0) return;
        if (--n->e.refcount == 0) {
            st->pix.idle.insert(n);
            d->pixmap_cache_in_use--;
            account(st->pix_idle, d->pixmap_cache_idle_size, pixmap_size(n->e, d->depth));
        }
    });
    if (!known) g_object_unref(pmap);
}

void _gdk_quoll_dirty_pixmaps(GdkQuollImage *im) noexcept {
    guarded([&] {
        State *st = state();
        if (!st || !im) return;
        std::vector<PixNode *> hit;
        auto [it, end] = st->pix.by_image.equal_range(im);
        for (; it != end; ++it)
            if (!it->second->e.dirty && pix_file_matches(it->second->e, im)) hit.push_back(it->second);
        for (PixNode *n : hit) mark_pixmap_dirty(*st, n);
    });
}

void _gdk_quoll_clean_caches(void) noexcept {
    guarded([] {
        State *st = state();
        if (!st) return;
        QuollData *d = quoll::ctx();
        // Images no longer wanted, whatever the limit.
        walk_idle(st->img.idle, [&](ImageNode *n) {
            if (n->e.image && n->e.image->cache == 0) evict_image(*st, d, n);
            return true;
        });
        trim(st->img.idle, st->img_idle, d->image_cache_idle_size, d->image_cache_size,
             [&](ImageNode *n) { evict_image(*st, d, n); });
        trim(st->pix.idle, st->pix_idle, d->pixmap_cache_idle_size, d->pixmap_cache_size,
             [&](PixNode *n) { evict_pixmap(*st, d, n); });
    });
}

// ---- switches -------------------------------------------------------------------

void gdk_quoll_get_cache_info(int *cache_pixmaps, int *cache_images) noexcept {
    QuollData *d = quoll::ctx();
    if (!d) return;
    if (cache_pixmaps) *cache_pixmaps = d->pixmap_cache_on;
    if (cache_images) *cache_images = d->image_cache_on;
}

void gdk_quoll_set_cache_info(int cache_pixmaps, int cache_images) noexcept {
    QuollData *d = quoll::ctx();
    if (!d) return;
    d->pixmap_cache_on = static_cast<signed char>(cache_pixmaps);
    d->image_cache_on = static_cast<signed char>(cache_images);
}

// Entries leave only through cleaning; these two are kept for callers.
void gdk_quoll_flush_cache(void) noexcept {}
void gdk_quoll_flush_old_entries(void) noexcept {}

}  // extern "C"

namespace quoll {

// A record about to be freed: no entry may keep pointing at it. Its image
// entries go (eviction has already removed its own), and its pixmap entries
// turn stale whatever name they kept and forget the record, so a new record
// at the same address never meets them.
void forget_image(GdkQuollImage *im) {
    guarded([&] {
        State *st = state();
        if (!st || !im) return;
        QuollData *d = quoll::ctx();
        std::vector<ImageNode *> imgs;
        auto [it, end] = st->img.by_image.equal_range(im);
        for (; it != end; ++it) imgs.push_back(it->second);
        for (ImageNode *n : imgs) {
            if (n->e.refcount > 0)
                d->image_cache_in_use--;
            else
                account(st->img_idle, d->image_cache_idle_size, -image_size(im));
            remove_image_node(*st, d, n);
            std::free(n->e.file);
            delete n;
        }
        std::vector<PixNode *> pix;
        auto [pit, pend] = st->pix.by_image.equal_range(im);
        for (; pit != pend; ++pit) pix.push_back(pit->second);
        for (PixNode *n : pix) {
            mark_pixmap_dirty(*st, n);
            erase_one(st->pix.by_image, n->e.image, n);
            n->e.image = nullptr;  // matches nothing; eviction leaves the record alone
        }
    });
}

// Pixmaps drawn with colours that are about to change (palette cells given
// back): none of them may be handed out again.
void stale_all_pixmaps() {
    bool any = false;
    guarded([&] {
        State *st = state();
        QuollData *d = quoll::ctx();
        if (!st || !d) return;
        for (QuollPixmapCacheEntry *e = d->pixmap_cache_list; e; e = e->next)
            if (!e->dirty) {
                mark_pixmap_dirty(*st, node_of(e));
                any = true;
            }
    });
    if (any) _gdk_quoll_clean_caches();
}

}  // namespace quoll
