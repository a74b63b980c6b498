// The fill routines on XImages built by the test itself (any byte order and
// pixel size, 24-bit pixels included), against the format tables, an
// independent model of every member, and Xlib's own XPutPixel.
#include "quoll_test.h"

#include "fill_levels.h"

#include "render/fill.h"

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <random>

using quoll::render::FillFn;
using quoll::render::FillJob;
using quoll::render::Writing;

namespace {

bool host_lsb() {
    const uint16_t one = 1;
    return *reinterpret_cast<const unsigned char *>(&one) == 1;
}
int host_order() { return host_lsb() ? LSBFirst : MSBFirst; }

// An XImage over a buffer of our own, pre-filled with `fill` so that bytes a
// routine must not touch can be checked.
struct Img {
    std::vector<char> buf;
    XImage xi{};
};
std::unique_ptr<Img> make_image(int w, int h, int depth, int bpp, int byte_order,
                                int bit_order = LSBFirst, int unit = 32, int pad = 32,
                                unsigned char fill = 0xa5) {
    auto m = std::make_unique<Img>();
    XImage &x = m->xi;
    x.width = w;
    x.height = h;
    x.xoffset = 0;
    x.format = ZPixmap;
    x.byte_order = byte_order;
    x.bitmap_unit = unit;
    x.bitmap_bit_order = bit_order;
    x.bitmap_pad = pad;
    x.depth = depth;
    x.bits_per_pixel = bpp;
    x.bytes_per_line = int(((long(w) * bpp + pad - 1) / pad) * pad / 8);
    if (depth == 16) x.red_mask = 0xf800, x.green_mask = 0x7e0, x.blue_mask = 0x1f;
    if (depth == 15) x.red_mask = 0x7c00, x.green_mask = 0x3e0, x.blue_mask = 0x1f;
    if (depth == 24) x.red_mask = 0xff0000, x.green_mask = 0xff00, x.blue_mask = 0xff;
    if (depth == 30) x.red_mask = 0x3ff00000, x.green_mask = 0xffc00, x.blue_mask = 0x3ff;
    m->buf.assign(size_t(x.bytes_per_line) * h + 8, char(fill));
    x.data = m->buf.data();
    EXPECT_NE(XInitImage(&x), 0);
    return m;
}
std::unique_ptr<Img> make_mask(int w, int h, int byte_order = LSBFirst, int bit_order = LSBFirst,
                               int unit = 32) {
    return make_image(w, h, 1, 1, byte_order, bit_order, unit, unit);
}

// A source image with the tables of a render at dst size.
struct Source {
    std::vector<unsigned char> rgb;
    std::vector<unsigned char> map;
    GdkQuollImage im{};
    std::vector<int> xo;
    std::vector<unsigned char *> rows;
    std::vector<int> err;
    int w = 0, h = 0;

