/* quoll-demo: starts gdk_quoll on $DISPLAY (or on a private Xvfb when there is
 * none) and reports what start-up chose. */
#define _POSIX_C_SOURCE 200809L
#include "quoll_tool.h"

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* The value is used directly as an index, so the table must stay in X11's numbering of visual
   classes, StaticGray 0 to DirectColor 5. Class 4 prints TrueColor, and anything outside 0 to 5
   prints a question mark. */
static const char *class_name(int c) {
    static const char *names[] = {"StaticGray", "GrayScale", "StaticColor",
                                  "PseudoColor", "TrueColor", "DirectColor"};
    return c >= 0 && c < 6 ? names[c] : "?";
}

static const char *order_name(int o) {
    static const char *names[] = {"RGB", "RBG", "BRG", "BGR", "GRB", "GBR"};
    return o >= 0 && o < 6 ? names[o] : "?";
}

/* ---- loading and rendering a file ------------------------------------ */

static double now_ms(void) {
    /* The monotonic clock ignores changes to the system time, so differences stay meaningful,
       though a single reading does not. 2 s and 500000 ns give 2000.5. */
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* A small XPM with a transparent corner, for a run without a file. */
static int write_sample(char *path) {
    /* The first row declares width 24, height 16, 4 colours and 1 character per pixel. The loops
       below and the four colour rows must agree with it. */
    static const char *rows[] = {
        "\"24 16 4 1\",", "\"  c None\",", "\". c #E03020\",", "\"o c #2060E0\",", "\"x c #FFFFFF\","};
    /* mkstemp replaces the X's in the caller's buffer, which is how the caller learns the name;
       path must therefore be writable. */
    int fd = mkstemp(path);
    if (fd < 0) return 0;
    FILE *f = fdopen(fd, "w");
    if (!f) {
        /* A failed fdopen has not taken over the descriptor, so it still has to be closed here. */
        close(fd);
        return 0;
    }
    fputs("/* XPM */\nstatic char *sample[] = {\n", f);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) fprintf(f, "%s\n", rows[i]);
    for (int y = 0; y < 16; y++) {
        fputc('"', f);
        /* Pixels with x + y below 6 are transparent, so row 0 starts with six blanks. The rest is
           a checkerboard of 4 by 4 cells. On the diagonal both cell indexes are equal and their
           sum is even, so the white line is never hidden by a dot cell: (3,3) is the first to show
           it. */
        for (int x = 0; x < 24; x++)
            fputc(x + y < 6 ? ' ' : (x / 4 + y / 4) % 2 ? '.' : x == y ? 'x' : 'o', f);
        fputs(y < 15 ? "\",\n" : "\"\n};\n", f);
    }
    /* Buffered output may fail only when it is flushed, so the result of fclose decides success. */
    return fclose(f) == 0;
}

/* Loads FILE (or the sample), renders it at its own size and reports. */
static int show_image(const char *file) {
    char sample[] = "/tmp/quoll-demo-XXXXXX";
    if (!file) {
        if (!write_sample(sample)) {
            fprintf(stderr, "quoll-demo: cannot write a sample image\n");
            return 1;
        }
        file = sample;
        printf("image: a sample the demo made (%s)\n", sample);
    } else {
        printf("image: %s\n", file);
    }
    printf("reader: %s\n", quoll_tool_reader_name(file));
    double t0 = now_ms();
    GdkQuollImage *im = gdk_quoll_load_image(file);
    double t1 = now_ms();
    /* This compares pointers, not names, so only the demo's own file is removed, whether or not
       loading worked. The array still holds the name for the message below. */
    if (file == sample) unlink(sample);
    if (!im) {
        fprintf(stderr, "quoll-demo: cannot load %s\n", file);
        return 1;
    }
    printf("size: %d x %d\n", im->rgb_width, im->rgb_height);
    /* A negative red component marks an image without a shape colour. */
    if (im->shape_color.r < 0)
        printf("shape colour: none\n");
    else
        printf("shape colour: (%d, %d, %d)\n", im->shape_color.r, im->shape_color.g, im->shape_color.b);
    printf("load time: %.2f ms\n", t1 - t0);
    int rendered = gdk_quoll_render(im, im->rgb_width, im->rgb_height);
    double t2 = now_ms();
    if (rendered)
        printf("render time: %.2f ms (pixmap%s)\n", t2 - t1, im->shape_mask ? " and mask" : "");
    else
        printf("render: failed (no pixmap made)\n");
    gdk_quoll_destroy_image(im);
    return rendered ? 0 : 1;
}

