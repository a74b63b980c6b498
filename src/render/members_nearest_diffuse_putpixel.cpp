// The routines of the table's rows_nearest_diffuse_putpixel group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_nearest_diffuse_putpixel = instantiate<rows_nearest_diffuse_putpixel>();

}  // namespace quoll::render
