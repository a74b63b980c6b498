/* quoll-view: a GTK 2 image viewer built on gdk_quoll.
 *
 * Every view is a render of the image record at the size shown (the library
 * scales while it renders, keeping borders unscaled), drawn from the pixmap
 * and mask that the render made. Flips and turns change the record in
 * place; gamma, brightness and contrast are the record's modifiers, applied
 * by the render, and baked into a copy only when the image is saved. */
#define _POSIX_C_SOURCE 200809L
#include "quoll_tool.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define PROG "quoll-view"

/* Printed by --help before GTK starts, so it needs no display. The keys it lists are handled in
   on_key(). */
static const char usage_text[] =
    "Usage: " PROG " [OPTION]... FILE...\n"
    "Show image files through gdk_quoll (\"-\" reads standard input).\n"
    "\n"
    "  -s, --shaped     show a shaped image as a shaped window (default: over a\n"
    "                   checkerboard)\n"
    "      --fit        start fitted to the window\n"
    "      --help       show this text and the keys\n"
    "      --version    show the version\n"
    "\n"
    "Keys:\n"
    "  Space, n, Page Down    next file        BackSpace, p, Page Up   previous file\n"
    "  + / -                  zoom in / out    1                       actual size\n"
    "  f                      fit to window    arrows                  scroll\n"
    "  h / v                  flip left-right / top-bottom\n"
    "  r / l                  turn clockwise / anticlockwise           t  transpose\n"
    "  g / G, b / B, c / C    gamma, brightness, contrast down / up\n"
    "  0                      reset gamma, brightness and contrast\n"
    "  s                      save as (the format follows the extension)\n"
    "  q, Escape              quit\n";

#define MAX_ZOOM_LOG 4 /* zoom from 1/16 to 16 in steps of two */
#define MAX_SIDE 16384            /* no render larger than this on a side */
/* This holds besides MAX_SIDE: 8192 x 4096 reaches exactly 33554432 pixels and passes, while 16384
   x 16384 keeps to the side limit but has eight times too many. */
#define MAX_PIXELS (32L << 20)    /* nor with more pixels than this */

/* The state of the one window, passed to the signal handlers. It lives in a static variable in
   main(), so fields not set there start as 0 or NULL; scroller, message and status stay NULL in a
   shaped window, which is why the code tests them. */
struct viewer {
    char **files;
    int n_files;
    int index;               /* file shown, -1 when none */
    GdkQuollImage *im;
    /* Set by load() only when a load succeeds, so it keeps matching the image shown when other
       files fail. */
    const char *reader;
    GdkPixmap *pixmap;       /* moved out of the record: ours to give back */
    GdkBitmap *mask;         /* goes with the pixmap */
    int pw, ph;              /* size of the render shown */
    double render_ms;
    /* Not used while fit is on; it carries over from file to file, and render() lowers it when the
       next image would grow too large. */
    int zoom_log;            /* zoom = 2^zoom_log */
    int fit;
    int shaped_window;
    /* Standard input can be read through only once, so its name or temporary copy is kept for
       coming back to "-" later. */
    char *stdin_name, *stdin_temp;
    GString *errors;         /* why the files passed over could not be shown */
    char *note;              /* the outcome of the last action */
    GtkWidget *window, *scroller, *area, *message, *status;
    GdkGC *gc;
    GdkGC *checks[2];
    /* Both are 0 until the scroller gets its first size, and stay 0 in a shaped window;
       target_size() then goes by the screen. */
    int fit_w, fit_h;        /* the space a fitted render was made for */
};

/* The monotonic clock does not jump when the system time is set, so differences are true
   durations: 2 s and 500000000 ns give 2500.0. */
static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Takes over `text`, which must come from GLib's allocator, and frees the note before it; NULL
   just clears the note. */
static void set_note(struct viewer *v, char *text) {
    g_free(v->note);
    v->note = text;
}

/* ---- status ------------------------------------------------------------- */

