// The routines of the table's rows_indexed_diffuse_putpixel group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_indexed_diffuse_putpixel = instantiate<rows_indexed_diffuse_putpixel>();

}  // namespace quoll::render
