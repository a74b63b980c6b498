/**
 * @file gdk_quoll.h
 * @brief gdk_quoll: image loading, rendering, caching and saving for GDK
 * programs on X.
 *
 * Every entry point must be called from the thread that uses GDK, after
 * gdk_init() has opened the display and gdk_quoll_init() (or
 * gdk_quoll_init_params()) has built the library's context. Each entry
 * point's text says what it returns on failure, who frees what it hands out,
 * and which messages it may print on standard error (one line each, the
 * texts as quoted). Entry points marked as internal are exported for the
 * library's own use between its parts and for programs that replace a part.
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

/** Marks the library's exported names. */
#if defined(__GNUC__)
#define QUOLL_API __attribute__((visibility("default")))
#else
#define QUOLL_API
#endif
/** @cond */

/** @endcond */
/** No C++ exception leaves the library, so C++ callers see every entry point
 * as noexcept (C sees plain declarations). */
#ifdef __cplusplus
#define QUOLL_NOEXCEPT noexcept
#else
#define QUOLL_NOEXCEPT
#endif

/* ---- render types ---------------------------------------------------- */
/** @name Render types
 * Values of gdk_quoll_get_render_type() and gdk_quoll_set_render_type(). */
/** @{ */
#define QUOLL_RENDER_PALETTE             0 /**< Palette visuals: nearest palette colour, searched. */
#define QUOLL_RENDER_PALETTE_FAST        1 /**< Palette visuals: nearest colour through the 32768-entry table. */
#define QUOLL_RENDER_PALETTE_DITHER      2 /**< Palette visuals: searched, with error diffusion. */
#define QUOLL_RENDER_PALETTE_DITHER_FAST 3 /**< Palette visuals: through the table, with error diffusion. */
#define QUOLL_RENDER_TRUECOLOR           4 /**< True colour. */
#define QUOLL_RENDER_TRUECOLOR_DITHER    5 /**< True colour, dithered at 15 and 16 bits (settings key `HighQuality`). */
/** @} */

/* ---- start-up parameter bits ----------------------------------------- */
/** @name Start-up parameter bits
 * Bits of GdkQuollInitParams::flags. */
/** @{ */
#define QUOLL_PARAM_VISUAL_ID         0x001 /**< GdkQuollInitParams::visual_id is valid. */
#define QUOLL_PARAM_PALETTE_FILE      0x002 /**< GdkQuollInitParams::palette_file is valid. */
#define QUOLL_PARAM_SHARED_MEMORY     0x004 /**< GdkQuollInitParams::shared_memory is valid. */
#define QUOLL_PARAM_SHARED_PIXMAPS    0x008 /**< GdkQuollInitParams::shared_pixmaps is valid. */
#define QUOLL_PARAM_PALETTE_OVERRIDE  0x010 /**< GdkQuollInitParams::palette_override is valid. */
#define QUOLL_PARAM_REMAP             0x020 /**< GdkQuollInitParams::remap is valid. */
#define QUOLL_PARAM_FAST_RENDER       0x040 /**< GdkQuollInitParams::fast_render is valid. */
#define QUOLL_PARAM_HIGH_QUALITY      0x080 /**< GdkQuollInitParams::high_quality is valid. */
#define QUOLL_PARAM_DITHER            0x100 /**< GdkQuollInitParams::dither is valid. */
#define QUOLL_PARAM_IMAGE_CACHE_SIZE  0x200 /**< GdkQuollInitParams::image_cache_size is valid. */
#define QUOLL_PARAM_PIXMAP_CACHE_SIZE 0x400 /**< GdkQuollInitParams::pixmap_cache_size is valid. */
/** @} */

/* ---- public records --------------------------------------------------- */

/** A colour; a shape colour with r, g and b all -1 means "none". */
typedef struct _GdkQuollColor {
    int r;     /**< Red, 0 to 255 (-1: no shape colour). */
    int g;     /**< Green, 0 to 255. */
    int b;     /**< Blue, 0 to 255. */
    int pixel; /**< An X pixel value, where an entry point fills it in. */
} GdkQuollColor;

/** Border widths in pixels of the RGB buffer, kept unscaled when rendering. */
typedef struct _GdkQuollBorder {
    int left;   /**< Columns at the left edge. */
    int right;  /**< Columns at the right edge. */
    int top;    /**< Rows at the top. */
    int bottom; /**< Rows at the bottom. */
} GdkQuollBorder;

/** Gamma, brightness and contrast in units of 1/256; 256 is neutral. */
typedef struct _GdkQuollModifier {
    int gamma;      /**< Above 256 lightens the mid-tones; below 0.01 counts as 0.01 x 256. */
    int brightness; /**< Adds (brightness - 256) / 256 before gamma. */
    int contrast;   /**< Scales around middle grey. */
} GdkQuollModifier;

/** An image: a 24-bit RGB buffer with what it needs to be shown. The record and
 * every buffer it points to belong to it (malloc'd); give it back with
 * gdk_quoll_destroy_image() or gdk_quoll_kill_image(). Change the pixels in
 * place only with gdk_quoll_changed_image() afterwards. */
typedef struct _GdkQuollImage {
    int rgb_width;              /**< Width of the RGB buffer. */
    int rgb_height;             /**< Height of the RGB buffer. */
    unsigned char *rgb_data;    /**< rgb_width * rgb_height * 3 bytes (red, green, blue), rows top to bottom. */
    unsigned char *alpha_data;  /**< One byte per pixel or NULL (only gdk_quoll_load_alpha() fills it). */
    char *filename;             /**< File name or generated key: the image cache's name for it. */
    int width;                  /**< Width of the most recent render. */
    int height;                 /**< Height of the most recent render. */
    GdkQuollColor shape_color;  /**< Transparent colour; r, g, b -1 for none. */
    GdkQuollBorder border;      /**< Edges kept unscaled when rendering. */
    GdkPixmap *pixmap;          /**< Pixmap of the most recent render; belongs to the pixmap cache. */
    GdkBitmap *shape_mask;      /**< Its mask, or NULL; goes with the pixmap. */
    signed char cache;          /**< 1 while the image cache may keep the image unreferenced. */
    GdkQuollModifier mod;       /**< Modifier of all three components. */
    GdkQuollModifier rmod;      /**< Modifier of red, applied after mod. */
    GdkQuollModifier gmod;      /**< Modifier of green. */
    GdkQuollModifier bmod;      /**< Modifier of blue. */
    unsigned char *map;         /**< NULL or 768 bytes: red, green, blue tables from the modifiers or curves. */
} GdkQuollImage;

/** Options of gdk_quoll_save_image(); used as given, without checks. */
typedef struct _GdkQuollSaveInfo {
    int quality;          /**< JPEG quality in 1/256 (default 208, that is 81 percent). */
    int scaling;          /**< PostScript: share of the printable area, 1/1024 (default 1024). */
    int xjustification;   /**< PostScript: 0 left .. 1024 right (default 512). */
    int yjustification;   /**< PostScript: 0 bottom .. 1024 top (default 512). */
    int page_size;        /**< PostScript page size, 0 .. 6 (default 1). */
    signed char color;    /**< PostScript: 1 colour, 0 grey (default 1). */
} GdkQuollSaveInfo;

/** Start-up options of gdk_quoll_init_params(): each field counts only when its
 * bit is set in flags, and then wins over the settings file. The three flags
 * palette_override, remap and dither count as on only when exactly 1. */
typedef struct _GdkQuollInitParams {
    int flags;                      /**< QUOLL_PARAM_* bits of the valid fields. */
    int visual_id;                  /**< The visual to use (`ForceVisualID`). */
    char *palette_file;             /**< The palette file (`PaletteFile`); copied. */
    signed char shared_memory;      /**< MIT-SHM on (non-zero) or off (`Mit-Shm`). */
    signed char shared_pixmaps;     /**< Shared pixmaps, when MIT-SHM is on (`SharedPixmaps`). */
    signed char palette_override;   /**< Palette rendering even on deep visuals (`PaletteOverride`). */
    signed char remap;              /**< Fast remapping through the table (`Remap`). */
    signed char fast_render;        /**< `FastRender`. */
    signed char high_quality;       /**< Dithered true colour (`HighQuality`). */
    signed char dither;             /**< Dithering in palette mode (`Dither`). */
    int image_cache_size;           /**< Bytes of idle images kept (`Image_Cache_Size`). */
    int pixmap_cache_size;          /**< Bytes of idle pixmaps kept (`Pixmap_Cache_Size`). */
} GdkQuollInitParams;