static void update_status(struct viewer *v) {
    /* The same text goes to the status label or, in a shaped window without one, to standard
       output. Called at the end of each render and when only the note or the errors changed. */
    GString *s = g_string_new(NULL);
    if (v->im) {
        GdkQuollModifier mod;
        gdk_quoll_get_image_modifier(v->im, &mod);
        g_string_append_printf(s, "%s   %d \xc3\x97 %d   %s   ", v->files[v->index], v->im->rgb_width,
                               v->im->rgb_height, v->reader);
        if (v->im->shape_color.r >= 0 && v->im->shape_color.g >= 0 && v->im->shape_color.b >= 0)
            g_string_append_printf(s, "shape colour (%d, %d, %d)   ", v->im->shape_color.r,
                                   v->im->shape_color.g, v->im->shape_color.b);
        else
            g_string_append(s, "no shape colour   ");
        g_string_append_printf(s, "[%d/%d]\n", v->index + 1, v->n_files);
        if (v->pixmap)
            g_string_append_printf(s, "rendered %d \xc3\x97 %d in %.2f ms   ", v->pw, v->ph, v->render_ms);
        else
            g_string_append(s, "not rendered   ");
        if (v->fit)
            g_string_append(s, "fit");
        else
            g_string_append_printf(s, "zoom %g%%", 100.0 * ldexp(1.0, v->zoom_log));
        g_string_append_c(s, '\n');
        /* Stored in 1/256, shown as factors: 256 reads 1.00, and one key step up, 272, reads 1.06. */
        g_string_append_printf(s, "gamma %.2f  brightness %.2f  contrast %.2f", mod.gamma / 256.0,
                               mod.brightness / 256.0, mod.contrast / 256.0);
    } else {
        g_string_append_printf(s, "no image   [%d files]", v->n_files);
    }
    if (v->note) g_string_append_printf(s, "   %s", v->note);
    if (v->status)
        gtk_label_set_text(GTK_LABEL(v->status), s->str);
    else {
        printf("%s\n", s->str);
        fflush(stdout);
    }
    /* An empty error label is hidden so that it takes no room below the image. */
    if (v->message) {
        gtk_label_set_text(GTK_LABEL(v->message), v->errors->str);
        if (v->errors->len)
            gtk_widget_show(v->message);
        else
            gtk_widget_hide(v->message);
    }
    char *title = v->im ? g_strdup_printf("%s \xe2\x80\x93 " PROG, v->files[v->index]) : g_strdup(PROG);
    gtk_window_set_title(GTK_WINDOW(v->window), title);
    g_free(title);
    g_string_free(s, TRUE);
}

/* ---- rendering ---------------------------------------------------------- */

static void release_pixmap(struct viewer *v) {
    if (v->pixmap) gdk_quoll_free_pixmap(v->pixmap);
    v->pixmap = NULL;
    v->mask = NULL;
}

/* The size to render at: the zoom, or what fits the space given. */
static void target_size(struct viewer *v, int *w, int *h) {
    double sx, sy;
    if (v->fit) {
        int aw = v->fit_w, ah = v->fit_h;
        /* No space is known before the first allocation, or at all in a shaped window, so nine
           tenths of the screen stand in for it. */
        if (aw < 1 || ah < 1) {
            aw = gdk_screen_width() * 9 / 10;
            ah = gdk_screen_height() * 9 / 10;
        }
        /* The smaller ratio serves both sides, which keeps the proportions and lets the whole
           image fit: 800 x 600 in a space of 400 x 400 gives min(0.5, 0.67), so 400 x 300. Small
           images are enlarged in the same way. */
        sx = sy = fmin((double)aw / v->im->rgb_width, (double)ah / v->im->rgb_height);
    } else {
        sx = sy = ldexp(1.0, v->zoom_log);
    }
    /* Rounds to the nearest pixel but never to 0, which the renderer refuses: 3 pixels at zoom
       1/16 are 0.19 and become 1. */
    double fw = fmax(1.0, floor(v->im->rgb_width * sx + 0.5));
    double fh = fmax(1.0, floor(v->im->rgb_height * sy + 0.5));
    *w = (int)fmin(fw, MAX_SIDE);
    *h = (int)fmin(fh, MAX_SIDE);
}

