// The fill table: one row per key pattern and routine, searched once per
// render, and the key a render's settings and XImages give. The routines are
// only declared here; the members_*.cpp files instantiate them.
#include "render/table.h"

#include "colour/palette_tables.h"
#include "levels.h"
#include "render/fill.h"
#include "render/formats.h"

#include <cstring>

namespace quoll::render {
namespace {

template <const auto &Group> constexpr auto rows_with_routines() {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array<FillRow, sizeof...(I)>{
            FillRow{Group[I].pattern, &run<Group[I].pattern, Group[I].strategy>}...};
    }(std::make_index_sequence<Group.size()>{});
}

template <class T, size_t... N> constexpr auto concat(const std::array<T, N> &...parts) {
    std::array<T, (N + ...)> all{};
    size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + at), at += N), ...);
    return all;
}

constexpr auto table = concat(
    rows_with_routines<rows_555>(),
    rows_with_routines<rows_565>(),
    rows_with_routines<rows_888_a>(),
    rows_with_routines<rows_888_b>(),
    rows_with_routines<rows_101010>(),
    rows_with_routines<rows_nearest>(),
    rows_with_routines<rows_indexed>(),
    rows_with_routines<rows_nearest_diffuse_bytes>(),
    rows_with_routines<rows_nearest_diffuse_words16>(),
    rows_with_routines<rows_nearest_diffuse_words32>(),
    rows_with_routines<rows_nearest_diffuse_msb3>(),
    rows_with_routines<rows_nearest_diffuse_lsb3>(),
    rows_with_routines<rows_nearest_diffuse_putpixel>(),
    rows_with_routines<rows_indexed_diffuse_bytes>(),
    rows_with_routines<rows_indexed_diffuse_words16>(),
    rows_with_routines<rows_indexed_diffuse_words32>(),
    rows_with_routines<rows_indexed_diffuse_msb3>(),
    rows_with_routines<rows_indexed_diffuse_lsb3>(),
    rows_with_routines<rows_indexed_diffuse_putpixel>());

// The general path, under every row: the same key written through XPutPixel
// alone, pixel by pixel through the coordinate tables. Whatever has a pixel
// format has it.
constexpr FillKey general(FillKey k) {
    k.store = u8(Store::put_pixel);
    if (k.mask != u8(Mask::none)) k.mask = u8(Mask::put_pixel);
    k.columns = u8(Columns::scattered);
    k.kept = k.pixel == u8(Pixel::index) ? 0 : any;
    return k;
}

// Where a search for each pixel format may start: no row before it can
// match. The rows lie group by group, and a small render would otherwise pay
// for testing the groups of other formats (a 64x64 icon's fill is 1 us).
constexpr auto first_row = [] {
    std::array<uint16_t, u8(Pixel::index) + 1> first{};
    for (size_t p = 0; p < first.size(); p++) {
        size_t i = 0;
        while (i < table.size() && table[i].pattern.pixel != p && table[i].pattern.pixel != any) i++;
        first[p] = uint16_t(i);
    }
    return first;
}();
static_assert(table.size() < UINT16_MAX);

FillFn search(const FillKey &k) {
    for (size_t i = k.pixel < first_row.size() ? first_row[k.pixel] : 0; i < table.size(); i++)
        if (table[i].pattern.matches(k)) return table[i].fn;
    return nullptr;
}

// Which threshold matrix each ordered-dither member uses, by
// [direct][key 16][shaped][mapped]. The assignment is uneven on purpose: it is
// what each member has always rendered, and callers see the pixels.
constexpr int ordered_matrix[2][2][2][2] = {
    // put-pixel members
    {/* 15 */ {{2, 2}, {1, 2}}, /* 16 */ {{2, 2}, {2, 2}}},
    // direct members
    {/* 15 */ {{1, 2}, {1, 2}}, /* 16 */ {{1, 2}, {1, 2}}},
};

bool zpixmap_of(const XImage *img, int bpp) {
    return img->format == ZPixmap && img->bits_per_pixel == bpp;
}

// True where packing mask bits a byte at a time writes what XPutPixel would.
bool mask_packs(const XImage *m) {
    return m && m->depth == 1 && m->bits_per_pixel == 1 && m->xoffset == 0 &&
           (m->format == ZPixmap || m->format == XYBitmap || m->format == XYPixmap) &&
           (m->bitmap_unit == 8 || m->byte_order == m->bitmap_bit_order);
}

// The store a put-pixel member may use instead of XPutPixel for this XImage:
// only where the bytes come out the same (ZPixmap, whole bytes per pixel, the
// host's byte order for words).
Store putpixel_store(const XImage *img, int value_bits) {
    if (!img || img->format != ZPixmap) return Store::put_pixel;
    const bool native = img->byte_order == host_byte_order();
    switch (img->bits_per_pixel) {
    case 16: return native && value_bits <= 16 ? Store::word16 : Store::put_pixel;
    case 32: return native ? Store::word32 : Store::put_pixel;
    case 24:
        return value_bits <= 24 ? (img->byte_order == MSBFirst ? Store::bytes3_msb : Store::bytes3_lsb)
                                : Store::put_pixel;
    default: return Store::put_pixel;
    }
}