static const char usage_text[] =
    "Usage: quoll-demo [FILE]\n"
    "Start gdk_quoll on $DISPLAY (or on a private Xvfb when there is none), report what\n"
    "start-up chose, then load FILE (\"-\" reads standard input; without FILE, a small\n"
    "XPM the demo writes itself), render it at its own size and print which reader\n"
    "took it, its size, its shape colour and the load and render times.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "To convert files, use quoll-convert; to look at them, quoll-view.\n";

int main(int argc, char **argv) {
    /* These two options are answered before GDK is touched, so they work without a display. */
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0) {
            fputs(usage_text, stdout);
            return 0;
        }
        if (strcmp(argv[i], "--version") == 0) {
            printf("quoll-demo (gdk_quoll) %s\n", QUOLL_VERSION);
            return 0;
        }
    }
    /* GDK's own options (--display and the like) go first, without opening
     * a display, so that a wrong option is refused before a server is
     * needed (or started). */
    gdk_parse_args(&argc, &argv);
    /* GDK has already taken out the options it knows, so a remaining argument with a leading dash
       is unknown, except a lone dash. Wrong usage exits with 2, failures at run time with 1. */
    for (int i = 1; i < argc; i++)
        if (argv[i][0] == '-' && strcmp(argv[i], "-") != 0) {
            fprintf(stderr, "quoll-demo: unknown option '%s'%s\nTry 'quoll-demo --help' for more information.\n",
                    argv[i], strcmp(argv[i], "--convert") == 0 ? " (conversion moved to quoll-convert)" : "");
            return 2;
        }
    /* This may set DISPLAY, so it has to come before gdk_init_check, which reads it. */
    if (!quoll_tool_need_display(0)) {
        fprintf(stderr, "quoll-demo: no $DISPLAY and no Xvfb could be started\n");
        return 1;
    }
    if (!gdk_init_check(&argc, &argv)) {
        fprintf(stderr, "quoll-demo: cannot open the display\n");
        return 1;
    }
    /* On a palette display this names the palette installed with the library
     * (QUOLL_DATADIR; a program of your own gets that folder from
     * `pkg-config --variable=datadir gdk_quoll`). */
    quoll_tool_start_library();
    QuollData *d = _gdk_quoll_data;
    if (!d) {
        fprintf(stderr, "quoll-demo: the library did not start\n");
        return 1;
    }
    char *sys = gdk_quoll_get_sysconfig();
    const char *home = getenv("HOME");
    char user[4096];
    snprintf(user, sizeof user, "%s/.quollrc", home ? home : "");
    const char *settings = "none (defaults)";
    /* The user's file takes precedence over the system one. Without HOME the path built above is
       not tried. */
    if (home && access(user, R_OK) == 0)
        settings = user;
    else if (sys && access(sys, R_OK) == 0)
        settings = sys;
    printf("visual: id 0x%lx, class %s, depth %d, render depth %d\n",
           (unsigned long)XVisualIDFromVisual(d->visual), class_name(d->visual->class), d->depth,
           d->render_depth);
    printf("component order: %s, render type %d\n", order_name(d->component_order),
           gdk_quoll_get_render_type());
    printf("MIT-SHM: images %s, shared pixmaps %s\n", d->shm ? "yes" : "no",
           d->shm_pixmaps ? "yes" : "no");
    printf("settings file: %s\n", settings);
    if (d->num_colors > 0) printf("palette: %d colours allocated\n", d->num_colors);
    /* settings may point into sys, so it can be freed only after the line above has printed it. */
    free(sys);
    /* quoll-demo [FILE]: "-" is the standard input. */
    const char *file = NULL;
    /* With several names the last one wins; with none, file stays NULL and show_image makes its
       sample. */
    for (int i = 1; i < argc; i++) file = argv[i];
    return show_image(file);
}