    Source(int sw, int sh, std::vector<unsigned char> data) : rgb(std::move(data)) {
        im.rgb_width = sw;
        im.rgb_height = sh;
        im.rgb_data = rgb.data();
        im.shape_color = {-1, -1, -1, 0};
    }
    void size(int dw, int dh) {
        w = dw, h = dh;
        xo.assign(dw, 0);
        rows.assign(dh, nullptr);
        quoll::render::build_axis(dw, im.rgb_width, im.border.left, im.border.right, xo.data());
        for (int &o : xo) o *= 3;
        std::vector<int> r(dh);
        quoll::render::build_axis(dh, im.rgb_height, im.border.top, im.border.bottom, r.data());
        for (int y = 0; y < dh; y++) rows[y] = rgb.data() + size_t(r[y]) * im.rgb_width * 3;
    }
    void set_map(std::vector<unsigned char> m) {
        map = std::move(m);
        im.map = map.data();
    }
    void shape(int r, int g, int b) { im.shape_color = {r, g, b, 0}; }
    bool shaped() const {
        return im.shape_color.r >= 0 && im.shape_color.g >= 0 && im.shape_color.b >= 0;
    }
    // The job of a fill into `image` (and `mask`), with zeroed error rows.
    FillJob job(XImage *image, XImage *mask) {
        err.assign(size_t(w + 2) * 3 * 2, 0);
        return FillJob(&im, w, h, image, mask, err.data(), xo.data(), rows.data());
    }
    const unsigned char *px(int x, int y) const { return rows[y] + xo[x]; }
};

QuollData settings(int render_type, bool fast, bool ordered, int order = 0,
                   int server_order = LSBFirst) {
    QuollData d{};
    d.render_type = render_type;
    d.fast_render = fast;
    d.ordered_dither = ordered;
    d.component_order = order;
    d.server_byte_order = server_order;
    return d;
}

// Runs the member the settings pick for `s` into `img` (and `mask` when
// shaped); false when there is none.
bool fill(const QuollData &d, int key, Source &s, XImage *img, XImage *mask,
          Writing w = Writing::Auto) {
    FillJob job = s.job(img, s.shaped() ? mask : nullptr);
    const FillFn f =
        quoll::render::select_fill(d, d.render_type, key, s.shaped(), s.im.map != nullptr, job, w);
    if (!f) return false;
    f(job);
    return true;
}

// 5-bit component of a 15-bit value: 0 red, 1 green, 2 blue.
int comp15(unsigned long v, int c) { return int(v >> (10 - 5 * c)) & 31; }

// ---- an independent model of every member -------------------------------------

constexpr int m1[4][4] = {{0, 4, 1, 5}, {6, 2, 7, 3}, {1, 5, 0, 4}, {7, 3, 6, 2}};
constexpr int m2[4][4] = {{0, 4, 6, 5}, {6, 2, 7, 3}, {2, 6, 1, 5}, {7, 4, 7, 3}};

// The matrix each ordered member is documented to use.
int member_matrix(int key, bool direct, bool shaped, bool mapped) {
    if (direct) return mapped ? 2 : 1;
    if (key == 16) return 2;
    return shaped && !mapped ? 1 : 2;
}

unsigned long pack(int key, int order, int r, int g, int b) {
    if (key == 15) return (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    if (key == 16) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    if (key == 30) {
        // Ten bits a component, the top bits repeated below; red or blue on top.
        const unsigned long wr = r << 2 | r >> 6, wg = g << 2 | g >> 6, wb = b << 2 | b >> 6;
        return order == 3 ? wb << 20 | wg << 10 | wr : wr << 20 | wg << 10 | wb;
    }
    const int c[3] = {r, g, b};
    static const int idx[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 0, 1}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};
    return (unsigned long)(c[idx[order][0]] << 16 | c[idx[order][1]] << 8 | c[idx[order][2]]);
}

// Expected value per pixel (-1: transparent).
std::vector<long> model(const QuollData &d, int key, const Source &s, bool direct) {
    const int w = s.w, h = s.h;
    std::vector<long> out(size_t(w) * h, -1);
    const bool shaped = s.shaped(), mapped = s.im.map != nullptr;
    const bool dither = d.render_type == 5 && (key == 15 || key == 16);
    const int matrix = member_matrix(key, direct, shaped, mapped);
    std::vector<int> cur(size_t(w + 2) * 3, 0), nxt(size_t(w + 2) * 3, 0);
    for (int y = 0; y < h; y++) {
        if (y > 0) std::swap(cur, nxt);
        std::fill(nxt.begin(), nxt.end(), 0);
        for (int x = 0; x < w; x++) {
            const unsigned char *p = s.px(x, y);
            int c[3] = {p[0], p[1], p[2]};
            if (shaped && c[0] == s.im.shape_color.r && c[1] == s.im.shape_color.g &&
                c[2] == s.im.shape_color.b)
                continue;
            if (mapped)
                for (int k = 0; k < 3; k++) c[k] = s.im.map[256 * k + c[k]];
            if (dither && !d.ordered_dither) {
                for (int k = 0; k < 3; k++) {
                    int v = c[k] + cur[(x + 1) * 3 + k];
                    if (v > 255) v = 255;
                    const int e = v & ((key == 16 && k == 1) ? 3 : 7);
                    cur[(x + 2) * 3 + k] += (e * 7) >> 4;
                    nxt[x * 3 + k] += (e * 3) >> 4;
                    nxt[(x + 1) * 3 + k] += (e * 5) >> 4;
                    nxt[(x + 2) * 3 + k] += e >> 4;
                    c[k] = v & ((key == 16 && k == 1) ? 0xfc : 0xf8);
                }
            } else if (dither) {
                const int m = (matrix == 1 ? m1 : m2)[y & 3][x & 3];
                for (int k = 0; k < 3; k++) {
                    if (key == 16 && k == 1) {
                        if ((c[k] & 3) * 2 > m && c[k] <= 251) c[k] += 4;
                    } else if ((c[k] & 7) > m && c[k] <= 247) {
                        c[k] += 8;
                    }
                }
            }
            out[size_t(y) * w + x] = long(pack(key, d.component_order, c[0], c[1], c[2]));
        }
    }
    return out;
}

std::vector<unsigned char> random_bytes(std::mt19937 &rng, size_t n, int palette = 0) {
    std::vector<unsigned char> v(n);
    for (auto &b : v) b = palette ? (unsigned char)(rng() % palette * 37) : (unsigned char)rng();
    return v;
}

}  // namespace

class Fill : public FillLevels {};
QUOLL_AT_EVERY_LEVEL(Fill);

// ---- format tables ------------------------------------------------------------

TEST_P(Fill, FifteenAndSixteenBitValues) {
    struct Case {
        int key;
        unsigned char r, g, b;
        unsigned long want;
    } cases[] = {
        {15, 255, 255, 255, 0x7fff}, {16, 255, 255, 255, 0xffff}, {16, 8, 4, 8, 0x0821},
        {15, 8, 8, 8, 0x0421},       {15, 0, 0, 0, 0},            {16, 248, 0, 0, 0xf800},
        {16, 0, 252, 0, 0x07e0},     {15, 0, 248, 0, 0x03e0},
    };
    for (const Case &c : cases)
        for (bool fast : {false, true}) {
            Source s(1, 1, {c.r, c.g, c.b});
            s.size(3, 2);
            auto img = make_image(3, 2, c.key, 16, host_order());
            QuollData d = settings(4, fast, false);
            ASSERT_TRUE(fill(d, c.key, s, &img->xi, nullptr));
            for (int y = 0; y < 2; y++)
                for (int x = 0; x < 3; x++)
                    EXPECT_EQ(XGetPixel(&img->xi, x, y), c.want) << c.key << " fast " << fast;
        }
}