/* Whether the image at zoom 2^log stays within the render limits. */
static int zoom_fits(const struct viewer *v, int log) {
    /* Worked out in doubles, so large sides cannot overflow. 3000 x 2000 at log 1 is 6000 x 4000,
       24 million pixels, and fits; at log 2 it is 96 million and does not. The lower zoom limit is
       left to the callers. */
    double w = ldexp(v->im->rgb_width, log), h = ldexp(v->im->rgb_height, log);
    return log <= MAX_ZOOM_LOG && w <= MAX_SIDE && h <= MAX_SIDE && w * h <= (double)MAX_PIXELS;
}

/* Brings the window up to date with the record: settles the size, renders, swaps the pixmap,
   adjusts the widgets, then queues a redraw and rewrites the status. Whatever changes the image,
   zoom or fit must call it for the change to be seen. */
static void render(struct viewer *v) {
    if (!v->im) return;
    /* A zoom kept from a smaller image may be too much for this one. */
    while (!v->fit && v->zoom_log > -MAX_ZOOM_LOG && !zoom_fits(v, v->zoom_log)) v->zoom_log--;
    int w, h;
    target_size(v, &w, &h);
    double t0 = now_ms();
    int ok = gdk_quoll_render(v->im, w, h);
    v->render_ms = now_ms() - t0;
    /* Take the new pixmap before giving the old one back: with the pixmap
     * cache on they can be the same entry. */
    GdkPixmap *old = v->pixmap;
    /* Moving the pixmap out keeps the record's next render from releasing it while it is still on
       the window. After a failed render both pointers are NULL and on_expose() draws no image. */
    v->pixmap = ok ? gdk_quoll_move_image(v->im) : NULL;
    v->mask = ok ? gdk_quoll_move_mask(v->im) : NULL;
    if (old) gdk_quoll_free_pixmap(old);
    v->pw = v->pixmap ? w : 0;
    v->ph = v->pixmap ? h : 0;
    if (!ok) set_note(v, g_strdup_printf("cannot render at %d \xc3\x97 %d", w, h));
    if (v->shaped_window) {
        /* The window takes the size of the render, or 64 x 64 when there is none. A NULL mask
           removes the shape left by the previous image. */
        gtk_widget_set_size_request(v->area, v->pw > 0 ? v->pw : 64, v->ph > 0 ? v->ph : 64);
        gtk_window_resize(GTK_WINDOW(v->window), v->pw > 0 ? v->pw : 64, v->ph > 0 ? v->ph : 64);
        gtk_widget_shape_combine_mask(v->window, v->mask, 0, 0);
    } else if (!v->fit) {
        /* Asking for the full render size is what makes the scrolled window offer scroll bars when
           the image is larger than the view. */
        gtk_widget_set_size_request(v->area, v->pw, v->ph);
    } else {
        /* Drops the size request, so the area takes the size of the view; a request left from a
           zoomed image would keep the scroll bars. */
        gtk_widget_set_size_request(v->area, -1, -1);
    }
    gtk_widget_queue_draw(v->area);
    update_status(v);
}

/* Redraws only the exposed part of the image, centred in the area, over a checkerboard when there
   is a mask to show through. */
