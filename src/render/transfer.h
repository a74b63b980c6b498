// How a render's pixels reach the server: the XImages the fill writes, the
// memory under them (a segment of the call's own, a kept segment, or a heap
// buffer) and the move into ordinary pixmaps. Internal to the library.
#pragma once

#include "render/fill.h"
#include "render/segment.h"

namespace quoll::render {

enum class Method { shared_pixmap, shared_ximage, plain };

// The finished pixmaps of a render, from now on the caller's: the image's and
// the mask's (0 for an image without a shape colour).
struct Delivered {
    Pixmap pixmap = 0, mask = 0;
};

// Everything one render makes for itself on its way to the server: XImages,
// segments, shared pixmaps, GCs. All of it goes when the object does, except
// the kept segments, which belong to the context.
class Staging {
  public:
    Staging(QuollData *d, int width, int height, bool shaped);
    ~Staging() { release(); }
    Staging(const Staging &) = delete;
    Staging &operator=(const Staging &) = delete;

    // The attempts in their order (shared pixmap, shared XImage, plain), each
    // failure of a shared one saying its two lines. `estimate` is the bytes a
    // pixel the plain buffer starts with; `shm_fits` whether the image is
    // within the shared-memory size limit. False, with the plain set-up's
    // message said and nothing left, when no XImage could be had.
    bool prepare(int estimate, bool shm_fits);

    // The XImages the fill writes (mask nullptr when not shaped).
    XImage *image = nullptr, *mask = nullptr;

    // How many rows the fill should write before handing them on with
    // send_rows (a multiple of 12), or 0 when the pixels go in one piece.
    int band_rows() const;

    // Sends rows [y, y + rows) of the image (and mask), which the fill has
    // finished, and flushes them, so the server copies them while the fill
    // writes the next ones. Bands go in order, from the top.
    void send_rows(int y, int rows);

    // Moves the pixels (those not sent yet) into ordinary pixmaps and hands
    // them over; everything else made for the call goes.
    Delivered transfer();

    // Whether the call must still synchronise before it returns: only the
    // default plain road has not already done so (the kept roads need not).
    bool wants_sync() const { return method_ == Method::plain && !keep_; }

  private:
    struct Layer {
        int depth = 0;
        XImage *img = nullptr;
        ShmSegment own;             // a segment of the call's own
        ShmSegment *seg = nullptr;  // the one under img: &own or a kept one
        Pixmap shm_pixmap = 0;      // the shared pixmap method's wrapper
        Pixmap pixmap = 0;          // the ordinary pixmap that is the result
        GC gc = nullptr;
        XImage **last = nullptr;             // the context's last_image / last_mask_image
        XShmSegmentInfo *record = nullptr;   // the context's shm_info / shm_mask_info
    };
    bool attempt(int estimate, bool shm_fits);
    bool setup_shared(bool shared_pixmap);
    bool shared_layer(Layer &l, int which, bool shared_pixmap);
    void put_rows(int y, int rows);  // of the image and the mask, if any
    bool setup_plain(int estimate);
    bool plain_layer(Layer &l, int which, int estimate);
    GC make_gc(Pixmap on);
    void release();

    QuollData *d_;
    Display *dpy_;
    int w_, h_;
    bool shaped_;
    // "Shm_Keep_Segment" was on when the call began: shared roads go through
    // the kept segments, small images go plain, and none ends in a round trip.
    bool keep_ = false;
    Method method_ = Method::plain;
    int sent_ = 0;  // rows already sent by send_rows
    Layer layers_[2];  // image, mask
};

// ---- the setting "Shm_Keep_Segment" (an extension) ------------------------------

// On: renders keep their segments (one for images, one for masks) from call
// to call instead of making and removing one each time. Off releases them.
void set_keep_segments(bool on);
bool keep_segments();

// With the key on, images of fewer bytes than this go through a plain XImage
// (0: none; transfer.cpp says why). Tests set it to 0 to send every render
// through the kept segments.
extern size_t plain_below;

// With the key on, images of at least twice this many bytes go to the server
// in bands of about this many (0: always in one piece; transfer.cpp says why).
extern size_t band_bytes;

// How many kept segments exist now (0 to 2), and the bytes they hold.
int kept_segments();
size_t kept_bytes();

}  // namespace quoll::render
