/* gdk_quoll: image loading, rendering, caching and saving for GDK programs on X.
 *
 * Every entry point must be called from the thread that uses GDK, after
 * gdk_init() has opened the display and gdk_quoll_init() (or
 * gdk_quoll_init_params()) has built the library's context.
 */
#ifndef GDK_QUOLL_H
#define GDK_QUOLL_H

#include <stdio.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <gdk/gdk.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUOLL_API __attribute__((visibility("default")))
#else
#define QUOLL_API
#endif

/* No C++ exception leaves the library, so C++ callers see every entry point as
 * noexcept (C sees plain declarations). */
#ifdef __cplusplus
#define QUOLL_NOEXCEPT noexcept
#else
#define QUOLL_NOEXCEPT
#endif

/* ---- render types ---------------------------------------------------- */

#define QUOLL_RENDER_PALETTE             0
#define QUOLL_RENDER_PALETTE_FAST        1
#define QUOLL_RENDER_PALETTE_DITHER      2
#define QUOLL_RENDER_PALETTE_DITHER_FAST 3
#define QUOLL_RENDER_TRUECOLOR           4
#define QUOLL_RENDER_TRUECOLOR_DITHER    5

/* ---- start-up parameter bits ----------------------------------------- */

#define QUOLL_PARAM_VISUAL_ID         0x001
#define QUOLL_PARAM_PALETTE_FILE      0x002
#define QUOLL_PARAM_SHARED_MEMORY     0x004
#define QUOLL_PARAM_SHARED_PIXMAPS    0x008
#define QUOLL_PARAM_PALETTE_OVERRIDE  0x010
#define QUOLL_PARAM_REMAP             0x020
#define QUOLL_PARAM_FAST_RENDER       0x040
#define QUOLL_PARAM_HIGH_QUALITY      0x080
#define QUOLL_PARAM_DITHER            0x100
#define QUOLL_PARAM_IMAGE_CACHE_SIZE  0x200
#define QUOLL_PARAM_PIXMAP_CACHE_SIZE 0x400

/* ---- public records --------------------------------------------------- */

/* A colour; a shape colour with r, g and b all -1 means "none". */
typedef struct _GdkQuollColor {
    int r, g, b;
    int pixel;
} GdkQuollColor;

/* Border widths in pixels of the RGB buffer, kept unscaled when rendering. */
typedef struct _GdkQuollBorder {
    int left, right, top, bottom;
} GdkQuollBorder;

/* Gamma, brightness and contrast in units of 1/256; 256 is neutral. */
typedef struct _GdkQuollModifier {
    int gamma;
    int brightness;
    int contrast;
} GdkQuollModifier;

typedef struct _GdkQuollImage {
    int rgb_width;
    int rgb_height;
    unsigned char *rgb_data;    /* rgb_width * rgb_height * 3 bytes, malloc'd */
    unsigned char *alpha_data;  /* one byte per pixel or NULL, malloc'd */
    char *filename;             /* file name or generated key, malloc'd */
    int width;                  /* size of the most recent render */
    int height;
    GdkQuollColor shape_color;
    GdkQuollBorder border;
    GdkPixmap *pixmap;          /* belongs to the pixmap cache */
    GdkBitmap *shape_mask;
    signed char cache;
    GdkQuollModifier mod;
    GdkQuollModifier rmod;
    GdkQuollModifier gmod;
    GdkQuollModifier bmod;
    unsigned char *map;         /* NULL or 768 bytes: red, green, blue tables */
} GdkQuollImage;

typedef struct _GdkQuollSaveInfo {
    int quality;          /* JPEG quality in 1/256 */
    int scaling;          /* PostScript: share of the printable area, 1/1024 */
    int xjustification;   /* PostScript: 0 left .. 1024 right */
    int yjustification;   /* PostScript: 0 bottom .. 1024 top */
    int page_size;        /* PostScript page size, 0 .. 6 */
    signed char color;    /* PostScript: 1 colour, 0 grey */
} GdkQuollSaveInfo;

typedef struct _GdkQuollInitParams {
    int flags;                  /* QUOLL_PARAM_* bits of the valid fields */
    int visual_id;
    char *palette_file;
    signed char shared_memory;
    signed char shared_pixmaps;
    signed char palette_override;
    signed char remap;
    signed char fast_render;
    signed char high_quality;
    signed char dither;
    int image_cache_size;
    int pixmap_cache_size;
} GdkQuollInitParams;