static gboolean on_expose(GtkWidget *area, GdkEventExpose *ev, struct viewer *v) {
    GdkWindow *win = area->window;
    /* The GCs need the area's GdkWindow, which exists by the first expose. All three are made
       together, and main() relies on that when it frees them. */
    if (!v->gc) {
        static const guint16 greys[2] = {0x9999, 0x6666};
        v->gc = gdk_gc_new(win);
        for (int i = 0; i < 2; i++) {
            GdkColor c = {0, greys[i], greys[i], greys[i]};
            v->checks[i] = gdk_gc_new(win);
            gdk_gc_set_rgb_fg_color(v->checks[i], &c);
        }
    }
    if (!v->pixmap) return TRUE;
    /* Centres a render smaller than the area: 300 pixels in 500 start at 100. A larger one starts
       at 0 and is scrolled by the viewport. */
    int ox = area->allocation.width > v->pw ? (area->allocation.width - v->pw) / 2 : 0;
    int oy = area->allocation.height > v->ph ? (area->allocation.height - v->ph) / 2 : 0;
    GdkRectangle image = {ox, oy, v->pw, v->ph}, part;
    if (!gdk_rectangle_intersect(&ev->area, &image, &part)) return TRUE;
    if (v->mask && !v->shaped_window) {
        /* The transparent pixels show a checkerboard of 8-pixel squares. */
        int x0 = (part.x - ox) / 8, y0 = (part.y - oy) / 8;
        /* Rounds the end up so that a square only partly exposed is included: an end 17 pixels
           into the image gives (17 + 7) / 8 = 3, so squares 0 to 2 are drawn. */
        int x1 = (part.x + part.width - ox + 7) / 8, y1 = (part.y + part.height - oy + 7) / 8;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                /* Each square is cut to the exposed part, which lies inside the image, so the
                   squares at the right and bottom edges do not spill past it. */
                GdkRectangle sq = {ox + x * 8, oy + y * 8, 8, 8}, cut;
                if (gdk_rectangle_intersect(&sq, &part, &cut))
                    gdk_draw_rectangle(win, v->checks[(x + y) & 1], TRUE, cut.x, cut.y, cut.width, cut.height);
            }
        /* Only pixels set in the mask are copied, leaving the squares visible elsewhere. The clip
           origin must follow the centring, or the mask would be shifted against the pixmap. */
        gdk_gc_set_clip_mask(v->gc, v->mask);
        gdk_gc_set_clip_origin(v->gc, ox, oy);
    } else {
        /* The GC is kept between exposes, so a mask set for an earlier image has to be taken off. */
        gdk_gc_set_clip_mask(v->gc, NULL);
    }
    gdk_draw_drawable(win, v->gc, v->pixmap, part.x - ox, part.y - oy, part.x, part.y, part.width, part.height);
    return TRUE;
}

/* A fitted view follows the size of the window. */
static gboolean refit(gpointer data) {
    struct viewer *v = data;
    render(v);
    return FALSE;
}

/* Records the space for a fitted render even while fit is off, so that turning it on later uses
   the current size. */
static void on_scroller_size(GtkWidget *w, GtkAllocation *a, struct viewer *v) {
    (void)w;
    int bw = 2 * gtk_container_get_border_width(GTK_CONTAINER(v->scroller)) + 4;
    /* A render changes the area's size request and can bring another allocation; stopping at an
       unchanged size keeps the two from triggering each other endlessly. */
    if (a->width - bw == v->fit_w && a->height - bw == v->fit_h) return;
    v->fit_w = a->width - bw;
    v->fit_h = a->height - bw;
    /* Put off until the main loop is idle, because render() changes size requests and should not
       do so in the middle of an allocation. */
    if (v->fit && v->im) g_idle_add(refit, v);
}

/* ---- files ---------------------------------------------------------------- */

static void drop_image(struct viewer *v) {
    release_pixmap(v);
    if (v->im) gdk_quoll_destroy_image(v->im);
    v->im = NULL;
}

