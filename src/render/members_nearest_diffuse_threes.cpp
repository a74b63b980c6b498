// The routines of the table's rows_nearest_diffuse_threes group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_nearest_diffuse_threes = instantiate<rows_nearest_diffuse_threes>();

}  // namespace quoll::render
