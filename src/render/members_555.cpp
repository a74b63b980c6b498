// The routines of the table's rows_555 group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_555 = instantiate<rows_555>();

}  // namespace quoll::render
