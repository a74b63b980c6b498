// The palette members (render types 0 to 3): every pixel becomes one of the
// palette's allocated colours, found by the nearest-colour search (0, 2) or
// through the 5-5-5 index table (1, 3), with error diffusion (2, 3) or without.
// They are members of the same loop family as the true-colour routines; only
// their Colour types are their own.
#include "render/fill_family.h"

#include "colour/colour.h"

namespace quoll::render {
namespace {

// Finding a palette entry for a colour of components 0 to 255.
template <bool Table> struct PaletteLookup {
    const GdkQuollColor *pal;
    int count;
    const unsigned char *table;
    PaletteLookup() {
        const QuollData *d = ctx();
        pal = d->palette;
        count = d->num_colors;
        table = d->rgb_index_table;
    }
    // Table entries are built from this palette, so they stay below count.
    [[gnu::always_inline]] const GdkQuollColor &entry(int r, int g, int b) const {
        if constexpr (Table)
            return pal[table[index_cell(r, g, b)]];
        else
            return pal[palette_nearest(pal, count, r, g, b)];
    }
};

// Types 0 and 1: the entry for the colour itself.
template <bool Table> struct PalettePlain : PaletteLookup<Table> {
    // The search of type 0 is costly; runs of one colour reuse its answer.
    int last_key = -1;
    uint32_t last_pixel = 0;
    PalettePlain(int, int *, int *) {}
    void begin_row(int) {}
    [[gnu::always_inline]] uint32_t pixel(int, int r, int g, int b) {
        if constexpr (Table) {
            return uint32_t(this->entry(r, g, b).pixel);
        } else {
            const int key = r << 16 | g << 8 | b;
            if (key != last_key) {
                last_key = key;
                last_pixel = uint32_t(this->entry(r, g, b).pixel);
            }
            return last_pixel;
        }
    }
};

// Types 2 and 3: the colour plus the error carried to it, clamped to 0..255,
// picks the entry; what the entry misses by (either sign) goes 7/16 right,
// 3/16 below left, 5/16 below and 1/16 below right. The shifts are arithmetic,
// so negative shares round towards minus infinity.
//
// The share for the right neighbour is carried in registers rather than added
// into the current error row: only that neighbour ever reads it, and keeping it
// out of memory takes a store and a reload off the chain from one pixel to the
// next. A transparent pixel (a gap in x) reads and passes on nothing, so the
// carry is dropped there, as it is at the start of a row.
template <bool Table> struct PaletteDiffuse : PaletteLookup<Table> {
    int width;
    int *rows[2];
    const int *cur = nullptr;
    int *next = nullptr;
    int last_x = -2;
    int carry_r = 0, carry_g = 0, carry_b = 0;
    PaletteDiffuse(int w, int *err_a, int *err_b) : width(w), rows{err_a, err_b} {}
    void begin_row(int y) {
        // Row 0 reads err_b and collects into err_a; the two swap per row.
        cur = rows[(y & 1) ^ 1];
        next = rows[y & 1];
        std::memset(next, 0, size_t(width + 2) * 3 * sizeof(int));
        last_x = -2;
    }
    static int corrected(int v, int carried) {
        v += carried;
        return v < 0 ? 0 : v > 255 ? 255 : v;
    }
    static int below(int e, int *n) {
        n[0] += (e * 3) >> 4;
        n[3] += (e * 5) >> 4;
        n[6] += e >> 4;
        return (e * 7) >> 4;
    }
    [[gnu::always_inline]] uint32_t pixel(int x, int r, int g, int b) {
        if (x != last_x + 1) carry_r = carry_g = carry_b = 0;
        last_x = x;
        const int *c = cur + (x + 1) * 3;
        int *n = next + x * 3;
        r = corrected(r, c[0] + carry_r);
        g = corrected(g, c[1] + carry_g);
        b = corrected(b, c[2] + carry_b);
        const GdkQuollColor &e = this->entry(r, g, b);
        carry_r = below(r - e.r, n);
        carry_g = below(g - e.g, n + 1);
        carry_b = below(b - e.b, n + 2);
        return uint32_t(e.pixel);
    }
};

// One byte a pixel, the low byte of the value, rows bytes_per_line apart.
using Store8 = StoreWord<uint8_t>;

bool bytes_per_pixel_one(const XImage *img) {
    return img->format == ZPixmap && img->bits_per_pixel == 8;
}

template <class Colour>
FillFn pick_palette_store(const XImage *image, Writing w, bool shaped, bool mapped, bool packed) {
    if (w == Writing::Generic) return pick_member<Colour, StorePutPixel>(shaped, mapped, false);
    // Direct members (FastRender) store bytes on 8-bit XImages; put-pixel members
    // may too, since XPutPixel stores exactly the low byte there. Elsewhere
    // (a palette forced on a deeper visual) the values go through the stores
    // that match what XPutPixel writes.
    if (bytes_per_pixel_one(image)) return pick_member<Colour, Store8>(shaped, mapped, packed);
    return pick_store<Colour>(putpixel_store(image, image->depth), shaped, mapped, packed);
}

}  // namespace

FillFn select_palette_fill(const QuollData &d, bool shaped, bool mapped, const XImage *image,
                           const XImage *mask_image, Writing w) {
    if (!image || (shaped && !mask_image)) return nullptr;
    if (!palette_ready(&d)) {
        // A palette type with no palette to index (switched to on a true-colour
        // context, or after the colours were freed): render as plain true colour.
        QuollData truecolour = d;
        truecolour.render_type = QUOLL_RENDER_TRUECOLOR;
        return select_fill(truecolour, format_key(d), shaped, mapped, image, mask_image, w);
    }
    const bool packed = shaped && w == Writing::Auto && mask_packs(mask_image);
    switch (d.render_type) {
    case QUOLL_RENDER_PALETTE:
        return pick_palette_store<PalettePlain<false>>(image, w, shaped, mapped, packed);
    case QUOLL_RENDER_PALETTE_FAST:
        return pick_palette_store<PalettePlain<true>>(image, w, shaped, mapped, packed);
    case QUOLL_RENDER_PALETTE_DITHER:
        return pick_palette_store<PaletteDiffuse<false>>(image, w, shaped, mapped, packed);
    case QUOLL_RENDER_PALETTE_DITHER_FAST:
        return pick_palette_store<PaletteDiffuse<true>>(image, w, shaped, mapped, packed);
    default:
        return nullptr;
    }
}

}  // namespace quoll::render
