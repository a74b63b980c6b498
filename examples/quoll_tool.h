/* What the programs around gdk_quoll share: reaching a display, starting the
 * library (with the installed palette on palette displays), naming the reader
 * of a file, and the image steps that the viewer and the converter both take.
 * Only the library's public header is used. */
#ifndef QUOLL_TOOL_H
#define QUOLL_TOOL_H

#include <gdk_quoll.h>

/* Where the build installs the library's data (the palette); a program built
 * against an installed library gets the same folder from
 * `pkg-config --variable=datadir gdk_quoll`. */
#ifndef QUOLL_DATADIR
#define QUOLL_DATADIR "/usr/local/share/gdk_quoll"
#endif

#ifndef QUOLL_VERSION
#define QUOLL_VERSION "0"
#endif

/* The palette file the library ships, in the installed data folder. */
#define QUOLL_PALETTE_FILE QUOLL_DATADIR "/quoll.pal"

/* Uses $DISPLAY; without one, starts a private Xvfb (1 when there is a display
 * to use). `quiet` keeps the "display:" line off standard output. */
int quoll_tool_need_display(int quiet);
/* Stops the private Xvfb, if one was started (also registered with atexit,
 * and on SIGTERM, SIGINT and SIGHUP). */
void quoll_tool_stop_private_server(void);
/* In a child process: the private server is the parent's to stop. */
void quoll_tool_forget_private_server(void);

/* gdk_quoll_init(), or on a palette display gdk_quoll_init_params() naming the
 * installed palette; 1 when the library has a context afterwards. Call after
 * gdk_init(). */
int quoll_tool_start_library(void);

/* The reader the loader picks for `file` (by the same probes, in the same order). */
const char *quoll_tool_reader_name(const char *file);

/* The loader needs a seekable standard input: when "-" is a pipe, its bytes
 * go to a temporary file first. Returns the name to load ("-" itself when
 * standard input is seekable), or NULL when the copy failed; *temp is set to
 * the temporary file to unlink afterwards (or NULL). */
const char *quoll_tool_stdin_name(char **temp);

/* Bakes the modifiers into the pixels; pixels of the shape colour keep it, so
 * the image keeps its transparency. */
void quoll_tool_bake_modifiers(GdkQuollImage *im);

/* Gives the pixels of the shape colour the colour `bg` and drops the shape
 * colour (for formats that have no transparency). */
void quoll_tool_flatten(GdkQuollImage *im, const GdkQuollColor *bg);

/* Saves by extension; ".tav" names the library's own format. 1 when written. */
int quoll_tool_save(GdkQuollImage *im, const char *file, GdkQuollSaveInfo *info);

/* The default save options, as the library uses them when given none. */
void quoll_tool_default_save_info(GdkQuollSaveInfo *info);

#endif
