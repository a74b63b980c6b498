// The three ways a render's pixels reach the server (shared pixmap, shared
// XImage, plain XImage), with fresh segments by default and kept ones under
// "Shm_Keep_Segment".
#include "render/transfer.h"

#include <algorithm>

namespace quoll::render {

namespace {

bool refused(Step s) { return fail_step == s; }

// ---- kept segments ------------------------------------------------------------------

// A segment kept from render to render. It grows to what a render needs plus
// a quarter (never beyond the shared-memory size limit), so a program whose
// images vary a little does not remake it each time, and holds at least
// `least` bytes: renders smaller than that take parts of it one after the
// other, so that a render need not wait for the server to finish reading the
// one before (only going back to the start waits, once for all the parts
// handed out). A segment larger than `least` is given up after `window`
// renders in a row that all needed less than a quarter of it (renders that
// used no segment count as needing nothing), so one large render does not
// hold its memory for the life of the program.
struct Kept {
    static constexpr int window = 32;
    static constexpr size_t least = 256 * 1024;
    ShmSegment seg;
    size_t head = 0;  // where the next part begins
    int idle = 0;     // renders in a row that needed less than a quarter of it

    // A part of `bytes` that the server is not reading, at offset *at of a
    // segment attached on both sides.
    ShmSegment::Made take(Display *dpy, size_t bytes, size_t limit, bool refuse_id,
                          bool refuse_attach, size_t *at) {
        // The test hooks refuse the making of a segment: a kept one counts
        // as made anew on every call, or the refusal could not be seen.
        if (refuse_id || refuse_attach) seg.release();
        if (!seg.valid() || seg.size() < bytes) {
            size_t want = std::max(bytes + bytes / 4, least);
            if (want > limit) want = std::max(bytes, limit);
            const ShmSegment::Made r = seg.make(dpy, want, refuse_id, refuse_attach);
            if (r != ShmSegment::Made::ok) return r;
            seg.prefault();
            seg.attach_server();
            head = 0;
        } else if (head + bytes > seg.size()) {
            seg.wait_idle();  // every part handed out so far may still be read
            head = 0;
        }
        *at = head;
        head += (bytes + 63) & ~size_t(63);  // parts start on cache lines
        return ShmSegment::Made::ok;
    }
    void note(size_t need) {
        if (!seg.valid() || seg.size() <= least || need >= seg.size() / 4) {
            idle = 0;
        } else if (++idle == window) {
            seg.release();
            idle = 0;
        }
    }
};

struct KeptState {
    bool on = false;
    Kept layer[2];  // images, masks
};
// Never destroyed: at exit the display may be gone, and the system takes the
// segments with the process anyway.
KeptState &kept = *new KeptState;

// ---- failure messages -----------------------------------------------------------------

// The steps and the four failure texts of one shared attempt for one layer.
struct Attempt {
    Step s_image, s_shmget, s_shmat;
    const char *image, *shmget, *shmat, *fallback;
};
// [shared pixmap, shared XImage][image, mask]
constexpr Attempt attempts[2][2] = {
    {{Step::sp_image, Step::sp_shmget, Step::sp_shmat,
      "QUOLL ERROR: Mit-SHM can't create XImage for Shared Pixmap Wrapper\n",
      "QUOLL ERROR: SHM can't get SHM Identifier for Shared Pixmap Wrapper\n",
      "QUOLL ERROR: SHM can't attach SHM Segment for Shared Pixmap Wrapper\n",
      "             Falling back on Shared XImages\n"},
     {Step::sp_mask_image, Step::sp_mask_shmget, Step::sp_mask_shmat,
      "QUOLL ERROR: Mit-SHM can't create XImage for Shared Pixmap mask Wrapper\n",
      "QUOLL ERROR: SHM can't get SHM Identifier for Shared Pixmap mask Wrapper\n",
      "QUOLL ERROR: SHM can't attach SHM Segment for Shared Pixmap mask Wrapper\n",
      "             Falling back on Shared XImages\n"}},
    {{Step::si_image, Step::si_shmget, Step::si_shmat,
      "QUOLL ERROR: Mit-SHM can't create Shared XImage\n",
      "QUOLL ERROR: SHM can't get SHM Identifier for Shared XImage\n",
      "QUOLL ERROR: SHM can't attach SHM Segment for Shared XImage\n",
      "             Falling back on XImages\n"},
     {Step::si_mask_image, Step::si_mask_shmget, Step::si_mask_shmat,
      "QUOLL ERROR: Mit-SHM can't create Shared XImage mask\n",
      "Quoll ERROR: SHM can't get SHM Identifier for Shared XImage mask\n",
      "Quoll ERROR: SHM can't attach SHM Segment for Shared XImage mask\n",
      "             Falling back on XImages\n"}},
};

bool say(const char *error, const char *fallback = nullptr) {
    diag(error);
    if (fallback) diag_more(fallback);
    return false;
}

}  // namespace

// With the key on, images of fewer bytes than this would go through a plain
// XImage. None do: since small renders take parts of the kept segment one
// after the other, without a round trip each, the kept segment is the faster
// road at every size render_bench measures (50 renders and one round trip,
// Xvfb: 16x16 3.0-4.6 us against 3.0-4.8 us plain, 64x64 4.3-7.4 us against
// 10.8-15.1 us, 384x384 57-100 us against 116-212 us).
size_t plain_below = 0;

// With the key on, an image of at least two bands goes to the server a band
// at a time: the server (another process, on another core) copies band k
// while the fill writes band k + 1, so the render costs about the larger of
// fill and copy instead of their sum. Where the two cores share no cache,
// the copy of pixels just written costs 2-3 x more than where they do, and
// which of the two a program gets changes from run to run. render_bench,
// key on, Xvfb, per render, in one piece against 256 KB bands: 1024x768
// 310-900 us against 220-670, 1600x1200 0.9-2.1 ms against 0.65-1.4, 512x512
// 156-368 us against 134-312, 384x384 (two bands) 115-145 us against 107-129.
// Smaller bands gain little more and cost a request and a flush each
// (64 KB: 1600x1200 1.3-1.8 ms); smaller images gain nothing worth it.
size_t band_bytes = 256 * 1024;

void set_keep_segments(bool on) {
    kept.on = on;
    if (!on)
        for (Kept &k : kept.layer) k.seg.release();
}
bool keep_segments() { return kept.on; }

int kept_segments() {
    return int(kept.layer[0].seg.valid()) + int(kept.layer[1].seg.valid());
}
size_t kept_bytes() { return kept.layer[0].seg.size() + kept.layer[1].seg.size(); }

Staging::Staging(QuollData *d, int width, int height, bool shaped)
    : d_(d), dpy_(d->display), w_(width), h_(height), shaped_(shaped) {
    layers_[0].depth = d->depth;
    layers_[0].last = &d->last_image;
    layers_[0].record = &d->shm_info;
    layers_[1].depth = 1;
    layers_[1].last = &d->last_mask_image;
    layers_[1].record = &d->shm_mask_info;
}

bool Staging::prepare(int estimate, bool shm_fits) {
    const bool ok = attempt(estimate, shm_fits);
    image = layers_[0].img;
    mask = layers_[1].img;
    return ok;
}

bool Staging::attempt(int estimate, bool shm_fits) {
    keep_ = kept.on;
    bool shared = d_->shm && shm_fits;
    if (shared && keep_) {
        size_t bytes = 0;
        shared = pixel_bytes(w_, h_, size_t(estimate), &bytes) && bytes >= plain_below;
    }
    if (shared) {
        if (d_->shm_pixmaps && setup_shared(true)) return true;
        if (setup_shared(false)) return true;
    }
    return setup_plain(estimate);
}

GC Staging::make_gc(Pixmap on) {
    XGCValues v;
    v.graphics_exposures = False;
    return XCreateGC(dpy_, on, GCGraphicsExposures, &v);
}

bool Staging::setup_shared(bool shared_pixmap) {
    method_ = shared_pixmap ? Method::shared_pixmap : Method::shared_ximage;
    for (int which = 0; which < (shaped_ ? 2 : 1); which++)
        if (!shared_layer(layers_[which], which, shared_pixmap)) {
            release();
            return false;
        }
    return true;
}

bool Staging::shared_layer(Layer &l, int which, bool shared_pixmap) {
    const Attempt &a = attempts[shared_pixmap ? 0 : 1][which];
    l.seg = keep_ ? &kept.layer[which].seg : &l.own;
    l.img = refused(a.s_image) ? nullptr
                               : XShmCreateImage(dpy_, d_->visual, unsigned(l.depth), ZPixmap,
                                                 nullptr, l.seg->info(), unsigned(w_), unsigned(h_));
    if (!l.img) return say(a.image, a.fallback);
    size_t bytes;
    if (!mul(size_t(l.img->bytes_per_line), size_t(l.img->height), &bytes))
        return say(a.shmget, a.fallback);
    using Made = ShmSegment::Made;
    Made made;
    size_t at = 0;
    if (keep_) {
        const size_t limit = d_->shm_max_size > 0 ? size_t(d_->shm_max_size) : SIZE_MAX;
        made = kept.layer[which].take(dpy_, bytes, limit, refused(a.s_shmget), refused(a.s_shmat),
                                      &at);
    } else {
        made = l.own.make(dpy_, bytes, refused(a.s_shmget), refused(a.s_shmat));
    }
    if (made == Made::no_id) return say(a.shmget, a.fallback);
    if (made == Made::no_attach) return say(a.shmat, a.fallback);
    if (!keep_) {
        l.seg->prefault();
        l.seg->attach_server();
    }
    // MIT-SHM requests name the offset. A kept segment holds an earlier
    // image, but it need not be cleared: the fill writes every pixel, 0 for
    // a transparent one, which is what a fresh segment holds there.
    l.img->data = l.seg->data() + at;
    *l.record = *l.seg->info();
    *l.last = l.img;
    if (shared_pixmap) {
        l.shm_pixmap = XShmCreatePixmap(dpy_, d_->base_window, l.img->data, l.seg->info(),
                                        unsigned(w_), unsigned(h_), unsigned(l.depth));
        l.gc = make_gc(l.shm_pixmap);
    } else {
        l.pixmap = XCreatePixmap(dpy_, d_->base_window, unsigned(w_), unsigned(h_),
                                 unsigned(l.depth));
        l.gc = make_gc(l.pixmap);
    }
    return true;
}

bool Staging::setup_plain(int estimate) {
    method_ = Method::plain;
    for (int which = 0; which < (shaped_ ? 2 : 1); which++)
        if (!plain_layer(layers_[which], which, estimate)) {
            release();
            return false;
        }
    return true;
}

// A plain XImage over a buffer of our own; the image's buffer starts at
// `estimate` bytes a pixel and then takes as many as the server's format needs.
bool Staging::plain_layer(Layer &l, int which, int estimate) {
    struct Texts {
        Step s_buffer, s_image, s_pixmap;
        const char *buffer, *image, *pixmap;
    };
    static constexpr Texts texts[2] = {
        {Step::plain_buffer, Step::plain_image, Step::plain_pixmap,
         "QUOLL ERROR: Cannot allocate RAM for XImage data\n",
         "QUOLL ERROR: Cannot allocate XImage buffer\n", "QUOLL ERROR: Cannot create pixmap\n"},
        {Step::plain_mask_buffer, Step::plain_mask_image, Step::plain_mask_pixmap,
         "QUOLL ERROR: Cannot allocate RAM for shape XImage data\n",
         "QUOLL ERROR: Cannot allocate XImage shape buffer\n",
         "QUOLL ERROR: Cannot create shape pixmap\n"}};
    const Texts &t = texts[which];
    size_t bytes = 0;
    char *buf = nullptr;
    const bool sized = which == 0 ? pixel_bytes(w_, h_, size_t(estimate), &bytes)
                                  : pixel_bytes((w_ >> 3) + 8, h_, 1, &bytes);
    if (!refused(t.s_buffer) && sized) buf = static_cast<char *>(std::malloc(bytes));
    if (!buf) return say(t.buffer);
    l.img = refused(t.s_image) ? nullptr
                               : XCreateImage(dpy_, d_->visual, unsigned(l.depth), ZPixmap, 0, buf,
                                              unsigned(w_), unsigned(h_), 8, 0);
    if (!l.img) {
        std::free(buf);
        return say(t.image);
    }
    if (which == 0) {
        char *resized = nullptr;
        if (mul(size_t(l.img->bytes_per_line), size_t(h_), &bytes))
            resized = static_cast<char *>(std::realloc(l.img->data, bytes));
        if (!resized) return say(t.buffer);
        l.img->data = resized;
    }
    l.pixmap = refused(t.s_pixmap) ? 0
                                   : XCreatePixmap(dpy_, d_->base_window, unsigned(w_),
                                                   unsigned(h_), unsigned(l.depth));
    if (!l.pixmap) return say(t.pixmap);
    l.gc = make_gc(l.pixmap);
    return true;
}

int Staging::band_rows() const {
    if (!keep_ || method_ == Method::plain || band_bytes == 0) return 0;
    const size_t line = size_t(layers_[0].img->bytes_per_line);
    if (line * size_t(h_) < 2 * band_bytes) return 0;
    // A multiple of 12: ordered dithering keeps its 4-row phase, and the
    // diffusion walkers' groups of 2, 4 or 6 rows come out whole, those of 8
    // with a group of 4 (a row left over runs alone, several times slower).
    const int rows = int(std::max<size_t>(band_bytes / line, 12) / 12 * 12);
    return rows < h_ ? rows : 0;
}

void Staging::put_rows(int y, int rows) {
    const unsigned uw = unsigned(w_), n = unsigned(rows);
    for (int which = 0; which < (shaped_ ? 2 : 1); which++) {
        Layer &l = layers_[which];
        switch (method_) {
        case Method::shared_ximage:
            XShmPutImage(dpy_, l.pixmap, l.gc, l.img, 0, y, 0, y, uw, n, False);
            l.seg->in_use();
            break;
        case Method::shared_pixmap:
            // Copied into an ordinary pixmap, so the result does not depend on
            // the segment; both copies are made before anything goes.
            if (!l.pixmap)
                l.pixmap = XCreatePixmap(dpy_, d_->base_window, uw, unsigned(h_), unsigned(l.depth));
            XCopyArea(dpy_, l.shm_pixmap, l.pixmap, l.gc, 0, y, uw, n, 0, y);
            l.seg->in_use();
            break;
        case Method::plain:
            XPutImage(dpy_, l.pixmap, l.gc, l.img, 0, y, 0, y, uw, n);
            break;
        }
    }
}

void Staging::send_rows(int y, int rows) {
    put_rows(y, rows);
    sent_ = y + rows;
    XFlush(dpy_);
}

Delivered Staging::transfer() {
    const unsigned uh = unsigned(h_);
    if (sent_ < h_) put_rows(sent_, h_ - sent_);
    const Delivered out{layers_[0].pixmap, layers_[1].pixmap};
    layers_[0].pixmap = layers_[1].pixmap = 0;
    size_t need[2];
    for (int which = 0; which < 2; which++)
        need[which] = layers_[which].seg == &kept.layer[which].seg
                          ? size_t(layers_[which].img->bytes_per_line) * uh
                          : 0;
    // The rest goes. Fresh segments are detached after one round trip (the
    // server handles requests in order, so it has then read them); kept ones
    // stay, and a later render waits for this one's reads only if it must.
    release();
    if (keep_)
        for (int which = 0; which < 2; which++) kept.layer[which].note(need[which]);
    return out;
}

void Staging::release() {
    // Everything on the server that refers to a segment goes before the
    // detaches, and those before the one round trip that covers them all.
    for (Layer &l : layers_) {
        if (l.gc) XFreeGC(dpy_, l.gc);
        if (l.shm_pixmap) XFreePixmap(dpy_, l.shm_pixmap);
        if (l.pixmap) XFreePixmap(dpy_, l.pixmap);
        l.gc = nullptr;
        l.shm_pixmap = l.pixmap = 0;
        l.own.detach_server();
    }
    for (Layer &l : layers_) {
        // Plain XImages take their buffer with them; shared ones do not free
        // the segment's memory.
        if (l.img) XDestroyImage(l.img);
        l.img = nullptr;
        l.own.release();
        l.seg = nullptr;
        *l.last = nullptr;
    }
    image = mask = nullptr;
}

}  // namespace quoll::render
