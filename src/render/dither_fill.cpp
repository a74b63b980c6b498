// The dithered true-colour members: error diffusion and ordered dithering at
// the 15- and 16-bit formats.
#include "render/fill_family.h"

namespace quoll::render {

// Narrows run-time settings to one instantiated loop: the key fixes the pixel format, the matrix
// the Colour type, then pick_store the rest.
template <class Format>
static FillFn pick_format_dithered(int matrix, StoreKind s, bool shaped, bool mapped,
                                   bool mask_packed) {
    switch (matrix) {
    case 1: return pick_store<Ordered<Format, 1>>(s, shaped, mapped, mask_packed);
    case 2: return pick_store<Ordered<Format, 2>>(s, shaped, mapped, mask_packed);
    // Takes 0 and every other value too, so an unexpected matrix still yields a routine.
    default: return pick_store<Diffuse<Format>>(s, shaped, mapped, mask_packed);
    }
}

FillFn pick_dithered(int key, int matrix, StoreKind s, bool shaped, bool mapped,
                     bool mask_packed) {
    if (key == 15) return pick_format_dithered<Format15>(matrix, s, shaped, mapped, mask_packed);
    if (key == 16) return pick_format_dithered<Format16>(matrix, s, shaped, mapped, mask_packed);
    // Any other key gives null, which must be tested before the result is called.
    return nullptr;
}

}  // namespace quoll::render