/* ---- cache entries ---------------------------------------------------- */

/** Internal: an entry of the image cache. */
typedef struct _QuollImageCacheEntry {
    char *file; /**< The name the image is found under. */
    GdkQuollImage *image; /**< The image. */
    int refcount; /**< References held by callers; 0 when idle. */
    signed char dirty; /**< 1 when stale: no lookup finds it. */
    struct _QuollImageCacheEntry *prev; /**< Towards the most recently used. */
    struct _QuollImageCacheEntry *next; /**< Towards the least recently used. */
} QuollImageCacheEntry;

/** Internal: an entry of the pixmap cache. */
typedef struct _QuollPixmapCacheEntry {
    GdkQuollImage *image; /**< The image rendered. */
    char *file; /**< The image's name when rendered, or NULL. */
    signed char dirty; /**< 1 when stale: no lookup finds it. */
    int width; /**< Width of the render. */
    int height; /**< Height of the render. */
    GdkPixmap *pixmap; /**< The pixmap. */
    GdkBitmap *shape_mask; /**< Its mask, or NULL. */
    XImage *ximage; /**< An XImage kept with it, or NULL. */
    XImage *mask_ximage; /**< The mask's XImage, or NULL. */
    int refcount; /**< References held; 0 when idle. */
    struct _QuollPixmapCacheEntry *prev; /**< Towards the most recently used. */
    struct _QuollPixmapCacheEntry *next; /**< Towards the least recently used. */
} QuollPixmapCacheEntry;

/* ---- the process-wide context ---------------------------------------- */

/** The library's process-wide context, reached through #_gdk_quoll_data. Its
 * fields are the library's own: read them, change them only through the entry
 * points. */
typedef struct _QuollData {
    int num_colors; /**< Colours in the palette. */
    GdkQuollColor *palette; /**< The palette's colours as shown, with their pixels. */
    GdkQuollColor *palette_requested; /**< The palette file's colours with the pixel each got (0: none). */
    unsigned char *rgb_index_table; /**< 32768 palette indexes, 5-5-5, for fast remapping. */
    int render_type; /**< One of the QUOLL_RENDER_* values. */
    int shm_max_size; /**< Largest image in bytes rendered through shared memory (0: no limit). */
    int component_order; /**< Order of red, green and blue in the visual's pixels (0 RGB .. 5 GBR). */
    signed char image_cache_on; /**< The image cache is on. */
    int image_cache_size; /**< Bytes of idle images it keeps. */
    int image_cache_in_use; /**< Images referenced by callers. */
    int image_cache_idle_size; /**< Bytes of idle images kept. */
    QuollImageCacheEntry *image_cache_list; /**< Its entries, most recently used first. */
    signed char pixmap_cache_on; /**< The pixmap cache is on. */
    int pixmap_cache_size; /**< Bytes of idle pixmaps it keeps. */
    int pixmap_cache_in_use; /**< Pixmaps referenced. */
    int pixmap_cache_idle_size; /**< Bytes of idle pixmaps kept. */
    QuollPixmapCacheEntry *pixmap_cache_list; /**< Its entries, most recently used first. */
    signed char fast_render; /**< `FastRender`. */
    signed char high_quality; /**< `HighQuality`. */
    GdkQuollModifier mod; /**< Default modifier of new images. */
    GdkQuollModifier rmod; /**< Default red modifier. */
    GdkQuollModifier gmod; /**< Default green modifier. */
    GdkQuollModifier bmod; /**< Default blue modifier. */
    signed char fallback; /**< The converter fallback (`Fallback`). */
    signed char ordered_dither; /**< Ordered rather than error-diffusion dithering (`Ordered_Dither`). */
    Display *display; /**< The display GDK opened. */
    int screen; /**< Its default screen. */
    Window root; /**< That screen's root window. */
    Visual *visual; /**< The visual rendered for. */
    int depth; /**< Its depth. */
    int render_depth; /**< The depth rendered for (15 for a 16-bit visual with 5-5-5 masks). */
    Colormap root_colormap; /**< The colormap of the library's pixmaps. */
    signed char shm; /**< MIT-SHM is used. */
    signed char shm_pixmaps; /**< Shared pixmaps are used. */
    int shm_event_base; /**< MIT-SHM's first event code. */
    XImage *last_image; /**< Shared XImage of a render in progress, or NULL. */
    XImage *last_mask_image; /**< The same for its mask. */
    Window base_window; /**< The hidden window every pixmap is made on. */
    GdkWindow *gdk_base_window; /**< GDK's wrapper of it. */
    GdkColormap *gdk_colormap; /**< The GDK colormap of the library's pixmaps. */
    int server_byte_order; /**< The server's image byte order. */
    int server_bit_order; /**< Its bitmap bit order. */
    XShmSegmentInfo shm_info; /**< Shared-memory segment of a render in progress. */
    XShmSegmentInfo shm_mask_info; /**< The same for its mask. */
} QuollData;

/**
 * @brief The library's context: NULL until a start-up succeeds (and again after
 * one that failed on the palette), then set for the rest of the process.
 *
 * Read it to test start-up; its fields are the library's own (change them only
 * through the entry points).
 */
extern QUOLL_API QuollData *_gdk_quoll_data;

/* ---- codec slots ------------------------------------------------------- */

/** A reader in a codec slot: reads `stream` from its current position (it does
 * not close it); stores the size, and 1 through `transparent` when some pixels
 * are transparent (stored as (255, 0, 255)). Returns a malloc'd RGB buffer of
 * width x height x 3 bytes, which the caller takes over, or NULL. */
typedef unsigned char *(*GdkQuollLoader)(FILE *stream, int *width, int *height,
                                         int *transparent);

/** As #GdkQuollLoader, with the file name for libtiff's messages. */
typedef unsigned char *(*GdkQuollTiffLoader)(FILE *stream, const char *file, int *width,
                                             int *height, int *transparent);

/** A writer in a codec slot: writes `image` to `file` with the options `info`
 * (never NULL here); returns 1 when written, 0 otherwise. */
typedef int (*GdkQuollSaver)(GdkQuollImage *image, const char *file, GdkQuollSaveInfo *info);

/**
 * @brief Codec slot: the BMP reader. Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadbmp;

/**
 * @brief Codec slot: the XPM file reader. Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadxpm;

/**
 * @brief Codec slot: the GIF reader. Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadgif;

/**
 * @brief Codec slot: the TIFF reader. Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollTiffLoader _gdk_quoll_loadtiff;

/**
 * @brief Codec slot: the JPEG reader. Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadjpeg;

/**
 * @brief Codec slot: the PNG file reader. Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadpng;

/**
 * @brief Codec slot: the PNM reader (also used for what `convert` sends back). Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollLoader _gdk_quoll_loadppm;

/**
 * @brief Codec slot: the TIFF writer. Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollSaver _gdk_quoll_savetiff;

/**
 * @brief Codec slot: the PNG writer. Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollSaver _gdk_quoll_savepng;

/**
 * @brief Codec slot: the JPEG writer (reads `quality`). Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollSaver _gdk_quoll_savejpeg;

/**
 * @brief Codec slot: the PostScript writer (reads the page settings). Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollSaver _gdk_quoll_saveps;

/**
 * @brief Codec slot: the PPM/PGM writer. Loading and saving call it through this variable, so
 * a program may put a function of its own here.
 */
extern QUOLL_API GdkQuollSaver _gdk_quoll_saveppm;

/**
 * @brief Codec slot: the in-memory PNG reader behind gdk_quoll_inlined_png_to_image().
 */
extern QUOLL_API GdkQuollImage *(*_gdk_quoll_inlined_png_to_image)(const unsigned char *data,
                                                                   int length);

/**
 * @brief Codec slot: the PNG reader with alpha behind gdk_quoll_load_alpha().
 */
extern QUOLL_API GdkQuollImage *(*_gdk_quoll_load_alpha_png)(const char *file);

/* ---- start-up ---------------------------------------------------------- */