TEST_P(Fill, ComponentOrdersInWordsAndThreeBytePixels) {
    // (0x11, 0x22, 0x33) in each order, from the most significant byte down.
    const unsigned long value[6] = {0x112233, 0x113322, 0x331122, 0x332211, 0x221133, 0x223311};
    for (int order = 0; order < 6; order++)
        for (bool fast : {false, true}) {
            Source s(1, 1, {0x11, 0x22, 0x33});
            s.size(2, 1);
            for (int key : {24, 32}) {
                auto word = make_image(2, 1, 24, 32, host_order());
                QuollData d = settings(4, fast, false, order, host_order());
                ASSERT_TRUE(fill(d, key, s, &word->xi, nullptr));
                EXPECT_EQ(XGetPixel(&word->xi, 1, 0), value[order]);
                uint32_t raw;
                std::memcpy(&raw, word->xi.data + 4, 4);
                EXPECT_EQ(raw, value[order]) << "a 32-bit word in host order, top byte 0";
                for (int bo : {LSBFirst, MSBFirst}) {
                    auto three = make_image(2, 1, 24, 24, bo);
                    QuollData d3 = settings(4, fast, false, order, bo);
                    ASSERT_TRUE(fill(d3, key, s, &three->xi, nullptr));
                    const unsigned char *b = reinterpret_cast<unsigned char *>(three->xi.data) + 3;
                    const unsigned v = unsigned(value[order]);
                    const unsigned first = bo == MSBFirst ? v >> 16 : v & 0xff;
                    const unsigned third = bo == MSBFirst ? v & 0xff : v >> 16;
                    EXPECT_EQ(b[0], first);
                    EXPECT_EQ(b[1], (v >> 8) & 0xff);
                    EXPECT_EQ(b[2], third);
                    EXPECT_EQ(XGetPixel(&three->xi, 1, 0), value[order]);
                    EXPECT_EQ((unsigned char)three->xi.data[6], 0xa5) << "nothing past the row";
                }
            }
        }
    // BGR on a 24-bit XImage: LSBFirst bytes 0x11 0x22 0x33, MSBFirst 0x33 0x22 0x11.
    Source s(1, 1, {0x11, 0x22, 0x33});
    s.size(1, 1);
    for (int bo : {LSBFirst, MSBFirst}) {
        auto three = make_image(1, 1, 24, 24, bo);
        QuollData d = settings(4, true, false, 3, bo);
        ASSERT_TRUE(fill(d, 24, s, &three->xi, nullptr));
        const unsigned char want_l[3] = {0x11, 0x22, 0x33}, want_m[3] = {0x33, 0x22, 0x11};
        EXPECT_EQ(std::memcmp(three->xi.data, bo == LSBFirst ? want_l : want_m, 3), 0);
    }
}

TEST_P(Fill, TruecolourDitherAtTwentyFourBitsRendersAsPlain) {
    std::mt19937 rng(7);
    Source s(9, 5, random_bytes(rng, 9 * 5 * 3));
    s.size(9, 5);
    for (int key : {24, 32}) {
        auto a = make_image(9, 5, 24, 32, host_order());
        auto b = make_image(9, 5, 24, 32, host_order());
        ASSERT_TRUE(fill(settings(4, false, true), key, s, &a->xi, nullptr));
        ASSERT_TRUE(fill(settings(5, false, true), key, s, &b->xi, nullptr));
        EXPECT_EQ(a->buf, b->buf);
    }
}

TEST_P(Fill, FormatKeysWithoutRoutineWriteNothing) {
    Source s(1, 1, {1, 2, 3});
    s.size(4, 4);
    for (int key : {8, 12, 1, 0})
        for (int type : {4, 5, 17})
            EXPECT_FALSE(fill(settings(type, false, false), key, s, nullptr, nullptr));
    auto img = make_image(4, 4, 12, 16, host_order());
    EXPECT_FALSE(fill(settings(4, true, false), 12, s, &img->xi, nullptr));
}

// ---- dithering edge cases -----------------------------------------------------

TEST_P(Fill, ErrorDiffusionOfAUniformDarkImage) {
    Source s(1, 1, {4, 4, 4});
    s.size(16, 2);
    for (bool fast : {false, true}) {
        auto img = make_image(16, 2, 15, 16, host_order());
        ASSERT_TRUE(fill(settings(5, fast, false), 15, s, &img->xi, nullptr));
        for (int x = 0; x < 16; x++)
            for (int c = 0; c < 3; c++) EXPECT_EQ(comp15(XGetPixel(&img->xi, x, 0), c), 0);
        const int row1[4] = {0, 1, 0, 1};
        for (int x = 0; x < 4; x++)
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(comp15(XGetPixel(&img->xi, x, 1), c), row1[x]) << "column " << x;
    }
}

