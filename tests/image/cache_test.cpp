// The image and pixmap caches: references, accounting, eviction order and
// phases, stale entries, and the faults around released images and masks.
#include "quoll_test.h"
#include "image_test_support.h"

#include "internal.h"

#include <climits>
#include <cstring>

namespace {

using it::FakeContext;

// An image entered in the image cache under `name` as a loader would: the
// record carries the file name it was entered under.
GdkQuollImage *cached(const char *name, int w = 10, int h = 10) {
    signed char on = _gdk_quoll_data->image_cache_on;
    _gdk_quoll_data->image_cache_on = 0;
    GdkQuollImage *im = it::grey_image(w, h);
    _gdk_quoll_data->image_cache_on = on;
    std::free(im->filename);
    im->filename = strdup(name);
    _gdk_quoll_add_image(im, name);
    return im;
}

QuollImageCacheEntry *image_entry(const GdkQuollImage *im) {
    for (auto *e = _gdk_quoll_data->image_cache_list; e; e = e->next)
        if (e->image == im) return e;
    return nullptr;
}

QuollPixmapCacheEntry *pixmap_entry(const GdkPixmap *p) {
    for (auto *e = _gdk_quoll_data->pixmap_cache_list; e; e = e->next)
        if (e->pixmap == p) return e;
    return nullptr;
}

const char *kMeep = "QUOLL: uhoh.. caching problems.... meep meep\n";

}  // namespace

// ---- image cache ----------------------------------------------------------------

TEST(ImageCache, ReferencesAndIdleAccounting) {
    FakeContext ctx;
    GdkQuollImage *im = cached("a.png");
    EXPECT_EQ(ctx.d.image_cache_in_use, 1);
    EXPECT_EQ(_gdk_quoll_find_image("a.png"), im);
    EXPECT_EQ(image_entry(im)->refcount, 2);
    EXPECT_EQ(_gdk_quoll_find_image("A.png"), nullptr);  // case matters
    EXPECT_EQ(_gdk_quoll_find_image(nullptr), nullptr);
    gdk_quoll_destroy_image(im);
    EXPECT_EQ(image_entry(im)->refcount, 1);  // still referenced
    EXPECT_EQ(ctx.d.image_cache_idle_size, 0);
    _gdk_quoll_free_image(im);
    EXPECT_EQ(image_entry(im)->refcount, 0);
    EXPECT_EQ(ctx.d.image_cache_in_use, 0);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 300);
    _gdk_quoll_free_image(im);  // idle already: nothing happens
    EXPECT_EQ(ctx.d.image_cache_idle_size, 300);
    _gdk_quoll_clean_caches();  // limit 0
    EXPECT_EQ(ctx.d.image_cache_list, nullptr);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 0);
}

TEST(ImageCache, IdleImageIsFoundAgainWithinTheLimit) {
    FakeContext ctx;
    ctx.d.image_cache_size = 1000;
    GdkQuollImage *im = cached("b.png");
    gdk_quoll_destroy_image(im);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 300);
    EXPECT_EQ(_gdk_quoll_find_image("b.png"), im);
    EXPECT_EQ(image_entry(im)->refcount, 1);
    EXPECT_EQ(ctx.d.image_cache_in_use, 1);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 0);
    gdk_quoll_destroy_image(im);
}

TEST(ImageCache, KilledImageGoesWithItsLastReferenceWhateverTheLimit) {
    FakeContext ctx;
    ctx.d.image_cache_size = 1 << 30;
    GdkQuollImage *im = cached("k.png");
    EXPECT_EQ(_gdk_quoll_find_image("k.png"), im);  // a second user
    gdk_quoll_kill_image(im);
    EXPECT_EQ(im->cache, 0);
    // The lookup does not look at the cache flag.
    EXPECT_EQ(_gdk_quoll_find_image("k.png"), im);
    gdk_quoll_destroy_image(im);
    EXPECT_EQ(it::image_keys(), std::vector<std::string>{"k.png"});
    gdk_quoll_destroy_image(im);
    EXPECT_TRUE(it::image_keys().empty());
    EXPECT_EQ(ctx.d.image_cache_idle_size, 0);
}

