// The routine of every table row: run<K, S> turns a key pattern and a
// strategy into the loop or row strategy of the types the key names. Only the
// members_*.cpp files include this; each instantiates its group of rows.
#pragma once

#include "levels.h"
#include "render/diffuse.h"
#include "render/diffuse_avx512.h"
#include "render/loops.h"
#include "render/palette_loops.h"
#include "render/shuffle_diffusion.h"
#include "render/table.h"

#include <type_traits>

namespace quoll::render {

template <uint8_t P, uint8_t Order> struct PixelOf {
    using type = void;  // palette values: no format of their own
};
template <uint8_t O> struct PixelOf<u8(Pixel::rgb555), O> { using type = Rgb555; };
template <uint8_t O> struct PixelOf<u8(Pixel::rgb565), O> { using type = Rgb565; };
template <uint8_t O> struct PixelOf<u8(Pixel::rgb888), O> { using type = Rgb888<O>; };
template <uint8_t O> struct PixelOf<u8(Pixel::rgb101010), O> { using type = Rgb101010<O>; };

template <uint8_t S> struct StoreOf;
template <> struct StoreOf<u8(Store::word8)> { using type = StoreWord<uint8_t>; };
template <> struct StoreOf<u8(Store::word16)> { using type = Store16; };
template <> struct StoreOf<u8(Store::word32)> { using type = Store32; };
template <> struct StoreOf<u8(Store::bytes3_msb)> { using type = Store3<MSBFirst>; };
template <> struct StoreOf<u8(Store::bytes3_lsb)> { using type = Store3<LSBFirst>; };
template <> struct StoreOf<u8(Store::put_pixel)> { using type = StorePutPixel; };

template <uint8_t M> struct MaskOf;
template <> struct MaskOf<u8(Mask::none)> { using type = NoMask; };
template <> struct MaskOf<u8(Mask::put_pixel)> { using type = MaskPutPixel; };
template <> struct MaskOf<u8(Mask::packed)> { using type = MaskPacked; };

// The Colour type of a key whose colour kind goes through the one loop.
template <FillKey K> constexpr auto colour_of() {
    using Pix = typename PixelOf<K.pixel, K.order>::type;
    constexpr Colour c = Colour(K.colour);
    if constexpr (c == Colour::plain) return std::type_identity<Plain<Pix>>{};
    else if constexpr (c == Colour::ordered1) return std::type_identity<Ordered<Pix, 1>>{};
    else if constexpr (c == Colour::ordered2) return std::type_identity<Ordered<Pix, 2>>{};
    else if constexpr (K.kept != 1)
        return std::type_identity<PalettePlain<c == Colour::indexed>>{};
    else if constexpr (c == Colour::nearest)
        return std::type_identity<FastPlain<PlainKind::Search>>{};
    // Only the low byte of the value is stored: one table gives it.
    else if constexpr (K.store == u8(Store::word8))
        return std::type_identity<FastPlain<PlainKind::TableByte>>{};
    else return std::type_identity<FastPlain<PlainKind::Table>>{};
}

// The diffusion policy of a key whose colour kind diffuses: lanes of the
// format's tables, the palette's entries by component, or (on x86-64)
// vectors from the kept tables.
template <FillKey K> constexpr auto diffusion_of() {
    constexpr Colour c = Colour(K.colour);
    constexpr bool table = c == Colour::indexed_diffuse;
    if constexpr (c == Colour::diffuse)
        return std::type_identity<LaneDiffusion<typename PixelOf<K.pixel, K.order>::type>>{};
#if defined(__SSE2__) && defined(__x86_64__)
    else if constexpr (K.kept == 1)
        return std::type_identity<VectorDiffusion<table, K.store == u8(Store::word8)>>{};
#endif
    else return std::type_identity<TripleDiffusion<table>>{};
}

// The row policy of a key whose rows a converter writes whole.
template <FillKey K> constexpr auto rows_of() {
    if constexpr (K.pixel == u8(Pixel::index)) return std::type_identity<TableByteRows>{};
    else return std::type_identity<PlainRows<typename PixelOf<K.pixel, K.order>::type>>{};
}

template <FillKey K, Strategy S> void run(const FillJob &job) {
    using StoreT = typename StoreOf<K.store>::type;
    using MaskT = typename MaskOf<K.mask>::type;
    constexpr bool shaped = K.mask != u8(Mask::none), mapped = K.mapped == 1;
    constexpr Colour c = Colour(K.colour);
    constexpr bool own = K.columns == u8(Columns::own);
    if constexpr (c == Colour::diffuse || c == Colour::nearest_diffuse || c == Colour::indexed_diffuse) {
#ifdef QUOLL_SHUFFLE_DIFFUSION
        if constexpr (S == Strategy::shuffled_diffusion) {
            static_assert(own && !shaped && !mapped);
            if (levels().simd && cpu_has_ssse3())
                return four_row_diffusion<typename PixelOf<K.pixel, K.order>::type>(job);
        }
#endif
#if defined(__SSE2__) && defined(__x86_64__)
        // One byte a pixel from the kept table: the AVX-512 member (the SIMD level).
        if constexpr (c == Colour::indexed_diffuse && K.kept == 1 && K.store == u8(Store::word8))
            if (levels().simd && cpu_has_avx512_vl_bw() && cpu_has_fast_pext())
                return kept_table_bytes_avx512<MaskT, shaped, mapped, own>(job);
#endif
        diffuse_fill<typename decltype(diffusion_of<K>())::type, StoreT, MaskT, shaped, mapped, own>(job);
    } else {
        using Col = typename decltype(colour_of<K>())::type;
        constexpr FillFn loop = fill_loop<Col, StoreT, MaskT, shaped, mapped>;
        if constexpr (S == Strategy::loop) {
            loop(job);
        } else if constexpr (S == Strategy::own_ordered_rows) {
            using Pix = typename PixelOf<K.pixel, K.order>::type;
            own_ordered_rows<Pix, c == Colour::ordered1 ? 1 : 2, mapped, loop>(job);
        } else {
            using Rows = typename decltype(rows_of<K>())::type;
            if constexpr (S == Strategy::own_rows) own_rows<Rows, mapped, loop>(job);
            else if constexpr (S == Strategy::gathered_rows) gathered_rows<Rows, mapped, loop>(job);
            else if constexpr (S == Strategy::own_shaped_rows) own_shaped_rows<Rows, mapped, loop>(job);
            else gathered_shaped_rows<Rows, mapped, loop>(job);
        }
    }
}

// Instantiates the routines of one group of rows: their addresses, kept
// so that the table's references to them find them at link time.
template <const auto &Group> constexpr auto instantiate() {
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array<FillFn, sizeof...(I)>{&run<Group[I].pattern, Group[I].strategy>...};
    }(std::make_index_sequence<Group.size()>{});
}

}  // namespace quoll::render
