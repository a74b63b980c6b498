// The routines of the table's rows_indexed_diffuse_msb3 group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_indexed_diffuse_msb3 = instantiate<rows_indexed_diffuse_msb3>();

}  // namespace quoll::render