/* Loads file `i`; on failure says why in v->errors and on stderr. */
static GdkQuollImage *load(struct viewer *v, int i) {
    const char *file = v->files[i], *name = file;
    char reason[512];
    if (strcmp(file, "-") == 0) {
        /* Copied on the first visit only. After a failed copy the name stays NULL, and the next
           visit tries again. */
        if (!v->stdin_name) {
            const char *n = quoll_tool_stdin_name(&v->stdin_temp);
            v->stdin_name = n ? g_strdup(n) : NULL;
        }
        name = v->stdin_name;
    }
    if (!name) {
        snprintf(reason, sizeof reason, "cannot copy standard input to a temporary file");
    } else {
        /* Opened here just to learn the reason from errno, since the loader returns NULL without a
           message for a file it cannot open. Standard input is left open for the loader. */
        FILE *f = strcmp(name, "-") == 0 ? stdin : fopen(name, "rb");
        if (!f) {
            snprintf(reason, sizeof reason, "cannot open: %s", strerror(errno));
        } else {
            if (f != stdin) fclose(f);
            const char *reader = quoll_tool_reader_name(name);
            /* A copy, because the library's string is valid only until its next message, which the
               load below may write. */
            char *before = g_strdup(gdk_quoll_get_last_error());
            GdkQuollImage *im = gdk_quoll_load_image(name);
            if (im) {
                g_free(before);
                v->reader = reader;
                return im;
            }
            /* The library's own words, when this load wrote them (the text
             * stays until a later message replaces it). */
            const char *said = gdk_quoll_get_last_error();
            /* Text that differs from before must come from this load. Unchanged text counts too
               when it names this file, since loading the same bad file twice gives the same words. */
            if (said && (!before || strcmp(before, said) != 0 || strstr(said, name))) {
                snprintf(reason, sizeof reason, "cannot load: %s", said);
                for (char *c = reason; *c; c++)
                    if (*c == '\n') *c = ' ';
            } else {
                snprintf(reason, sizeof reason, "cannot load: not an image that can be read");
            }
            g_free(before);
        }
    }
    /* Reports the name given on the command line, so standard input appears as "-" and not as its
       temporary file. */
    fprintf(stderr, PROG ": %s: %s\n", file, reason);
    g_string_append_printf(v->errors, "%s%s: %s", v->errors->len ? "\n" : "", file, reason);
    return NULL;
}

/* Shows the first file from `start` on in direction `dir` that loads; the
 * ones that do not are passed over, and said so in the window. */
static void go(struct viewer *v, int start, int dir) {
    g_string_truncate(v->errors, 0);
    set_note(v, NULL);
    /* `start` may lie just outside the list: with three files and the last one shown, next passes
       3, the loop does not run, and the image stays. */
    for (int i = start; i >= 0 && i < v->n_files; i += dir) {
        GdkQuollImage *im = load(v, i);
        if (!im) continue;
        /* The old image goes only once a new one has loaded, so when every file tried fails, the
           picture and its index remain. */
        drop_image(v);
        v->im = im;
        v->index = i;
        render(v);
        return;
    }
    if (!v->errors->len) return; /* at the end already: stay */
    /* Nothing loaded: the window lists the reasons beside the image shown before, if there was
       one. */
    update_status(v);
}

/* ---- keys ------------------------------------------------------------------ */

static void change_modifier(struct viewer *v, int which, int step) {
    GdkQuollModifier mod;
    gdk_quoll_get_image_modifier(v->im, &mod);
    int *val = which == 0 ? &mod.gamma : which == 1 ? &mod.brightness : &mod.contrast;
    *val += step;
    /* Holds the value between 1/16 and 16 times neutral. From 256, fifteen steps of 16 down reach
       the lower end. */
    if (*val < 16) *val = 16;
    if (*val > 4096) *val = 4096;
    gdk_quoll_set_image_modifier(v->im, &mod);
}

/* Needs an image, which on_key() checks first. The suggested folder and name are those of the file
   shown, and the extension typed decides the format. */