/* ---- cache entries ---------------------------------------------------- */

typedef struct _QuollImageCacheEntry {
    char *file;
    GdkQuollImage *image;
    int refcount;
    signed char dirty;
    struct _QuollImageCacheEntry *prev;
    struct _QuollImageCacheEntry *next;
} QuollImageCacheEntry;

typedef struct _QuollPixmapCacheEntry {
    GdkQuollImage *image;
    char *file;
    signed char dirty;
    int width;
    int height;
    GdkPixmap *pixmap;
    GdkBitmap *shape_mask;
    XImage *ximage;
    XImage *mask_ximage;
    int refcount;
    struct _QuollPixmapCacheEntry *prev;
    struct _QuollPixmapCacheEntry *next;
} QuollPixmapCacheEntry;

/* ---- the process-wide context ---------------------------------------- */

typedef struct _QuollData {
    int num_colors;
    GdkQuollColor *palette;
    GdkQuollColor *palette_requested;
    unsigned char *rgb_index_table;   /* 32768 palette indexes, 5-5-5 */
    int render_type;
    int shm_max_size;
    int component_order;
    signed char image_cache_on;
    int image_cache_size;
    int image_cache_in_use;
    int image_cache_idle_size;
    QuollImageCacheEntry *image_cache_list;
    signed char pixmap_cache_on;
    int pixmap_cache_size;
    int pixmap_cache_in_use;
    int pixmap_cache_idle_size;
    QuollPixmapCacheEntry *pixmap_cache_list;
    signed char fast_render;
    signed char high_quality;
    GdkQuollModifier mod;
    GdkQuollModifier rmod;
    GdkQuollModifier gmod;
    GdkQuollModifier bmod;
    signed char fallback;
    signed char ordered_dither;
    Display *display;
    int screen;
    Window root;
    Visual *visual;
    int depth;
    int render_depth;
    Colormap root_colormap;
    signed char shm;
    signed char shm_pixmaps;
    int shm_event_base;
    XImage *last_image;
    XImage *last_mask_image;
    Window base_window;
    GdkWindow *gdk_base_window;
    GdkColormap *gdk_colormap;
    int server_byte_order;
    int server_bit_order;
    XShmSegmentInfo shm_info;
    XShmSegmentInfo shm_mask_info;
} QuollData;

extern QUOLL_API QuollData *_gdk_quoll_data;

/* ---- codec slots ------------------------------------------------------- */

typedef unsigned char *(*GdkQuollLoader)(FILE *stream, int *width, int *height,
                                         int *transparent);
typedef unsigned char *(*GdkQuollTiffLoader)(FILE *stream, const char *file, int *width,
                                             int *height, int *transparent);
typedef int (*GdkQuollSaver)(GdkQuollImage *image, const char *file, GdkQuollSaveInfo *info);

extern QUOLL_API GdkQuollLoader _gdk_quoll_loadbmp;
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadxpm;
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadgif;
extern QUOLL_API GdkQuollTiffLoader _gdk_quoll_loadtiff;
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadjpeg;
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadpng;
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadppm;
extern QUOLL_API GdkQuollSaver _gdk_quoll_savetiff;
extern QUOLL_API GdkQuollSaver _gdk_quoll_savepng;
extern QUOLL_API GdkQuollSaver _gdk_quoll_savejpeg;
extern QUOLL_API GdkQuollSaver _gdk_quoll_saveps;
extern QUOLL_API GdkQuollSaver _gdk_quoll_saveppm;
extern QUOLL_API GdkQuollImage *(*_gdk_quoll_inlined_png_to_image)(const unsigned char *data,
                                                                   int length);
extern QUOLL_API GdkQuollImage *(*_gdk_quoll_load_alpha_png)(const char *file);

/* ---- start-up ---------------------------------------------------------- */

QUOLL_API void gdk_quoll_init(void) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_init_params(GdkQuollInitParams *params) QUOLL_NOEXCEPT;

/* ---- context accessors and pixmap helpers ------------------------------ */

