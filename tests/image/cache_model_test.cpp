// The caches against a model that walks plain lists exactly as the rules
// say: long random sequences of operations must leave the same lists (order,
// references, stale marks), counters and idle sizes, and give the same answers.
#include "quoll_test.h"
#include "image_test_support.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>

namespace {

// The size is worked out from the record at the moment of the call, not stored with the entry, so
// a width that changes while an entry is idle makes a later subtraction differ from the earlier
// addition. A 4x3 image counts 36.
long long image_size(const GdkQuollImage *im) { return 3LL * im->rgb_width * im->rgb_height; }

// ---- image cache ------------------------------------------------------------------

struct ImageModel {
    // The entry's own name may differ from the record's filename, and two entries may share one
    // record. The id stays with an entry while its index moves.
    struct E {
        std::string file;
        GdkQuollImage *im;
        int ref;
        bool dirty;
        int id;
    };
    std::vector<E> list;  // head first
    int next_id = 0;
    int evictions = 0, hits = 0;

    // Index of the entry `id` now, or -1 when it is gone.
    long at(int id) const {
        for (size_t i = 0; i < list.size(); i++)
            if (list[i].id == id) return long(i);
        return -1;
    }
    // Ids from the tail to the head: a walk visits them in this order, skipping
    // the ones that went meanwhile.
    std::vector<int> tail_to_head() const {
        // The ids are copied before the walk because one eviction may erase several entries, which
        // would leave plain indexes pointing at the wrong ones. The walk then turns each id back
        // into an index with at().
        std::vector<int> ids;
        for (size_t i = list.size(); i-- > 0;) ids.push_back(list[i].id);
        return ids;
    }
    int in_use = 0;
    long long idle = 0;
    std::vector<GdkQuollImage *> died;  // records the real cache frees in this step