static void save_as(struct viewer *v) {
    GtkWidget *dialog = gtk_file_chooser_dialog_new("Save as", GTK_WINDOW(v->window), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_SAVE,
                                                    GTK_RESPONSE_ACCEPT, NULL);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    const char *file = v->files[v->index];
    /* "-" has no folder of its own, so the current one is used. */
    char *dir = strcmp(file, "-") ? g_path_get_dirname(file) : g_strdup(".");
    char *cwd = g_get_current_dir();
    /* The file chooser wants an absolute folder, while command-line names are often relative. */
    char *folder = g_path_is_absolute(dir) ? g_strdup(dir) : g_build_filename(cwd, dir, NULL);
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
    g_free(folder);
    g_free(cwd);
    g_free(dir);
    char *base = g_path_get_basename(file);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), strcmp(base, "-") ? base : "image.png");
    g_free(base);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        char *target = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        /* What is shown is saved: the modifiers baked into a copy. */
        GdkQuollImage *copy = gdk_quoll_clone_image(v->im);
        int ok = 0;
        /* Without a copy `ok` stays 0 and the user is told that saving failed. The copy is killed,
           not destroyed, so that it does not stay in the image cache. */
        if (copy) {
            quoll_tool_bake_modifiers(copy);
            ok = quoll_tool_save(copy, target, NULL);
            gdk_quoll_kill_image(copy);
        }
        if (!ok) fprintf(stderr, PROG ": %s: cannot save\n", target);
        set_note(v, g_strdup_printf(ok ? "saved as %s" : "cannot save %s", target));
        g_free(target);
    }
    gtk_widget_destroy(dialog);
    update_status(v);
}

/* dx and dy are -1, 0 or 1. A shaped window has nothing to scroll. */
static void scroll(struct viewer *v, int dx, int dy) {
    if (!v->scroller) return;
    GtkScrolledWindow *sw = GTK_SCROLLED_WINDOW(v->scroller);
    GtkAdjustment *adj[2] = {gtk_scrolled_window_get_hadjustment(sw), gtk_scrolled_window_get_vadjustment(sw)};
    int d[2] = {dx, dy};
    for (int i = 0; i < 2; i++) {
        if (!d[i]) continue;
        double page = gtk_adjustment_get_page_size(adj[i]);
        /* One press moves a tenth of the visible part: 60 pixels in a view of 600. */
        double val = gtk_adjustment_get_value(adj[i]) + d[i] * page / 10;
        double max = gtk_adjustment_get_upper(adj[i]) - page;
        /* The last valid position is the upper end less one page; the outer fmax keeps the value
           at the lower end when the whole image is visible. */
        gtk_adjustment_set_value(adj[i], fmax(gtk_adjustment_get_lower(adj[i]), fmin(val, max)));
    }
}

/* Keys for quitting, changing files and scrolling come first because they must work without an
   image; the rest need one. FALSE leaves a key to GTK's other handlers. */
