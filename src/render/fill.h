// The fill routines that write a render's pixels into an XImage (and its mask),
// and the coordinate tables that feed them. Internal to the library.
#pragma once

#include "render/job.h"

namespace quoll::render {

// How a member stores its pixels. Auto lets each member store straight into
// the XImage's memory wherever that gives exactly the bytes XPutPixel would
// (and the mask a byte at a time likewise), at the levels in force; Generic
// takes the general path, XPutPixel for every pixel and mask bit. Both write
// the same result; Generic exists so that the fast stores can be checked
// against Xlib itself.
enum class Writing { Auto, Generic };

// The routine the table gives for these settings (render type, format key,
// shape, map) and this job's XImages and columns; nullptr when there is none
// (format keys without a pixel format, an image that is shaped without a mask
// XImage). Fills in what the job needs of the palette for the palette types.
// A palette type with no palette to index renders as plain true colour.
FillFn select_fill(const QuollData &d, int render_type, int format, bool shaped, bool mapped,
                   FillJob &job, Writing w = Writing::Auto);

// The two halves of select_fill: the key (a pixel field of Pixel::none when
// no format has rows), and the table's first row for it, or without a row of
// its own the general path (when `general_path`), or nullptr.
FillKey fill_key(const QuollData &d, int render_type, int format, bool shaped, bool mapped,
                 FillJob &job, Writing w = Writing::Auto);
FillFn find_fill(const FillKey &k, bool general_path = true);

// The four named dispatchers over the table, for the render: the context's
// settings, the format key (the context's render_depth above depth 8, else 8).
// They run the selected routine once, or nothing when there is none; true
// when one ran.
bool fill_unshaped(FillJob &job, int key);
bool fill_unshaped_mapped(FillJob &job, int key);
bool fill_shaped(FillJob &job, int key);
bool fill_shaped_mapped(FillJob &job, int key);

// The one of the four that this image's shape and map call for.
inline bool fill_image(FillJob &job, int key, bool shaped) {
    const bool mapped = job.im->map != nullptr;
    return shaped ? (mapped ? fill_shaped_mapped(job, key) : fill_shaped(job, key))
                  : (mapped ? fill_unshaped_mapped(job, key) : fill_unshaped(job, key));
}

// The routine fill_image would run on this job (its palette fields filled
// in), or nullptr. Every fill may also run on bands of rows one after the
// other, each a job of its own over the same error rows: a diffusion walker
// leaves in them what the next row reads, so its errors go on across bands.
FillFn image_fill(FillJob &job, int key, bool shaped);

// The format key the routines are chosen by.
inline int format_key(const QuollData &d) { return d.depth > 8 ? d.render_depth : 8; }

// One axis of the coordinate tables: for each of `dst` destination positions,
// put(i, source position 0 .. src - 1), scaling only the part between the `lo`
// and `hi` borders by nearest neighbour. Positions are 16.16 fixed point in a
// 64-bit accumulator so sizes beyond 32767 do not wrap; results are clamped
// into the source, so borders larger than the image cannot point outside it.
// Borders come from a public record: a negative one counts as none, or the
// table would run past `dst`.
template <class Put> void for_each_axis(int dst, int src, int lo, int hi, Put put) {
    if (dst <= 0 || src <= 0) return;
    if (lo < 0) lo = 0;
    if (hi < 0) hi = 0;
    int64_t left, right;
    if (int64_t(dst) >= int64_t(lo) + hi) {
        left = lo;
        right = hi;
    } else {
        left = dst >> 1;  // narrower than both borders: half from each end
        right = dst - left;
    }
    const int64_t middle = dst - left - right;
    const int64_t step = middle > 0 ? ((int64_t(src) - lo - hi) * 65536) / middle : 0;
    const int64_t last = src - 1;
    auto emit = [&](int64_t i, int64_t pos) {
        int64_t s = pos >> 16;
        put(int(i), int(s < 0 ? 0 : s > last ? last : s));
    };
    int64_t i = 0;
    for (int64_t pos = 0; i < left; i++, pos += 65536) emit(i, pos);
    for (int64_t pos = left * 65536; i < left + middle; i++, pos += step) emit(i, pos);
    for (int64_t pos = (int64_t(src) - right) * 65536; i < dst; i++, pos += 65536) emit(i, pos);
}
inline void build_axis(int dst, int src, int lo, int hi, int *out) {
    for_each_axis(dst, src, lo, hi, [out](int i, int s) { out[i] = s; });
}

// Test hooks of the render entry.
// Makes gdk_quoll_render take the Generic way of writing, so the whole road
// can be compared with the fast stores.
extern bool force_generic_writing;

// Makes one step of the render's set-up fail as if the system had refused it,
// so that every fall-back and failure path can be exercised on any server.
enum class Step {
    none,
    dither_buffer, x_offsets, row_ptrs,
    sp_image, sp_shmget, sp_shmat, sp_mask_image, sp_mask_shmget, sp_mask_shmat,
    si_image, si_shmget, si_shmat, si_mask_image, si_mask_shmget, si_mask_shmat,
    plain_buffer, plain_image, plain_pixmap, plain_mask_buffer, plain_mask_image,
    plain_mask_pixmap,
};
extern Step fail_step;

// Called once the XImages of a render exist and before they are filled.
extern void (*after_setup)();

}  // namespace quoll::render