QUOLL_API int gdk_quoll_get_render_type(void) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_render_type(int rend_type) QUOLL_NOEXCEPT;
QUOLL_API int gdk_quoll_get_fallback(void) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_fallback(int fallback) QUOLL_NOEXCEPT;
QUOLL_API GdkVisual *gdk_quoll_get_visual(void) QUOLL_NOEXCEPT;
QUOLL_API GdkColormap *gdk_quoll_get_colormap(void) QUOLL_NOEXCEPT;
QUOLL_API gchar *gdk_quoll_get_sysconfig(void) QUOLL_NOEXCEPT;
QUOLL_API GdkPixmap *gdk_quoll_copy_image(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API GdkBitmap *gdk_quoll_copy_mask(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API GdkPixmap *gdk_quoll_move_image(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API GdkBitmap *gdk_quoll_move_mask(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_free_pixmap(GdkPixmap *pixmap) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_free_bitmap(GdkBitmap *bitmap) QUOLL_NOEXCEPT;
QUOLL_API GdkPixmap *gdk_quoll_pixmap_foreign_new(int width, int height, int depth,
                                                  Pixmap pixmap) QUOLL_NOEXCEPT;

/* ---- image record ------------------------------------------------------ */

QUOLL_API GdkQuollImage *gdk_quoll_create_image_from_data(unsigned char *data,
                                                          unsigned char *alpha, int w,
                                                          int h) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_image_border(GdkQuollImage *im, GdkQuollBorder *border) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_image_border(GdkQuollImage *im, GdkQuollBorder *border) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_image_shape(GdkQuollImage *im, GdkQuollColor *color) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_image_shape(GdkQuollImage *im, GdkQuollColor *color) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_changed_image(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_destroy_image(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_kill_image(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_nullify_image(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_calc_map_tables(GdkQuollImage *im) QUOLL_NOEXCEPT;

/* ---- caches ------------------------------------------------------------ */

QUOLL_API GdkQuollImage *_gdk_quoll_find_image(const char *file) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_add_image(GdkQuollImage *im, const char *file) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_free_image(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_flush_image(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_dirty_images(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_find_pixmap(GdkQuollImage *im, int width, int height,
                                      GdkPixmap **pmap, GdkBitmap **mask) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_add_pixmap(GdkQuollImage *im, int width, int height, XImage *xim,
                                     XImage *sxim) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_free_pixmappmap(GdkPixmap *pmap) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_dirty_pixmaps(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_clean_caches(void) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_cache_info(int *cache_pixmaps, int *cache_images) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_cache_info(int cache_pixmaps, int cache_images) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_flush_cache(void) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_flush_old_entries(void) QUOLL_NOEXCEPT;

/* ---- palette and colour matching --------------------------------------- */

QUOLL_API int gdk_quoll_load_colors(char *file) QUOLL_NOEXCEPT;
QUOLL_API void _gdk_quoll_palettealloc(int num, int *cols) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_free_colors(void) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_best_color_get(GdkColor *c) QUOLL_NOEXCEPT;
QUOLL_API int gdk_quoll_best_color_match(int *r, int *g, int *b) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_index_best_color_match(int *r, int *g, int *b) QUOLL_NOEXCEPT;

/* ---- rendering --------------------------------------------------------- */

QUOLL_API int gdk_quoll_render(GdkQuollImage *im, int width, int height) QUOLL_NOEXCEPT;

/* ---- colour modifiers and curves --------------------------------------- */

QUOLL_API void gdk_quoll_set_image_modifier(GdkQuollImage *im,
                                            GdkQuollModifier *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_image_red_modifier(GdkQuollImage *im,
                                                GdkQuollModifier *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_image_green_modifier(GdkQuollImage *im,
                                                  GdkQuollModifier *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_image_blue_modifier(GdkQuollImage *im,
                                                 GdkQuollModifier *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_image_modifier(GdkQuollImage *im,
                                            GdkQuollModifier *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_image_red_modifier(GdkQuollImage *im,
                                                GdkQuollModifier *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_image_green_modifier(GdkQuollImage *im,
                                                  GdkQuollModifier *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_image_blue_modifier(GdkQuollImage *im,
                                                 GdkQuollModifier *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_image_red_curve(GdkQuollImage *im, unsigned char *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_image_green_curve(GdkQuollImage *im,
                                               unsigned char *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_set_image_blue_curve(GdkQuollImage *im, unsigned char *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_image_red_curve(GdkQuollImage *im, unsigned char *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_image_green_curve(GdkQuollImage *im,
                                               unsigned char *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_get_image_blue_curve(GdkQuollImage *im, unsigned char *mod) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_apply_modifiers_to_rgb(GdkQuollImage *im) QUOLL_NOEXCEPT;

/* ---- image operations -------------------------------------------------- */

QUOLL_API void gdk_quoll_crop_image(GdkQuollImage *im, int x, int y, int w, int h) QUOLL_NOEXCEPT;
QUOLL_API GdkQuollImage *gdk_quoll_crop_and_clone_image(GdkQuollImage *im, int x, int y,
                                                        int w, int h) QUOLL_NOEXCEPT;
QUOLL_API GdkQuollImage *gdk_quoll_clone_image(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API GdkQuollImage *gdk_quoll_clone_scaled_image(GdkQuollImage *im, int w,
                                                      int h) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_flip_image_horizontal(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_flip_image_vertical(GdkQuollImage *im) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_rotate_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/* ---- drawables and windows --------------------------------------------- */

QUOLL_API GdkQuollImage *gdk_quoll_create_image_from_drawable(GdkWindow *gwin, gpointer gmask,
                                                              int x, int y, int width,
                                                              int height) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_apply_image(GdkQuollImage *im, GdkWindow *p) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_paste_image(GdkQuollImage *im, GdkWindow *p, int x, int y, int w,
                                     int h) QUOLL_NOEXCEPT;
QUOLL_API void gdk_quoll_paste_image_border(GdkQuollImage *im, GdkWindow *p, int x, int y,
                                            int w, int h) QUOLL_NOEXCEPT;

/* ---- loading ----------------------------------------------------------- */

QUOLL_API GdkQuollImage *gdk_quoll_load_image(const char *file) QUOLL_NOEXCEPT;
QUOLL_API int gdk_quoll_load_file_to_pixmap(const char *file, GdkPixmap **pmap,
                                            GdkBitmap **mask) QUOLL_NOEXCEPT;
QUOLL_API GdkQuollImage *gdk_quoll_inlined_png_to_image(const unsigned char *data,
                                                        int length) QUOLL_NOEXCEPT;
QUOLL_API GdkQuollImage *gdk_quoll_load_alpha(const char *file) QUOLL_NOEXCEPT;
QUOLL_API const char *_gdk_quoll_getextension(const char *file) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_ispnm(FILE *f) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_isjpeg(FILE *f) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_istiff(FILE *f) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_istav(FILE *f) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_isxpm(FILE *f) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_ispng(FILE *f) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_isgif(FILE *f) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_isbmp(FILE *f) QUOLL_NOEXCEPT;

/* ---- XPM arrays -------------------------------------------------------- */

QUOLL_API GdkQuollImage *gdk_quoll_create_image_from_xpm_data(char **data) QUOLL_NOEXCEPT;
QUOLL_API int gdk_quoll_data_to_pixmap(char **data, GdkPixmap **pmap,
                                       GdkBitmap **mask) QUOLL_NOEXCEPT;

/* ---- saving ------------------------------------------------------------ */

/* Each save writes a temporary file in the target's folder and renames it over
 * the target only when everything was written, so a failed save leaves the old
 * file as it was. The new file keeps the old one's mode, and its owner and
 * group where the process may set them (root; otherwise a group of the
 * caller's own); a file that had other hard links becomes a file of its own,
 * and the other names keep the old contents. The folder must be writable: a
 * writable file in a read-only folder is not saved (the result is 0 and the
 * file stays). A symlink is followed and stays; a symlink loop fails (errno
 * ELOOP). A FIFO or device is written in place; a FIFO that nobody reads
 * fails at once. */
QUOLL_API int gdk_quoll_save_image(GdkQuollImage *im, const char *file,
                                   GdkQuollSaveInfo *info) QUOLL_NOEXCEPT;
QUOLL_API int gdk_quoll_save_image_to_tav(GdkQuollImage *im, const char *file) QUOLL_NOEXCEPT;
QUOLL_API int gdk_quoll_add_image_to_tav(GdkQuollImage *im, const char *file) QUOLL_NOEXCEPT;
QUOLL_API int gdk_quoll_save_image_to_ppm(GdkQuollImage *im, const char *file) QUOLL_NOEXCEPT;

/* ---- helper processes -------------------------------------------------- */

QUOLL_API FILE *_gdk_quoll_open_helper(const char *instring, const char *fn,
                                       const char *mode) QUOLL_NOEXCEPT;
QUOLL_API int _gdk_quoll_close_helper(FILE *fp) QUOLL_NOEXCEPT;

/* ---- extensions --------------------------------------------------------
 *
 * Entry points beyond the classic interface. Nothing above changes when they
 * are not used.
 */

/* The last message the library wrote to standard error, so that a GUI can
 * show why a call failed (start-up returns nothing; loads return NULL).
 *
 * Returns: the message, or NULL when the library has written none yet. The
 * text is the whole message as one report printed it, possibly in several
 * lines (for example "gdk_quoll ERROR: Cannot load image: FILE" and "All
 * fallbacks failed." joined by a newline), without the newlines before and
 * after it. Standard error still gets exactly the bytes it always did.
 *
 * The string belongs to the library: do not free or change it. It stays valid
 * until the next library call that writes a message; copy it to keep it.
 * Nothing clears it: a call that succeeds, or that fails without a message
 * (a file that cannot be opened), leaves the earlier text in place. Only the
 * first 8191 bytes of a longer message are kept. Not included: argument
 * checks, which log through GLib (g_log criticals), and what the codec
 * libraries or the converter print themselves.
 *
 * It may be called at any time, before start-up too, from the thread that
 * uses GDK (the library is single-threaded and keeps one copy). */
QUOLL_API const char *gdk_quoll_get_last_error(void) QUOLL_NOEXCEPT;

/* A new GdkPixbuf with the image's pixels, for widgets and code that take
 * pixbufs: RGB with alpha, 8 bits a sample, rgb_width x rgb_height. Alpha is 0
 * exactly where a pixel equals the shape colour (such pixels keep their
 * colour) and 255 elsewhere; all 255 when the image has no shape colour
 * (alpha_data, which only gdk_quoll_load_alpha fills, is not used). The
 * pixels are those of rgb_data as saving writes them: modifiers and curves
 * are not applied (bake them in first with gdk_quoll_apply_modifiers_to_rgb),
 * and the border is part of the pixels. The image is not changed.
 *
 * Returns: a new pixbuf that the caller owns and releases with
 * g_object_unref(); NULL when im is NULL or has no pixels, or when the pixbuf
 * cannot be allocated. Prints nothing. */
QUOLL_API GdkPixbuf *gdk_quoll_image_to_pixbuf(GdkQuollImage *im) QUOLL_NOEXCEPT;

/* A new image with the pixels of a pixbuf, for anything a gdk-pixbuf loader
 * reads. Takes 8-bit RGB pixbufs with or without alpha, and grey ones (one
 * sample a pixel, or two with alpha last), at any rowstride. The pixbuf is
 * not changed or kept.
 *
 * Transparency follows the PNG reader: a pixel with alpha below 128 becomes
 * (255, 0, 255), and the image then gets that shape colour; an opaque pixel
 * that is exactly (255, 0, 255) becomes (254, 0, 255), even in a pixbuf
 * without alpha, so that the shape colour marks transparent pixels only.
 * Without transparent pixels the image has no shape colour. Otherwise the
 * image is new as one from gdk_quoll_create_image_from_data: a generated key
 * as its name, the default modifiers, no border, no alpha_data, and entered
 * in the image cache when that is on.
 *
 * Returns: a new image that the caller releases with gdk_quoll_destroy_image()
 * (or gdk_quoll_kill_image()); NULL when pixbuf is NULL or not a GdkPixbuf
 * (silently), and after a message on standard error when its layout is not
 * one of those above, when it is larger than the readers accept, or when
 * memory runs out. */
QUOLL_API GdkQuollImage *gdk_quoll_image_from_pixbuf(GdkPixbuf *pixbuf) QUOLL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* GDK_QUOLL_H */