// At the source's own width unshaped rows are diffused four at a time, in
// blocks of four columns with the columns at both ends of a row one at a
// time: widths on both sides of where the blocks begin, heights that leave
// the last group short of rows, and bright colours that clamp.
TEST_P(Fill, ErrorDiffusionOfManyRowsAtOwnWidth) {
    std::mt19937 rng(41);
    struct Case {
        int w, h;
    } cases[] = {{17, 9}, {18, 8}, {19, 7}, {22, 6}, {23, 11}, {130, 13}, {301, 5}};
    for (const Case &c : cases)
        for (int key : {15, 16})
            for (bool fast : {false, true})
                for (bool bright : {false, true}) {
                    std::vector<unsigned char> rgb = random_bytes(rng, size_t(c.w) * c.h * 3);
                    if (bright)
                        for (unsigned char &b : rgb) b = (unsigned char)(240 + b % 16);
                    Source s(c.w, c.h, rgb);
                    s.size(c.w, c.h);
                    auto img = make_image(c.w, c.h, key, 16, host_order());
                    const QuollData d = settings(5, fast, false);
                    ASSERT_TRUE(fill(d, key, s, &img->xi, nullptr));
                    const std::vector<long> want = model(d, key, s, fast);
                    for (int y = 0; y < c.h; y++)
                        for (int x = 0; x < c.w; x++)
                            ASSERT_EQ(long(XGetPixel(&img->xi, x, y)), want[size_t(y) * c.w + x])
                                << c.w << "x" << c.h << " key " << key << " fast " << fast << " bright "
                                << bright << " at " << x << ", " << y;
                }
}

TEST_P(Fill, OrderedDitherEdgeCases) {
    for (int matrix_member = 0; matrix_member < 4; matrix_member++) {
        // 250 is above 247: never raised, whatever the matrix.
        Source s(1, 1, {250, 250, 250});
        s.size(8, 8);
        const bool fast = matrix_member & 1, mapped = matrix_member & 2;
        if (mapped) {
            std::vector<unsigned char> id(768);
            for (int i = 0; i < 768; i++) id[i] = (unsigned char)(i & 255);
            s.set_map(id);
        }
        auto img = make_image(8, 8, 15, 16, host_order());
        ASSERT_TRUE(fill(settings(5, fast, true), 15, s, &img->xi, nullptr));
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) EXPECT_EQ(XGetPixel(&img->xi, x, y), 0x7fffu);
    }
    // (4, 4, 4) with dither_matrix_1 (the direct member without map tables):
    // column 0 is raised (4 > 0), column 1 is not (4 is not greater than 4).
    Source s(1, 1, {4, 4, 4});
    s.size(2, 1);
    auto img = make_image(2, 1, 15, 16, host_order());
    ASSERT_TRUE(fill(settings(5, true, true), 15, s, &img->xi, nullptr));
    EXPECT_EQ(XGetPixel(&img->xi, 0, 0), 0x0421u);
    EXPECT_EQ(XGetPixel(&img->xi, 1, 0), 0u);
}

TEST_P(Fill, EachOrderedMemberUsesItsMatrix) {
    // Row 0, column 2: dither_matrix_1 holds 1, dither_matrix_2 holds 6. Dropped
    // bits of 3 (and green 3 at 6 bits: 6 > 1 but not > 6) tell them apart.
    std::vector<unsigned char> id(768);
    for (int i = 0; i < 768; i++) id[i] = (unsigned char)(i & 255);
    for (int key : {15, 16})
        for (bool fast : {false, true})
            for (bool shaped : {false, true})
                for (bool mapped : {false, true}) {
                    Source s(1, 1, {3, 3, 3});
                    s.size(4, 1);
                    if (shaped) s.shape(200, 200, 200);
                    if (mapped) s.set_map(id);
                    auto img = make_image(4, 1, key, 16, host_order());
                    auto mask = make_mask(4, 1);
                    ASSERT_TRUE(fill(settings(5, fast, true), key, s, &img->xi, &mask->xi));
                    const bool raised = XGetPixel(&img->xi, 2, 0) != 0;
                    EXPECT_EQ(raised, member_matrix(key, fast, shaped, mapped) == 1)
                        << key << (fast ? " direct" : " put-pixel") << (shaped ? " shaped" : "")
                        << (mapped ? " mapped" : "");
                }
}

TEST_P(Fill, TransparentPixelNeitherReceivesNorPassesError) {
    // 7, transparent, 7, 7 at 15 bits: column 0 sends 3 to column 1, which
    // drops it; column 2 starts from nothing (0) and sends 3 on to column 3 (1).
    Source s(4, 1, {7, 7, 7, 9, 9, 9, 7, 7, 7, 7, 7, 7});
    s.shape(9, 9, 9);
    s.size(4, 1);
    auto img = make_image(4, 1, 15, 16, host_order());
    auto mask = make_mask(4, 1);
    ASSERT_TRUE(fill(settings(5, false, false), 15, s, &img->xi, &mask->xi));
    EXPECT_EQ(XGetPixel(&img->xi, 0, 0), 0u);
    uint16_t raw;
    std::memcpy(&raw, img->xi.data + 2, 2);
    EXPECT_EQ(raw, 0u) << "a transparent pixel is written 0";
    EXPECT_EQ(XGetPixel(&img->xi, 2, 0), 0u);
    EXPECT_EQ(XGetPixel(&img->xi, 3, 0), 0x0421u);
    EXPECT_EQ(XGetPixel(&mask->xi, 1, 0), 0u);
    EXPECT_EQ(XGetPixel(&mask->xi, 2, 0), 1u);
}

