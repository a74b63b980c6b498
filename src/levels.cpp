/*
 * Parses a comma-separated list into level switches, once from the environment on first use, then
 * hands out that one mutable object.
 */
#include "levels.h"

#include <cstdlib>
#include <string_view>

namespace quoll {

Levels levels_from(const char *disable) {
    Levels l;
    std::string_view rest = disable ? disable : "";
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        // Names must match exactly, so " simd" with a blank, an empty piece or an unknown name
        // changes nothing.
        if (name == "simd") l.simd = false;
        if (name == "fast") l.fast = l.simd = false;
        // "simd,fast" leaves "fast" for the next turn; without a comma the rest becomes empty and
        // ends the loop.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return l;
}

Levels &levels() {
    static Levels in_force = levels_from(std::getenv("QUOLL_DISABLE"));
    return in_force;
}

}  // namespace quoll
