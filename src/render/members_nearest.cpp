// The routines of the table's rows_nearest group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_nearest = instantiate<rows_nearest>();

}  // namespace quoll::render
