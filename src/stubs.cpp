// Weak placeholders for entry points still being built: each real definition
// replaces its placeholder at link time. Goes away once every entry point exists.
#include "internal.h"

extern "C" {
// A weak definition gives way to an ordinary one of the same name without a duplicate-symbol
// error, and every reference, from this file too, then reaches the ordinary one. With C linkage
// the linker matches by name alone, so a type that differs between the two definitions is not
// caught at link time. The pointers from here to _gdk_quoll_load_alpha_png are variables: null
// means no handler, so a caller has to test the pointer before calling through it.
__attribute__((weak)) GdkQuollLoader _gdk_quoll_loadbmp = nullptr;
__attribute__((weak)) GdkQuollLoader _gdk_quoll_loadxpm = nullptr;
__attribute__((weak)) GdkQuollLoader _gdk_quoll_loadgif = nullptr;
// This loader has a pointer type of its own, so it can't be handled through the same table or
// variable as the GdkQuollLoader entries without a conversion.
__attribute__((weak)) GdkQuollTiffLoader _gdk_quoll_loadtiff = nullptr;
__attribute__((weak)) GdkQuollLoader _gdk_quoll_loadjpeg = nullptr;
__attribute__((weak)) GdkQuollLoader _gdk_quoll_loadpng = nullptr;
__attribute__((weak)) GdkQuollLoader _gdk_quoll_loadppm = nullptr;
// tiff.cpp defines this same variable with save_tiff as its value. Its object has to be part of
// the link for that: a linker does not pull a member out of a static archive just to replace a
// weak definition it already has.
__attribute__((weak)) GdkQuollSaver _gdk_quoll_savetiff = nullptr;
__attribute__((weak)) GdkQuollSaver _gdk_quoll_savepng = nullptr;
__attribute__((weak)) GdkQuollSaver _gdk_quoll_savejpeg = nullptr;
// Overridden by ps.cpp, where the initialiser is the plain address of save_ps, a constant, so the
// pointer is set before any dynamic initialisation runs.
__attribute__((weak)) GdkQuollSaver _gdk_quoll_saveps = nullptr;
__attribute__((weak)) GdkQuollSaver _gdk_quoll_saveppm = nullptr;
// The parentheses make this a weak pointer variable, not a weak function; the definition that
// replaces it must be a variable too, or callers would read machine code as an address.
__attribute__((weak)) GdkQuollImage * (*_gdk_quoll_inlined_png_to_image)(const unsigned char *data, int length) = nullptr;
__attribute__((weak)) GdkQuollImage * (*_gdk_quoll_load_alpha_png)(const char *file) = nullptr;
// From here on the placeholders are functions, so calling one is well defined even when nothing
// replaces it. The void ones return without effect, and the caller gets no sign that nothing
// happened.
__attribute__((weak)) void gdk_quoll_set_render_type(int) {}
__attribute__((weak)) void gdk_quoll_set_fallback(int) {}
__attribute__((weak)) GdkVisual * gdk_quoll_get_visual(void) { return 0; }
__attribute__((weak)) GdkColormap * gdk_quoll_get_colormap(void) { return 0; }
// Null is the whole answer here: no pixmap is made and the image is not touched, so there is
// nothing for the caller to release.
__attribute__((weak)) GdkPixmap * gdk_quoll_copy_image(GdkQuollImage *) { return 0; }
__attribute__((weak)) GdkBitmap * gdk_quoll_copy_mask(GdkQuollImage *) { return 0; }
__attribute__((weak)) GdkPixmap * gdk_quoll_move_image(GdkQuollImage *) { return 0; }
__attribute__((weak)) GdkBitmap * gdk_quoll_move_mask(GdkQuollImage *) { return 0; }
__attribute__((weak)) void gdk_quoll_free_pixmap(GdkPixmap *) {}
__attribute__((weak)) void gdk_quoll_free_bitmap(GdkBitmap *) {}
__attribute__((weak)) GdkPixmap * gdk_quoll_pixmap_foreign_new(int, int, int, Pixmap) { return 0; }
__attribute__((weak)) GdkQuollImage * gdk_quoll_create_image_from_data(unsigned char *, unsigned char *, int, int) { return 0; }
__attribute__((weak)) void gdk_quoll_set_image_border(GdkQuollImage *, GdkQuollBorder *) {}
// The border struct is not written, so a caller that reads it afterwards sees whatever it held
// before the call.
__attribute__((weak)) void gdk_quoll_get_image_border(GdkQuollImage *, GdkQuollBorder *) {}
__attribute__((weak)) void gdk_quoll_set_image_shape(GdkQuollImage *, GdkQuollColor *) {}
__attribute__((weak)) void gdk_quoll_get_image_shape(GdkQuollImage *, GdkQuollColor *) {}
__attribute__((weak)) void gdk_quoll_changed_image(GdkQuollImage *) {}
__attribute__((weak)) void gdk_quoll_destroy_image(GdkQuollImage *) {}
__attribute__((weak)) void gdk_quoll_kill_image(GdkQuollImage *) {}
__attribute__((weak)) void _gdk_quoll_nullify_image(GdkQuollImage *) {}
__attribute__((weak)) void _gdk_quoll_calc_map_tables(GdkQuollImage *) {}
// Every lookup is a miss, which agrees with _gdk_quoll_add_image below storing nothing: adding an
// image and then finding it by name still gives null.
__attribute__((weak)) GdkQuollImage * _gdk_quoll_find_image(const char *) { return 0; }
__attribute__((weak)) void _gdk_quoll_add_image(GdkQuollImage *, const char *) {}
__attribute__((weak)) void _gdk_quoll_free_image(GdkQuollImage *) {}
__attribute__((weak)) void _gdk_quoll_flush_image(GdkQuollImage *) {}
__attribute__((weak)) void _gdk_quoll_dirty_images(GdkQuollImage *) {}
// Neither output pointer is set, not even to null, so a caller can recognise a miss only if it
// cleared both beforehand.
__attribute__((weak)) void _gdk_quoll_find_pixmap(GdkQuollImage *, int, int, GdkPixmap **, GdkBitmap **) {}
__attribute__((weak)) void _gdk_quoll_add_pixmap(GdkQuollImage *, int, int, XImage *, XImage *) {}
__attribute__((weak)) void _gdk_quoll_free_pixmappmap(GdkPixmap *) {}
__attribute__((weak)) void _gdk_quoll_dirty_pixmaps(GdkQuollImage *) {}
__attribute__((weak)) void _gdk_quoll_clean_caches(void) {}
// Both counts keep the caller's values; they are not zeroed.
__attribute__((weak)) void gdk_quoll_get_cache_info(int *, int *) {}
__attribute__((weak)) void gdk_quoll_set_cache_info(int, int) {}
__attribute__((weak)) void gdk_quoll_flush_cache(void) {}
__attribute__((weak)) void gdk_quoll_flush_old_entries(void) {}
__attribute__((weak)) int gdk_quoll_load_colors(char *) { return 0; }
__attribute__((weak)) void _gdk_quoll_palettealloc(int, int *) {}
__attribute__((weak)) void gdk_quoll_free_colors(void) {}
__attribute__((weak)) void gdk_quoll_best_color_get(GdkColor *) {}
// Returns 0 and leaves the three ints as they were, so a caller that reads them back gets its own
// input again.
__attribute__((weak)) int gdk_quoll_best_color_match(int *, int *, int *) { return 0; }
__attribute__((weak)) int _gdk_quoll_index_best_color_match(int *, int *, int *) { return 0; }
__attribute__((weak)) int gdk_quoll_render(GdkQuollImage *, int, int) { return 0; }
__attribute__((weak)) void gdk_quoll_set_image_modifier(GdkQuollImage *, GdkQuollModifier *) {}
__attribute__((weak)) void gdk_quoll_set_image_red_modifier(GdkQuollImage *, GdkQuollModifier *) {}
__attribute__((weak)) void gdk_quoll_set_image_green_modifier(GdkQuollImage *, GdkQuollModifier *) {}
__attribute__((weak)) void gdk_quoll_set_image_blue_modifier(GdkQuollImage *, GdkQuollModifier *) {}
// Like the other getters, this leaves the caller's struct unwritten. The curve getters further
// down likewise leave their byte buffers as they were.
__attribute__((weak)) void gdk_quoll_get_image_modifier(GdkQuollImage *, GdkQuollModifier *) {}
__attribute__((weak)) void gdk_quoll_get_image_red_modifier(GdkQuollImage *, GdkQuollModifier *) {}
__attribute__((weak)) void gdk_quoll_get_image_green_modifier(GdkQuollImage *, GdkQuollModifier *) {}
__attribute__((weak)) void gdk_quoll_get_image_blue_modifier(GdkQuollImage *, GdkQuollModifier *) {}
__attribute__((weak)) void gdk_quoll_set_image_red_curve(GdkQuollImage *, unsigned char *) {}
__attribute__((weak)) void gdk_quoll_set_image_green_curve(GdkQuollImage *, unsigned char *) {}
__attribute__((weak)) void gdk_quoll_set_image_blue_curve(GdkQuollImage *, unsigned char *) {}
__attribute__((weak)) void gdk_quoll_get_image_red_curve(GdkQuollImage *, unsigned char *) {}
__attribute__((weak)) void gdk_quoll_get_image_green_curve(GdkQuollImage *, unsigned char *) {}
__attribute__((weak)) void gdk_quoll_get_image_blue_curve(GdkQuollImage *, unsigned char *) {}
__attribute__((weak)) void gdk_quoll_apply_modifiers_to_rgb(GdkQuollImage *) {}
__attribute__((weak)) void gdk_quoll_crop_image(GdkQuollImage *, int, int, int, int) {}
// Null rather than the source image, so a caller that goes on to destroy the result does not
// destroy its original.
__attribute__((weak)) GdkQuollImage * gdk_quoll_crop_and_clone_image(GdkQuollImage *, int, int, int, int) { return 0; }
__attribute__((weak)) GdkQuollImage * gdk_quoll_clone_image(GdkQuollImage *) { return 0; }
__attribute__((weak)) GdkQuollImage * gdk_quoll_clone_scaled_image(GdkQuollImage *, int, int) { return 0; }
__attribute__((weak)) void gdk_quoll_flip_image_horizontal(GdkQuollImage *) {}
__attribute__((weak)) void gdk_quoll_flip_image_vertical(GdkQuollImage *) {}
__attribute__((weak)) void gdk_quoll_rotate_image(GdkQuollImage *) {}
__attribute__((weak)) GdkQuollImage * gdk_quoll_create_image_from_drawable(GdkWindow *, gpointer, int, int, int, int) { return 0; }
__attribute__((weak)) void gdk_quoll_apply_image(GdkQuollImage *, GdkWindow *) {}
__attribute__((weak)) void gdk_quoll_paste_image(GdkQuollImage *, GdkWindow *, int, int, int, int) {}
__attribute__((weak)) void gdk_quoll_paste_image_border(GdkQuollImage *, GdkWindow *, int, int, int, int) {}
// boundary_test.cpp accepts null from its starved load, which this would satisfy, but its later
// ASSERT_NE on a normal load would stop the test.
__attribute__((weak)) GdkQuollImage * gdk_quoll_load_image(const char *) { return 0; }
// Besides returning 0, this leaves the pixmap and mask pointers unset; only the return value says
// they must not be used.
__attribute__((weak)) int gdk_quoll_load_file_to_pixmap(const char *, GdkPixmap **, GdkBitmap **) { return 0; }
__attribute__((weak)) GdkQuollImage * gdk_quoll_inlined_png_to_image(const unsigned char *, int) { return 0; }
__attribute__((weak)) GdkQuollImage * gdk_quoll_load_alpha(const char *) { return 0; }
// Null, not an empty string. same_ext in staged.cpp answers false for a null argument, so passing
// this result to it matches no extension.
__attribute__((weak)) const char * _gdk_quoll_getextension(const char *) { return 0; }
// This and the seven probes after it answer 0 without reading, so the stream's position does not
// move.
__attribute__((weak)) int _gdk_quoll_ispnm(FILE *) { return 0; }
__attribute__((weak)) int _gdk_quoll_isjpeg(FILE *) { return 0; }
__attribute__((weak)) int _gdk_quoll_istiff(FILE *) { return 0; }
__attribute__((weak)) int _gdk_quoll_istav(FILE *) { return 0; }
__attribute__((weak)) int _gdk_quoll_isxpm(FILE *) { return 0; }
__attribute__((weak)) int _gdk_quoll_ispng(FILE *) { return 0; }
__attribute__((weak)) int _gdk_quoll_isgif(FILE *) { return 0; }
__attribute__((weak)) int _gdk_quoll_isbmp(FILE *) { return 0; }
__attribute__((weak)) GdkQuollImage * gdk_quoll_create_image_from_xpm_data(char **) { return 0; }
__attribute__((weak)) int gdk_quoll_data_to_pixmap(char **, GdkPixmap **, GdkBitmap **) { return 0; }
// Nothing is written and 0 is returned, the same value the savers in ps.cpp and tiff.cpp give for
// a failed save.
__attribute__((weak)) int gdk_quoll_save_image(GdkQuollImage *, const char *, GdkQuollSaveInfo *) { return 0; }
// Replaced by the definition in tav.cpp, as is gdk_quoll_add_image_to_tav below. There 1 means the
// target holds the complete file, so the 0 here reads as a failed save.
__attribute__((weak)) int gdk_quoll_save_image_to_tav(GdkQuollImage *, const char *) { return 0; }
__attribute__((weak)) int gdk_quoll_add_image_to_tav(GdkQuollImage *, const char *) { return 0; }
__attribute__((weak)) int gdk_quoll_save_image_to_ppm(GdkQuollImage *, const char *) { return 0; }
__attribute__((weak)) FILE * _gdk_quoll_open_helper(const char *, const char *, const char *) { return 0; }
// The stream passed in is not closed. Its counterpart above returns null, so that one never hands
// out a stream that would need closing.
__attribute__((weak)) int _gdk_quoll_close_helper(FILE *) { return 0; }
}
