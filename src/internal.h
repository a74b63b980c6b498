// Shared by the library's own sources; never installed.
#pragma once

#include <gdk_quoll.h>
#include <gdk/gdkx.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

// The critical assertion message of the argument checks. The source names are
// fixed ("utils", "io-png") whatever file the check lives in.
// The expression is spelled out by the outer macros, before NULL expands.
#define QUOLL_CHECK_IMPL(src, text, expr, ...)                                         \
    do {                                                                               \
        if (!(expr)) {                                                                 \
            g_log(nullptr, G_LOG_LEVEL_CRITICAL, "file %s: line %d (%s): assertion `%s' failed.", \
                  src, __LINE__, __func__, text);                                      \
            return __VA_ARGS__;                                                        \
        }                                                                              \
    } while (0)
#define QUOLL_UTILS_CHECK(expr, ...) QUOLL_CHECK_IMPL("utils", #expr, expr, __VA_ARGS__)
#define QUOLL_PNG_CHECK(expr, ...) QUOLL_CHECK_IMPL("io-png", #expr, expr, __VA_ARGS__)

namespace quoll {

inline QuollData *ctx() { return _gdk_quoll_data; }

// ---- checked sizes ----------------------------------------------------------

// a * b without wrap-around; false when the product does not fit.
inline bool mul(size_t a, size_t b, size_t *out) { return !__builtin_mul_overflow(a, b, out); }

// Bytes of a w x h buffer of `channels` bytes a pixel; false for non-positive
// sizes or a count that size_t cannot hold.
inline bool pixel_bytes(long w, long h, size_t channels, size_t *out) {
    if (w <= 0 || h <= 0) return false;
    size_t n;
    return mul(size_t(w), size_t(h), &n) && mul(n, channels, out);
}
inline bool rgb_bytes(long w, long h, size_t *out) { return pixel_bytes(w, h, 3, out); }

// malloc of a checked w x h x channels buffer; nullptr when it cannot be had.
inline unsigned char *alloc_pixels(long w, long h, size_t channels) {
    size_t n;
    if (!pixel_bytes(w, h, channels, &n)) return nullptr;
    return static_cast<unsigned char *>(std::malloc(n));
}

// ---- 32-bit accounting ---------------------------------------------------------

// Products and sums of non-negative sizes that stop at LLONG_MAX instead of
// wrapping; cache sizes are kept in ints, so they end in clamp_int.
inline long long sat_mul(long long a, long long b) {
    long long r;
    return __builtin_mul_overflow(a, b, &r) ? __LONG_LONG_MAX__ : r;
}
inline long long sat_add(long long a, long long b) {
    long long r;
    return __builtin_add_overflow(a, b, &r) ? (b < 0 ? -__LONG_LONG_MAX__ - 1 : __LONG_LONG_MAX__) : r;
}
inline int clamp_int(long long v) {
    return v > __INT_MAX__ ? __INT_MAX__ : v < -__INT_MAX__ - 1 ? -__INT_MAX__ - 1 : int(v);
}

// ---- ownership ---------------------------------------------------------------

// One owner for whatever a C library hands out: the pointer with the function
// that gives it back (c_ptr<TIFF, TIFFClose>).
template <auto Free> struct c_free {
    template <class T> void operator()(T *p) const { Free(p); }
};
template <class T, auto Free> using c_ptr = std::unique_ptr<T, c_free<Free>>;
template <class T> using malloc_ptr = c_ptr<T, std::free>;
using file_ptr = c_ptr<FILE, std::fclose>;

// ---- the C boundary ------------------------------------------------------------

// No C++ exception reaches a C caller: `fn()`, with an exception (no memory
// for a string, a table, an index) turned into `failure`, the entry point's
// failure result.
template <class Fn>
std::invoke_result_t<Fn> guarded(std::invoke_result_t<Fn> failure, Fn &&fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return failure;
    }
}
template <class Fn> void guarded(Fn &&fn) noexcept {
    try {
        fn();
    } catch (...) {
    }
}

