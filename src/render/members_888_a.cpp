// The routines of the table's rows_888_a group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_888_a = instantiate<rows_888_a>();

}  // namespace quoll::render
