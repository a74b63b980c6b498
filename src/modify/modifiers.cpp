// Colour modifiers and curves: setters and getters of the four modifiers, the
// per-channel curves written straight into the map tables, and baking the
// tables into the RGB data.
#include "internal.h"

#include <cstring>

namespace {

// Keeps an image's colour adjustment in two forms: modifier records for the whole image and for
// each channel, and one 768-byte map holding a 256-entry lookup table for each channel. Modifier
// setters store a record and have the map recomputed from it, while curve setters write their
// bytes directly into the map and leave no record of the curve elsewhere. Applying runs the RGB
// data through the map and then resets the records, so the adjustment moves into the pixels.
constexpr GdkQuollModifier kNeutral{256, 256, 256};

// Map block offsets of the channels.
enum Channel : int { kRed = 0, kGreen = 256, kBlue = 512 };

// The member pointer selects which of the four records to overwrite, so one body serves all four
// setters. The store must precede the recalculation, which replaces any curve set earlier; a
// caller wanting both sets the curve last.
void set_mod(GdkQuollImage *im, GdkQuollModifier GdkQuollImage::*which, const GdkQuollModifier *mod) {
    im->*which = *mod;
    _gdk_quoll_calc_map_tables(im);
}

void set_curve(GdkQuollImage *im, Channel ch, const unsigned char *curve) {
    if (im->map) {
        // An identical curve returns here, leaving the pixmaps, the caches and the contrast value
        // untouched.
        if (std::memcmp(im->map + ch, curve, 256) == 0) return;
    } else {
        // One block serves three channels of 256 bytes. If the allocation fails, the image keeps
        // its missing map and the curve is dropped.
        auto *map = static_cast<unsigned char *>(std::malloc(768));
        if (!map) return;
        // The other two channels keep the meaning of a missing map.
        for (int i = 0; i < 256; i++) map[i] = map[256 + i] = map[512 + i] = static_cast<unsigned char>(i);
        im->map = map;
    }
    // Reached only when the channel's bytes differ or the map is new, so even an identity curve on
    // an image without a map continues to the contrast mark below.
    std::memcpy(im->map + ch, curve, 256);
    _gdk_quoll_dirty_pixmaps(im);
    _gdk_quoll_clean_caches();
    // Not neutral any more, though no modifier value says so.
    im->mod.contrast = 257;
}

// Without a map the answer is the identity curve, entry 200 holding 200, and nothing is allocated
// on the image.
void get_curve(const GdkQuollImage *im, Channel ch, unsigned char *curve) {
    if (im->map) {
        std::memcpy(curve, im->map + ch, 256);
        return;
    }
    for (int i = 0; i < 256; i++) curve[i] = static_cast<unsigned char>(i);
}

}  // namespace

extern "C" {

void gdk_quoll_set_image_modifier(GdkQuollImage *im, GdkQuollModifier *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    set_mod(im, &GdkQuollImage::mod, mod);
}

void gdk_quoll_set_image_red_modifier(GdkQuollImage *im, GdkQuollModifier *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    set_mod(im, &GdkQuollImage::rmod, mod);
}

void gdk_quoll_set_image_green_modifier(GdkQuollImage *im, GdkQuollModifier *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    set_mod(im, &GdkQuollImage::gmod, mod);
}

void gdk_quoll_set_image_blue_modifier(GdkQuollImage *im, GdkQuollModifier *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    set_mod(im, &GdkQuollImage::bmod, mod);
}

// The whole-image getter recomputes the tables (and so replaces a curve); the
// channel getters only read.
void gdk_quoll_get_image_modifier(GdkQuollImage *im, GdkQuollModifier *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    *mod = im->mod;
    _gdk_quoll_calc_map_tables(im);
}

void gdk_quoll_get_image_red_modifier(GdkQuollImage *im, GdkQuollModifier *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    *mod = im->rmod;
}

void gdk_quoll_get_image_green_modifier(GdkQuollImage *im, GdkQuollModifier *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    *mod = im->gmod;
}

void gdk_quoll_get_image_blue_modifier(GdkQuollImage *im, GdkQuollModifier *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    *mod = im->bmod;
}

// The curve must have 256 readable bytes, one output level for each input level; they are copied,
// so the caller keeps its array.
void gdk_quoll_set_image_red_curve(GdkQuollImage *im, unsigned char *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    set_curve(im, kRed, mod);
}

void gdk_quoll_set_image_green_curve(GdkQuollImage *im, unsigned char *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    set_curve(im, kGreen, mod);
}

void gdk_quoll_set_image_blue_curve(GdkQuollImage *im, unsigned char *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    set_curve(im, kBlue, mod);
}

// The caller's buffer must have room for 256 bytes.
void gdk_quoll_get_image_red_curve(GdkQuollImage *im, unsigned char *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    get_curve(im, kRed, mod);
}

void gdk_quoll_get_image_green_curve(GdkQuollImage *im, unsigned char *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    get_curve(im, kGreen, mod);
}

void gdk_quoll_get_image_blue_curve(GdkQuollImage *im, unsigned char *mod) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    QUOLL_UTILS_CHECK(mod != NULL);
    get_curve(im, kBlue, mod);
}

void gdk_quoll_apply_modifiers_to_rgb(GdkQuollImage *im) noexcept {
    QUOLL_UTILS_CHECK(im != NULL);
    size_t pixels;
    // With one byte per pixel asked for, the result is the pixel count. If there is no map, no
    // data or no usable count, the pixels stay as they are, but the modifiers are still reset
    // below.
    if (im->map && im->rgb_data && quoll::pixel_bytes(im->rgb_width, im->rgb_height, 1, &pixels)) {
        const unsigned char *map = im->map;
        unsigned char *p = im->rgb_data;
        // Rewrites in place, each byte depending only on its own old value: a pixel 10, 20, 30
        // becomes map[10], map[276], map[542].
        for (size_t i = 0; i < pixels; i++, p += 3) {
            p[0] = map[p[0]];
            p[1] = map[256 + p[1]];
            p[2] = map[512 + p[2]];
        }
    }
    // The reset follows the loop because the loop needs the old tables; left in force, they would
    // adjust the already changed pixels a second time.
    im->mod = im->rmod = im->gmod = im->bmod = kNeutral;
    _gdk_quoll_calc_map_tables(im);
    gdk_quoll_changed_image(im);
}

}  // extern "C"
