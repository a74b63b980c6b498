// Choosing the fill member for a render, and the true-colour members that do
// not dither; the coordinate tables the members read the source through.
#include "render/fill_family.h"

namespace quoll::render {

// Picks one fill function out of the template families for a render and runs it. The four entry
// points at the end differ only in the shaped and mapped flags they hand to run, which takes the
// context, asks select_fill for a member and calls it. select_fill settles palette modes first,
// then branches on the key, and the pixel store follows from the XImage's real layout. The flag
// below is read on each run, so a change takes effect at the next fill.
bool force_generic_writing = false;

namespace {

// Which threshold matrix each ordered-dither member uses, by
// [direct][key 16][shaped][mapped]. The assignment is uneven on purpose: it is
// what each member has always rendered, and callers see the pixels.
constexpr int ordered_matrix[2][2][2][2] = {
    // put-pixel members
    {/* 15 */ {{2, 2}, {1, 2}}, /* 16 */ {{2, 2}, {2, 2}}},
    // direct members
    {/* 15 */ {{1, 2}, {1, 2}}, /* 16 */ {{1, 2}, {1, 2}}},
};

// Turns the runtime component order into a template argument; a value outside 1 to 5 gets
// Format24<0>.
FillFn pick_plain24(int order, StoreKind s, bool shaped, bool mapped, bool packed) {
    switch (order) {
    case 1: return pick_store<Plain<Format24<1>>>(s, shaped, mapped, packed);
    case 2: return pick_store<Plain<Format24<2>>>(s, shaped, mapped, packed);
    case 3: return pick_store<Plain<Format24<3>>>(s, shaped, mapped, packed);
    case 4: return pick_store<Plain<Format24<4>>>(s, shaped, mapped, packed);
    case 5: return pick_store<Plain<Format24<5>>>(s, shaped, mapped, packed);
    default: return pick_store<Plain<Format24<0>>>(s, shaped, mapped, packed);
    }
}

// Dereferences img unchecked, so select_fill calls it only after its own null test.
bool zpixmap_of(const XImage *img, int bpp) {
    return img->format == ZPixmap && img->bits_per_pixel == bpp;
}

}  // namespace

FillFn select_fill(const QuollData &d, int key, bool shaped, bool mapped, const XImage *image,
                   const XImage *mask_image, Writing w) {
    // A range test: the palette render types must stay contiguous in value. This branch comes
    // before the null test, so select_palette_fill can be handed a null image or mask.
    if (d.render_type >= QUOLL_RENDER_PALETTE && d.render_type <= QUOLL_RENDER_PALETTE_DITHER_FAST)
        return select_palette_fill(d, shaped, mapped, image, mask_image, w);
    if (!image || (shaped && !mask_image)) return nullptr;
    const bool generic = w == Writing::Generic;
    // The order of the tests matters: mask_image may be null when not shaped, and mask_packs is
    // then not called.
    const bool packed = shaped && !generic && mask_packs(mask_image);
    bool direct = d.fast_render != 0;

    if (key == 15 || key == 16) {
        // A direct member writes 16-bit words; on any other layout it would
        // overrun the rows, so the put-pixel member serves instead.
        if (direct && !zpixmap_of(image, 16)) direct = false;
        // Generic wins over direct here but leaves `direct` set, so the matrix below is still the
        // direct member's. For key 15, unshaped and unmapped, that is matrix 1, where the
        // put-pixel row would give 2.
        const StoreKind s = generic  ? StoreKind::PutPixel
                            : direct ? StoreKind::Word16
                                     : putpixel_store(image, 16);
        if (d.render_type == QUOLL_RENDER_TRUECOLOR_DITHER) {
            // Matrix 0 stands for dithering without an ordered matrix.
            const int matrix = d.ordered_dither ? ordered_matrix[direct][key == 16][shaped][mapped] : 0;
            return pick_dithered(key, matrix, s, shaped, mapped, packed);
        }
        return key == 15 ? pick_store<Plain<Format15>>(s, shaped, mapped, packed)
                         : pick_store<Plain<Format16>>(s, shaped, mapped, packed);
    }
    if (key == 24 || key == 32) {
        // Keys 24 and 32 share this path and never dither, even with the dither render type. The
        // put-pixel store stays in place when a direct render meets a layout other than the two
        // below.
        StoreKind s = putpixel_store(image, 24);
        if (direct) {
            // Three bytes in the server's byte order, or 32-bit host words.
            if (zpixmap_of(image, 24))
                s = d.server_byte_order == MSBFirst ? StoreKind::Bytes3Msb : StoreKind::Bytes3Lsb;
            else if (zpixmap_of(image, 32))
                s = StoreKind::Word32;
        }
        // Comes last so that it overrides the direct choices too.
        if (generic) s = StoreKind::PutPixel;
        return pick_plain24(d.component_order, s, shaped, mapped, packed);
    }
    return nullptr;
}

// False means no member was called and no pixel written: no context, no source image, or no member
// for this key and these XImages.
static bool run(bool shaped, bool mapped, GdkQuollImage *im, int width, int height,
                XImage *image, XImage *mask_image, int *err_a, int *err_b, const int *x_offsets,
                unsigned char *const *row_ptrs, int key) {
    const QuollData *d = ctx();
    if (!d || !im) return false;
    FillFn f = select_fill(*d, key, shaped, mapped, image, mask_image,
                           force_generic_writing ? Writing::Generic : Writing::Auto);
    if (!f) return false;
    f(im, width, height, image, mask_image, err_a, err_b, x_offsets, row_ptrs);
    return true;
}

bool fill_unshaped(GdkQuollImage *im, int width, int height, XImage *image, XImage *mask_image,
                   int *err_a, int *err_b, const int *x_offsets, unsigned char *const *row_ptrs,
                   int key) {
    return run(false, false, im, width, height, image, mask_image, err_a, err_b, x_offsets,
               row_ptrs, key);
}
bool fill_unshaped_mapped(GdkQuollImage *im, int width, int height, XImage *image,
                          XImage *mask_image, int *err_a, int *err_b, const int *x_offsets,
                          unsigned char *const *row_ptrs, int key) {
    return run(false, true, im, width, height, image, mask_image, err_a, err_b, x_offsets,
               row_ptrs, key);
}
// With a true-colour render type, a null mask_image makes this return false.
bool fill_shaped(GdkQuollImage *im, int width, int height, XImage *image, XImage *mask_image,
                 int *err_a, int *err_b, const int *x_offsets, unsigned char *const *row_ptrs,
                 int key) {
    return run(true, false, im, width, height, image, mask_image, err_a, err_b, x_offsets,
               row_ptrs, key);
}
bool fill_shaped_mapped(GdkQuollImage *im, int width, int height, XImage *image,
                        XImage *mask_image, int *err_a, int *err_b, const int *x_offsets,
                        unsigned char *const *row_ptrs, int key) {
    return run(true, true, im, width, height, image, mask_image, err_a, err_b, x_offsets,
               row_ptrs, key);
}

}  // namespace quoll::render
