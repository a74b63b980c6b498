// The routines of the table's rows_888_b group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_888_b = instantiate<rows_888_b>();

}  // namespace quoll::render