TEST(ImageCache, ChangedImageIsNotFoundAgain) {
    FakeContext ctx;
    ctx.d.image_cache_size = 1 << 20;
    GdkQuollImage *im = cached("c.png");
    gdk_quoll_changed_image(im);
    EXPECT_EQ(_gdk_quoll_find_image("c.png"), nullptr);
    GdkQuollImage *fresh = cached("c.png");  // the reload, beside the stale one
    EXPECT_EQ(it::image_keys(), (std::vector<std::string>{"c.png", "c.png*"}));
    EXPECT_EQ(_gdk_quoll_find_image("c.png"), fresh);
    gdk_quoll_destroy_image(fresh);
    gdk_quoll_destroy_image(fresh);
    gdk_quoll_destroy_image(im);
    // Stale entries are not evicted early: both idle, both kept.
    EXPECT_EQ(it::image_keys().size(), 2u);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 600);
}

TEST(ImageCache, SameNameTwiceFindsTheNewestFirst) {
    FakeContext ctx;
    GdkQuollImage *a = cached("same");
    GdkQuollImage *b = cached("same");
    EXPECT_EQ(_gdk_quoll_find_image("same"), b);
    gdk_quoll_destroy_image(b);
    gdk_quoll_destroy_image(b);
    EXPECT_EQ(_gdk_quoll_find_image("same"), a);  // b was evicted
    gdk_quoll_destroy_image(a);
    gdk_quoll_destroy_image(a);
    EXPECT_TRUE(it::image_keys().empty());
}

TEST(ImageCache, NegativeIdleSizeIsResetWithAMessage) {
    FakeContext ctx;
    ctx.d.image_cache_size = 1 << 20;
    GdkQuollImage *im = cached("m.png");
    gdk_quoll_destroy_image(im);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 300);
    im->rgb_width = 20;  // grew while idle: 600 is taken back
    GdkQuollImage *found = nullptr;
    std::string err = qt::capture_stderr([&] { found = _gdk_quoll_find_image("m.png"); });
    EXPECT_EQ(found, im);
    EXPECT_EQ(err, kMeep);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 0);
    im->rgb_width = 10;
    gdk_quoll_destroy_image(im);
}

TEST(ImageCache, EvictionTakesTheLeastRecentlyUsedIdleEntriesFirst) {
    FakeContext ctx;
    ctx.d.image_cache_size = 600;  // two images of 300
    GdkQuollImage *a = cached("a"), *b = cached("b"), *c = cached("c"), *d = cached("d");
    EXPECT_EQ(it::image_keys(), (std::vector<std::string>{"d", "c", "b", "a"}));
    for (auto *im : {a, b, c, d}) _gdk_quoll_free_image(im);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 1200);
    _gdk_quoll_clean_caches();
    EXPECT_EQ(it::image_keys(), (std::vector<std::string>{"d", "c"}));
    EXPECT_EQ(ctx.d.image_cache_idle_size, 600);
    // A hit moves c to the head; d is then the oldest.
    EXPECT_EQ(_gdk_quoll_find_image("c"), c);
    gdk_quoll_destroy_image(c);
    GdkQuollImage *e = cached("e");
    EXPECT_EQ(it::image_keys(), (std::vector<std::string>{"e", "c", "d"}));
    gdk_quoll_destroy_image(e);
    EXPECT_EQ(it::image_keys(), (std::vector<std::string>{"e", "c"}));
    // Entries in use cost nothing and are never evicted.
    EXPECT_EQ(_gdk_quoll_find_image("e"), e);
    ctx.d.image_cache_size = 0;
    _gdk_quoll_clean_caches();
    EXPECT_EQ(it::image_keys(), (std::vector<std::string>{"e"}));
    gdk_quoll_destroy_image(e);
    EXPECT_TRUE(it::image_keys().empty());
}

