// The routines of the table's rows_565 group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_565 = instantiate<rows_565>();

}  // namespace quoll::render