static gboolean on_key(GtkWidget *w, GdkEventKey *ev, struct viewer *v) {
    (void)w;
    guint k = ev->keyval;
    if (k == GDK_q || k == GDK_Q || k == GDK_Escape) {
        gtk_main_quit();
        return TRUE;
    }
    if (k == GDK_space || k == GDK_n || k == GDK_Page_Down) {
        go(v, v->index + 1, 1);
        return TRUE;
    }
    if (k == GDK_BackSpace || k == GDK_p || k == GDK_Page_Up) {
        /* With no image yet the index is -1, so going back starts from the last file, while going
           forward starts from file 0. */
        go(v, v->index < 0 ? v->n_files - 1 : v->index - 1, -1);
        return TRUE;
    }
    if (k == GDK_Left || k == GDK_Right || k == GDK_Up || k == GDK_Down) {
        scroll(v, k == GDK_Left ? -1 : k == GDK_Right ? 1 : 0, k == GDK_Up ? -1 : k == GDK_Down ? 1 : 0);
        return TRUE;
    }
    if (!v->im) return FALSE;
    /* Clears the outcome of the previous key, so a note shown after this one belongs to it. */
    set_note(v, NULL);
    switch (k) {
    case GDK_plus: case GDK_equal: case GDK_KP_Add:
        /* Leaving a fitted view counts from actual size: + then shows 200%, and - shows 50%. */
        if (v->fit) v->zoom_log = 0;
        if (zoom_fits(v, v->zoom_log + 1))
            v->zoom_log++;
        else
            set_note(v, g_strdup("at the largest zoom"));
        v->fit = 0;
        break;
    case GDK_minus: case GDK_KP_Subtract:
        if (v->fit) v->zoom_log = 0;
        if (v->zoom_log > -MAX_ZOOM_LOG) v->zoom_log--;
        v->fit = 0;
        break;
    case GDK_1: case GDK_KP_1: v->zoom_log = 0; v->fit = 0; break;
    /* zoom_log is left alone, so a second press returns to the zoom used before. */
    case GDK_f: v->fit = !v->fit; break;
    case GDK_h: gdk_quoll_flip_image_horizontal(v->im); break;
    case GDK_v: gdk_quoll_flip_image_vertical(v->im); break;
    case GDK_t: gdk_quoll_rotate_image(v->im); break;
    case GDK_r: /* the library transposes; a turn is a transposition and a flip */
        /* In a 3 x 2 image the top left pixel stays at (0, 0) in the transposed 2 x 3 one, and the
           flip moves it to (1, 0), the top right: a clockwise turn. */
        gdk_quoll_rotate_image(v->im);
        gdk_quoll_flip_image_horizontal(v->im);
        break;
    case GDK_l: case GDK_R:
        /* With the vertical flip instead, the same pixel ends at (0, 2), the bottom left: an
           anticlockwise turn. */
        gdk_quoll_rotate_image(v->im);
        gdk_quoll_flip_image_vertical(v->im);
        break;
    case GDK_g: change_modifier(v, 0, -16); break;
    case GDK_G: change_modifier(v, 0, 16); break;
    case GDK_b: change_modifier(v, 1, -16); break;
    case GDK_B: change_modifier(v, 1, 16); break;
    case GDK_c: change_modifier(v, 2, -16); break;
    case GDK_C: change_modifier(v, 2, 16); break;
    case GDK_0: case GDK_KP_0: {
        GdkQuollModifier neutral = {256, 256, 256};
        gdk_quoll_set_image_modifier(v->im, &neutral);
        break;
    }
    /* Saving leaves the view as it was, so no render follows; save_as() refreshes the status
       itself. */
    case GDK_s: save_as(v); return TRUE;
    default: return FALSE;
    }
    render(v);
    return TRUE;
}

/* ---- window ---------------------------------------------------------------- */

static void build_window(struct viewer *v) {
    /* Widgets on the library's visual and colormap, so that its pixmaps can
     * be drawn in them. */
    gtk_widget_push_colormap(gdk_quoll_get_colormap());
    /* Needs the library started, for its colormap. The handlers get the address of the viewer,
       which must therefore outlive the window. */
    v->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    v->area = gtk_drawing_area_new();
    gtk_widget_pop_colormap();
    g_signal_connect(v->window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(v->window, "key-press-event", G_CALLBACK(on_key), v);
    g_signal_connect(v->area, "expose-event", G_CALLBACK(on_expose), v);
    /* Only the drawing area goes into a shaped window, without a frame, so the mask alone decides
       its outline. */
    if (v->shaped_window) {
        gtk_window_set_decorated(GTK_WINDOW(v->window), FALSE);
        gtk_container_add(GTK_CONTAINER(v->window), v->area);
        return;
    }
    GtkWidget *box = gtk_vbox_new(FALSE, 0);
    v->scroller = gtk_scrolled_window_new(NULL, NULL);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(v->scroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    /* A drawing area cannot scroll by itself; the viewport put around it does that. */
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(v->scroller), v->area);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(v->scroller))), GTK_SHADOW_NONE);
    g_signal_connect(v->scroller, "size-allocate", G_CALLBACK(on_scroller_size), v);
    v->message = gtk_label_new(NULL);
    GdkColor red = {0, 0xc000, 0, 0};
    gtk_widget_modify_fg(v->message, GTK_STATE_NORMAL, &red);
    gtk_misc_set_alignment(GTK_MISC(v->message), 0.0, 0.5);
    gtk_label_set_selectable(GTK_LABEL(v->message), FALSE);
    v->status = gtk_label_new(NULL);
    gtk_misc_set_alignment(GTK_MISC(v->status), 0.0, 0.5);
    /* Long file names are shortened instead of forcing the window to be as wide as the text. */
    gtk_label_set_ellipsize(GTK_LABEL(v->status), PANGO_ELLIPSIZE_END);
    /* The image gets all the extra space; the two labels keep their own height. */
    gtk_box_pack_start(GTK_BOX(box), v->scroller, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), v->message, FALSE, FALSE, 2);
    gtk_box_pack_start(GTK_BOX(box), v->status, FALSE, FALSE, 2);
    gtk_container_add(GTK_CONTAINER(v->window), box);
}

