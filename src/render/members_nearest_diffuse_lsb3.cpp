// The routines of the table's rows_nearest_diffuse_lsb3 group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_nearest_diffuse_lsb3 = instantiate<rows_nearest_diffuse_lsb3>();

}  // namespace quoll::render