// ---- shape and map tables -----------------------------------------------------

TEST_P(Fill, ShapeMaskFollowsTheSourceColourBeforeTheMaps) {
    // Map tables that turn magenta into grey and (10, 20, 30) into magenta.
    std::vector<unsigned char> map(768);
    for (int i = 0; i < 256; i++) map[i] = map[256 + i] = map[512 + i] = (unsigned char)i;
    map[255] = 128, map[256 + 0] = 128, map[512 + 255] = 128;
    map[10] = 255, map[256 + 20] = 0, map[512 + 30] = 255;
    Source s(3, 1, {255, 0, 255, 10, 20, 30, 255, 0, 254});
    s.shape(255, 0, 255);
    s.set_map(map);
    s.size(3, 1);
    for (bool fast : {false, true}) {
        auto img = make_image(3, 1, 24, 32, host_order());
        auto mask = make_mask(3, 1);
        ASSERT_TRUE(fill(settings(4, fast, false), 24, s, &img->xi, &mask->xi));
        EXPECT_EQ(XGetPixel(&mask->xi, 0, 0), 0u);
        EXPECT_EQ(XGetPixel(&mask->xi, 1, 0), 1u);
        EXPECT_EQ(XGetPixel(&mask->xi, 2, 0), 1u);
        uint32_t raw;
        std::memcpy(&raw, img->xi.data, 4);
        EXPECT_EQ(raw, 0u) << "transparent: 0";
        EXPECT_EQ(XGetPixel(&img->xi, 1, 0), 0xff00ffu);
        EXPECT_EQ(XGetPixel(&img->xi, 2, 0), 0x8080feu);
    }
}

TEST_P(Fill, ShapedImageWithoutMatchesGetsAllOnes) {
    std::mt19937 rng(3);
    for (int w : {1, 7, 8, 9, 33}) {
        std::vector<unsigned char> rgb = random_bytes(rng, size_t(w) * 3 * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 0;  // red never 255
        Source s(w, 3, rgb);
        s.shape(255, 0, 255);
        s.size(w, 3);
        for (bool generic : {false, true}) {
            auto img = make_image(w, 3, 16, 16, host_order());
            auto mask = make_mask(w, 3, LSBFirst, LSBFirst, 32);
            ASSERT_TRUE(fill(settings(4, false, false), 16, s, &img->xi, &mask->xi,
                       generic ? Writing::Generic : Writing::Auto));
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < w; x++) EXPECT_EQ(XGetPixel(&mask->xi, x, y), 1u);
        }
    }
}

// ---- every member against the model and the fast stores against XPutPixel ------

TEST_P(Fill, EveryMemberMatchesTheModel) {
    std::mt19937 rng(11);
    for (int round = 0; round < 500; round++) {
        const int sw = 1 + int(rng() % 23), sh = 1 + int(rng() % 9);
        const int dw = 1 + int(rng() % 41), dh = 1 + int(rng() % 11);
        // Few distinct colours, so the shape colour occurs.
        Source s(sw, sh, random_bytes(rng, size_t(sw) * sh * 3, round % 3 ? 8 : 0));
        s.im.border = {int(rng() % 3), int(rng() % 3), int(rng() % 2), int(rng() % 2)};
        s.size(dw, dh);
        const bool shaped = rng() & 1, mapped = rng() & 1;
        if (shaped) s.shape(s.rgb[0], s.rgb[1], s.rgb[2]);
        if (mapped) s.set_map(random_bytes(rng, 768));
        const int keys[5] = {15, 16, 24, 32, 30};
        const int key = keys[rng() % 5];
        QuollData d = settings(4 + int(rng() % 2), rng() & 1, rng() & 1, int(rng() % 6));
        if (key == 30) d.component_order = d.component_order & 1 ? 3 : 0;
        const bool wide = key >= 24;
        const int bpp = key == 30 ? 32 : wide ? (rng() & 1 ? 24 : 32) : 16;
        const int bo = wide && bpp == 24 ? (rng() & 1 ? MSBFirst : LSBFirst) : host_order();
        d.server_byte_order = bo;
        auto img = make_image(dw, dh, key == 30 ? 30 : wide ? 24 : key, bpp, bo);
        auto mask = make_mask(dw, dh);
        ASSERT_TRUE(fill(d, key, s, &img->xi, &mask->xi));
        const std::vector<long> want = model(d, key, s, d.fast_render);
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < dw; x++) {
                const long v = want[size_t(y) * dw + x];
                if (shaped) {
                    ASSERT_EQ(XGetPixel(&mask->xi, x, y), v >= 0 ? 1u : 0u);
                }
                // A transparent pixel is written 0, over whatever the XImage held.
                ASSERT_EQ(long(XGetPixel(&img->xi, x, y)), v >= 0 ? v : 0)
                    << "round " << round << " key " << key << " type " << d.render_type
                    << " ordered " << int(d.ordered_dither) << " fast " << int(d.fast_render)
                    << " at " << x << "," << y;
            }
    }
}

