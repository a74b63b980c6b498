// Error diffusion, one walker for every member that diffuses: the dithered
// true-colour formats and the dithered palette types. Each pixel takes the
// error carried to it, becomes a pixel value, and passes what that value
// misses by on: 7/16 right, 3/16 below left, 5/16 below, 1/16 below right,
// the shifts arithmetic. How a corrected colour is formed, quantised and its
// error split is the member's diffusion policy; everything else is here.
//
// Each pixel waits on its left neighbour's share, so one row is one long chain
// of dependent steps. The walker therefore takes rows in groups, each row some
// columns behind the one above: by then every share it reads has been spread,
// and the chains of the group run side by side. A row keeps the share for its
// right neighbour and the entries of the next row that are still collecting in
// registers (the policy's Carry) and stores each entry once, when no later
// pixel of its row can add to it, over the entry of the same column that it
// has just read. So one error row serves the whole fill, with any number of
// rows in flight: at column x a row reads the entry of column x, which the row
// above stored when it passed column x + 1, and stores that of column x - 1,
// which the row below reads once it reaches column x - 1. Nothing needs
// clearing. A transparent pixel drops the share to the right, reads nothing
// and passes nothing on, and so does the start of a row.
//
// A diffusion policy provides
//   using Line, Carry, Component     the error row's pointer type, a row's
//                                    registers, the type take_pixel gives
//   static constexpr int rows_at_once, lag
//   explicit Policy(const FillJob &)
//   Line line(const FillJob &)  the error row, ready to be read by the first
//                              row: as the row above left it (a job may be
//                              one band of an image), no error above row 0
//   Carry start()              a row's registers at its first column
//   uint32_t pixel(Carry &, Line, int x, r, g, b)
//                              the value of one opaque pixel; reads the entry
//                              of column x, stores that of column x - 1
//   void pass(Carry &, Line, int x)     a transparent pixel
//   void end(Carry &, Line, int width)  after the last column: the entries of
//                                       columns width - 1 and width
// and may provide
//   pixel_at(Carry &, Line, int x, const unsigned char *s)
//                              pixel() for an unshaped, unmapped pixel at the
//                              source's own width, read from s itself: four
//                              bytes, so only for columns before a row's last
//   bundle, Bundle, join(const std::array<Carry, bundle> &, Line, int x),
//   split(const Bundle &, std::array<Carry, bundle> &, Line, int x),
//   pixels_at(Bundle &, Line, int x, s_0 .. s_bundle-1, uint32_t &v_0 .. v_bundle-1)
//                              with pixel_at: the registers of `bundle` rows
//                              as one, and pixel_at for all of them (row k at
//                              column x - lag * k, its pixel at s_k), in the
//                              live loop (which join and split enter and
//                              leave with the first row at column x, so the
//                              Bundle may keep entries of the error row in
//                              registers between them); groups of `bundle`
//                              rows then take the rows that a band leaves over
#pragma once

#include "render/loops.h"

#include <array>
#include <type_traits>
#include <utility>

