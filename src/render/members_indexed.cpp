// The routines of the table's rows_indexed group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_indexed = instantiate<rows_indexed>();

}  // namespace quoll::render