TEST_P(Fill, FastStoresWriteWhatXPutPixelWrites) {
    std::mt19937 rng(5);
    const int keys[5] = {15, 16, 24, 32, 30};
    for (int round = 0; round < 750; round++) {
        const int sw = 1 + int(rng() % 19), sh = 1 + int(rng() % 7);
        const int dw = 1 + int(rng() % 70), dh = 1 + int(rng() % 6);
        Source s(sw, sh, random_bytes(rng, size_t(sw) * sh * 3, 6));
        s.size(dw, dh);
        const bool shaped = rng() & 1, mapped = rng() & 1;
        if (shaped) s.shape(s.rgb[0], s.rgb[1], s.rgb[2]);
        if (mapped) s.set_map(random_bytes(rng, 768));
        const int key = keys[rng() % 5];
        const bool wide = key >= 24;
        const int bpp = key == 30 ? 32 : wide ? (rng() % 3 == 0 ? 24 : 32) : 16;
        const int depth = key == 30 ? 30 : wide ? 24 : key;
        const int bo = rng() & 1 ? MSBFirst : LSBFirst;
        const int pad = rng() & 1 ? 32 : 8;
        QuollData d = settings(4 + int(rng() % 2), rng() & 1, rng() & 1, int(rng() % 6), bo);
        if (key == 30) d.component_order = d.component_order & 1 ? 3 : 0;
        // A direct member writes host words; it is only ever given such images.
        if (d.fast_render && bpp != 24 && bo != host_order()) continue;
        const int units[3] = {8, 16, 32};
        const int mbo = rng() & 1 ? MSBFirst : LSBFirst, mbit = rng() & 1 ? MSBFirst : LSBFirst;
        const int unit = units[rng() % 3];
        auto fast = make_image(dw, dh, depth, bpp, bo, LSBFirst, 32, pad);
        auto slow = make_image(dw, dh, depth, bpp, bo, LSBFirst, 32, pad);
        auto fmask = make_mask(dw, dh, mbo, mbit, unit);
        auto smask = make_mask(dw, dh, mbo, mbit, unit);
        ASSERT_TRUE(fill(d, key, s, &fast->xi, &fmask->xi, Writing::Auto));
        ASSERT_TRUE(fill(d, key, s, &slow->xi, &smask->xi, Writing::Generic));
        ASSERT_EQ(fast->buf, slow->buf) << "round " << round << " key " << key << " bpp " << bpp
                                        << " order " << bo;
        ASSERT_EQ(fmask->buf, smask->buf) << "round " << round << " mask byte order " << mbo
                                          << " bit order " << mbit << " unit " << unit;
    }
}

// At the source's own width the plain and ordered members convert whole rows at
// once; the widths cover every tail of the wide steps (and, shaped, the edges
// of the 64-pixel groups whose mask bits are stored together), the source ends
// at its last pixel (so a read past the row shows under AddressSanitizer),
// taller renders repeat rows, and mapped images go through their maps first.
TEST_P(Fill, OwnWidthRowsWriteWhatXPutPixelWrites) {
    std::mt19937 rng(23);
    // Unshaped; shaped by a colour of the image; shaped by one that matches nothing.
    enum Shape { none, present, absent };
    enum Dither { plain, ordered, diffusion };
    const auto check = [&](int w, int key, int order, Shape shape, Dither dither, bool mapped) {
        const int sh = 1 + int(rng() % 3), dh = sh + int(rng() % 3);
        // Few colours in the shaped cases, so the shape colour recurs.
        Source s(w, sh, random_bytes(rng, size_t(w) * sh * 3, shape == present ? 3 : 0));
        s.size(w, dh);
        if (shape == present) s.shape(s.rgb[0], s.rgb[1], s.rgb[2]);
        if (shape == absent) s.shape(s.rgb[0], 256, s.rgb[2]);
        if (mapped) s.set_map(random_bytes(rng, 768));
        const bool wide = key >= 24;
        QuollData d = settings(dither == plain ? 4 : 5, rng() & 1, dither == ordered, order,
                               host_order());
        const int bit_order = rng() & 1 ? MSBFirst : LSBFirst;
        const int depth = key == 30 ? 30 : wide ? 24 : key;
        auto fast = make_image(w, dh, depth, wide ? 32 : 16, host_order());
        auto slow = make_image(w, dh, depth, wide ? 32 : 16, host_order());
        auto fmask = make_mask(w, dh, bit_order, bit_order);
        auto smask = make_mask(w, dh, bit_order, bit_order);
        XImage *fm = shape != none ? &fmask->xi : nullptr;
        XImage *sm = shape != none ? &smask->xi : nullptr;
        ASSERT_TRUE(fill(d, key, s, &fast->xi, fm));
        ASSERT_TRUE(fill(d, key, s, &slow->xi, sm, Writing::Generic));
        ASSERT_EQ(fast->buf, slow->buf) << "width " << w << " key " << key << " order " << order
                                        << " shape " << shape << " dither " << dither << " fast "
                                        << int(d.fast_render) << " mapped " << mapped;
        ASSERT_EQ(fmask->buf, smask->buf) << "width " << w << " key " << key;
        const std::vector<long> want = model(d, key, s, d.fast_render);
        for (int y = 0; y < dh; y++)
            for (int x = 0; x < w; x++) {
                const long v = want[size_t(y) * w + x];
                if (shape != none) {
                    ASSERT_EQ(XGetPixel(fm, x, y), v >= 0 ? 1u : 0u);
                }
                ASSERT_EQ(long(XGetPixel(&fast->xi, x, y)), v >= 0 ? v : 0);
            }
    };
    for (int w = 1; w <= 40; w++)
        for (int key : {15, 16, 24, 32, 30})
            for (int order = 0; order < (key >= 24 ? 6 : 1); order++) {
                if (key == 30 && order != 0 && order != 3) continue;
                for (Shape shape : {none, present, absent})
                    for (Dither dither : {plain, ordered, diffusion})
                        for (bool mapped : {false, true}) {
                            check(w, key, order, shape, dither, mapped);
                            if (HasFatalFailure()) return;
                        }
            }
    for (int w : {63, 64, 65, 66, 67, 79, 80, 81, 82, 127, 128, 129, 130, 131})
        for (int key : {15, 16, 24, 32})
            for (Shape shape : {present, absent})
                for (bool mapped : {false, true}) {
                    check(w, key, key >= 24 ? int(rng() % 6) : 0, shape, plain, mapped);
                    if (HasFatalFailure()) return;
                }
}