namespace quoll::render {

// (Everything here is a template of the policy: diffuse_avx512.cpp compiles
// this file for AVX-512, and what it instantiates must stay its own.)
template <class Policy, class Store, class Mask> struct DiffusedRow {
    const unsigned char *src = nullptr;
    int y = 0;
    typename Policy::Carry carry{};
    Store store;
    Mask mask;
    explicit DiffusedRow(const FillJob &job) : store(job.image), mask(job.mask, job.width) {}
};

// The next group's source and image rows, fetched into the cache a little
// more than a column's share at each column of a group's live loop (so all of
// them before it ends), so that they are there when the next group starts:
// the group's many streams of rows are more than the processor fetches ahead
// by itself, and under memory load each of their lines came from memory only
// when a pixel first read or wrote it. The steps are constants, which keeps
// the addresses off the registers the loop needs: they fit own-width rows one
// after the other; other rows are fetched in part, which is harmless.
template <class Store, int K> struct RowsAhead {
    static constexpr uintptr_t pixel_bytes = [] {
        if constexpr (requires { Store::bytes; }) return uintptr_t(Store::bytes);
        else return uintptr_t(4);
    }();
    static constexpr uintptr_t src_step = 4 * K, img_step = 2 * K * pixel_bytes;
    uintptr_t src, img;  // addresses, never read through: past the end is harmless
    RowsAhead(const FillJob &job, int y0, int settled) {
        const int next = y0 + K < job.height ? y0 + K : y0;
        src = uintptr_t(job.row_ptrs[next]) - uintptr_t(settled) * src_step;
        img = uintptr_t(job.image->data) + uintptr_t(next) * uintptr_t(job.image->bytes_per_line) -
              uintptr_t(settled) * img_step;
    }
    [[gnu::always_inline]] void fetch(int i) const {
        __builtin_prefetch(reinterpret_cast<const void *>(src + uintptr_t(i) * src_step), 0, 2);
        __builtin_prefetch(reinterpret_cast<const void *>(img + uintptr_t(i) * img_step), 1, 2);
    }
};

// The rows a policy's live loop keeps in one set of registers (1: each row its own).
template <class Policy> constexpr int bundle_rows() {
    if constexpr (requires { typename Policy::Bundle; }) return Policy::bundle;
    else return 1;
}

// Rows of a group whose registers the live loop keeps as one (a policy's Bundle).
template <class Row, class Bundle, int N> struct DiffusedBundle {
    std::array<Row, N> rows;
    Bundle c;
};

// At the source's own width (Own) the columns need no table.
template <class Policy, class Store, class Mask, bool Shaped, bool Mapped, bool Own>
void diffuse_fill(const FillJob &job) {
    const int width = job.width, height = job.height;
    const int *x_offsets = job.x_offsets;
    unsigned char *const *row_ptrs = job.row_ptrs;
    Policy policy(job);
    const typename Policy::Line line = policy.line(job);
    const unsigned char *map = job.im->map;
    const GdkQuollColor shape = job.im->shape_color;  // a local: stores cannot change it
    using Row = DiffusedRow<Policy, Store, Mask>;
    // The policy and the line come as arguments, so that the live loop can
    // pass copies of its own (see there).
    using Line = typename Policy::Line;
    auto step = [x_offsets, map, shape](auto &pol, Line ln, Row &row, int x) __attribute__((always_inline)) {
        const unsigned char *s = Own ? row.src + size_t(x) * 3 : row.src + x_offsets[x];
        typename Policy::Component r, g, b;
        if (!take_pixel<Shaped, Mapped>(s, x, shape, map, row.mask, r, g, b)) {
            row.store.skip(x, row.y);
            pol.pass(row.carry, ln, x);
            return;
        }
        row.store.put(x, row.y, pol.pixel(row.carry, ln, x, r, g, b));
    };
    // A column before the row's last, where the policy may read the source itself.
    auto live_step = [step](auto &pol, Line ln, Row &row, int x) __attribute__((always_inline)) {
        if constexpr (Own && !Shaped && !Mapped && requires { pol.pixel_at(row.carry, ln, x, row.src); })
            row.store.put(x, row.y, pol.pixel_at(row.carry, ln, x, row.src + size_t(x) * 3));
        else
            step(pol, ln, row, x);
    };
    constexpr int lag = Policy::lag;
    auto group = [&]<int K>(std::integral_constant<int, K>, int y0) __attribute__((always_inline)) {
        std::array<Row, K> rows = [&]<int... k>(std::integer_sequence<int, k...>) {
            return std::array<Row, K>{((void)k, Row(job))...};
        }(std::make_integer_sequence<int, K>{});
        for (int k = 0; k < K; k++) {
            Row &row = rows[size_t(k)];
            row.y = y0 + k;
            row.src = row_ptrs[row.y];
            row.carry = policy.start();
            row.store.begin_row(row.y);
            row.mask.begin_row(row.y);
        }
        auto finish = [&](Row &row) __attribute__((always_inline)) {
            policy.end(row.carry, line, width);
            row.mask.end_row();
        };
        // Column i of the group: row k at column i - lag * k, where that is a
        // column; a row ends right after its last column, before the row below
        // reads the entries its end stores. The few columns at both ends go row
        // by row, tested. In between every row of the group has a column and
        // none ends: nothing is tested, the rows' steps are laid out one after
        // the other, and the rows are a copy of their own, indexed by constants
        // only, so that they can live in registers.
        if constexpr (K == 1) {
            Row &row = rows[0];
            int x = 0;
            for (; x < width - 1; x++) live_step(policy, line, row, x);
            for (; x < width; x++) step(policy, line, row, x);
            return finish(row);
        }
        auto edge = [&](int i) {
            for (int k = 0; k < K; k++) {
                const int x = i - lag * k;
                if (x < 0 || x >= width) continue;
                step(policy, line, rows[size_t(k)], x);
                if (x == width - 1) finish(rows[size_t(k)]);
            }
        };
        const int settled = lag * (K - 1), last = width - 1 + lag * (K - 1);
        int i = 0;
        for (; i < settled && i <= last; i++) edge(i);
        if (i < width - 1) {
            const RowsAhead<Store, K> ahead(job, y0, settled);
            // Copies of the rows (each a variable of its own), the step and
            // (where it can be copied) the policy that nothing outside this
            // loop can reach, so that they live in registers: the stores go
            // through byte pointers, which the compiler must otherwise assume
            // may change them, and would load them again at every pixel.
            auto live = live_step;
            using LivePolicy = std::conditional_t<std::is_trivially_copyable_v<Policy>, Policy, Policy &>;
            LivePolicy live_policy = policy;
            const Line live_line = line;
            constexpr int N = bundle_rows<Policy>();
            if constexpr (Own && !Shaped && !Mapped && N > 1 && K % N == 0) {
                // Each N rows (row k lag columns behind row k - 1) as one set
                // of registers: the policy's arithmetic for all at once.
                // (P is Policy, named through K so that only groups that
                // take this branch look into it.)
                using P = std::conditional_t<(K > 0), Policy, void>;
                using Set = DiffusedBundle<Row, typename P::Bundle, N>;
                using Rows = std::make_integer_sequence<int, N>;
                [&]<int... p>(std::integer_sequence<int, p...>) __attribute__((always_inline)) {
                    auto make = [&]<int... k>(int first, std::integer_sequence<int, k...>)
                                    __attribute__((always_inline)) {
                        const std::array<typename P::Carry, N> carries{rows[size_t(first + k)].carry...};
                        return Set{{rows[size_t(first + k)]...}, P::join(carries, line, i - lag * first)};
                    };
                    [&](auto... set) __attribute__((always_inline)) {
                        auto all = [](auto &pol, Line ln, Set &t, int x) __attribute__((always_inline)) {
                            [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline)) {
                                uint32_t v[P::bundle];
                                pol.pixels_at(t.c, ln, x, (t.rows[k].src + size_t(x - P::lag * k) * 3)...,
                                              v[k]...);
                                (t.rows[k].store.put(x - P::lag * k, t.rows[k].y, v[k]), ...);
                            }(Rows{});
                        };
                        for (const int end = width - 1; i < end; i++) {
                            ahead.fetch(i);
                            (all(live_policy, live_line, set, i - N * lag * p), ...);
                        }
                        auto back = [&]<int... k>(Set &t, int first, std::integer_sequence<int, k...>)
                                        __attribute__((always_inline)) {
                            std::array<typename P::Carry, N> carries;
                            P::split(t.c, carries, live_line, i - lag * first);
                            ((rows[size_t(first + k)] = t.rows[k], rows[size_t(first + k)].carry = carries[k]), ...);
                        };
                        (back(set, N * p, Rows{}), ...);
                    }(make(N * p, Rows{})...);
                }(std::make_integer_sequence<int, K / N>{});
            } else {
                [&]<int... k>(std::integer_sequence<int, k...>) __attribute__((always_inline)) {
                    [&](auto... row) __attribute__((always_inline)) {
                        for (const int end = width - 1; i < end; i++) {
                            ahead.fetch(i);
                            (live(live_policy, live_line, row, i - lag * k), ...);
                        }
                        ((rows[size_t(k)] = row), ...);
                    }(rows[size_t(k)]...);
                }(std::make_integer_sequence<int, K>{});
            }
        }
        for (; i <= last; i++) edge(i);
    };
    constexpr int at_once = Policy::rows_at_once, bundle = bundle_rows<Policy>();
    int y = 0;
    for (; y + at_once <= height; y += at_once) group(std::integral_constant<int, at_once>{}, y);
    // The rows left over, fewer than a group: as bundles where the policy
    // has them (a band of a multiple of 12 rows leaves 4 of a group of 8),
    // then one at a time (each size of group is a copy of the loop).
    if constexpr (bundle > 1 && bundle < at_once)
        for (; y + bundle <= height; y += bundle) group(std::integral_constant<int, bundle>{}, y);
    for (; y < height; y++) group(std::integral_constant<int, 1>{}, y);
}

}  // namespace quoll::render
