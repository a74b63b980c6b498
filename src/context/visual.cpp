// Which visual the library renders for, and what its masks say about pixels.
#include "context/context.h"

#include <bit>

namespace quoll {

int component_order_of(unsigned long r, unsigned long g, unsigned long b) {
    if (r > g && g > b) return 0;
    if (r > b && b > g) return 1;
    if (b > r && r > g) return 2;
    if (b > g && g > r) return 3;
    if (g > r && r > b) return 4;
    if (g > b && b > r) return 5;
    return 0;
}

int render_depth_of(int depth, unsigned long red_mask) {
    return depth == 16 && red_mask != 0xf800 ? 15 : depth;
}

bool has_alpha_bits(const XVisualInfo &v) {
    // Only the mask-described classes carry colour bits in their masks.
    if (v.c_class != TrueColor && v.c_class != DirectColor) return false;
    return v.depth > std::popcount(v.red_mask | v.green_mask | v.blue_mask);
}

int choose_visual(const XVisualInfo *list, int n) {
    int deepest = 0;
    for (int i = 0; i < n; i++)
        if (!has_alpha_bits(list[i]) && list[i].depth > deepest) deepest = list[i].depth;
    if (deepest <= 8) return -1;
    int best = -1;
    for (int i = 0; i < n; i++) {
        const XVisualInfo &v = list[i];
        if (v.depth != deepest || v.c_class == DirectColor || has_alpha_bits(v)) continue;
        if (best < 0 || v.c_class > list[best].c_class) best = i;
    }
    return best;
}

}  // namespace quoll
