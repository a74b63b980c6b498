// The palette members (render types 0 to 3): placeholder until they are built.
//
// How palette members plug in: this file owns select_palette_fill and nothing
// else of the render. It defines Colour types for the palette arithmetic (the
// lookup through the context's palette and rgb_index_table, with or without
// error diffusion over err_a / err_b, see the Colour contract at the top of
// fill_family.h), then picks a member exactly like the true-colour selection:
//     return pick_store<PaletteColour>(store, shaped, mapped, mask_packed);
// with store = StoreKind::PutPixel when w is Writing::Generic, else a store
// suited to the XImage (putpixel_store(image, 8), or a one-byte store added
// beside the others in fill_family.h), and mask_packed = shaped && w ==
// Writing::Auto && mask_packs(mask_image). Returning nullptr makes the render
// fail with 0 for that render type.
#include "render/fill_family.h"

namespace quoll::render {

FillFn select_palette_fill(const QuollData &, bool, bool, const XImage *, const XImage *,
                           Writing) {
    return nullptr;
}

}  // namespace quoll::render