/**
 * @brief Starts the library on the display GDK opened: builds the one context.
 *
 * Call once, after `gdk_init()` (or `gtk_init()`). Chooses the deepest visual
 * deeper than 8 bits (of those, the highest class but DirectColor: TrueColor
 * before PseudoColor), else keeps the screen's default, detects MIT-SHM (only when GDK itself uses shared memory),
 * reads the settings file (@ref settings), loads the palette on displays of 8
 * bits or less and makes a hidden 10 x 10 window on which all the library's
 * pixmaps are made. A second call changes nothing and prints nothing. There is
 * no shut-down: the context lives until the process ends.
 *
 * Start-up reports failure only on standard error: afterwards
 * #_gdk_quoll_data is NULL and gdk_quoll_get_render_type() returns -1; a later
 * call may try again.
 *
 * @par Messages
 *  - "gdk_quoll ERROR: gdk has not connected to the display" (no context)
 *  - "gdk_quoll ERROR: Cannot alloc RAM for Initial data struct" (no context)
 *  - "Visual Id no 0x%x specified in the quollrc file is invalid on this
 *    display." and "Using Default Visual." (the start-up goes on)
 *  - "gdk_quoll: Cannot Find Palette. A Palette is required for this mode"
 *    (8 bits or less and no colour allocated; no context)
 *  - "GQuoll ERROR: Cannot find palette file %s" (before the previous one)
 */
QUOLL_API void gdk_quoll_init(void) QUOLL_NOEXCEPT;

/**
 * @brief As gdk_quoll_init(), with start-up options that win over the settings file.
 *
 * @param params Options, or NULL for none. Only the fields whose
 *        `QUOLL_PARAM_*` bit is set in `params->flags` are used; the record and
 *        its `palette_file` string stay the caller's (the name is copied).
 *        Unlike gdk_quoll_init(), MIT-SHM is detected even when GDK does not use
 *        it.
 *
 * @par Messages
 *  As gdk_quoll_init().
 */
QUOLL_API void gdk_quoll_init_params(GdkQuollInitParams *params) QUOLL_NOEXCEPT;

/* ---- context accessors and pixmap helpers ------------------------------ */

/**
 * @brief The render type in use, one of the `QUOLL_RENDER_*` values.
 * @return The render type; -1 without a context.
 * @par Messages
 *  None.
 */
QUOLL_API int gdk_quoll_get_render_type(void) QUOLL_NOEXCEPT;

/**
 * @brief Changes the render type for the renders that follow.
 *
 * On a display of 8 bits or less the true-colour types (#QUOLL_RENDER_TRUECOLOR,
 * #QUOLL_RENDER_TRUECOLOR_DITHER) become #QUOLL_RENDER_PALETTE_DITHER_FAST; any
 * other value is stored as given. Does nothing without a context.
 * @param rend_type The new render type.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_set_render_type(int rend_type) QUOLL_NOEXCEPT;

/**
 * @brief Whether files the library cannot read or write itself go to `convert`.
 * @return 1 when the converter fallback is on, 0 when off or without a context.
 * @par Messages
 *  None.
 */
QUOLL_API int gdk_quoll_get_fallback(void) QUOLL_NOEXCEPT;

/**
 * @brief Turns the converter fallback on or off (the settings key `Fallback`).
 *
 * With it off, loading takes only the formats the library reads itself, and
 * saving only the extensions it writes itself. For untrusted files turn it off:
 * otherwise what `convert` does with them is up to its coders and policy.
 * Does nothing without a context.
 * @param fallback Non-zero for on, 0 for off.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_set_fallback(int fallback) QUOLL_NOEXCEPT;

/**
 * @brief The visual the library renders for (that of its hidden base window).
 * @return The visual, owned by GDK; NULL without a context.
 * @par Messages
 *  None.
 */
QUOLL_API GdkVisual *gdk_quoll_get_visual(void) QUOLL_NOEXCEPT;

/**
 * @brief The colormap of the library's pixmaps: GDK's system colormap, or one made
 * for the visual start-up chose when that is not the screen's default.
 *
 * Use it (with gdk_quoll_get_visual()) for windows that show the library's
 * pixmaps.
 * @return The colormap, owned by the library; NULL without a context.
 * @par Messages
 *  None.
 */
QUOLL_API GdkColormap *gdk_quoll_get_colormap(void) QUOLL_NOEXCEPT;

/**
 * @brief The path of the system settings file, read when `~/.quollrc` is missing.
 * @return A new string (under `$X11ROOT` when that is set) that the caller frees
 *         with free() or g_free(); NULL without a context.
 * @par Messages
 *  None.
 */
QUOLL_API gchar *gdk_quoll_get_sysconfig(void) QUOLL_NOEXCEPT;

/**
 * @brief A copy of the pixmap of the image's last render.
 * @param im The image, or NULL.
 * @return A new pixmap that belongs to the caller alone (it is in no cache); give
 *         it back with gdk_quoll_free_pixmap() or `g_object_unref()`. NULL when
 *         `im` is NULL or was not rendered (or its pixmap was moved out).
 * @par Messages
 *  None.
 */
QUOLL_API GdkPixmap *gdk_quoll_copy_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief A copy of the shape mask of the image's last render.
 * @param im The image, or NULL.
 * @return A new 1-bit pixmap that belongs to the caller alone; give it back with
 *         gdk_quoll_free_bitmap() or `g_object_unref()`. NULL when `im` is NULL
 *         or its last render made no mask.
 * @par Messages
 *  None.
 */