// Whether the kept tables have what a palette member of this kind and store reads.
bool kept_ready(PaletteCache &c, Colour colour, Store store) {
    switch (colour) {
    case Colour::nearest:
    case Colour::nearest_diffuse: return c.search() != nullptr;
    case Colour::indexed: return (store == Store::word8 ? (const void *)c.pixel8() : c.cell_words()) != nullptr;
    default: return c.cell_words() != nullptr;
    }
}

constexpr FillKey no_key{u8(Pixel::none), 0, 0, 0, 0, 0, 0, 0};

FillKey palette_key(const QuollData &d, int render_type, FillJob &job, bool fast) {
    const XImage *image = job.image;
    Store s;
    if (!fast) s = Store::put_pixel;
    // Direct members (FastRender) store bytes on 8-bit XImages; put-pixel
    // members may too, since XPutPixel stores exactly the low byte there.
    // Elsewhere (a palette forced on a deeper visual) the values go through
    // the stores that write what XPutPixel would.
    else if (zpixmap_of(image, 8)) s = Store::word8;
    else s = putpixel_store(image, image->depth);
    static constexpr Colour by_type[4] = {Colour::nearest, Colour::indexed, Colour::nearest_diffuse,
                                          Colour::indexed_diffuse};
    const Colour c = by_type[render_type];
    PaletteCache &kept = palette_tables();
    const bool use_kept = fast && kept.refresh(d) && kept_ready(kept, c, s);
    job.palette = d.palette;
    job.num_colors = d.num_colors;
    job.index_table = d.rgb_index_table;
    job.kept = use_kept ? &kept : nullptr;
    return {u8(Pixel::index), 0, u8(c), uint8_t(use_kept), u8(s), 0, 0, 0};
}

FillKey truecolour_key(const QuollData &d, int render_type, int format, const FillJob &job,
                       bool shaped, bool mapped, bool fast) {
    const XImage *image = job.image;
    bool direct = d.fast_render != 0;
    if (format == 15 || format == 16) {
        // A direct member writes 16-bit words; on any other layout it would
        // overrun the rows, so the put-pixel member serves instead.
        if (direct && !zpixmap_of(image, 16)) direct = false;
        const Store s = !fast ? Store::put_pixel : direct ? Store::word16 : putpixel_store(image, 16);
        Colour c = Colour::plain;
        if (render_type == QUOLL_RENDER_TRUECOLOR_DITHER)
            c = !d.ordered_dither ? Colour::diffuse
                : ordered_matrix[direct][format == 16][shaped][mapped] == 1 ? Colour::ordered1
                                                                            : Colour::ordered2;
        return {u8(format == 15 ? Pixel::rgb555 : Pixel::rgb565), 0, u8(c), any, u8(s), 0, 0, 0};
    }
    const bool wide = format == 24 || format == 32;
    if (!wide && !(format == 30 && has_rgb101010(d.component_order))) return no_key;
    Store s = putpixel_store(image, wide ? 24 : 30);
    if (direct) {
        // Three bytes in the server's byte order, or 32-bit host words.
        if (wide && zpixmap_of(image, 24))
            s = d.server_byte_order == MSBFirst ? Store::bytes3_msb : Store::bytes3_lsb;
        else if (zpixmap_of(image, 32))
            s = Store::word32;
    }
    if (!fast) s = Store::put_pixel;
    const int order = d.component_order >= 0 && d.component_order <= 5 ? d.component_order : 0;
    return {u8(wide ? Pixel::rgb888 : Pixel::rgb101010), uint8_t(order), u8(Colour::plain), any,
            u8(s), 0, 0, 0};
}

}  // namespace

FillKey fill_key(const QuollData &d, int render_type, int format, bool shaped, bool mapped,
                 FillJob &job, Writing w) {
    if (!job.image || (shaped && !job.mask)) return no_key;
    const bool fast = w == Writing::Auto && levels().fast;
    const bool palette = render_type >= QUOLL_RENDER_PALETTE &&
                         render_type <= QUOLL_RENDER_PALETTE_DITHER_FAST;
    // A palette type with no palette to index (switched to on a true-colour
    // context, or after the colours were freed): render as plain true colour.
    if (palette && !palette_ready(&d)) render_type = QUOLL_RENDER_TRUECOLOR;
    FillKey k = palette && palette_ready(&d)
                    ? palette_key(d, render_type, job, fast)
                    : truecolour_key(d, render_type, format, job, shaped, mapped, fast);
    if (k.pixel == u8(Pixel::none)) return no_key;
    k.mask = u8(!shaped ? Mask::none : fast && mask_packs(job.mask) ? Mask::packed : Mask::put_pixel);
    k.mapped = mapped;
    const int src_width = job.im ? job.im->rgb_width : 0;
    k.columns = u8(job.own_columns ? Columns::own
                   : src_width >= 1 && size_t(job.width) * 2 >= size_t(src_width) ? Columns::gathered
                                                                                  : Columns::scattered);
    return k;
}

FillFn find_fill(const FillKey &k, bool general_path) {
    if (k.pixel == u8(Pixel::none)) return nullptr;
    if (FillFn f = search(k)) return f;
    return general_path ? search(general(k)) : nullptr;
}

FillFn select_fill(const QuollData &d, int render_type, int format, bool shaped, bool mapped,
                   FillJob &job, Writing w) {
    return find_fill(fill_key(d, render_type, format, shaped, mapped, job, w));
}

}  // namespace quoll::render