// Depth 30: each component widened to ten bits by repeating its top bits, so
// white stays white; red or blue on top; no rows for the other orders.
TEST_P(Fill, ThirtyBitValues) {
    Source s(4, 1, {255, 255, 255, 0x12, 0x34, 0x56, 0, 0, 0, 1, 128, 254});
    s.size(4, 1);
    const unsigned long rgb[4] = {0x3fffffff, 0x04834159, 0, 0x00480bfb};
    const unsigned long bgr[4] = {0x3fffffff, 0x15934048, 0, 0x3fb80804};
    for (int type : {4, 5})
        for (bool fast : {false, true})
            for (int order : {0, 3}) {
                auto img = make_image(4, 1, 30, 32, host_order());
                ASSERT_TRUE(fill(settings(type, fast, false, order), 30, s, &img->xi, nullptr));
                for (int x = 0; x < 4; x++)
                    EXPECT_EQ(XGetPixel(&img->xi, x, 0), (order == 3 ? bgr : rgb)[x])
                        << "order " << order << " column " << x;
            }
    for (int order : {1, 2, 4, 5}) {
        auto img = make_image(4, 1, 30, 32, host_order());
        EXPECT_FALSE(fill(settings(4, true, false, order), 30, s, &img->xi, nullptr)) << order;
    }
}

// Every key the settings and XImages can give has a row of its own: the
// general path under the table is reached only where the fast level is off,
// never because a row is missing.
TEST(FillTable, EveryKeyHasARowOfItsOwn) {
    const quoll::Levels saved = quoll::levels();
    quoll::levels() = {};
    Source s(8, 2, std::vector<unsigned char>(8 * 2 * 3, 7));
    struct Layout {
        int key, depth, bpp, order;
    } layouts[] = {{15, 15, 16, LSBFirst}, {16, 16, 16, LSBFirst}, {16, 16, 16, MSBFirst},
                   {24, 24, 32, LSBFirst}, {24, 24, 24, MSBFirst}, {32, 24, 32, MSBFirst},
                   {24, 24, 24, LSBFirst}, {30, 30, 32, LSBFirst}, {30, 30, 32, MSBFirst},
                   {8, 8, 8, LSBFirst},    {16, 8, 8, LSBFirst},   {24, 16, 16, LSBFirst}};
    std::vector<GdkQuollColor> pal;
    for (int i = 0; i < 16; i++) pal.push_back({i * 17, 255 - i * 17, i * 5, i});
    std::vector<unsigned char> table(32768);
    for (size_t k = 0; k < table.size(); k++) table[k] = (unsigned char)(k % 16);
    int keys = 0;
    for (const Layout &l : layouts)
        for (int type = 0; type <= 6; type++)
            for (int variant = 0; variant < 16; variant++)
                for (int width : {8, 12, 3}) {
                    const bool fast = variant & 1, ordered = variant & 2, shaped = variant & 4,
                               mapped = variant & 8;
                    QuollData d = settings(type, fast, ordered, l.key == 30 ? 3 : 5, l.order);
                    d.depth = l.depth;
                    d.render_depth = l.key;
                    d.palette = pal.data();
                    d.num_colors = int(pal.size());
                    d.rgb_index_table = table.data();
                    s.size(width, 2);
                    auto img = make_image(width, 2, l.depth, l.bpp, l.order);
                    // Bytes of bits in either order, and a layout only XPutPixel writes.
                    auto mask = width == 3 ? make_mask(width, 2, LSBFirst, MSBFirst, 32)
                                           : make_mask(width, 2, l.order, l.order, 8);
                    quoll::render::FillJob job = s.job(&img->xi, &mask->xi);
                    const quoll::render::FillKey k =
                        quoll::render::fill_key(d, type, l.key, shaped, mapped, job);
                    const bool has_format = type <= 3 || l.key == 15 || l.key == 16 ||
                                            l.key == 24 || l.key == 32 || l.key == 30;
                    EXPECT_EQ(quoll::render::find_fill(k, false) != nullptr, has_format)
                        << "key " << l.key << " bpp " << l.bpp << " type " << type << " variant "
                        << variant << " width " << width;
                    keys++;
                }
    EXPECT_GT(keys, 0);
    quoll::levels() = saved;
}