QUOLL_API GdkBitmap *gdk_quoll_copy_mask(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Takes the pixmap of the image's last render out of the image.
 *
 * The image no longer points to it, so its next render does not release it.
 * The pixmap keeps its place in the pixmap cache: the caller holds that one
 * reference and gives it back with gdk_quoll_free_pixmap() (never
 * `g_object_unref()`), also after drawing it into a window or setting it as a
 * background, which take references of their own.
 * @param im The image, or NULL.
 * @return The pixmap; NULL when `im` is NULL or holds none (a second move).
 * @par Messages
 *  None.
 */
QUOLL_API GdkPixmap *gdk_quoll_move_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Takes the shape mask of the image's last render out of the image.
 *
 * The mask goes with its pixmap: it needs no release of its own and stays valid
 * as long as the pixmap moved out with gdk_quoll_move_image() is held.
 * @param im The image, or NULL.
 * @return The mask; NULL when `im` is NULL or its last render made none (an
 *         image without shape colour).
 * @par Messages
 *  None.
 */
QUOLL_API GdkBitmap *gdk_quoll_move_mask(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Gives back a pixmap: one reference of a pixmap cache entry, or a pixmap
 * the cache does not hold (a copy), which is unreferenced at once.
 *
 * Idle cache entries stay while the pixmap cache's limit allows, least recently
 * used first out; with the cache off they go at once. Giving back a mask does
 * nothing: masks go with their pixmaps.
 * @param pixmap The pixmap, or NULL (then nothing happens).
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_free_pixmap(GdkPixmap *pixmap) QUOLL_NOEXCEPT;

/**
 * @brief The same as gdk_quoll_free_pixmap(), for masks and copies of masks.
 * @param bitmap The bitmap, or NULL.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_free_bitmap(GdkBitmap *bitmap) QUOLL_NOEXCEPT;

/**
 * @brief Wraps an X pixmap id as a GDK pixmap of the given size, without asking
 * the server.
 * @param width Width in pixels.
 * @param height Height in pixels.
 * @param depth Not used (the pixmap's own depth counts).
 * @param pixmap The X pixmap id; it stays the caller's: unreferencing the GDK
 *        pixmap does not free it.
 * @return A new GDK pixmap object with one reference, for `g_object_unref()`.
 * @par Messages
 *  None.
 */
QUOLL_API GdkPixmap *gdk_quoll_pixmap_foreign_new(int width, int height, int depth,
                                                  Pixmap pixmap) QUOLL_NOEXCEPT;

/* ---- image record ------------------------------------------------------ */

/**
 * @brief A new image holding a copy of an RGB buffer.
 * @param data `w` x `h` pixels of 3 bytes (red, green, blue), rows top to bottom
 *        without padding; copied, so it stays the caller's.
 * @param alpha Not used (the image gets no alpha buffer).
 * @param w Width, above 0.
 * @param h Height, above 0.
 * @return A new image with a generated key as its name, no shape colour, no
 *         border and the default modifiers, entered in the image cache when that
 *         is on; the caller releases it with gdk_quoll_destroy_image() or
 *         gdk_quoll_kill_image(). NULL for bad arguments or without memory.
 * @par Messages
 *  GLib criticals for `data != NULL`, `w > 0`, `h > 0`.
 */
QUOLL_API GdkQuollImage *gdk_quoll_create_image_from_data(unsigned char *data,
                                                          unsigned char *alpha, int w,
                                                          int h) QUOLL_NOEXCEPT;

/**
 * @brief Sets the border: the edge widths that scaling leaves unscaled.
 *
 * A change marks the image's rendered pixmaps stale; the same border again
 * changes nothing.
 * @param im The image, or NULL (then nothing happens).
 * @param border The widths in pixels of the RGB buffer, or NULL.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_set_image_border(GdkQuollImage *im, GdkQuollBorder *border) QUOLL_NOEXCEPT;

/**
 * @brief Copies the image's border out.
 * @param im The image, or NULL (then nothing happens).
 * @param[out] border Receives the four widths, or NULL.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_get_image_border(GdkQuollImage *im, GdkQuollBorder *border) QUOLL_NOEXCEPT;

/**
 * @brief Sets the shape colour: pixels of exactly this colour are transparent in
 * renders (left out of the pixmap, 0 in the mask).
 *
 * Marks the rendered pixmaps stale.
 * @param im The image, or NULL (then nothing happens).
 * @param color `r`, `g`, `b` of the colour, all -1 for none; `pixel` is not
 *        used. NULL does nothing.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_set_image_shape(GdkQuollImage *im, GdkQuollColor *color) QUOLL_NOEXCEPT;

/**
 * @brief Copies the image's shape colour out (`r`, `g`, `b`; all -1 for none).
 * @param im The image, or NULL (then nothing happens).
 * @param[out] color Receives `r`, `g` and `b`; its `pixel` is left as it was.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_get_image_shape(GdkQuollImage *im, GdkQuollColor *color) QUOLL_NOEXCEPT;

/**
 * @brief Tells the library that `rgb_data` was changed in place, so that neither
 * cache hands out the old content (the image cache entry and the rendered
 * pixmaps become stale).
 * @param im The image, or NULL (then nothing happens).
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_changed_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Gives back the caller's reference to an image.
 *
 * With the image cache on, the image stays cached while the cache's limit
 * allows and a later load of the same file can find it again; otherwise it is
 * freed at once with everything it owns (its pixmap's cache reference too; a
 * pixmap moved out stays the caller's).
 * @param im The image, or NULL (then nothing happens).
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_destroy_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief As gdk_quoll_destroy_image(), and the image is not kept in the cache: it
 * is freed as soon as no reference is left.
 * @param im The image, or NULL (then nothing happens).
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_kill_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Frees an image record and everything it owns, whatever the caches hold;
 * gives its pixmap back to the pixmap cache.
 *
 * Internal: used by destroy, kill and the caches. Callers use
 * gdk_quoll_destroy_image() or gdk_quoll_kill_image().
 * @param im The image, or NULL (then nothing happens).
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_nullify_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Recomputes the image's map tables from its four modifiers.
 *
 * When all twelve values are neutral (256) the tables are freed; otherwise 768
 * bytes are (re)computed. Either way the rendered pixmaps become stale. Without
 * memory the image renders unmodified. Internal: the modifier setters call it.
 * @param im The image.
 * @par Messages
 *  GLib critical for `im != NULL`.
 */
QUOLL_API void _gdk_quoll_calc_map_tables(GdkQuollImage *im) QUOLL_NOEXCEPT;

/* ---- caches ------------------------------------------------------------ */

/**
 * @brief Internal: the image cache's entry for a file name, as one more reference.
 * @param file The name as loaded (compared exactly); stale entries do not count.
 * @return The cached image, or NULL.
 * @par Messages
 *  "QUOLL: uhoh.. caching problems.... meep meep" when the idle size went
 *  negative (it is reset; the lookup succeeds).
 */
QUOLL_API GdkQuollImage *_gdk_quoll_find_image(const char *file) QUOLL_NOEXCEPT;

/**
 * @brief Internal: enters an image in the image cache under a name, with one
 * reference. Without memory it is simply not cached.
 * @param im The image, or NULL (then nothing happens).
 * @param file The name (copied), or NULL.
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_add_image(GdkQuollImage *im, const char *file) QUOLL_NOEXCEPT;

/**
 * @brief Internal: gives back one reference of an image cache entry; an image the
 * cache does not hold is freed at once.
 * @param im The image.
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_free_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Internal: marks an image as not to be kept once unreferenced.
 * @param im The image, or NULL.
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_flush_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Internal: marks the image's image cache entry stale, so no load finds it.
 * @param im The image.
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_dirty_images(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Internal: the pixmap cache's pixmap of this image at this size, as one
 * more reference.
 * @param im The image.
 * @param width Width of the render.
 * @param height Height of the render.
 * @param[out] pmap Receives the pixmap, or NULL without a hit.
 * @param[out] mask Receives its mask (or NULL).
 * @par Messages
 *  "QUOLL: uhoh.. caching problems.... meep meep" as for _gdk_quoll_find_image().
 */
QUOLL_API void _gdk_quoll_find_pixmap(GdkQuollImage *im, int width, int height,
                                      GdkPixmap **pmap, GdkBitmap **mask) QUOLL_NOEXCEPT;

/**
 * @brief Internal: enters the image's current pixmap and mask in the pixmap cache
 * for this size, with one reference. Without memory they are not cached.
 * @param im The image, or NULL (then nothing happens).
 * @param width Width of the render.
 * @param height Height of the render.
 * @param xim An XImage kept with the entry and destroyed with it, or NULL.
 * @param sxim The same for the mask, or NULL.
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_add_pixmap(GdkQuollImage *im, int width, int height, XImage *xim,
                                     XImage *sxim) QUOLL_NOEXCEPT;

/**
 * @brief Internal: gives back one reference of a pixmap cache entry (what
 * gdk_quoll_free_pixmap() does before trimming the caches). A mask does
 * nothing; a pixmap the cache does not hold is unreferenced at once.
 * @param pmap The pixmap or mask.
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_free_pixmappmap(GdkPixmap *pmap) QUOLL_NOEXCEPT;

/**
 * @brief Internal: marks every rendered pixmap of the image stale.
 * @param im The image.
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_dirty_pixmaps(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Internal: evicts unreferenced images not to be kept, then the least
 * recently used idle entries while either cache is over its limit.
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_clean_caches(void) QUOLL_NOEXCEPT;

/**
 * @brief Whether the pixmap and the image cache are on. Does nothing without a
 * context.
 * @param[out] cache_pixmaps Receives 1 or 0 for the pixmap cache, or NULL.
 * @param[out] cache_images Receives 1 or 0 for the image cache, or NULL.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_get_cache_info(int *cache_pixmaps, int *cache_images) QUOLL_NOEXCEPT;

/**
 * @brief Turns the pixmap and the image cache on or off (their limits come from
 * the settings file or the start-up options). Does nothing without a context.
 * @param cache_pixmaps Non-zero turns the pixmap cache on.
 * @param cache_images Non-zero turns the image cache on.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_set_cache_info(int cache_pixmaps, int cache_images) QUOLL_NOEXCEPT;

/**
 * @brief Does nothing; kept for old callers (the caches trim themselves).
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_flush_cache(void) QUOLL_NOEXCEPT;

/**
 * @brief Does nothing; kept for old callers.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_flush_old_entries(void) QUOLL_NOEXCEPT;

/* ---- palette and colour matching --------------------------------------- */

/**
 * @brief Loads a palette file and allocates its colours in the colormap.
 *
 * The file holds one colour a line as three hexadecimal numbers (`0x00 0x40
 * 0xff`); only lines starting with the digit 0 count, at most 256. Colours the
 * colormap cannot give are left out. Also rebuilds the 32768-entry table of
 * fast remapping. Start-up calls it for the `PaletteFile` setting.
 * @param file The path (under `$X11ROOT` when that is set and the path is
 *        absolute); it stays the caller's.
 * @return 1 when the file was read, 0 when it could not be opened or is not a
 *         regular file (the palette stays as it was). Only its first MiB is
 *         read.
 * @par Messages
 *  "GQuoll ERROR: Cannot find palette file %s"
 */
QUOLL_API int gdk_quoll_load_colors(char *file) QUOLL_NOEXCEPT;

/**
 * @brief Internal: allocates `num` colours in the colormap as the palette,
 * leaving out those the colormap cannot give and duplicates.
 * @param num Number of colours.
 * @param cols `num` x 3 ints (red, green, blue, 0 to 255).
 * @par Messages
 *  None.
 */
QUOLL_API void _gdk_quoll_palettealloc(int num, int *cols) QUOLL_NOEXCEPT;

/**
 * @brief Frees the palette's colours in the colormap (the palette is then empty
 * until the next gdk_quoll_load_colors()).
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_free_colors(void) QUOLL_NOEXCEPT;

/**
 * @brief Fills in the pixel nearest to a GDK colour and the colour it shows.
 * @param[in,out] c The colour: its 16-bit components are read; `pixel` and the
 *        components shown are written (a palette colour, or true colour with
 *        the dropped low bits cleared). Without a context `pixel` becomes -1
 *        and the components 0.
 * @par Messages
 *  "Quoll ERROR: No QuollData initialised" without a context.
 */
QUOLL_API void gdk_quoll_best_color_get(GdkColor *c) QUOLL_NOEXCEPT;

/**
 * @brief The X pixel nearest to a colour.
 * @param[in,out] r Red, 0 to 255; receives the error (asked minus shown).
 * @param[in,out] g Green, the same.
 * @param[in,out] b Blue, the same.
 * @return The pixel; -1 without a context. With an empty palette 0, and the
 *         components unchanged.
 * @par Messages
 *  "Quoll ERROR: No QuollData initialised" without a context.
 */
QUOLL_API int gdk_quoll_best_color_match(int *r, int *g, int *b) QUOLL_NOEXCEPT;

/**
 * @brief As gdk_quoll_best_color_match(), but in the palette render types the
 * index into the palette instead of the pixel.
 * @param[in,out] r Red, 0 to 255; receives the error.
 * @param[in,out] g Green, the same.
 * @param[in,out] b Blue, the same.
 * @return The index (or pixel in true colour); -1 without a context.
 * @par Messages
 *  "Quoll ERROR: No QuollData initialised" without a context.
 */
QUOLL_API int _gdk_quoll_index_best_color_match(int *r, int *g, int *b) QUOLL_NOEXCEPT;

/* ---- rendering --------------------------------------------------------- */

/**
 * @brief Renders the image into a pixmap (and a mask when it has a shape colour)
 * of the given size for the library's visual.
 *
 * The border stays unscaled, the rest is scaled (nearest pixel); the modifiers
 * and curves apply; dithering follows the render type. Pixels travel through
 * MIT-SHM where it works and plain X images otherwise. With the pixmap cache on,
 * a pixmap of this image at this size is reused. The result replaces the
 * image's `pixmap`, `shape_mask`, `width` and `height` (the previous pixmap's
 * reference is given back); take it with gdk_quoll_move_image() and
 * gdk_quoll_move_mask().
 * @param im The image.
 * @param width Width, 1 to 32767.
 * @param height Height, 1 to 32767.
 * @return 1 when the image now holds a pixmap of this size; 0 for NULL, an image
 *         without pixels, a bad size, no context or a failure below.
 * @par Messages
 *  Out of memory or X resources (the render fails):
 *  "ERROR: Cannot allocate RAM for image dither buffer",
 *  "ERROR: Cannot allocate X co-ord buffer",
 *  "ERROR: Cannot allocate Y co-ord buffer",
 *  "QUOLL ERROR: Cannot allocate RAM for XImage data",
 *  "QUOLL ERROR: Cannot allocate XImage buffer",
 *  "QUOLL ERROR: Cannot create pixmap",
 *  "QUOLL ERROR: Cannot allocate RAM for shape XImage data",
 *  "QUOLL ERROR: Cannot allocate XImage shape buffer",
 *  "QUOLL ERROR: Cannot create shape pixmap".
 *  A shared-memory step that fails prints its error and a second line
 *  "             Falling back on Shared XImages" or "             Falling back
 *  on XImages", and the render goes on the next way: "QUOLL ERROR: Mit-SHM
 *  can't create XImage for Shared Pixmap Wrapper", "QUOLL ERROR: SHM can't get
 *  SHM Identifier for Shared Pixmap Wrapper", "QUOLL ERROR: SHM can't attach
 *  SHM Segment for Shared Pixmap Wrapper", the same three "for Shared Pixmap
 *  mask Wrapper", "QUOLL ERROR: Mit-SHM can't create Shared XImage", "QUOLL
 *  ERROR: SHM can't get SHM Identifier for Shared XImage", "QUOLL ERROR: SHM
 *  can't attach SHM Segment for Shared XImage", "QUOLL ERROR: Mit-SHM can't
 *  create Shared XImage mask", "Quoll ERROR: SHM can't get SHM Identifier for
 *  Shared XImage mask", "Quoll ERROR: SHM can't attach SHM Segment for Shared
 *  XImage mask".
 */
QUOLL_API int gdk_quoll_render(GdkQuollImage *im, int width, int height) QUOLL_NOEXCEPT;

/* ---- colour modifiers and curves --------------------------------------- */

/**
 * @brief Sets the image's whole-image modifier (`mod`) and recomputes its map
 * tables; the rendered pixmaps become stale. Values are not range-checked.
 * @param im The image.
 * @param mod Gamma, brightness and contrast in 1/256 (256 is neutral); copied.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_set_image_modifier(GdkQuollImage *im,
                                            GdkQuollModifier *mod) QUOLL_NOEXCEPT;

/**
 * @brief Sets the image's red modifier (`rmod`) and recomputes its map
 * tables; the rendered pixmaps become stale. Values are not range-checked.
 * @param im The image.
 * @param mod Gamma, brightness and contrast in 1/256 (256 is neutral); copied.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_set_image_red_modifier(GdkQuollImage *im,
                                                GdkQuollModifier *mod) QUOLL_NOEXCEPT;

/**
 * @brief Sets the image's green modifier (`gmod`) and recomputes its map
 * tables; the rendered pixmaps become stale. Values are not range-checked.
 * @param im The image.
 * @param mod Gamma, brightness and contrast in 1/256 (256 is neutral); copied.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_set_image_green_modifier(GdkQuollImage *im,
                                                  GdkQuollModifier *mod) QUOLL_NOEXCEPT;

/**
 * @brief Sets the image's blue modifier (`bmod`) and recomputes its map
 * tables; the rendered pixmaps become stale. Values are not range-checked.
 * @param im The image.
 * @param mod Gamma, brightness and contrast in 1/256 (256 is neutral); copied.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_set_image_blue_modifier(GdkQuollImage *im,
                                                 GdkQuollModifier *mod) QUOLL_NOEXCEPT;

/**
 * @brief Copies the image's whole-image modifier (`mod`) out. Also recomputes the map tables, as the setters do.
 * @param im The image.
 * @param[out] mod Receives gamma, brightness and contrast.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_get_image_modifier(GdkQuollImage *im,
                                            GdkQuollModifier *mod) QUOLL_NOEXCEPT;

/**
 * @brief Copies the image's red modifier (`rmod`) out.
 * @param im The image.
 * @param[out] mod Receives gamma, brightness and contrast.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_get_image_red_modifier(GdkQuollImage *im,
                                                GdkQuollModifier *mod) QUOLL_NOEXCEPT;

/**
 * @brief Copies the image's green modifier (`gmod`) out.
 * @param im The image.
 * @param[out] mod Receives gamma, brightness and contrast.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_get_image_green_modifier(GdkQuollImage *im,
                                                  GdkQuollModifier *mod) QUOLL_NOEXCEPT;

/**
 * @brief Copies the image's blue modifier (`bmod`) out.
 * @param im The image.
 * @param[out] mod Receives gamma, brightness and contrast.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_get_image_blue_modifier(GdkQuollImage *im,
                                                 GdkQuollModifier *mod) QUOLL_NOEXCEPT;

/**
 * @brief Installs a curve as the image's red map table: component value v shows
 * as `mod[v]`. The rendered pixmaps become stale. The modifiers are not
 * changed, and setting any modifier later recomputes the tables from them,
 * replacing the curve. Without memory for the tables nothing changes.
 * @param im The image.
 * @param mod 256 bytes; copied.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_set_image_red_curve(GdkQuollImage *im, unsigned char *mod) QUOLL_NOEXCEPT;

/**
 * @brief Installs a curve as the image's green map table: component value v shows
 * as `mod[v]`. The rendered pixmaps become stale. The modifiers are not
 * changed, and setting any modifier later recomputes the tables from them,
 * replacing the curve. Without memory for the tables nothing changes.
 * @param im The image.
 * @param mod 256 bytes; copied.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_set_image_green_curve(GdkQuollImage *im,
                                               unsigned char *mod) QUOLL_NOEXCEPT;

/**
 * @brief Installs a curve as the image's blue map table: component value v shows
 * as `mod[v]`. The rendered pixmaps become stale. The modifiers are not
 * changed, and setting any modifier later recomputes the tables from them,
 * replacing the curve. Without memory for the tables nothing changes.
 * @param im The image.
 * @param mod 256 bytes; copied.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_set_image_blue_curve(GdkQuollImage *im, unsigned char *mod) QUOLL_NOEXCEPT;

/**
 * @brief Copies the image's red map table out, or the identity when it has none.
 * @param im The image.
 * @param[out] mod Receives 256 bytes.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_get_image_red_curve(GdkQuollImage *im, unsigned char *mod) QUOLL_NOEXCEPT;

/**
 * @brief Copies the image's green map table out, or the identity when it has none.
 * @param im The image.
 * @param[out] mod Receives 256 bytes.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_get_image_green_curve(GdkQuollImage *im,
                                               unsigned char *mod) QUOLL_NOEXCEPT;

/**
 * @brief Copies the image's blue map table out, or the identity when it has none.
 * @param im The image.
 * @param[out] mod Receives 256 bytes.
 * @par Messages
 *  GLib criticals for `im != NULL`, `mod != NULL` (then nothing is done).
 */
QUOLL_API void gdk_quoll_get_image_blue_curve(GdkQuollImage *im, unsigned char *mod) QUOLL_NOEXCEPT;

/**
 * @brief Bakes the map tables (modifiers and curves) into `rgb_data` and resets
 * all modifiers to neutral. Saving and the pixbuf bridge use `rgb_data` as it
 * stands, so call this first to save what renders show.
 * @param im The image.
 * @par Messages
 *  GLib critical for `im != NULL`.
 */
QUOLL_API void gdk_quoll_apply_modifiers_to_rgb(GdkQuollImage *im) QUOLL_NOEXCEPT;

/* ---- image operations -------------------------------------------------- */

/**
 * @brief Crops the image in place to a rectangle, clipped to the image; keeps the
 * part of the border inside it. The rendered pixmaps become stale.
 *
 * A rectangle wholly outside the image, or without memory, changes nothing.
 * @param im The image, or NULL (then nothing happens).
 * @param x Left edge.
 * @param y Top edge.
 * @param w Width.
 * @param h Height.
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_crop_image(GdkQuollImage *im, int x, int y, int w, int h) QUOLL_NOEXCEPT;

/**
 * @brief A new image with a rectangle of the source (clipped as by
 * gdk_quoll_crop_image()); the source is not changed.
 * @param im The source, or NULL.
 * @param x Left edge.
 * @param y Top edge.
 * @param w Width.
 * @param h Height.
 * @return A new image under a generated key (in the image cache when that is
 *         on) with the source's shape colour and modifiers and the part of its
 *         border inside the rectangle; the caller releases it with
 *         gdk_quoll_destroy_image(). NULL for NULL, a rectangle outside the
 *         image or without memory.
 * @par Messages
 *  None.
 */
QUOLL_API GdkQuollImage *gdk_quoll_crop_and_clone_image(GdkQuollImage *im, int x, int y,
                                                        int w, int h) QUOLL_NOEXCEPT;

/**
 * @brief A new image with a copy of the source's pixels, alpha buffer, shape
 * colour, border and modifiers, under a generated key.
 * @param im The source.
 * @return The new image, which the caller releases with gdk_quoll_destroy_image();
 *         NULL without memory.
 * @par Messages
 *  GLib critical for `im != NULL`.
 */
QUOLL_API GdkQuollImage *gdk_quoll_clone_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief A new image scaled to `w` x `h` (nearest pixel), the border unscaled
 * (split in halves when the new size is smaller than the two borders), under a
 * generated key, with the source's shape colour and modifiers; no alpha buffer.
 * @param im The source.
 * @param w New width, above 0.
 * @param h New height, above 0.
 * @return The new image, which the caller releases with gdk_quoll_destroy_image();
 *         NULL for bad arguments or without memory.
 * @par Messages
 *  GLib criticals for `im != NULL`, `w > 0`, `h > 0`;
 *  "ERROR: Cannot allocate X co-ord buffer",
 *  "ERROR: Cannot allocate Y co-ord buffer".
 */
QUOLL_API GdkQuollImage *gdk_quoll_clone_scaled_image(GdkQuollImage *im, int w,
                                                      int h) QUOLL_NOEXCEPT;

/**
 * @brief Mirrors the image left to right, in place (the left and right border swap).
 * @param im The image, or NULL (then nothing happens).
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_flip_image_horizontal(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Mirrors the image top to bottom, in place (the top and bottom border swap).
 * @param im The image, or NULL (then nothing happens).
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_flip_image_vertical(GdkQuollImage *im) QUOLL_NOEXCEPT;

/**
 * @brief Transposes the image in place across its main diagonal (pixel at column
 * c, row r moves to column r, row c): not a turn. Width and height and the
 * borders swap. A turn by 90 degrees is this and one flip.
 * @param im The image, or NULL (then nothing happens).
 * @par Messages
 *  None.
 */
QUOLL_API void gdk_quoll_rotate_image(GdkQuollImage *im) QUOLL_NOEXCEPT;

/* ---- drawables and windows --------------------------------------------- */

/**
 * @brief A new image with the pixels of a rectangle of a window or pixmap, read
 * back from the server (under a server grab).
 *
 * The rectangle is clipped to the drawable and, for a window, to the screen.
 * @param gwin The window or pixmap.
 * @param gmask Not used.
 * @param x Left edge in the drawable.
 * @param y Top edge.
 * @param width Width.
 * @param height Height.
 * @return A new image under a generated key, which the caller releases with
 *         gdk_quoll_destroy_image(); NULL when the drawable is neither window
 *         nor pixmap, a window is unmapped without backing store, the rectangle
 *         lies outside, or the server or memory fails.
 * @par Messages
 *  None.
 */
QUOLL_API GdkQuollImage *gdk_quoll_create_image_from_drawable(GdkWindow *gwin, gpointer gmask,
                                                              int x, int y, int width,
                                                              int height) QUOLL_NOEXCEPT;

/**
 * @brief Renders the image at a window's size and makes it the window's background
 * (and its shape, when the image has a shape colour); clears the window.
 * @param im The image, or NULL (then nothing happens).
 * @param p The window, or NULL.
 * @par Messages
 *  Those of gdk_quoll_render().
 */
QUOLL_API void gdk_quoll_apply_image(GdkQuollImage *im, GdkWindow *p) QUOLL_NOEXCEPT;

/**
 * @brief Renders the image at `w` x `h` and draws it into a drawable at (x, y),
 * through its mask when it has one.
 * @param im The image, or NULL (then nothing happens).
 * @param p The window or pixmap, or NULL.
 * @param x Left edge.
 * @param y Top edge.
 * @param w Width; below 1 does nothing.
 * @param h Height; below 1 does nothing.
 * @par Messages
 *  Those of gdk_quoll_render().
 */
QUOLL_API void gdk_quoll_paste_image(GdkQuollImage *im, GdkWindow *p, int x, int y, int w,
                                     int h) QUOLL_NOEXCEPT;

/**
 * @brief As gdk_quoll_paste_image(), but draws only the four border strips (when
 * `w` and `h` exceed the borders), leaving the middle as it was.
 * @param im The image, or NULL (then nothing happens).
 * @param p The window or pixmap.
 * @param x Left edge.
 * @param y Top edge.
 * @param w Width; below 1 does nothing.
 * @param h Height; below 1 does nothing.
 * @par Messages
 *  Those of gdk_quoll_render().
 */
QUOLL_API void gdk_quoll_paste_image_border(GdkQuollImage *im, GdkWindow *p, int x, int y,
                                            int w, int h) QUOLL_NOEXCEPT;

/* ---- loading ----------------------------------------------------------- */

/**
 * @brief Loads an image file.
 *
 * The format comes from the first bytes: PNM, JPEG, TIFF, TAV (the first image;
 * keeps shape colour and border), XPM, PNG, GIF or BMP. With the converter
 * fallback on (the default), anything else, and a file a reader fails on, goes
 * to ImageMagick's `convert`; with it off such a file fails. Transparent pixels
 * become (255, 0, 255), opaque ones of that colour (254, 0, 255), and an image
 * with transparency gets the shape colour (255, 0, 255). "-" reads standard
 * input (not closed).
 * @param file The file name; it stays the caller's (the image keeps a copy).
 * @return A new image, which the caller releases with gdk_quoll_destroy_image()
 *         or gdk_quoll_kill_image(). With the image cache on, a file loaded
 *         before (and not changed since) gives the cached image as one more
 *         reference: clone it before changing it. NULL for NULL, no context,
 *         a file that cannot be opened (silently), or a failed read.
 * @par Messages
 *  "gdk_quoll ERROR: Cannot load image: %s" and "All fallbacks failed." when no
 *  reader or converter gave pixels; "gdk_quoll ERROR: Cannot allocate RAM for
 *  image data". Before them the readers' own: "gdk_quoll ERROR: Image width >
 *  32767 pixels for file", "gdk_quoll ERROR: Image height > 32767 pixels for
 *  file", "gdk_quoll ERROR: Cannot allocate RAM for RGB data in file" (PNM);
 *  "QUOLL ERROR: Image width > 32767 pixels for file", "QUOLL ERROR: Image
 *  height > 32767 pixels for file", "QUOLL ERROR: unknown bitdepth in file",
 *  "QUOLL ERROR: unknown encoding in Windows BMP file", "QUOLL ERROR: encoding of
 *  BMP doesn't match bitdepth", "QUOLL ERROR: Cannot allocate RAM for color map
 *  in BMP file", "QUOLL ERROR: Cannot allocate RAM for RGB data in file",
 *  "can't deal with 4bit encoded yet." (BMP); "gdk_quoll ERROR: XPM files wth
 *  colors > 32766 not supported", "gdk_quoll ERROR: XPM files with characters
 *  per pixel > 5 not supported" and the two size messages (XPM); "gdk_quoll
 *  ERROR: JPEG uses line buffers > 16. Cannot load." (JPEG); "GIF-LIB error:
 *  %s." (GIF); from any reader, after its own prefix, "Image width x height >
 *  536870911 pixels for file" and "Image data < 1/16 of image size for file";
 *  and what libpng, libjpeg, libtiff and `convert` print.
 */
QUOLL_API GdkQuollImage *gdk_quoll_load_image(const char *file) QUOLL_NOEXCEPT;

/**
 * @brief Loads a file and renders it at its own size.
 * @param file The file name.
 * @param[out] pmap Receives the pixmap (or NULL on failure), or NULL. The
 *        caller holds its pixmap cache reference and gives it back with
 *        gdk_quoll_free_pixmap().
 * @param[out] mask Receives the mask (NULL when the image has no shape colour),
 *        or NULL; it goes with the pixmap.
 * @return 1 on success, 0 when loading or rendering failed. The image itself is
 *         given back (it stays in the image cache when that is on).
 * @par Messages
 *  GLib critical for `filename != NULL`; those of gdk_quoll_load_image() and
 *  gdk_quoll_render().
 */
QUOLL_API int gdk_quoll_load_file_to_pixmap(const char *file, GdkPixmap **pmap,
                                            GdkBitmap **mask) QUOLL_NOEXCEPT;

/**
 * @brief A new image from PNG data in memory (for example compiled into the
 * program).
 * @param data The PNG bytes; they stay the caller's.
 * @param length Their number.
 * @return A new image under a generated key, which the caller releases with
 *         gdk_quoll_destroy_image(); transparency as gdk_quoll_load_image().
 *         NULL for bad or cut data or without memory.
 * @par Messages
 *  What libpng prints about bad data.
 */
QUOLL_API GdkQuollImage *gdk_quoll_inlined_png_to_image(const unsigned char *data,
                                                        int length) QUOLL_NOEXCEPT;

/**
 * @brief Loads a PNG file keeping its alpha channel in `alpha_data` (one byte a
 * pixel; NULL for grey PNGs without alpha), with no shape colour.
 *
 * The image has no file name and is not entered in the image cache.
 * @param file The file name.
 * @return A new image, which the caller releases with gdk_quoll_kill_image() (or
 *         gdk_quoll_destroy_image()); NULL when the file cannot be opened or read.
 * @par Messages
 *  GLib critical for `file != NULL` (source "io-png"); what libpng prints.
 */
QUOLL_API GdkQuollImage *gdk_quoll_load_alpha(const char *file) QUOLL_NOEXCEPT;

/**
 * @brief The text after the last '.' of a file name (a '.' in a folder name
 * counts too).
 * @param file The name.
 * @return A pointer into `file`, or an empty string when it has no '.'.
 * @par Messages
 *  None.
 */
QUOLL_API const char *_gdk_quoll_getextension(const char *file) QUOLL_NOEXCEPT;

/**
 * @brief Internal format probe: whether the stream starts as PNM ("P1" to "P6" on a line of its own).
 *
 * Reads a few bytes and rewinds the stream to its start.
 * @param f The stream, or NULL.
 * @return 1 when recognised, 0 otherwise (also for NULL or a shorter stream).
 * @par Messages
 *  None.
 */
QUOLL_API int _gdk_quoll_ispnm(FILE *f) QUOLL_NOEXCEPT;

/**
 * @brief Internal format probe: whether the stream starts as JPEG.
 *
 * Reads a few bytes and rewinds the stream to its start.
 * @param f The stream, or NULL.
 * @return 1 when recognised, 0 otherwise (also for NULL or a shorter stream).
 * @par Messages
 *  None.
 */
QUOLL_API int _gdk_quoll_isjpeg(FILE *f) QUOLL_NOEXCEPT;

/**
 * @brief Internal format probe: whether the stream starts as TIFF.
 *
 * Reads a few bytes and rewinds the stream to its start.
 * @param f The stream, or NULL.
 * @return 1 when recognised, 0 otherwise (also for NULL or a shorter stream).
 * @par Messages
 *  None.
 */
QUOLL_API int _gdk_quoll_istiff(FILE *f) QUOLL_NOEXCEPT;

/**
 * @brief Internal format probe: whether the stream starts as TAV ("TAV ").
 *
 * Reads a few bytes and rewinds the stream to its start.
 * @param f The stream, or NULL.
 * @return 1 when recognised, 0 otherwise (also for NULL or a shorter stream).
 * @par Messages
 *  None.
 */
QUOLL_API int _gdk_quoll_istav(FILE *f) QUOLL_NOEXCEPT;

/**
 * @brief Internal format probe: whether the stream starts as XPM (its comment
 * line, nine bytes).
 *
 * Reads a few bytes and rewinds the stream to its start.
 * @param f The stream, or NULL.
 * @return 1 when recognised, 0 otherwise (also for NULL or a shorter stream).
 * @par Messages
 *  None.
 */
QUOLL_API int _gdk_quoll_isxpm(FILE *f) QUOLL_NOEXCEPT;

/**
 * @brief Internal format probe: whether the stream starts as PNG.
 *
 * Reads a few bytes and rewinds the stream to its start.
 * @param f The stream, or NULL.
 * @return 1 when recognised, 0 otherwise (also for NULL or a shorter stream).
 * @par Messages
 *  None.
 */
QUOLL_API int _gdk_quoll_ispng(FILE *f) QUOLL_NOEXCEPT;

/**
 * @brief Internal format probe: whether the stream starts as GIF ("GIF8").
 *
 * Reads a few bytes and rewinds the stream to its start.
 * @param f The stream, or NULL.
 * @return 1 when recognised, 0 otherwise (also for NULL or a shorter stream).
 * @par Messages
 *  None.
 */
QUOLL_API int _gdk_quoll_isgif(FILE *f) QUOLL_NOEXCEPT;

/**
 * @brief Internal format probe: whether the stream starts as BMP ("BM").
 *
 * Reads a few bytes and rewinds the stream to its start.
 * @param f The stream, or NULL.
 * @return 1 when recognised, 0 otherwise (also for NULL or a shorter stream).
 * @par Messages
 *  None.
 */
QUOLL_API int _gdk_quoll_isbmp(FILE *f) QUOLL_NOEXCEPT;

/* ---- XPM arrays -------------------------------------------------------- */

/**
 * @brief A new image from an XPM array compiled into the program; colour "None"
 * becomes the shape colour (255, 0, 255).
 * @param data The XPM strings; they stay the caller's.
 * @return A new image under a generated key, which the caller releases with
 *         gdk_quoll_destroy_image(); NULL for bad data or without memory.
 * @par Messages
 *  GLib critical for `data != NULL`; "gdk_quoll ERROR: XPM data wth colors >
 *  32766 not supported", "gdk_quoll ERROR: XPM data with characters per pixel >
 *  5 not supported", "gdk_quoll ERROR: Image width > 32767 pixels for data",
 *  "gdk_quoll ERROR: Image height > 32767 pixels for data", "gdk_quoll ERROR:
 *  Image width x height > 536870911 pixels for data".
 */
QUOLL_API GdkQuollImage *gdk_quoll_create_image_from_xpm_data(char **data) QUOLL_NOEXCEPT;

/**
 * @brief An XPM array rendered at its own size, as gdk_quoll_load_file_to_pixmap()
 * does for files.
 * @param data The XPM strings.
 * @param[out] pmap Receives the pixmap, or NULL; given back with
 *        gdk_quoll_free_pixmap().
 * @param[out] mask Receives the mask (or NULL), or NULL; it goes with the pixmap.
 * @return 1 on success, 0 on failure.
 * @par Messages
 *  GLib critical for `data != NULL`; those of
 *  gdk_quoll_create_image_from_xpm_data() and gdk_quoll_render().
 */
QUOLL_API int gdk_quoll_data_to_pixmap(char **data, GdkPixmap **pmap,
                                       GdkBitmap **mask) QUOLL_NOEXCEPT;

/* ---- saving ------------------------------------------------------------ */

/**
 * @brief Saves the image in the format its file name's extension names (in any
 * case).
 *
 * The library writes PPM/PNM/PGM, EPS (".ps"), JPEG (".jpg", ".jpeg"), PNG (alpha
 * 0 where a pixel equals the shape colour) and LZW TIFF (".tif", ".tiff"); with
 * the converter fallback on, any other extension is piped as PPM into
 * `convert`, or, where that cannot be started, into a netpbm tool. The pixels
 * are `rgb_data` as it stands: modifiers and curves are not applied (see
 * gdk_quoll_apply_modifiers_to_rgb()). A format without transparency keeps the
 * shape colour's pixels as they are (quoll-convert's `--background COLOR`
 * flattens them).
 *
 * Each save writes a temporary file in the target's folder and renames it over
 * the target only when everything was written, so a failed save leaves the old
 * file as it was. The new file keeps the old one's mode, and its owner and
 * group where the process may set them (root; otherwise a group of the
 * caller's own); a file that had other hard links becomes a file of its own,
 * and the other names keep the old contents. The folder must be writable: a
 * writable file in a read-only folder is not saved (the result is 0 and the
 * file stays). A symlink is followed and stays; a symlink loop fails (errno
 * ELOOP). A FIFO or device is written in place; a FIFO that nobody reads
 * fails at once.
 *
 * @param im The image, or NULL.
 * @param file The target, or NULL.
 * @param info Options (JPEG quality, PostScript page settings), or NULL for the
 *        defaults (quality 208/256, page size 1, centred, filling the page,
 *        colour). Not changed.
 * @return 1 when the file was written; 0 for NULL, an unknown extension with the
 *         fallback off, or a failed write (the old file stays).
 * @par Messages
 *  "Not currently supported: install ImageMagic." when `convert` cannot be
 *  started and the target is BMP, GIF, PICT or XPM; what libjpeg, libpng,
 *  libtiff and the converter print.
 */
QUOLL_API int gdk_quoll_save_image(GdkQuollImage *im, const char *file,
                                   GdkQuollSaveInfo *info) QUOLL_NOEXCEPT;

/**
 * @brief Saves the image as a new TAV file, the library's own format, which keeps
 * shape colour and border.
 * @param im The image.
 * @param file The path, optionally followed by ";NAME" for the image's name in
 *        the file ("default" without one).
 * @return 1 when written, 0 otherwise (also without a context).
 * @par Messages
 *  None.
 */
QUOLL_API int gdk_quoll_save_image_to_tav(GdkQuollImage *im, const char *file) QUOLL_NOEXCEPT;

/**
 * @brief Appends the image to a TAV file (as gdk_quoll_save_image_to_tav(), but
 * the file's other images stay).
 * @param im The image.
 * @param file The path, optionally followed by ";NAME".
 * @return 1 when appended, 0 otherwise (also without a context).
 * @par Messages
 *  None.
 */
QUOLL_API int gdk_quoll_add_image_to_tav(GdkQuollImage *im, const char *file) QUOLL_NOEXCEPT;

/**
 * @brief Saves the image as a binary PPM file, whatever the extension.
 * @param im The image.
 * @param file The target.
 * @return 1 when written, 0 otherwise (also without a context).
 * @par Messages
 *  None.
 */
QUOLL_API int gdk_quoll_save_image_to_ppm(GdkQuollImage *im, const char *file) QUOLL_NOEXCEPT;

/* ---- helper processes -------------------------------------------------- */

/**
 * @brief Internal: starts an external program with a pipe to its standard output
 * (mode "r") or input (mode "w"), without a shell.
 *
 * The template is split at white space into the program and its arguments
 * (at most 15); "%s" stands for `fn`, "> %s" sends the program's output to the
 * file `fn`, "%C/", "%N/" and "%P/" before a program's name (ImageMagick's,
 * netpbm's) look it up on the search path, "%J" and "%H" stand for djpeg and
 * cjpeg, and a template starting "%Q" is refused with a message.
 * @param instring The command template.
 * @param fn The file argument.
 * @param mode "r"/"rb" or "w"/"wb".
 * @return The stream, owned by the caller until it is given to
 *         _gdk_quoll_close_helper() (never fclose() alone); NULL when nothing
 *         was started. A program that cannot be started still gives a stream
 *         (end of file at once, or failing writes). One helper at a time.
 * @par Messages
 *  "Not currently supported: install ImageMagic." for a "%Q" template.
 */
QUOLL_API FILE *_gdk_quoll_open_helper(const char *instring, const char *fn,
                                       const char *mode) QUOLL_NOEXCEPT;

/**
 * @brief Internal: closes a helper's stream and waits for the program.
 * @param fp The stream the last _gdk_quoll_open_helper() returned.
 * @return The program's exit code; 0 means success.
 * @par Messages
 *  None.
 */
QUOLL_API int _gdk_quoll_close_helper(FILE *fp) QUOLL_NOEXCEPT;

/* ---- extensions --------------------------------------------------------
 *
 * Entry points beyond the classic interface. Nothing above changes when they
 * are not used.
 */
/** @name Extensions
 * Entry points beyond the classic interface; nothing else changes when they
 * are not used. */
/** @{ */

/** @brief The last message the library wrote to standard error, so that a GUI
 * can show why a call failed (start-up returns nothing; loads return NULL).
 *
 * @extension Added beside the classic interface; standard error is unchanged.
 *
 * @return The message, or NULL when the library has written none yet. The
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
 * uses GDK (the library is single-threaded and keeps one copy).
 * @par Messages
 *  None. */
QUOLL_API const char *gdk_quoll_get_last_error(void) QUOLL_NOEXCEPT;

/** @brief A new GdkPixbuf with the image's pixels, for widgets and code that
 * take pixbufs.
 *
 * @extension The GdkPixbuf bridge, one way.
 *
 * RGB with alpha, RGB with alpha, 8 bits a sample, rgb_width x rgb_height. Alpha is 0
 * exactly where a pixel equals the shape colour (such pixels keep their
 * colour) and 255 elsewhere; all 255 when the image has no shape colour
 * (alpha_data, which only gdk_quoll_load_alpha fills, is not used). The
 * pixels are those of rgb_data as saving writes them: modifiers and curves
 * are not applied (bake them in first with gdk_quoll_apply_modifiers_to_rgb),
 * and the border is part of the pixels. The image is not changed.
 *
 * @param im The image; not changed.
 * @return A new pixbuf that the caller owns and releases with
 * g_object_unref(); NULL when im is NULL or has no pixels, or when the pixbuf
 * cannot be allocated.
 * @par Messages
 *  None. */
QUOLL_API GdkPixbuf *gdk_quoll_image_to_pixbuf(GdkQuollImage *im) QUOLL_NOEXCEPT;

/** @brief A new image with the pixels of a pixbuf, for anything a gdk-pixbuf
 * loader reads.
 *
 * @extension The GdkPixbuf bridge, the other way.
 *
 * Takes 8-bit RGB pixbufs with or without alpha, and grey ones (one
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
 * @param pixbuf The pixbuf; not changed or kept.
 * @return A new image that the caller releases with gdk_quoll_destroy_image()
 * (or gdk_quoll_kill_image()); NULL when pixbuf is NULL or not a GdkPixbuf
 * (silently), and after a message on standard error when its layout is not
 * one of those above, when it is larger than the readers accept, or when
 * memory runs out.
 * @par Messages
 *  "gdk_quoll ERROR: Cannot make an image of a %dx%d pixbuf of %d channels, %d
 *  bits", "gdk_quoll ERROR: Cannot allocate RAM for image data". */
QUOLL_API GdkQuollImage *gdk_quoll_image_from_pixbuf(GdkPixbuf *pixbuf) QUOLL_NOEXCEPT;

/** @} */

#ifdef __cplusplus
}
#endif

#endif /* GDK_QUOLL_H */
