// The routines of the table's rows_indexed_diffuse_words32 group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_indexed_diffuse_words32 = instantiate<rows_indexed_diffuse_words32>();

}  // namespace quoll::render