TEST(ImageCache, UnwantedImagesLeaveBeforeTheLimitIsLooked_at) {
    FakeContext ctx;
    ctx.d.image_cache_size = 1 << 20;
    GdkQuollImage *a = cached("a"), *b = cached("b"), *c = cached("c");
    for (auto *im : {a, b, c}) _gdk_quoll_free_image(im);
    _gdk_quoll_flush_image(b);
    _gdk_quoll_flush_image(nullptr);
    _gdk_quoll_clean_caches();
    EXPECT_EQ(it::image_keys(), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(ctx.d.image_cache_idle_size, 600);
}

TEST(ImageCache, PhaseEndsWhenAWalkFreesNothing) {
    FakeContext ctx;
    ctx.d.image_cache_size = 0;
    GdkQuollImage *im = cached("s");
    _gdk_quoll_free_image(im);
    im->rgb_width = 5;  // shrank while idle: eviction takes back only 150
    _gdk_quoll_clean_caches();
    EXPECT_TRUE(it::image_keys().empty());
    EXPECT_EQ(ctx.d.image_cache_idle_size, 150);  // left above the limit, no hang
}

TEST(ImageCache, TurningTheCacheOffKeepsEntriesConsistent) {
    FakeContext ctx;
    ctx.d.image_cache_on = 1;
    ctx.d.image_cache_size = 1 << 20;
    GdkQuollImage *im = it::grey_image(10, 10);
    std::string key = im->filename;
    ctx.d.image_cache_on = 0;
    gdk_quoll_destroy_image(im);  // through the cache: the entry turns idle
    EXPECT_EQ(ctx.d.image_cache_idle_size, 300);
    ctx.d.image_cache_on = 1;
    EXPECT_EQ(_gdk_quoll_find_image(key.c_str()), im);  // still a live record
    ctx.d.image_cache_on = 0;
    gdk_quoll_kill_image(im);  // through the cache again: freed with its entry
    EXPECT_TRUE(it::image_keys().empty());
    EXPECT_EQ(ctx.d.image_cache_in_use, 0);
    EXPECT_EQ(ctx.d.image_cache_idle_size, 0);
}

TEST(ImageCache, RecordsWithoutANameDoNotBreakNameComparisons) {
    FakeContext ctx;
    ctx.d.image_cache_size = 1 << 20;
    GdkQuollImage *im = cached("alpha.png");
    std::free(im->filename);
    im->filename = nullptr;
    _gdk_quoll_dirty_images(im);  // known by the record itself
    EXPECT_EQ(it::image_keys(), std::vector<std::string>{"alpha.png*"});
    EXPECT_EQ(_gdk_quoll_find_image("alpha.png"), nullptr);
    qt::open_display();
    ctx.d.depth = it::display_depth();
    it::fake_render(im, 4, 4, false);
    EXPECT_EQ(ctx.d.pixmap_cache_list->file, nullptr);
    GdkPixmap *p = nullptr;
    GdkBitmap *m = nullptr;
    _gdk_quoll_find_pixmap(im, 4, 4, &p, &m);
    EXPECT_EQ(p, im->pixmap);
    _gdk_quoll_free_pixmappmap(p);
    _gdk_quoll_dirty_pixmaps(im);
    _gdk_quoll_find_pixmap(im, 4, 4, &p, &m);
    EXPECT_EQ(p, nullptr);
    gdk_quoll_changed_image(im);
    gdk_quoll_destroy_image(im);
}

TEST(ImageCache, AddIgnoresNullArguments) {
    FakeContext ctx;
    GdkQuollImage *im = it::grey_image(1, 1);
    _gdk_quoll_add_image(nullptr, "x");
    _gdk_quoll_add_image(im, nullptr);
    EXPECT_TRUE(it::image_keys().empty());
    gdk_quoll_destroy_image(im);
}

TEST(ImageCache, SizesBeyondAnIntSaturateWithoutWrapping) {
    FakeContext ctx;
    GdkQuollImage *im = cached("huge", 1, 1);
    im->rgb_width = 100000;  // accounting reads the record's size only
    im->rgb_height = 100000;
    _gdk_quoll_free_image(im);
    EXPECT_EQ(ctx.d.image_cache_idle_size, INT_MAX);
    GdkQuollImage *small = cached("small");
    _gdk_quoll_free_image(small);
    EXPECT_EQ(ctx.d.image_cache_idle_size, INT_MAX);
    // The full sum is kept behind the clamped int: above INT_MAX the older,
    // huge entry goes and the small one fits.
    ctx.d.image_cache_size = INT_MAX;
    _gdk_quoll_clean_caches();
    EXPECT_EQ(it::image_keys(), std::vector<std::string>{"small"});
    EXPECT_EQ(ctx.d.image_cache_idle_size, 300);
    ctx.d.image_cache_size = 0;
    _gdk_quoll_clean_caches();
    EXPECT_TRUE(it::image_keys().empty());
}

TEST(ImageCache, ContextSwitchesAndNoOps) {
    FakeContext ctx;
    int p = 7, i = 7;
    gdk_quoll_get_cache_info(nullptr, nullptr);
    gdk_quoll_get_cache_info(&p, &i);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(i, 0);
    gdk_quoll_set_cache_info(1, 0);
    EXPECT_EQ(ctx.d.pixmap_cache_on, 1);
    EXPECT_EQ(ctx.d.image_cache_on, 0);
    gdk_quoll_set_cache_info(0, 1);
    gdk_quoll_get_cache_info(&p, &i);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(i, 1);
    GdkQuollImage *im = cached("n");
    _gdk_quoll_free_image(im);
    gdk_quoll_flush_cache();
    gdk_quoll_flush_old_entries();
    EXPECT_EQ(it::image_keys().size(), 1u);  // both do nothing
    _gdk_quoll_clean_caches();
}

TEST(ImageCache, AnotherContextRecordHasItsOwnLists) {
    FakeContext outer;
    outer.d.image_cache_size = 1 << 20;
    GdkQuollImage *a = cached("outer");
    {
        FakeContext inner;
        EXPECT_EQ(_gdk_quoll_find_image("outer"), nullptr);
        GdkQuollImage *b = cached("inner");
        EXPECT_EQ(_gdk_quoll_find_image("inner"), b);
    }
    // Back on the first record: its lists are read again.
    EXPECT_EQ(_gdk_quoll_find_image("inner"), nullptr);
    EXPECT_EQ(_gdk_quoll_find_image("outer"), a);
    EXPECT_EQ(image_entry(a)->refcount, 2);
    gdk_quoll_destroy_image(a);
    gdk_quoll_destroy_image(a);
    EXPECT_EQ(outer.d.image_cache_idle_size, 300);
}

TEST(ImageCache, NoContextNoCrash) {
    QuollData *saved = _gdk_quoll_data;
    _gdk_quoll_data = nullptr;
    int p = 5, i = 5;
    gdk_quoll_get_cache_info(&p, &i);
    EXPECT_EQ(p, 5);
    gdk_quoll_set_cache_info(1, 1);
    EXPECT_EQ(_gdk_quoll_find_image("x"), nullptr);
    _gdk_quoll_clean_caches();
    _gdk_quoll_data = saved;
}

// ---- pixmap cache ---------------------------------------------------------------

class PixmapCache : public ::testing::Test {
  protected:
    void SetUp() override {
        qt::open_display();
        depth = it::display_depth();
        ctx = std::make_unique<FakeContext>(depth);
        pixmaps_before = qt::x_resource_count("PIXMAP");
    }
    void TearDown() override {
        ctx.reset();
        EXPECT_EQ(qt::x_resource_count("PIXMAP"), pixmaps_before);
    }
    long pixmaps() { return qt::x_resource_count("PIXMAP") - pixmaps_before; }
    int depth = 0;
    long pixmaps_before = 0;
    std::unique_ptr<FakeContext> ctx;
};

TEST_F(PixmapCache, SameSizeHitsAndCountsReferences) {
    ctx->d.pixmap_cache_size = 1 << 30;
    GdkQuollImage *im = it::grey_image(8, 8);
    it::fake_render(im, 20, 10, true);
    GdkPixmap *p = nullptr;
    GdkBitmap *m = nullptr;
    _gdk_quoll_find_pixmap(im, 20, 10, &p, &m);
    EXPECT_EQ(p, im->pixmap);
    EXPECT_EQ(m, im->shape_mask);
    EXPECT_EQ(pixmap_entry(p)->refcount, 2);
    EXPECT_EQ(ctx->d.pixmap_cache_in_use, 1);
    _gdk_quoll_find_pixmap(im, 10, 20, &p, &m);  // another size: a miss
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(m, nullptr);
    it::fake_render(im, 10, 20, false);  // releases the 20x10 one once
    EXPECT_EQ(it::pixmap_entries(), 2);
    EXPECT_EQ(ctx->d.pixmap_cache_in_use, 2);
    EXPECT_EQ(pixmaps(), 3);
    gdk_quoll_destroy_image(im);
    _gdk_quoll_find_pixmap(nullptr, 1, 1, nullptr, nullptr);
}

TEST_F(PixmapCache, ReleasedPixmapWithMaskAccountsItsBits) {
    GdkQuollImage *im = it::grey_image(8, 8);
    it::fake_render(im, 100, 50, true);
    ctx->d.pixmap_cache_size = 1 << 30;
    _gdk_quoll_free_pixmappmap(im->shape_mask);  // masks go with their pixmap
    EXPECT_EQ(ctx->d.pixmap_cache_in_use, 1);
    GdkPixmap *p = im->pixmap;
    im->pixmap = nullptr;  // moved out by the caller
    _gdk_quoll_free_pixmappmap(p);
    EXPECT_EQ(ctx->d.pixmap_cache_in_use, 0);
    EXPECT_EQ(ctx->d.pixmap_cache_idle_size, 100 * 50 * depth + 100 * 50);
    if (depth == 16) {
        EXPECT_EQ(ctx->d.pixmap_cache_idle_size, 85000);
    }
    _gdk_quoll_free_pixmappmap(p);  // idle: nothing happens
    EXPECT_EQ(ctx->d.pixmap_cache_idle_size, 100 * 50 * depth + 100 * 50);
    _gdk_quoll_clean_caches();
    EXPECT_EQ(pixmaps(), 2);  // within the limit
    ctx->d.pixmap_cache_size = 0;
    _gdk_quoll_clean_caches();
    EXPECT_EQ(pixmaps(), 0);
    EXPECT_EQ(ctx->d.pixmap_cache_idle_size, 0);
    gdk_quoll_destroy_image(im);
}

TEST_F(PixmapCache, DefaultsFreeAPixmapWithItsLastReference) {
    // Cache off, limit 0: a released pixmap goes at once.
    GdkQuollImage *im = it::grey_image(8, 8);
    it::fake_render(im, 30, 30, false);
    GdkPixmap *p = im->pixmap;
    im->pixmap = nullptr;
    EXPECT_EQ(pixmaps(), 1);
    _gdk_quoll_free_pixmappmap(p);
    _gdk_quoll_clean_caches();
    EXPECT_EQ(pixmaps(), 0);
    EXPECT_EQ(it::pixmap_entries(), 0);
    gdk_quoll_destroy_image(im);
}

TEST_F(PixmapCache, UnknownPixmapIsReleasedDirectly) {
    GdkPixmap *own = gdk_pixmap_new(nullptr, 5, 5, depth);
    quoll::pixmap_made(own);
    EXPECT_EQ(pixmaps(), 1);
    _gdk_quoll_free_pixmappmap(own);
    EXPECT_EQ(pixmaps(), 0);
    _gdk_quoll_free_pixmappmap(nullptr);
}

TEST_F(PixmapCache, StaleEntriesAreHiddenButKeepTheirReferences) {
    ctx->d.pixmap_cache_size = 1 << 30;
    GdkQuollImage *im = it::grey_image(8, 8);
    it::fake_render(im, 10, 10, false);
    GdkPixmap *first = im->pixmap;
    it::fake_render(im, 12, 12, false);  // first is idle now
    GdkPixmap *second = im->pixmap;
    _gdk_quoll_dirty_pixmaps(im);  // every entry of the image, not only one
    GdkPixmap *p;
    GdkBitmap *m;
    _gdk_quoll_find_pixmap(im, 10, 10, &p, &m);
    EXPECT_EQ(p, nullptr);
    _gdk_quoll_find_pixmap(im, 12, 12, &p, &m);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(pixmap_entry(second)->refcount, 1);
    EXPECT_TRUE(pixmap_entry(first)->dirty);
    // Renamed record: entries that kept the old name do not match.
    it::fake_render(im, 14, 14, false);
    char *old = im->filename;
    im->filename = strdup("renamed");
    _gdk_quoll_find_pixmap(im, 14, 14, &p, &m);
    EXPECT_EQ(p, nullptr);
    std::free(im->filename);
    im->filename = old;
    _gdk_quoll_find_pixmap(im, 14, 14, &p, &m);
    EXPECT_EQ(p, im->pixmap);
    _gdk_quoll_free_pixmappmap(p);
    gdk_quoll_destroy_image(im);
    ctx->d.pixmap_cache_size = 0;
    _gdk_quoll_clean_caches();
    EXPECT_EQ(pixmaps(), 0);
}

TEST_F(PixmapCache, FreedRecordLeavesOnlyStaleEntries) {
    ctx->d.pixmap_cache_size = 1 << 30;
    GdkQuollImage *im = it::grey_image(8, 8);
    it::fake_render(im, 10, 10, false);
    GdkPixmap *p = im->pixmap;
    im->pixmap = nullptr;  // the caller holds the reference
    _gdk_quoll_nullify_image(im);
    EXPECT_TRUE(pixmap_entry(p)->dirty);
    EXPECT_EQ(pixmap_entry(p)->image, nullptr);
    // A new record, perhaps at the same address, never meets the old entry.
    GdkQuollImage *next = it::grey_image(8, 8);
    GdkPixmap *q;
    GdkBitmap *m;
    _gdk_quoll_find_pixmap(next, 10, 10, &q, &m);
    EXPECT_EQ(q, nullptr);
    gdk_quoll_destroy_image(next);
    _gdk_quoll_free_pixmappmap(p);
    ctx->d.pixmap_cache_size = 0;
    _gdk_quoll_clean_caches();
    EXPECT_EQ(pixmaps(), 0);
}

TEST_F(PixmapCache, StaleEntriesOfAFreedRecordNeverTouchIt) {
    ctx->d.pixmap_cache_size = 1 << 30;
    GdkQuollImage *im = it::grey_image(8, 8);
    it::fake_render(im, 10, 10, true);
    GdkPixmap *p = gdk_pixmap_ref(im->pixmap);  // a caller's reference of its own
    _gdk_quoll_find_pixmap(im, 10, 10, &p, nullptr);  // and one through the cache
    gdk_quoll_changed_image(im);  // stale while referenced
    gdk_quoll_destroy_image(im);  // the record goes; the entry outlives it
    _gdk_quoll_free_pixmappmap(p);
    ctx->d.pixmap_cache_size = 0;
    _gdk_quoll_clean_caches();  // evicts without looking at the freed record
    EXPECT_EQ(it::pixmap_entries(), 0);
    EXPECT_EQ(pixmaps(), 1);  // the caller's own reference keeps it
    g_object_unref(p);
}

TEST_F(PixmapCache, EvictingAnImageLetsItsPixmapGoInTheSameClean) {
    ctx->d.image_cache_on = 1;
    GdkQuollImage *im = it::grey_image(8, 8);
    it::fake_render(im, 16, 16, true);
    EXPECT_EQ(pixmaps(), 2);
    gdk_quoll_destroy_image(im);  // image evicted, its pixmap released and evicted
    EXPECT_TRUE(it::image_keys().empty());
    EXPECT_EQ(it::pixmap_entries(), 0);
    EXPECT_EQ(pixmaps(), 0);
}

TEST_F(PixmapCache, MaskOfAnEvictedEntryIsNotReleasedAgain) {
    GdkQuollImage *im = it::grey_image(8, 8);
    it::fake_render(im, 20, 20, true);
    GdkPixmap *p = im->pixmap;
    GdkBitmap *m = im->shape_mask;
    im->pixmap = nullptr;  // moved out; the record still names the mask
    EXPECT_EQ(quoll::live_mask(m), m);
    _gdk_quoll_free_pixmappmap(m);  // nothing: it goes with its pixmap
    EXPECT_EQ(pixmaps(), 2);
    _gdk_quoll_free_pixmappmap(p);
    _gdk_quoll_clean_caches();
    EXPECT_EQ(pixmaps(), 0);
    // The record no longer names the mask, and the caller's moved pointer is
    // known as gone: nothing to copy, move or release (ASan would catch a
    // second unref).
    EXPECT_EQ(im->shape_mask, nullptr);
    EXPECT_EQ(quoll::live_mask(m), nullptr);
    _gdk_quoll_free_pixmappmap(m);
    _gdk_quoll_clean_caches();
    EXPECT_EQ(quoll::live_mask(nullptr), nullptr);
    // A pixmap the library makes later at that address is live again.
    quoll::pixmap_made(m);
    EXPECT_EQ(quoll::live_mask(m), m);
    gdk_quoll_destroy_image(im);
}

TEST_F(PixmapCache, PixmapEvictionFollowsRecency) {
    ctx->d.pixmap_cache_size = 2 * (10 * 10 * depth);
    GdkQuollImage *a = it::grey_image(4, 4), *b = it::grey_image(4, 4), *c = it::grey_image(4, 4);
    GdkPixmap *pa, *pb, *pc;
    for (auto *im : {a, b, c}) it::fake_render(im, 10, 10, false);
    pa = a->pixmap, pb = b->pixmap, pc = c->pixmap;
    GdkPixmap *p;
    GdkBitmap *m;
    _gdk_quoll_find_pixmap(a, 10, 10, &p, &m);  // a to the head: b is the oldest
    _gdk_quoll_free_pixmappmap(pa);
    for (auto *im : {a, b, c}) {
        _gdk_quoll_free_pixmappmap(im->pixmap);
        im->pixmap = nullptr;
    }
    _gdk_quoll_clean_caches();
    EXPECT_EQ(pixmap_entry(pb), nullptr);
    EXPECT_NE(pixmap_entry(pa), nullptr);
    EXPECT_NE(pixmap_entry(pc), nullptr);
    EXPECT_EQ(ctx->d.pixmap_cache_list->pixmap, pa);
    for (auto *im : {a, b, c}) gdk_quoll_destroy_image(im);
}

TEST_F(PixmapCache, BorderAndShapeChangesMarkPixmapsStale) {
    ctx->d.pixmap_cache_size = 1 << 30;
    GdkQuollImage *im = it::grey_image(8, 8);
    auto hit = [&](int w) {
        GdkPixmap *p;
        GdkBitmap *m;
        _gdk_quoll_find_pixmap(im, w, w, &p, &m);
        if (p) _gdk_quoll_free_pixmappmap(p);
        return p != nullptr;
    };
    GdkQuollBorder b{1, 1, 1, 1};
    it::fake_render(im, 10, 10, false);
    gdk_quoll_set_image_border(im, &b);
    EXPECT_FALSE(hit(10));
    it::fake_render(im, 11, 11, false);
    gdk_quoll_set_image_border(im, &b);  // the same border again: nothing
    EXPECT_TRUE(hit(11));
    GdkQuollColor c{255, 0, 255, 0};
    gdk_quoll_set_image_shape(im, &c);
    EXPECT_FALSE(hit(11));
    it::fake_render(im, 12, 12, true);
    gdk_quoll_set_image_shape(im, &c);  // the same colour again: stale again
    EXPECT_FALSE(hit(12));
    gdk_quoll_destroy_image(im);
}
