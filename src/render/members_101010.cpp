// The routines of the table's rows_101010 group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_101010 = instantiate<rows_101010>();

}  // namespace quoll::render
