// The palette members (render types 0 to 3): every pixel becomes one of the
// palette's allocated colours, found by the nearest-colour search (0, 2) or
// through the 5-5-5 index table (1, 3), with error diffusion (2, 3) or without.
// Types 0 and 1 are members of the same loop family as the true-colour
// routines with Colour types of their own; the dithered types have a loop of
// their own that walks two rows at once, with the family's stores and masks.
#include "render/fill_family.h"

#include "colour/colour.h"
#include "colour/nearest.h"

#include <type_traits>

namespace quoll::render {
namespace {

// Finding a palette entry for a colour of components 0 to 255: through the
// index table, or by the exact nearest-colour search.
template <bool Table> struct PaletteLookup;

template <> struct PaletteLookup<true> {
    const GdkQuollColor *pal = ctx()->palette;
    const unsigned char *table = ctx()->rgb_index_table;
    // Table entries are built from this palette, so they stay below num_colors.
    [[gnu::always_inline]] const GdkQuollColor &entry(int r, int g, int b) const {
        return pal[table[index_cell(r, g, b)]];
    }
};

template <> struct PaletteLookup<false> {
    const GdkQuollColor *pal = ctx()->palette;
    NearestSearch search{ctx()->palette, ctx()->num_colors};
    [[gnu::always_inline]] const GdkQuollColor &entry(int r, int g, int b) {
        return pal[search.nearest(r, g, b)];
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
// Each pixel waits on its left neighbour's choice, so one row is one long chain
// of dependent look-ups. The loop therefore walks two rows at once, the lower
// one two columns behind: by then every share it reads has been spread, and the
// two chains run side by side. Only the two error rows are used. The share for
// the right neighbour and the two entries of the next row that are still
// collecting stay in registers: each entry is stored once, when no later pixel
// of its row can add to it, so no row needs clearing, and the lower row only
// overwrites entries the upper row has already read. A transparent pixel drops
// the share to the right, reads nothing and passes nothing on, and so does the
// start of a row. The spare columns at both ends of the error rows are written
// but never read.
int corrected(int v, int carried) {
    v += carried;
    return v < 0 ? 0 : v > 255 ? 255 : v;
}


template <class Store, class Mask> struct DiffuseRow {
    const unsigned char *src = nullptr;
    int *cur = nullptr, *next = nullptr;
    int y = 0;
    int width;
    int carry[3] = {0, 0, 0}, below[3] = {0, 0, 0}, below_right[3] = {0, 0, 0};
    Store store;
    Mask mask;
    DiffuseRow(XImage *image, XImage *mask_image, int w)
        : width(w), store(image), mask(mask_image, w) {}
    void begin(int row, const unsigned char *s, int *reads, int *spreads) {
        y = row, src = s, cur = reads, next = spreads;
        for (int c = 0; c < 3; c++) carry[c] = below[c] = below_right[c] = 0;
        store.begin_row(row);
        mask.begin_row(row);
    }
    // The error of one component at column x: the entry below left is final.
    [[gnu::always_inline]] void spread(int x, int c, int e) {
        next[x * 3 + c] = below[c] + ((e * 3) >> 4);
        below[c] = below_right[c] + ((e * 5) >> 4);
        below_right[c] = e >> 4;
        carry[c] = (e * 7) >> 4;
    }
    [[gnu::always_inline]] void pass(int x) {
        for (int c = 0; c < 3; c++) {
            next[x * 3 + c] = below[c];
            below[c] = below_right[c];
            below_right[c] = carry[c] = 0;
        }
    }
    void end() {
        for (int c = 0; c < 3; c++) {
            next[width * 3 + c] = below[c];
            next[(width + 1) * 3 + c] = below_right[c];
        }
        mask.end_row();
    }
};

template <bool Table, class Store, class Mask, bool Shaped, bool Mapped>
void diffuse_loop(GdkQuollImage *im, int width, int height, XImage *image, XImage *mask_image,
                  int *err_a, int *err_b, const int *x_offsets, unsigned char *const *row_ptrs) {
    PaletteLookup<Table> look;
    const unsigned char *map = im->map;
    const int sr = im->shape_color.r, sg = im->shape_color.g, sb = im->shape_color.b;
    using Row = DiffuseRow<Store, Mask>;
    auto step = [&](Row &row, int x) __attribute__((always_inline)) {
        const unsigned char *s = row.src + x_offsets[x];
        int r = s[0], g = s[1], b = s[2];
        const int *c = row.cur + (x + 1) * 3;
        if constexpr (Shaped) {
            // The source colour decides, before the map tables.
            if (r == sr && g == sg && b == sb) {
                row.mask.put(x, 0);
                row.store.skip();
                row.pass(x);
                return;
            }
            row.mask.put(x, 1);
        }
        if constexpr (Mapped) {
            r = map[r];
            g = map[256 + g];
            b = map[512 + b];
        }
        r = corrected(r, c[0] + row.carry[0]);
        g = corrected(g, c[1] + row.carry[1]);
        b = corrected(b, c[2] + row.carry[2]);
        const GdkQuollColor &e = look.entry(r, g, b);
        row.spread(x, 0, r - e.r);
        row.spread(x, 1, g - e.g);
        row.spread(x, 2, b - e.b);
        row.store.put(x, row.y, uint32_t(e.pixel));
    };
    Row upper(image, mask_image, width), lower(image, mask_image, width);
    // Row 0 reads err_b (all zero) and spreads into err_a.
    int *into_upper = err_b, *into_lower = err_a;
    for (int y = 0; y < height; y += 2) {
        upper.begin(y, row_ptrs[y], into_upper, into_lower);
        if (y + 1 == height) {
            for (int x = 0; x < width; x++) step(upper, x);
            upper.end();
            break;
        }
        lower.begin(y + 1, row_ptrs[y + 1], into_lower, into_upper);
        const int lead = width < 2 ? width : 2;
        for (int x = 0; x < lead; x++) step(upper, x);
        for (int x = 2; x < width; x++) {
            step(upper, x);
            step(lower, x - 2);
        }
        upper.end();  // before the lower row reads the last entries
        for (int x = width - lead; x < width; x++) step(lower, x);
        lower.end();
    }
}

template <bool Table, class Store> FillFn pick_diffuse(bool shaped, bool mapped, bool packed) {
    if (!shaped)
        return mapped ? diffuse_loop<Table, Store, NoMask, false, true>
                      : diffuse_loop<Table, Store, NoMask, false, false>;
    static constexpr FillFn shaped_table[2][2] = {
        {diffuse_loop<Table, Store, MaskPutPixel, true, false>,
         diffuse_loop<Table, Store, MaskPutPixel, true, true>},
        {diffuse_loop<Table, Store, MaskPacked, true, false>,
         diffuse_loop<Table, Store, MaskPacked, true, true>}};
    return shaped_table[packed][mapped];
}

// One byte a pixel, the low byte of the value, rows bytes_per_line apart.
using Store8 = StoreWord<uint8_t>;

// Calls pick with the store for these XImages and way of writing. Direct
// members (FastRender) store bytes on 8-bit XImages; put-pixel members may too,
// since XPutPixel stores exactly the low byte there. Elsewhere (a palette forced
// on a deeper visual) the values go through the stores that write what
// XPutPixel would.
template <class Pick> FillFn with_store(const XImage *image, Writing w, Pick pick) {
    if (w == Writing::Generic) return pick(std::type_identity<StorePutPixel>{});
    if (image->format == ZPixmap && image->bits_per_pixel == 8) return pick(std::type_identity<Store8>{});
    switch (putpixel_store(image, image->depth)) {
    case StoreKind::Word16: return pick(std::type_identity<Store16>{});
    case StoreKind::Word32: return pick(std::type_identity<Store32>{});
    case StoreKind::Bytes3Msb: return pick(std::type_identity<Store3<MSBFirst>>{});
    case StoreKind::Bytes3Lsb: return pick(std::type_identity<Store3<LSBFirst>>{});
    case StoreKind::PutPixel: break;
    }
    return pick(std::type_identity<StorePutPixel>{});
}

template <bool Table>
FillFn pick_plain(const XImage *image, Writing w, bool shaped, bool mapped, bool packed) {
    return with_store(image, w, [=](auto store) {
        return pick_member<PalettePlain<Table>, typename decltype(store)::type>(shaped, mapped, packed);
    });
}

template <bool Table>
FillFn pick_dithered(const XImage *image, Writing w, bool shaped, bool mapped, bool packed) {
    return with_store(image, w, [=](auto store) {
        return pick_diffuse<Table, typename decltype(store)::type>(shaped, mapped, packed);
    });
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
    case QUOLL_RENDER_PALETTE: return pick_plain<false>(image, w, shaped, mapped, packed);
    case QUOLL_RENDER_PALETTE_FAST: return pick_plain<true>(image, w, shaped, mapped, packed);
    case QUOLL_RENDER_PALETTE_DITHER: return pick_dithered<false>(image, w, shaped, mapped, packed);
    case QUOLL_RENDER_PALETTE_DITHER_FAST: return pick_dithered<true>(image, w, shaped, mapped, packed);
    default:
        return nullptr;
    }
}

}  // namespace quoll::render