/* The window opens at the size of the first image, within the screen. */
static void size_window(struct viewer *v) {
    /* render() has already resized a shaped window to its image. */
    if (v->shaped_window) return;
    int w = v->pw > 0 ? v->pw + 8 : 480, h = v->ph > 0 ? v->ph + 8 : 120;
    int sw = gdk_screen_width() * 9 / 10, sh = gdk_screen_height() * 9 / 10 - 64;
    if (w < 560) w = 560;
    if (h < 64) h = 64;
    /* The 64 rows added to the height were taken off its limit first, so the total stays within
       nine tenths of the screen. On 1920 x 1080, a 1000 x 700 render gives 1008 x 708 and opens at
       1008 x 772. */
    gtk_window_set_default_size(GTK_WINDOW(v->window), w < sw ? w : sw, (h < sh ? h : sh) + 64);
}

int main(int argc, char **argv) {
    static struct viewer v;
    int n = 0, only_files = 0;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(usage_text, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf(PROG " (gdk_quoll) %s\n", QUOLL_VERSION);
            return 0;
        }
    }
    gtk_parse_args(&argc, &argv); /* GTK's own options out first, before any display is needed */
    /* Room for argc names is enough, as the program's own name is not among them. The strings
       themselves stay in argv. */
    v.files = malloc(sizeof(char *) * (size_t)argc);
    if (!v.files) return 1;
    for (int i = 1; i < argc; i++) {
        /* A lone "-" is a file, and after "--" everything is: "-- -s" shows a file called -s. */
        if (only_files || argv[i][0] != '-' || strcmp(argv[i], "-") == 0)
            v.files[n++] = argv[i];
        else if (strcmp(argv[i], "--") == 0)
            only_files = 1;
        else if (strcmp(argv[i], "-s") == 0 || strcmp(argv[i], "--shaped") == 0)
            v.shaped_window = 1;
        else if (strcmp(argv[i], "--fit") == 0)
            v.fit = 1;
        else {
            fprintf(stderr, PROG ": unknown option '%s'\nTry '" PROG " --help' for more information.\n", argv[i]);
            return 2;
        }
    }
    if (n == 0) {
        fprintf(stderr, PROG ": no files to show\nTry '" PROG " --help' for more information.\n");
        return 2;
    }
    v.n_files = n;
    v.index = -1;
    /* Returns on failure where gtk_init() would end the program, so the message can be our own. */
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, PROG ": cannot open the display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 1;
    }
    /* Comes after GTK has opened the display, which the library uses, and before build_window(),
       which asks for its colormap. */
    if (!quoll_tool_start_library()) {
        fprintf(stderr, PROG ": the library did not start on this display\n");
        return 1;
    }
    v.errors = g_string_new(NULL);
    build_window(&v);
    /* The widgets must exist before this, because render() sets their sizes; size_window() comes
       after, because it reads the size rendered. When no file loads, the window still opens and
       shows why. */
    go(&v, 0, 1);
    size_window(&v);
    gtk_widget_show_all(v.window);
    update_status(&v); /* show_all shows the error line; keep it as it should be */
    gtk_main();
    drop_image(&v);
    if (v.gc) {
        g_object_unref(v.gc);
        g_object_unref(v.checks[0]);
        g_object_unref(v.checks[1]);
    }
    /* The copy of standard input has to last until here, since going back to "-" loads it again. */
    if (v.stdin_temp) unlink(v.stdin_temp);
    free(v.stdin_temp);
    g_free(v.stdin_name);
    g_free(v.note);
    g_string_free(v.errors, TRUE);
    free(v.files);
    return 0;
}