TEST(FillLevelNames, QuollDisableSwitchesLevelsOff) {
    struct Case {
        const char *disable;
        bool fast, simd;
    } cases[] = {{nullptr, true, true}, {"", true, true},          {"simd", true, false},
                 {"fast", false, false}, {"simd,fast", false, false}, {"fast,simd", false, false},
                 {"sim", true, true},    {"simd,", true, false},      {",fast", false, false}};
    for (const Case &c : cases) {
        const quoll::Levels l = quoll::levels_from(c.disable);
        EXPECT_EQ(l.fast, c.fast) << (c.disable ? c.disable : "(unset)");
        EXPECT_EQ(l.simd, c.simd) << (c.disable ? c.disable : "(unset)");
    }
}

// Whether the columns are the source's own is known from the sizes alone:
// a table at the source's size maps every column to itself, whatever the borders.
TEST(FillColumns, OwnColumnsAreKnownFromTheSizes) {
    std::mt19937 rng(31);
    for (int round = 0; round < 2000; round++) {
        const int src = 1 + int(rng() % 40), dst = rng() & 1 ? src : 1 + int(rng() % 40);
        const int lo = int(rng() % 50) - 5, hi = int(rng() % 50) - 5;
        std::vector<int> got(static_cast<size_t>(dst));
        quoll::render::build_axis(dst, src, lo, hi, got.data());
        bool identity = true;
        for (int i = 0; i < dst; i++) identity = identity && got[size_t(i)] == i;
        // Exact at the source's size; a narrower table that happens to map
        // to itself may be missed, never the other way round.
        ASSERT_EQ(quoll::render::axis_is_own(dst, src), dst == src)
            << dst << " from " << src << " borders " << lo << ", " << hi;
        if (dst == src) {
            ASSERT_TRUE(identity) << dst << " borders " << lo << ", " << hi;
        }
    }
}

// ---- coordinate tables ----------------------------------------------------------

TEST_P(Fill, CoordinateTablesKeepTheBorders) {
    struct Case {
        int dst, src, lo, hi;
        std::vector<int> want;
    } cases[] = {
        {16, 10, 2, 2, {0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 9}},
        {3, 10, 2, 2, {0, 8, 9}},
        {5, 5, 0, 0, {0, 1, 2, 3, 4}},
        {4, 8, 0, 0, {0, 2, 4, 6}},
        {6, 3, 0, 0, {0, 0, 1, 1, 2, 2}},
        {1, 10, 2, 2, {9}},
        // Borders larger than the image stay inside it.
        {15, 4, 10, 10, {0, 1, 2, 3, 3, 3, 3, 0, 0, 0, 0, 0, 1, 2, 3}},
        {6, 4, 3, 3, {0, 1, 2, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        std::vector<int> got(c.dst, -1);
        quoll::render::build_axis(c.dst, c.src, c.lo, c.hi, got.data());
        EXPECT_EQ(got, c.want) << c.dst << " from " << c.src;
    }
}

// Borders are plain ints of a public record: negative ones count as none and
// never make a table longer than its destination.
TEST_P(Fill, CoordinateTablesWithNegativeBorders) {
    struct Case {
        int dst, src, lo, hi;
        std::vector<int> want;
    } cases[] = {
        {5, 5, -3, -3, {0, 1, 2, 3, 4}},
        {4, 8, 0, -2, {0, 2, 4, 6}},
        {4, 8, -2, 0, {0, 2, 4, 6}},
        {6, 3, 1, -1000000, {0, 1, 1, 1, 2, 2}},
        {3, 4, INT_MAX, INT_MIN, {0, 2, 3}},
        {3, 4, INT_MIN, INT_MIN, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        std::vector<int> got(size_t(c.dst) + 16, -1);
        quoll::render::build_axis(c.dst, c.src, c.lo, c.hi, got.data());
        for (int i = c.dst; i < c.dst + 16; i++)
            ASSERT_EQ(got[size_t(i)], -1) << "wrote past " << c.dst << " from " << c.src << " borders "
                                          << c.lo << ", " << c.hi;
        got.resize(size_t(c.dst));
        EXPECT_EQ(got, c.want) << c.dst << " from " << c.src << " borders " << c.lo << ", " << c.hi;
    }
}

TEST_P(Fill, CoordinateTablesBeyond32767) {
    const int n = 40000;
    std::vector<int> got(n);
    quoll::render::build_axis(n, n, 0, 0, got.data());
    for (int i = 0; i < n; i++) ASSERT_EQ(got[i], i);
    quoll::render::build_axis(2, n, 0, 0, got.data());
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], n / 2);
    std::vector<int> up(32767);
    quoll::render::build_axis(32767, 2, 0, 0, up.data());
    EXPECT_EQ(up[0], 0);
    EXPECT_EQ(up[32766], 1);
}
