// Row converters in plain C, one pixel a step, and the choice of the fastest
// converter at the levels in force.
#include "render/rows.h"

#include "levels.h"
#include "levels.h"

#include <cstring>

namespace quoll::render {
namespace {

template <class Pix> void row_plain(const unsigned char *src, typename Pix::word *dst, int n) {
    for (int x = 0; x < n; x++, src += 3) {
        const auto v = typename Pix::word(Pix::pack(src[0], src[1], src[2]));
        std::memcpy(dst + x, &v, sizeof v);
    }
}

template <class Pix>
void shaped_row_plain(const unsigned char *src, typename Pix::word *dst, unsigned char *opaque,
                      int n, const int shape[3]) {
    shaped_row_tail<Pix>(src, dst, opaque, 0, n, shape);
}

template <class Pix>
void ordered_row_plain(const unsigned char *src, uint16_t *dst, int n,
                       const unsigned char thresholds[4]) {
    ordered_row_tail<Pix>(src, dst, 0, n, thresholds);
}

void cell_byte_row_plain(const unsigned char *src, uint8_t *dst, int n,
                         const unsigned char *cell_bytes) {
    for (int x = 0; x < n; x++, src += 3) dst[x] = cell_bytes[Rgb555::pack(src[0], src[1], src[2])];
}

}  // namespace

CellByteRowFn cell_byte_row_converter() {
    if (levels().simd)
        if (const CellByteRowFn f = simd_cell_byte_row_converter()) return f;
    return cell_byte_row_plain;
}

template <class Pix> RowFn<Pix> row_converter() {
    if (levels().simd)
        if (const RowFn<Pix> f = simd_row_converter<Pix>()) return f;
    return row_plain<Pix>;
}
template <class Pix> ShapedRowFn<Pix> shaped_row_converter() {
    if (levels().simd)
        if (const ShapedRowFn<Pix> f = simd_shaped_row_converter<Pix>()) return f;
    return shaped_row_plain<Pix>;
}
template <class Pix> OrderedRowFn<Pix> ordered_row_converter() {
    if (levels().simd)
        if (const OrderedRowFn<Pix> f = simd_ordered_row_converter<Pix>()) return f;
    return ordered_row_plain<Pix>;
}

#define QUOLL_ROWS_OF(Pix)                                                                      \
    template RowFn<Pix> row_converter<Pix>();                                                 \
    template ShapedRowFn<Pix> shaped_row_converter<Pix>();
#define QUOLL_ORDERED_ROWS_OF(Pix) template OrderedRowFn<Pix> ordered_row_converter<Pix>();
QUOLL_ROW_FORMATS(QUOLL_ROWS_OF)
QUOLL_ORDERED_ROW_FORMATS(QUOLL_ORDERED_ROWS_OF)
#undef QUOLL_ROWS_OF
#undef QUOLL_ORDERED_ROWS_OF

}  // namespace quoll::render
