// The routines of the table's rows_indexed_diffuse_words group.
#include "render/members.h"

namespace quoll::render {

[[gnu::used]] constexpr auto routines_indexed_diffuse_words = instantiate<rows_indexed_diffuse_words>();

}  // namespace quoll::render
