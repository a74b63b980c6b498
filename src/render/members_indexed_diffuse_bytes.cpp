// The routines of the table's rows_indexed_diffuse_bytes group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_indexed_diffuse_bytes = instantiate<rows_indexed_diffuse_bytes>();

}  // namespace quoll::render
