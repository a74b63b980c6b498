// The routines of the table's rows_nearest_diffuse_words16 group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_nearest_diffuse_words16 = instantiate<rows_nearest_diffuse_words16>();

}  // namespace quoll::render
