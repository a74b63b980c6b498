// Error diffusion of the 15- and 16-bit formats in SSE registers, the SIMD
// level's member for unshaped, unmapped 16-bit words at the source's own
// width: LaneDiffusion's rules (loops.h) to the same pixels, with the shares
// found by byte shuffles. x86-64 only; run() (members.h) picks it where the
// processor has the shuffle.
#pragma once

#include "render/loops.h"

#if defined(__SSE2__) && defined(__x86_64__)
#define QUOLL_SHUFFLE_DIFFUSION 1
#include <emmintrin.h>

namespace quoll::render {

// The byte shuffle (SSSE3) as inline assembly: an intrinsic of a target
// beyond the build's cannot be inlined into code built for the baseline, so
// the fill's lambdas could not take it; assembly melts in anywhere. Only ever
// run where the processor has it (see run()).
[[gnu::always_inline]] inline __m128i shuffle_bytes(__m128i table, __m128i index) {
#ifdef __AVX__
    __m128i out;
    asm("vpshufb %2, %1, %0" : "=x"(out) : "x"(table), "x"(index));
    return out;
#else
    asm("pshufb %1, %0" : "+x"(table) : "x"(index));
    return table;
#endif
}

// LaneDiffusion's rules with the three components of a pixel in bytes 0-2
// of a 32-bit lane of an SSE register, byte 3 going nowhere (its drop is 0).
// Every share is at most 3 and an entry of the row above at most 3, so two
// saturating adds give the corrected component clamped at 255; its dropped
// bits index byte shuffles for the shares. A row's chain is then an add, an
// and and a shuffle a pixel, against an add and a load; the pixel is its
// corrected colour, which a row converter packs a row at a time. (One pixel
// to a register, through the walker, this measured no faster where the
// colour has to be put together from its bytes: shaped, mapped, scaled.)

// Which bits each lane drops: a component's below its kept ones.
template <class Format> QUOLL_PIXEL_STEP __m128i dropped_bits() {
    constexpr char g = Format::green_bits == 6 ? 3 : 7;
    return _mm_setr_epi8(7, g, 7, 0, 7, g, 7, 0, 7, g, 7, 0, 7, g, 7, 0);
}

// One pixel a lane: its corrected colour (returned) from its colour, the
// entry of the row above and the share from its left; the share to its
// right; and the shares below, in `below` (this pixel's column, still
// collecting) and `entry` (the column to its left, now complete). A lane
// whose drop is 0 passes nothing on.
QUOLL_PIXEL_STEP __m128i diffuse_lanes(__m128i colour, __m128i above, __m128i drop, __m128i &right,
                                       __m128i &below, __m128i &entry) {
    // (e * 7) >> 4, (e * 3) >> 4 and (e * 5) >> 4 for e = 0..7. (Constants,
    // not members: the byte stores could alias members, which would then be
    // loaded again at every pixel.)
    const __m128i right_share = _mm_setr_epi8(0, 0, 0, 1, 1, 2, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i below_left_share = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i below_share = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i v = _mm_adds_epu8(_mm_adds_epu8(colour, above), right);
    const __m128i e = _mm_and_si128(v, drop);
    right = shuffle_bytes(right_share, e);
    entry = _mm_add_epi8(shuffle_bytes(below_left_share, e), below);
    below = shuffle_bytes(below_share, e);
    return v;
}

// A row's corrected colours, three bytes a pixel, packed into 16-bit words
// by the row converter once the row is done. Row k of a group keeps them in
// the job's first error row, which the true-colour diffusion leaves unused:
// (width + 2) * 12 bytes hold four rows of 3 * width + 4.
template <class Pix> struct CorrectedRow {
    static constexpr int most_rows = 4;
    XImage *img;
    unsigned char *buf;
    int width;
    RowFn<Pix> convert = row_converter<Pix>();
    uint16_t *dst = nullptr;
    CorrectedRow(const FillJob &job, int k)
        : img(job.image),
          buf(reinterpret_cast<unsigned char *>(job.err_a) + size_t(k) * (size_t(job.width) * 3 + 4)),
          width(job.width) {}
    void begin_row(int y) {
        dst = reinterpret_cast<uint16_t *>(img->data + size_t(y) * size_t(img->bytes_per_line));
    }
    void end_row() { convert(buf, dst, width); }
};

// Unshaped, unmapped rows at the source's own width, four at a time in one
// register: lane k holds row k of the group at column i - 4k at step i. The
// entry lane k completes at a step is the one lane k + 1 reads three steps
// later, passed over in the register; lane 0 reads the error row, and lane 3
// stores into it what the next group's lane 0 reads (one error row serves the
// whole fill, as in the walker). Four chains then share each add, and and
// shuffle. (With the entries passed on at the next step, two columns apart,
// every step would wait for the whole of the step before it.) The steps
// where all four lanes have a column go four at a time: four pixels of each
// row loaded at once and transposed into the four steps' registers, and their
// corrected colours transposed back into each row's buffer; the few steps at
// both ends go one at a time, a lane without a column passing nothing on. A
// group short of rows (at the bottom) fills the missing lanes from its last
// row and keeps nothing of them.
struct FourRows {
    static constexpr int lag = 4;
    // Each lane's, as diffuse_lanes takes them, and the entries of the last three steps.
    __m128i right, below, entries, entries2, entries3;
    // Step i; `above` is lane 0's entry from the error row. Lane 3's entry
    // goes to the error row where it is that of a column (column i - 3 * lag - 1).
    QUOLL_PIXEL_STEP __m128i step(unsigned char *line, int i, __m128i colour, __m128i above,
                                  __m128i drop) {
        __m128i entry;
        const __m128i v = diffuse_lanes(colour, _mm_or_si128(_mm_slli_si128(entries3, 4), above), drop,
                                        right, below, entry);
        entries3 = entries2, entries2 = entries, entries = entry;
        if (i >= 3 * lag) _mm_storeu_si32(line + size_t(i - 3 * lag) * 4, _mm_srli_si128(entry, 12));
        return v;
    }
};

// Four registers of four lanes, rows and columns swapped.
QUOLL_PIXEL_STEP void transpose_lanes(__m128i &m0, __m128i &m1, __m128i &m2, __m128i &m3) {
    const __m128i a = _mm_unpacklo_epi32(m0, m1), b = _mm_unpacklo_epi32(m2, m3);
    const __m128i c = _mm_unpackhi_epi32(m0, m1), d = _mm_unpackhi_epi32(m2, m3);
    m0 = _mm_unpacklo_epi64(a, b), m1 = _mm_unpackhi_epi64(a, b);
    m2 = _mm_unpacklo_epi64(c, d), m3 = _mm_unpackhi_epi64(c, d);
}

template <class Pix> void four_row_diffusion(const FillJob &job) {
    const int width = job.width, height = job.height;
    unsigned char *const line = reinterpret_cast<unsigned char *>(job.err_b);  // as the row above left it
    static_assert(CorrectedRow<Pix>::most_rows >= 4);
    const __m128i drop = dropped_bits<Pix>();
    CorrectedRow<Pix> stores[4] = {{job, 0}, {job, 1}, {job, 2}, {job, 3}};
    for (int y0 = 0; y0 < height; y0 += 4) {
        const int rows = height - y0 < 4 ? height - y0 : 4;
        const unsigned char *src[4];
        unsigned char *out[4];
        for (int k = 0; k < 4; k++) {
            const int y = y0 + (k < rows ? k : rows - 1);
            src[k] = job.row_ptrs[y];
            stores[k].begin_row(y);
            out[k] = stores[k].buf;
        }
        const __m128i zero = _mm_setzero_si128();
        FourRows state{zero, zero, zero, zero, zero};
        constexpr int lag = FourRows::lag;
        // One step with any lanes outside their rows.
        auto edge = [&](int i) {
            alignas(16) uint32_t colour[4] = {0, 0, 0, 0}, inside[4] = {0, 0, 0, 0}, v[4];
            for (int k = 0; k < 4; k++) {
                const int x = i - lag * k;
                if (x < 0 || x >= width) continue;
                const unsigned char *s = src[k] + size_t(x) * 3;
                colour[k] = uint32_t(s[0] | s[1] << 8 | s[2] << 16);
                inside[k] = ~0u;
            }
            const __m128i above = i < width ? _mm_loadu_si32(line + size_t(i + 1) * 4) : _mm_setzero_si128();
            const __m128i lanes_drop = _mm_and_si128(drop, _mm_load_si128(reinterpret_cast<const __m128i *>(inside)));
            _mm_store_si128(reinterpret_cast<__m128i *>(v),
                            state.step(line, i, _mm_load_si128(reinterpret_cast<const __m128i *>(colour)),
                                       above, lanes_drop));
            for (int k = 0; k < rows; k++) {
                const int x = i - lag * k;
                if (x >= 0 && x < width) std::memcpy(out[k] + size_t(x) * 3, &v[k], 4);
            }
        };
        int i = 0;
        for (; i < 3 * lag; i++) edge(i);
        // Four steps whose lanes all have a column, and whose 16-byte loads
        // end inside their rows. (The state, pointers and constants in locals
        // of their own, which the byte stores cannot alias, so that they can
        // live in registers.)
        if (i + 6 <= width) {
            FourRows live = state;
            unsigned char *const row = line;
            const __m128i lanes_drop = drop;
            const unsigned char *const s0 = src[0], *const s1 = src[1], *const s2 = src[2], *const s3 = src[3];
            unsigned char *const o0 = out[0], *const o1 = out[1], *const o2 = out[2], *const o3 = out[3];
            const __m128i expand = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
            const __m128i compact = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
            // Lane k's pixels from column i - lag * k on.
            auto load = [&](const unsigned char *s, int k) __attribute__((always_inline)) {
                return shuffle_bytes(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + size_t(i - lag * k) * 3)), expand);
            };
            // Twelve bytes of a row's four pixels; the four after are the next pixel's.
            auto keep = [&](unsigned char *o, int k, __m128i m) __attribute__((always_inline)) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + size_t(i - lag * k) * 3),
                                 shuffle_bytes(m, compact));
            };
            auto above = [&](int j) __attribute__((always_inline)) {
                return _mm_loadu_si32(row + size_t(i + j + 1) * 4);
            };
            for (const int end = width - 6; i <= end; i += 4) {
                __m128i m0 = load(s0, 0), m1 = load(s1, 1), m2 = load(s2, 2), m3 = load(s3, 3);
                transpose_lanes(m0, m1, m2, m3);
                m0 = live.step(row, i, m0, above(0), lanes_drop);
                m1 = live.step(row, i + 1, m1, above(1), lanes_drop);
                m2 = live.step(row, i + 2, m2, above(2), lanes_drop);
                m3 = live.step(row, i + 3, m3, above(3), lanes_drop);
                transpose_lanes(m0, m1, m2, m3);
                keep(o0, 0, m0), keep(o1, 1, m1), keep(o2, 2, m2), keep(o3, 3, m3);
            }
            state = live;
        }
        // Up to lane 3's column width, where it completes the entry of column width - 1.
        for (; i <= width + 3 * lag; i++) edge(i);
        for (int k = 0; k < rows; k++) stores[k].end_row();
    }
}

}  // namespace quoll::render

#endif