    // The newest entry that is not stale wins. A hit takes a reference and moves the entry to the
    // head, which is what makes the tail the least recently used end.
    GdkQuollImage *find(const char *file) {
        for (size_t i = 0; i < list.size(); i++) {
            E &e = list[i];
            if (e.dirty || e.file != file) continue;
            if (e.ref != 0) {
                e.ref++;
            } else {
                e.ref = 1;
                in_use++;
                idle -= image_size(e.im);
                // A record that grew while idle takes back more than it added: 1x1 adds 3, then at
                // width 4 it subtracts 12, and -9 becomes 0.
                if (idle < 0) idle = 0;
            }
            // The entry is copied first, since erasing it from the vector invalidates the
            // reference e.
            E hit = e;
            hits++;
            list.erase(list.begin() + long(i));
            list.insert(list.begin(), hit);
            return hit.im;
        }
        return nullptr;
    }
    void add(GdkQuollImage *im, const char *file) {
        list.insert(list.begin(), E{file, im, 1, false, next_id++});
        in_use++;
    }
    // The record is freed: every entry that names it goes with it.
    void nullify(GdkQuollImage *im) {
        // The index advances only past entries that stay; after an erase the next entry has slid
        // into the same place. Entries still in use go too, because their record no longer exists.
        for (size_t i = 0; i < list.size();) {
            if (list[i].im != im) {
                i++;
                continue;
            }
            if (list[i].ref > 0)
                in_use--;
            else
                idle -= image_size(im);
            list.erase(list.begin() + long(i));
        }
        died.push_back(im);
    }
    // Only the first entry naming the record counts. If that one is idle already the call does
    // nothing, even when an older entry of the same record still has references. With no entry at
    // all the record is freed directly.
    void release(GdkQuollImage *im) {
        for (E &e : list)
            if (e.im == im) {
                if (e.ref <= 0) return;
                if (--e.ref == 0) {
                    in_use--;
                    idle += image_size(im);
                }
                return;
            }
        nullify(im);
    }
    // At most one entry turns stale, the newest whose name matches the record's; a record without
    // a name matches by pointer alone.
    void dirty(GdkQuollImage *im) {
        for (E &e : list)
            if (e.im == im && (!im->filename || e.file == im->filename)) {
                e.dirty = true;
                return;
            }
    }
    void evict(long i) {
        GdkQuollImage *im = list[size_t(i)].im;
        // This entry's size is taken off and the entry erased before nullify runs, so nullify
        // settles only the record's other entries and nothing is subtracted twice.
        idle -= image_size(im);
        list.erase(list.begin() + i);
        nullify(im);
        evictions++;
    }
    // The first pass drops idle entries whose record has its cache flag cleared, whatever the
    // limit. The second evicts idle entries from the tail until the idle size fits.
    void clean(int limit) {
        for (int id : tail_to_head()) {
            long i = at(id);
            if (i >= 0 && list[size_t(i)].ref <= 0 && list[size_t(i)].im->cache == 0) evict(i);
        }
        while (idle > limit) {
            bool evicted = false, done = false;
            for (int id : tail_to_head()) {
                long i = at(id);
                if (i < 0) continue;
                if (list[size_t(i)].ref <= 0) {
                    evict(i);
                    evicted = true;
                }
                if ((done = idle <= limit)) break;
            }
            // A walk that evicted nothing must end the loop, because idle can stay above the limit
            // with no idle entry left. A 2x2 image adds 12, shrinks to 1x2 and gives back 6, so 6
            // remain for good.
            if (done || !evicted) break;
        }
    }
};

// Record addresses are part of each line, so two records under one name are told apart. A failed
// ASSERT leaves only this function, which is why the caller tests HasFatalFailure.
void expect_same(const ImageModel &m, const QuollData &d, int step) {
    std::vector<std::string> real, model;
    for (auto *e = d.image_cache_list; e; e = e->next)
        real.push_back(std::string(e->file) + "/" + std::to_string(uintptr_t(e->image)) + "/" +
                       std::to_string(e->refcount) + (e->dirty ? "*" : ""));
    for (auto &e : m.list)
        model.push_back(e.file + "/" + std::to_string(uintptr_t(e.im)) + "/" + std::to_string(e.ref) +
                        (e.dirty ? "*" : ""));
    ASSERT_EQ(real, model) << "step " << step;
    ASSERT_EQ(d.image_cache_in_use, m.in_use) << "step " << step;
    ASSERT_EQ(d.image_cache_idle_size, m.idle) << "step " << step;
}

TEST(CacheModel, ImageCacheMatchesPlainWalks) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        it::FakeContext ctx;
        ImageModel m;
        std::mt19937 rng(seed);
        // Gives 0 to n - 1; n must not be 0.
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const char *names[] = {"a.png", "b.png", "c.png", "d.png", "e.png"};
        std::vector<GdkQuollImage *> live;
        int limit = 0;
        for (int step = 0; step < 3000; step++) {
            m.died.clear();
            int op = pick(100);
            // An empty live list forces a load, so the branches below never call pick(0).
            if (op < 18 || live.empty()) {  // a load: lookup, else a new record entered
                const char *name = names[pick(5)];
                GdkQuollImage *want = m.find(name);
                GdkQuollImage *got = _gdk_quoll_find_image(name);
                ASSERT_EQ(got, want) << "step " << step;
                if (!got) {
                    GdkQuollImage *im = it::grey_image(1 + pick(4), 1 + pick(4));
                    std::free(im->filename);
                    // One record in ten has no name, which reaches the pointer-only match in
                    // dirty.
                    im->filename = pick(10) ? strdup(name) : nullptr;
                    m.add(im, name);
                    _gdk_quoll_add_image(im, name);
                    live.push_back(im);
                }
            } else if (op < 45) {
                GdkQuollImage *im = live[pick(int(live.size()))];
                m.release(im);
                _gdk_quoll_free_image(im);
            } else if (op < 52) {
                GdkQuollImage *im = live[pick(int(live.size()))];
                // The model goes first, so its new head holds the name just drawn and the real
                // call can reuse it without a second draw.
                m.add(im, names[pick(5)]);  // a second entry for one record
                _gdk_quoll_add_image(im, m.list.front().file.c_str());
            } else if (op < 60) {
                // The model needs no step of its own: it shares the records and reads their cache
                // flag in clean.
                _gdk_quoll_flush_image(live[pick(int(live.size()))]);
            } else if (op < 68) {
                GdkQuollImage *im = live[pick(int(live.size()))];
                m.dirty(im);
                _gdk_quoll_dirty_images(im);
            } else if (op < 72) {
                live[pick(int(live.size()))]->rgb_width = 1 + pick(4);  // size drift
            } else if (op < 76) {
                // One of 0, 20, 40 or 60, against images of 3 to 48. It takes effect at the next
                // clean.
                limit = pick(4) * 20;
            } else {
                ctx.d.image_cache_size = limit;
                // The model must run before the real clean, since it reads sizes and flags from
                // records that the real one may free.
                m.clean(limit);
                qt::capture_stderr([] { _gdk_quoll_clean_caches(); });
            }
            // Freed records leave the live list before a later step can pick and dereference them.
            for (GdkQuollImage *dead : m.died) live.erase(std::remove(live.begin(), live.end(), dead), live.end());
            expect_same(m, ctx.d, step);
            if (HasFatalFailure()) return;
        }
        // The sequence must have exercised the rules, not just passed through.
        EXPECT_GT(m.hits, 100);
        EXPECT_GT(m.evictions, 100);
    }
}

