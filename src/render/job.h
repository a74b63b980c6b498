// What a fill routine reads (FillJob), what selects it (FillKey), and the
// table row that ties a key pattern to a routine. Light on purpose: the table
// is built from declarations alone, the loops are instantiated elsewhere.
#pragma once

#include "internal.h"

#include <cstddef>
#include <cstdint>

namespace quoll {
class PaletteCache;
}

namespace quoll::render {

// A field of a key pattern that matches every value.
inline constexpr uint8_t any = 0xff;

enum class Pixel : uint8_t { none, rgb555, rgb565, rgb888, rgb101010, index };
// How (mapped) components become a value: the true-colour kinds, then the four
// palette render types (nearest-colour search or index table, diffused or not).
enum class Colour : uint8_t {
    plain, ordered1, ordered2, diffuse, nearest, indexed, nearest_diffuse, indexed_diffuse
};
enum class Store : uint8_t { word8, word16, word32, bytes3_msb, bytes3_lsb, put_pixel };
enum class Mask : uint8_t { none, put_pixel, packed };
// Whether the columns are the source's own (known when the coordinate tables
// are built), or scaled with at least half the source pixels read (a row
// converted whole pays), or anything else.
enum class Columns : uint8_t { own, gathered, scattered };

// Every field is a plain byte so that a pattern can hold `any`.
struct FillKey {
    uint8_t pixel = any, order = any, colour = any;
    uint8_t kept = any;  // palette types: the kept palette tables serve (1) or not (0)
    uint8_t store = any, mask = any, mapped = any, columns = any;

    constexpr bool matches(const FillKey &k) const {
        const auto at = [](uint8_t p, uint8_t v) { return p == any || p == v; };
        return at(pixel, k.pixel) && at(order, k.order) && at(colour, k.colour) &&
               at(kept, k.kept) && at(store, k.store) && at(mask, k.mask) &&
               at(mapped, k.mapped) && at(columns, k.columns);
    }
    constexpr bool operator==(const FillKey &) const = default;
};
constexpr uint8_t u8(auto e) { return uint8_t(e); }

// Whether an axis of the coordinate tables maps every position to itself,
// as known from the sizes: at the source's size it does, whatever the
// borders (the parts then meet without stretching; see for_each_axis). A
// narrower table that maps to itself by chance counts as scaled, which
// writes the same pixels.
inline bool axis_is_own(int dst, int src) { return dst > 0 && dst == src; }

struct FillJob {
    // Made from its inputs alone, so what follows from them is set in one
    // place: the two error rows are the halves of `errors`, zeroed,
    // (width + 2) * 3 * 2 ints, and whether the columns are the source's own
    // comes from the sizes. `mask` is null for an image without a shape
    // colour. The palette fields are the selection's to fill in.
    FillJob(GdkQuollImage *image_record, int w, int h, XImage *xi, XImage *mask_xi, int *errors,
            const int *columns, unsigned char *const *rows)
        : im(image_record), width(w), height(h), image(xi), mask(mask_xi), err_a(errors),
          err_b(errors + size_t(w + 2) * 3), x_offsets(columns), row_ptrs(rows),
          own_columns(axis_is_own(w, image_record->rgb_width)) {}

    GdkQuollImage *im;
    int width, height;
    XImage *image;
    XImage *mask;  // null for an image without a shape colour, and then never touched
    int *err_a, *err_b;  // zeroed, (width + 2) * 3 ints each
    const int *x_offsets;           // source byte offset per destination column
    unsigned char *const *row_ptrs; // source row start per destination row
    bool own_columns;               // x_offsets[x] == 3 * x for every column
    // Palette types: the context's palette and index table as they are, and
    // the tables kept from them when the key says they serve.
    const GdkQuollColor *palette = nullptr;
    int num_colors = 0;
    const unsigned char *index_table = nullptr;
    PaletteCache *kept = nullptr;
};

using FillFn = void (*)(const FillJob &job);

// How a table row's routine goes about the work.
enum class Strategy : uint8_t {
    loop,             // the one loop, pixel by pixel through the coordinate tables
    own_rows,         // whole rows through a row converter, at the source's own width
    gathered_rows,    // each source row converted once, columns gathered from it
    own_ordered_rows, // ordered dithering, whole rows at the source's own width
    own_shaped_rows,  // shaped whole rows with the mask a byte at a time
    gathered_shaped_rows,
    shuffled_diffusion, // error diffusion in SIMD registers where the levels allow, else the loop
};

// The routine of one key pattern and strategy; defined in members.h and
// instantiated, a group of rows at a time, in the members_*.cpp files.
template <FillKey K, Strategy S> void run(const FillJob &job);

struct FillRow {
    FillKey pattern;
    FillFn fn;
};

}  // namespace quoll::render
