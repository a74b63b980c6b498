// The X server port's root redirection: an absolute path is placed under the
// X installation root named by $X11ROOT; without it the path stands as given.
#include "internal.h"

#include <cstring>

namespace quoll {

char *x11root_path(const char *path) {
    const char *root = std::getenv("X11ROOT");
    if (!root || !*root || path[0] != '/') return strdup(path);
    size_t rl = std::strlen(root), pl = std::strlen(path);
    while (rl > 0 && root[rl - 1] == '/') --rl;
    char *out = static_cast<char *>(std::malloc(rl + pl + 1));
    if (!out) return nullptr;
    std::memcpy(out, root, rl);
    std::memcpy(out + rl, path, pl + 1);
    return out;
}

}  // namespace quoll