// ---- pixmap cache -----------------------------------------------------------------

struct PixmapModel {
    // The file is the record's name when the entry was made, or empty if it had none. The mask has
    // no count of its own; ref covers both pixmaps.
    struct E {
        GdkQuollImage *im;
        std::optional<std::string> file;
        bool dirty;
        int w, h;
        GdkPixmap *p;
        GdkBitmap *m;
        int ref;
    };
    std::vector<E> list;
    int in_use = 0;
    long long idle = 0;
    int depth = 24;
    int evictions = 0, hits = 0;

    // Counted in bits: depth per pixel, plus one per pixel for a mask. A 3x3 pixmap with a mask at
    // depth 24 is 216 + 9 = 225.
    long long size(const E &e) const { return 1LL * e.w * e.h * depth + (e.m ? 1LL * e.w * e.h : 0); }
    // An entry made without a name matches on the record alone. One with a name is hidden while
    // the record is renamed and matches again if the old name returns.
    static bool file_ok(const E &e, const GdkQuollImage *im) {
        return !e.file || (im->filename && *e.file == im->filename);
    }
    GdkPixmap *find(GdkQuollImage *im, int w, int h) {
        for (size_t i = 0; i < list.size(); i++) {
            E &e = list[i];
            if (e.im != im || e.w != w || e.h != h || !file_ok(e, im) || e.dirty) continue;
            if (e.ref > 0) {
                e.ref++;
            } else {
                e.ref++;
                in_use++;
                idle -= size(e);
                if (idle < 0) idle = 0;
            }
            E hit = e;
            hits++;
            list.erase(list.begin() + long(i));
            list.insert(list.begin(), hit);
            return hit.p;
        }
        return nullptr;
    }
    // The pixmap and mask are read from the record, so they must be set there before the call. The
    // entry starts with the record's own reference.
    void add(GdkQuollImage *im, int w, int h) {
        std::optional<std::string> f;
        if (im->filename) f = im->filename;
        list.insert(list.begin(), E{im, f, false, w, h, im->pixmap, im->shape_mask, 1});
        in_use++;
    }
    void release(GdkPixmap *p) {
        for (E &e : list) {
            // The search stops at the first entry that knows the pointer as pixmap or mask. A mask
            // then changes nothing, as it goes with its pixmap.
            if (e.p != p && e.m != p) continue;
            if (e.p != p) return;
            if (e.ref <= 0) return;
            if (--e.ref == 0) {
                in_use--;
                idle += size(e);
            }
            return;
        }
    }
    // Unlike the image model, this marks every matching entry, not just the newest.
    void dirty(GdkQuollImage *im) {
        for (E &e : list)
            if (e.im == im && file_ok(e, im)) e.dirty = true;
    }
    void clean(int limit) {
        while (idle > limit) {
            bool evicted = false, done = false;
            // Plain indexes are enough here: an eviction removes one entry, and erasing at i
            // shifts only entries already visited. With three idle entries of 24 and a limit of
            // 40, the two oldest go and 24 remains.
            for (size_t i = list.size(); i-- > 0 && !done;) {
                if (list[i].ref <= 0) {
                    idle -= size(list[i]);
                    list.erase(list.begin() + long(i));
                    evicted = true;
                    evictions++;
                }
                done = idle <= limit;
            }
            if (done || !evicted) break;
        }
    }
};