// ---- messages on standard error (defined in src/context) ---------------------

// Every message the library prints goes through these: stderr gets the very
// bytes fputs / fprintf would write, and the message is kept for
// gdk_quoll_get_last_error (without the newlines around it). diag_more adds a
// further piece to the message just written, for a report printed in parts.
void diag(const char *text);
void diagf(const char *fmt, ...) G_GNUC_PRINTF(1, 2);
void diag_more(const char *text);

// ---- shared helpers (defined in the subsystem that owns them) ----------------

// A new image record around `rgb` (taken over) with the defaults every new
// image starts with: no shape colour, no border, cache flag 1, the context's
// default modifiers, map NULL. `filename` is taken over too (may be NULL).
// Neither enters the cache nor computes the map tables (image_enter does
// both). NULL when the record cannot be allocated (rgb and filename are then
// freed).
GdkQuollImage *image_new(unsigned char *rgb, int w, int h, char *filename);

// A malloc'd key: `fmt` formatted in full, however long (names of sources and
// XPM strings go into keys, and a cut could make two keys meet). NULL when it
// cannot be allocated.
char *make_key(const char *fmt, ...) G_GNUC_PRINTF(1, 2);

// The generated key of an image made from data rather than a file:
// "creat_%lx_%x" with the time and a pseudo-random value (drawn first).
char *created_key();

// The last step of every road that makes a new image: the record enters the
// image cache under its name when that cache is on, and gets its map tables.
void image_enter(GdkQuollImage *im);

// A new image with a generated key around `rgb` (w x h, taken over and freed
// on failure), entered as above: what gdk_quoll_create_image_from_data makes
// of a copy of its data, for callers whose buffer is already their own.
GdkQuollImage *image_from_pixels(unsigned char *rgb, int w, int h);

// Row y of the image as RGBA: alpha 0 exactly where the pixel is the shape
// colour, 255 elsewhere (out holds rgb_width * 4 bytes). The PNG writer's and
// the pixbuf bridge's transparency.
void shaped_rgba_row(const GdkQuollImage *im, int y, unsigned char *out);

// ---- masks handed out by the pixmap cache (defined in src/image) ------------

// A cached mask goes when its pixmap's entry is evicted. The eviction clears
// the record that still names it, but a caller that moved it out may still
// hold the pointer. live_mask gives NULL for such a mask that is gone (so it
// is neither copied, moved nor released again), and `mask` itself for
// anything else; releasing through the pixmap cache already checks it.
GdkBitmap *live_mask(GdkBitmap *mask);

// Every pixmap or bitmap the library creates is announced here, so that a new
// object which happens to reuse the address of a freed cache mask counts as
// live again (copies, wrapped server pixmaps).
void pixmap_made(GdkPixmap *pixmap);

// The name under which an external program (the converter above all) must be
// given `path` so that it opens exactly that file: a relative name it would
// read as an option, a pipe, an indirection or a "format:" prefix gets a "./"
// in front; anything else stays as it is. Defined with the program launcher.
std::string literal_path(std::string_view path);

// Opens `path` for writing (O_WRONLY | O_CLOEXEC | flags) without waiting: a
// FIFO that nobody reads fails at once (ENXIO) instead of blocking until a
// reader comes. The descriptor then blocks as usual, so writes wait for a
// slow reader. -1 on failure, errno set. Defined in src/context.
int open_for_writing(const char *path, int flags, unsigned mode = 0666);

// A read-only stream that gives at most the first `limit` bytes of the
// regular file at `path`; nullptr when it cannot be opened or is not a
// regular file (a FIFO or a device is opened without waiting and refused:
// such a file could block or never end). Defined in src/context.
FILE *open_regular(const char *path, size_t limit);

// Marks every pixmap in the pixmap cache stale and trims the cache, so that
// none is handed out again. Defined with the caches.
void stale_all_pixmaps();

// An absolute path placed under $X11ROOT when that is set, else as given.
// The result is malloc'd; NULL on allocation failure.
char *x11root_path(const char *path);

}  // namespace quoll
