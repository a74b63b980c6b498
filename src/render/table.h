// The rows of the fill table, group by group: which key patterns have a
// routine and by which strategy. Shared by the table (table.cpp), which sees
// only the routines' declarations, and the members_*.cpp files, which
// instantiate them.
#pragma once

#include "render/job.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace quoll::render {

struct MemberRow {
    FillKey pattern;
    Strategy strategy;
};

namespace rows {

constexpr FillKey with_columns(FillKey k, Columns c) {
    k.columns = u8(c);
    return k;
}

// The members of one true-colour format in one component order. `word` is
// the store of the format's own words, which the row strategies write; each
// strategy row comes before the loop row that it speeds up.
template <class Sink>
constexpr void truecolour(Sink &out, Pixel p, int order, std::initializer_list<Colour> colours,
                          std::initializer_list<Store> stores, Store word) {
    for (Colour c : colours)
        for (Store s : stores)
            for (Mask m : {Mask::none, Mask::put_pixel, Mask::packed})
                for (uint8_t mapped : {0, 1}) {
                    const FillKey k{u8(p), uint8_t(order), u8(c), any, u8(s), u8(m), mapped, any};
                    if (s == word && m == Mask::none && c == Colour::plain) {
                        out({with_columns(k, Columns::own), Strategy::own_rows});
                        out({with_columns(k, Columns::gathered), Strategy::gathered_rows});
                    }
                    if (s == word && m == Mask::none &&
                        (c == Colour::ordered1 || c == Colour::ordered2))
                        out({with_columns(k, Columns::own), Strategy::own_ordered_rows});
                    // At the source's own width diffusion reads no column table.
                    // Unshaped diffused words have a SIMD strategy, whose routine
                    // runs the loop where the levels do not allow it. (Shaped ones
                    // measured no faster in SIMD registers.)
                    const Strategy diffusion =
                        s == word && m == Mask::none ? Strategy::shuffled_diffusion : Strategy::loop;
                    if (c == Colour::diffuse) out({with_columns(k, Columns::own), diffusion});
                    if (s == word && m == Mask::packed && c == Colour::plain) {
                        out({with_columns(k, Columns::own), Strategy::own_shaped_rows});
                        out({with_columns(k, Columns::gathered), Strategy::gathered_shaped_rows});
                    }
                    out({k, c == Colour::diffuse ? diffusion : Strategy::loop});
                }
}

// The members of one palette render type and these stores, with the kept
// tables and without.
template <class Sink>
constexpr void palette(Sink &out, Colour c, std::initializer_list<Store> stores) {
    for (uint8_t kept : {0, 1})
        for (Store s : stores)
            for (Mask m : {Mask::none, Mask::put_pixel, Mask::packed})
                for (uint8_t mapped : {0, 1}) {
                    const FillKey k{u8(Pixel::index), any, u8(c), kept, u8(s), u8(m), mapped, any};
                    if (kept && c == Colour::indexed && s == Store::word8) {
                        if (m == Mask::none) {
                            out({with_columns(k, Columns::own), Strategy::own_rows});
                            out({with_columns(k, Columns::gathered), Strategy::gathered_rows});
                        }
                        if (m == Mask::packed) {
                            out({with_columns(k, Columns::own), Strategy::own_shaped_rows});
                            out({with_columns(k, Columns::gathered), Strategy::gathered_shaped_rows});
                        }
                    }
                    // At the source's own width the kept diffusion reads no column table.
                    if (kept && (c == Colour::nearest_diffuse || c == Colour::indexed_diffuse))
                        out({with_columns(k, Columns::own), Strategy::loop});
                    out({k, Strategy::loop});
                }
}

struct Counter {
    size_t n = 0;
    constexpr void operator()(MemberRow) { n++; }
};
template <size_t N> struct Filler {
    std::array<MemberRow, N> rows{};
    size_t n = 0;
    constexpr void operator()(MemberRow r) { rows[n++] = r; }
};

// The rows a generator (a type with a constexpr call operator taking a sink) gives.
template <class Gen> constexpr auto make() {
    constexpr size_t n = [] {
        Counter c;
        Gen{}(c);
        return c.n;
    }();
    Filler<n> f;
    Gen{}(f);
    return f.rows;
}

}  // namespace rows

// The groups, one per members_*.cpp file (a group's size is what one file
// can compile in reasonable time).
struct Group555 {
    template <class S> constexpr void operator()(S &s) const {
        rows::truecolour(s, Pixel::rgb555, 0,
                         {Colour::plain, Colour::ordered1, Colour::ordered2, Colour::diffuse},
                         {Store::word16, Store::put_pixel}, Store::word16);
    }
};
struct Group565 {
    template <class S> constexpr void operator()(S &s) const {
        rows::truecolour(s, Pixel::rgb565, 0,
                         {Colour::plain, Colour::ordered1, Colour::ordered2, Colour::diffuse},
                         {Store::word16, Store::put_pixel}, Store::word16);
    }
};
template <int First, int Last> struct Group888 {
    template <class S> constexpr void operator()(S &s) const {
        for (int order = First; order <= Last; order++)
            rows::truecolour(s, Pixel::rgb888, order, {Colour::plain},
                             {Store::word32, Store::bytes3_msb, Store::bytes3_lsb, Store::put_pixel},
                             Store::word32);
    }
};
struct Group101010 {
    template <class S> constexpr void operator()(S &s) const {
        for (int order : {0, 3})
            rows::truecolour(s, Pixel::rgb101010, order, {Colour::plain},
                             {Store::word32, Store::put_pixel}, Store::word32);
    }
};
template <Colour C, Store... Stores> struct GroupPalette {
    template <class S> constexpr void operator()(S &s) const { rows::palette(s, C, {Stores...}); }
};
// Every store a palette member may be given; the diffused types, whose loops
// are the largest, one store a group.
template <Colour C>
using AllStores = GroupPalette<C, Store::word8, Store::word16, Store::word32, Store::bytes3_msb,
                               Store::bytes3_lsb, Store::put_pixel>;

inline constexpr auto rows_555 = rows::make<Group555>();
inline constexpr auto rows_565 = rows::make<Group565>();
inline constexpr auto rows_888_a = rows::make<Group888<0, 2>>();
inline constexpr auto rows_888_b = rows::make<Group888<3, 5>>();
inline constexpr auto rows_101010 = rows::make<Group101010>();
inline constexpr auto rows_nearest = rows::make<AllStores<Colour::nearest>>();
inline constexpr auto rows_indexed = rows::make<AllStores<Colour::indexed>>();
#define QUOLL_DIFFUSE_GROUPS(name, colour)                                                       \
    inline constexpr auto rows_##name##_bytes = rows::make<GroupPalette<colour, Store::word8>>();  \
    inline constexpr auto rows_##name##_words16 = rows::make<GroupPalette<colour, Store::word16>>(); \
    inline constexpr auto rows_##name##_words32 = rows::make<GroupPalette<colour, Store::word32>>(); \
    inline constexpr auto rows_##name##_msb3 = rows::make<GroupPalette<colour, Store::bytes3_msb>>(); \
    inline constexpr auto rows_##name##_lsb3 = rows::make<GroupPalette<colour, Store::bytes3_lsb>>(); \
    inline constexpr auto rows_##name##_putpixel = rows::make<GroupPalette<colour, Store::put_pixel>>();
QUOLL_DIFFUSE_GROUPS(nearest_diffuse, Colour::nearest_diffuse)
QUOLL_DIFFUSE_GROUPS(indexed_diffuse, Colour::indexed_diffuse)
#undef QUOLL_DIFFUSE_GROUPS

}  // namespace quoll::render