void expect_same(const PixmapModel &m, const QuollData &d, int step) {
    auto line = [](const GdkQuollImage *im, const char *file, bool dirty, int w, int h, const void *p,
                   const void *mask, int ref) {
        return std::to_string(uintptr_t(im)) + "/" + (file ? file : "-") + "/" + std::to_string(w) +
               "x" + std::to_string(h) + "/" + std::to_string(uintptr_t(p)) + "/" +
               std::to_string(uintptr_t(mask)) + "/" + std::to_string(ref) + (dirty ? "*" : "");
    };
    std::vector<std::string> real, model;
    for (auto *e = d.pixmap_cache_list; e; e = e->next)
        real.push_back(line(e->image, e->file, e->dirty, e->width, e->height, e->pixmap, e->shape_mask,
                            e->refcount));
    for (auto &e : m.list)
        model.push_back(line(e.im, e.file ? e.file->c_str() : nullptr, e.dirty, e.w, e.h, e.p, e.m, e.ref));
    ASSERT_EQ(real, model) << "step " << step;
    ASSERT_EQ(d.pixmap_cache_in_use, m.in_use) << "step " << step;
    ASSERT_EQ(d.pixmap_cache_idle_size, m.idle) << "step " << step;
}

TEST(CacheModel, PixmapCacheMatchesPlainWalks) {
    qt::open_display();
    for (unsigned seed : {7u, 8u, 9u}) {
        it::FakeContext ctx(it::display_depth());
        PixmapModel m;
        // Both sides must count with the same depth or the idle sizes would differ.
        m.depth = ctx.d.depth;
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        std::vector<GdkQuollImage *> recs;
        for (int i = 0; i < 4; i++) recs.push_back(it::grey_image(2, 2));
        // One pixmap may appear several times, once for each reference.
        std::vector<GdkPixmap *> held;  // references the "caller" holds
        int limit = 0;
        for (int step = 0; step < 2500; step++) {
            GdkQuollImage *im = recs[pick(4)];
            int w = 1 + pick(3);
            int op = pick(100);
            if (op < 20) {  // render on a miss
                // The record's reference to its old pixmap is given back before the pointer is
                // overwritten, or that entry could never turn idle. No lookup is made first, so
                // two entries may share a record and size.
                if (im->pixmap) {
                    m.release(im->pixmap);
                    _gdk_quoll_free_pixmappmap(im->pixmap);
                }
                im->pixmap = gdk_pixmap_new(nullptr, w, w, ctx.d.depth);
                im->shape_mask = pick(2) ? gdk_pixmap_new(nullptr, w, w, 1) : nullptr;
                m.add(im, w, w);
                _gdk_quoll_add_pixmap(im, w, w, nullptr, nullptr);
            } else if (op < 40) {
                GdkPixmap *want = m.find(im, w, w), *got = nullptr;
                GdkBitmap *mask = nullptr;
                _gdk_quoll_find_pixmap(im, w, w, &got, &mask);
                ASSERT_EQ(got, want) << "step " << step;
                // A hit added a reference, which a later release step gives back.
                if (got) held.push_back(got);
            } else if (op < 58 && !held.empty()) {
                size_t k = size_t(pick(int(held.size())));
                m.release(held[k]);
                _gdk_quoll_free_pixmappmap(held[k]);
                held.erase(held.begin() + long(k));
            } else if (op < 63 && im->pixmap) {  // moved out: the caller holds it now
                // No count changes: the record's reference passes to the held list, and clearing
                // the record's pointer keeps it from being released twice. Draws of 40 to 57 also
                // land here when nothing is held.
                held.push_back(im->pixmap);
                im->pixmap = nullptr;
            } else if (op < 68 && !m.list.empty()) {
                GdkBitmap *mask = m.list[size_t(pick(int(m.list.size())))].m;
                if (mask) {
                    // Releasing a mask must leave counts and order as they were on both sides.
                    m.release(mask);
                    _gdk_quoll_free_pixmappmap(mask);
                }
            } else if (op < 76) {
                m.dirty(im);
                _gdk_quoll_dirty_pixmaps(im);
            } else if (op < 80) {
                const char *names[] = {"x.png", "y.png"};
                std::free(im->filename);
                // Entries keep the name they were made with, so this hides some from lookups and
                // from dirty marks. One draw in three leaves the record nameless.
                im->filename = pick(3) ? strdup(names[pick(2)]) : nullptr;
            } else if (op < 84) {
                limit = pick(4) * 40;
            } else {
                ctx.d.pixmap_cache_size = limit;
                m.clean(limit);
                _gdk_quoll_clean_caches();
            }
            expect_same(m, ctx.d, step);
            if (HasFatalFailure()) return;
        }
        EXPECT_GT(m.hits, 100);
        EXPECT_GT(m.evictions, 100);
        // These last releases have no model step, as the lists are not compared again.
        for (GdkPixmap *p : held) _gdk_quoll_free_pixmappmap(p);
        for (GdkQuollImage *r : recs) gdk_quoll_destroy_image(r);
    }
}

}  // namespace
