// The bridge to GdkPixbuf: an image out as a new RGBA pixbuf (the shape colour
// transparent), a pixbuf in as a new image under the readers' shape-colour rule.
#include "load/codec.h"

#include <cstring>

namespace quoll {

void shaped_rgba_row(const GdkQuollImage *im, int y, unsigned char *out) {
    const int sr = im->shape_color.r, sg = im->shape_color.g, sb = im->shape_color.b;
    const unsigned char *p = im->rgb_data + size_t(y) * size_t(im->rgb_width) * 3;
    for (int x = 0; x < im->rgb_width; x++, p += 3, out += 4) {
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = (p[0] == sr && p[1] == sg && p[2] == sb) ? 0 : 255;
    }
}

}  // namespace quoll

namespace {

using namespace quoll;

// The layouts gdk-pixbuf's own readers make: 8-bit samples, grey or RGB, with
// the alpha sample last when there is one.
bool layout_ok(int channels, bool alpha) {
    return channels >= 1 && channels <= 4 && alpha == (channels % 2 == 0);
}

}  // namespace

GdkPixbuf *gdk_quoll_image_to_pixbuf(GdkQuollImage *im) noexcept {
    if (!im || !im->rgb_data || im->rgb_width <= 0 || im->rgb_height <= 0) return nullptr;
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, im->rgb_width, im->rgb_height);
    if (!pb) return nullptr;
    const size_t stride = size_t(gdk_pixbuf_get_rowstride(pb));
    guchar *out = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < im->rgb_height; y++) shaped_rgba_row(im, y, out + size_t(y) * stride);
    return pb;
}

GdkQuollImage *gdk_quoll_image_from_pixbuf(GdkPixbuf *pixbuf) noexcept {
    if (!pixbuf || !GDK_IS_PIXBUF(pixbuf)) return nullptr;
    const int ch = gdk_pixbuf_get_n_channels(pixbuf);
    const int bits = gdk_pixbuf_get_bits_per_sample(pixbuf);
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar *src = gdk_pixbuf_read_pixels(pixbuf);
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || bits != 8 ||
        !layout_ok(ch, gdk_pixbuf_get_has_alpha(pixbuf)) || !load::size_ok(load::kCapOnly, w, h) || !src ||
        stride < 0 || size_t(stride) < size_t(w) * size_t(ch)) {
        diagf("gdk_quoll ERROR: Cannot make an image of a %dx%d pixbuf of %d channels, %d bits\n",
              w, h, ch, bits);
        return nullptr;
    }
    unsigned char *rgb = alloc_pixels(w, h, 3);
    if (!rgb) {
        diag("gdk_quoll ERROR: Cannot allocate RAM for image data\n");
        return nullptr;
    }
    const size_t row = size_t(w) * 3;
    bool transparent = false;
    for (int y = 0; y < h; y++) {
        const guchar *s = src + size_t(y) * size_t(stride);
        unsigned char *d = rgb + size_t(y) * row;
        if (ch == 3) std::memcpy(d, s, row);  // converted in place
        if (load::kShapeRows[ch](s, d, size_t(w))) transparent = true;
    }
    GdkQuollImage *im = image_from_pixels(rgb, w, h);
    if (im && transparent) load::shape_transparent(im);
    return im;
}
