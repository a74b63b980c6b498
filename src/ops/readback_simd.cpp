// The read-back's SSSE3 loops: 32-bit 8-8-8 pixels and the 16-bit layouts,
// sixteen pixels a step. Pixels after the last full step go one at a time
// through the format's trait.
#include "ops/readback_pixels.h"

#include "levels.h"
#include "render/formats.h"

#include <cstring>

#ifdef QUOLL_HAVE_X86_SIMD
#include <immintrin.h>
#endif

namespace quoll::readback {

#ifdef QUOLL_HAVE_X86_SIMD
namespace {

#define QUOLL_SSSE3 __attribute__((target("ssse3")))

template <class Word, class Pix> void tail(const char *row, int x, int w, unsigned char *out) {
    for (; x < w; x++, out += 3) {
        Word v;
        std::memcpy(&v, row + size_t(x) * sizeof v, sizeof v);
        Pix::unpack(v, out);
    }
}

// 32-bit 8-8-8 pixels: sixteen at a time become 48 bytes with one shuffle a
// four and three full stores.
QUOLL_SSSE3 void convert888(XImage *img, int w, int h, const Palette &, unsigned char *out) {
    const __m128i pick = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    for (int y = 0; y < h; y++) {
        const char *row = img->data + size_t(y) * size_t(img->bytes_per_line);
        int x = 0;
        for (; x + 16 <= w; x += 16, out += 48) {
            const char *in = row + size_t(x) * 4;
            const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), pick);
            const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16)), pick);
            const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 32)), pick);
            const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 48)), pick);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16),
                             _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32),
                             _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
        }
        tail<uint32_t, render::Rgb888<0>>(row, x, w, out);
        out += size_t(w - x) * 3;
    }
}

// Eight 15/16-bit pixel values in 16-bit lanes to their red, green and blue
// bytes, as the format's unpack gives them.
template <class Pix> QUOLL_SSSE3 inline __m128i red(__m128i p) {
    return _mm_and_si128(_mm_srli_epi16(p, Pix::red_shift - 3), _mm_set1_epi16(0xF8));
}
template <class Pix> QUOLL_SSSE3 inline __m128i green(__m128i p) {
    constexpr int keep = Pix::green_bits == 6 ? 0xFC : 0xF8;
    return _mm_and_si128(_mm_srli_epi16(p, Pix::green_bits - 3), _mm_set1_epi16(keep));
}
template <class Pix> QUOLL_SSSE3 inline __m128i blue(__m128i p) {
    return _mm_and_si128(_mm_slli_epi16(p, 3), _mm_set1_epi16(0xF8));
}

// 16-bit pixels: sixteen at a time split into planes of red, green and blue
// bytes, then woven into 48 bytes by shuffles that place each plane's bytes
// at every third position.
struct Weave {
    alignas(16) signed char pick[3][3][16];  // [output block][plane][byte]
};
constexpr Weave make_weave() {
    Weave w{};
    for (int block = 0; block < 3; block++)
        for (int plane = 0; plane < 3; plane++)
            for (int k = 0; k < 16; k++) {
                const int n = block * 16 + k;
                w.pick[block][plane][k] = static_cast<signed char>(n % 3 == plane ? n / 3 : -1);
            }
    return w;
}
constexpr Weave weave = make_weave();

template <class Pix>
QUOLL_SSSE3 void convert16(XImage *img, int w, int h, const Palette &, unsigned char *out) {
    __m128i pick[3][3];
    for (int b = 0; b < 3; b++)
        for (int c = 0; c < 3; c++) pick[b][c] = _mm_load_si128(reinterpret_cast<const __m128i *>(weave.pick[b][c]));
    for (int y = 0; y < h; y++) {
        const char *row = img->data + size_t(y) * size_t(img->bytes_per_line);
        int x = 0;
        for (; x + 16 <= w; x += 16, out += 48) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + size_t(x) * 2));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + size_t(x) * 2 + 16));
            const __m128i plane[3] = {_mm_packus_epi16(red<Pix>(lo), red<Pix>(hi)),
                                      _mm_packus_epi16(green<Pix>(lo), green<Pix>(hi)),
                                      _mm_packus_epi16(blue<Pix>(lo), blue<Pix>(hi))};
            for (int b = 0; b < 3; b++) {
                const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(plane[0], pick[b][0]),
                                                            _mm_shuffle_epi8(plane[1], pick[b][1])),
                                               _mm_shuffle_epi8(plane[2], pick[b][2]));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + b * 16), v);
            }
        }
        tail<uint16_t, Pix>(row, x, w, out);
        out += size_t(w - x) * 3;
    }
}

}  // namespace

ConvertFn simd_converter(Rule rule, int bits_per_pixel) {
    if (!cpu_has_ssse3()) return nullptr;
    if (bits_per_pixel == 32 && rule == Rule888) return convert888;
    if (bits_per_pixel == 16 && rule == Rule565) return convert16<render::Rgb565>;
    if (bits_per_pixel == 16 && rule == Rule555) return convert16<render::Rgb555>;
    return nullptr;
}

#else

ConvertFn simd_converter(Rule, int) { return nullptr; }

#endif

}  // namespace quoll::readback
