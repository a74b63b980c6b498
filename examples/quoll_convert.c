/* quoll-convert: converts image files through gdk_quoll, one file or a batch.
 *
 *   quoll-convert [options] IN OUT
 *   quoll-convert [options] -o DIR -f EXT FILES...
 *
 * The library is single-threaded, so a batch runs in worker processes, each
 * with its own connection to the display; the parent hands out the files,
 * collects the results and relays the workers' messages, so that the
 * progress line on a terminal is never torn by them. */
#define _POSIX_C_SOURCE 200809L
#include "quoll_tool.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* Parses the command line into one options struct, then converts one file in this process or a
   batch in forked workers. Both ways end in convert_one, which loads, applies colour, background
   and geometry in that order, and saves. In a batch the parent plans the output names, forks, and
   loops over poll: it sends a worker one file index at a time, and each result doubles as the
   request for the next. Closing a task pipe tells that worker to finish. $DISPLAY must be settled
   before the forks, since the workers inherit it. */
#define PROG "quoll-convert"

static const char usage_text[] =
    "Usage: " PROG " [OPTION]... IN OUT\n"
    "       " PROG " [OPTION]... -o DIR -f EXT FILE...\n"
    "Convert image files through gdk_quoll; the output format follows the extension\n"
    "of OUT (or EXT). IN \"-\" reads standard input.\n"
    "\n"
    "Batch:\n"
    "  -o DIR               write the outputs into DIR (made when missing)\n"
    "  -f EXT               each output is named after its input, with extension EXT\n"
    "  -j N                 N worker processes (default: the number of processors)\n"
    "\n"
    "Geometry, applied in the order given:\n"
    "  --crop X Y W H       keep the rectangle W x H at X, Y\n"
    "  --scale W H          scale to W x H pixels (borders stay unscaled)\n"
    "  --flip-h, --flip-v   mirror left to right, top to bottom\n"
    "  --rotate DEG         turn clockwise by 90, 180 or 270 degrees\n"
    "  --transpose          swap rows and columns\n"
    "\n"
    "Colour (factors, 1 is neutral; baked into the pixels):\n"
    "  --gamma G  --brightness B  --contrast C\n"
    "  --background COLOR   give the transparent pixels COLOR (#rrggbb or a name) and\n"
    "                       drop the transparency, for formats that have none\n"
    "\n"
    "Saving:\n"
    "  --quality N          JPEG quality, 0 to 100 (default 81)\n"
    "  --page-size NAME     PostScript paper: letter (default), legal, a3, a4, a5,\n"
    "                       7.5x10, 8.5x13\n"
    "  --ps-scale F         PostScript: share of the printable area, 0 < F <= 1\n"
    "  --ps-align X Y       PostScript: place in the free space, 0 (left, bottom)\n"
    "                       to 1 (right, top); default 0.5 0.5\n"
    "  --grey               PostScript in grey\n"
    "\n"
    "  --display D          use the X display D (default $DISPLAY, else a private Xvfb)\n"
    "  -v, --verbose        say what was converted\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 all converted, 1 some failed, 2 bad usage.\n";

enum { OP_CROP, OP_SCALE, OP_FLIP_H, OP_FLIP_V, OP_TRANSPOSE, OP_ROTATE };

struct geometry_op {
    int kind;
    /* Filled just as far as the kind needs: four for a crop, two for a scale, one for a rotation. */
    int arg[4];
};

/* The message in parse_options spells this limit out as "64", so the two have to change together. */
#define MAX_OPS 64

struct options {
    struct geometry_op ops[MAX_OPS];
    int n_ops;
    double factor[3]; /* gamma, brightness, contrast */
    /* Set by any of the three factors; convert_one then applies all of them, those not given at
       their neutral 1.0. */
    int modified;
    int flatten;
    GdkQuollColor background;
    GdkQuollSaveInfo save;
    const char *out_dir, *out_ext;
    /* 0 until -j is given, which run_batch takes as one worker per processor. */
    int jobs;
    int verbose;
    /* The strings belong to argv; the array alone is allocated, and main frees it. */
    char **files;
    int n_files;
};

/* `fmt` must take exactly one string, so a message without an argument is passed as "%s" and its
   text. The 2 returned is the exit status for bad usage, ready to store in *status. */
static int usage_error(const char *fmt, const char *arg) {
    fprintf(stderr, PROG ": ");
    fprintf(stderr, fmt, arg);
    fprintf(stderr, "\nTry '" PROG " --help' for more information.\n");
    return 2;
}

static int parse_int(const char *s, long lo, long hi, int *out) {
    char *end;
    /* strtol reports overflow through errno and does not clear it on success, so a stale value
       would refuse a good number. The test below also refuses an empty string (end == s) and
       trailing text such as "12x". */
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || *end || errno || v < lo || v > hi) return 0;
    *out = (int)v;
    return 1;
}

static int parse_real(const char *s, double lo, double hi, int lo_open, double *out) {
    char *end;
    errno = 0;
    double v = strtod(s, &end);
    /* strtod accepts "nan", which would slip through both range comparisons; v != v is true for it
       alone. `lo_open` shuts out the lower bound itself, as for factors that must be above 0. */
    if (end == s || *end || errno || v != v || v > hi || v < lo || (lo_open && v == lo)) return 0;
    *out = v;
    return 1;
}

static int parse_page_size(const char *s, int *out) {
    /* The position in this list is the value stored, "a4" giving 3, so the order must stay as it
       is. The number itself, 0 to 6, is accepted too. */
    static const char *names[] = {"7.5x10", "letter", "legal", "a4", "a3", "a5", "8.5x13"};
    for (int i = 0; i < 7; i++)
        if (strcasecmp(s, names[i]) == 0) {
            *out = i;
            return 1;
        }
    return parse_int(s, 0, 6, out);
}

/* 1 when parsed, 0 on bad usage (already reported; *status is then 2). */
static int parse_options(int argc, char **argv, struct options *o, int *status) {
    /* Geometry options share one loop because they pile up in the order given, and a repeated one
       is applied again. The other options overwrite a single field, so there the last one wins. */
    static const struct {
        const char *name;
        int kind, args;
    } geometry[] = {{"--crop", OP_CROP, 4},       {"--scale", OP_SCALE, 2},
                    {"--flip-h", OP_FLIP_H, 0},   {"--flip-v", OP_FLIP_V, 0},
                    {"--transpose", OP_TRANSPOSE, 0}, {"--rotate", OP_ROTATE, 1}};
    static const char *factor_names[3] = {"--gamma", "--brightness", "--contrast"};
    int positional_only = 0;
    /* Each argument adds at most one file, so argc slots are enough and the additions below need
       no bounds check. */
    o->files = malloc(sizeof(char *) * (size_t)(argc > 0 ? argc : 1));
    if (!o->files) {
        fprintf(stderr, PROG ": out of memory\n");
        *status = 1;
        return 0;
    }
/* Both macros use the loop's `i` and `arg` and return from the function. With argc 6 and --crop at
   index 1, 1 + 4 = 5 is still below argc, so four values fit; one fewer is refused. */
#define NEED(n)                                                                  \
    do {                                                                         \
        if (i + (n) >= argc) {                                                   \
            *status = usage_error("option '%s' needs more arguments", arg);      \
            return 0;                                                            \
        }                                                                        \
    } while (0)
#define BAD_VALUE()                                                              \
    do {                                                                         \
        *status = usage_error("bad value for option '%s'", arg);                 \
        return 0;                                                                \
    } while (0)
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (positional_only || arg[0] != '-' || strcmp(arg, "-") == 0) {
            o->files[o->n_files++] = argv[i];
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            positional_only = 1;
            continue;
        }
        int done = 0;
        for (size_t k = 0; k < sizeof geometry / sizeof geometry[0] && !done; k++) {
            if (strcmp(arg, geometry[k].name) != 0) continue;
            /* The values are consumed here without a look at their first character, so a negative
               one, as in "--crop -5 0 20 20", is not taken for an option. */
            NEED(geometry[k].args);
            if (o->n_ops == MAX_OPS) {
                *status = usage_error("too many geometry options (at most %s)", "64");
                return 0;
            }
            struct geometry_op *op = &o->ops[o->n_ops++];
            op->kind = geometry[k].kind;
            for (int a = 0; a < geometry[k].args; a++) {
                /* These bounds also keep the sums in apply_geometry's crop test far inside an int:
                   two values of at most a million each. */
                long lo = -1000000, hi = 1000000;
                /* Crop offsets may be negative, but its width and height (arguments 2 and 3) and
                   both scale sizes must be at least 1. */
                if (op->kind == OP_SCALE || (op->kind == OP_CROP && a >= 2)) lo = 1;
                if (op->kind == OP_SCALE) hi = 32767;
                if (!parse_int(argv[i + 1 + a], lo, hi, &op->arg[a])) BAD_VALUE();
            }
            if (op->kind == OP_ROTATE && op->arg[0] != 90 && op->arg[0] != 180 && op->arg[0] != 270)
                BAD_VALUE();
            /* Skips the values; the loop's own i++ then steps past the option. */
            i += geometry[k].args;
            done = 1;
        }
        for (int k = 0; k < 3 && !done; k++) {
            if (strcmp(arg, factor_names[k]) != 0) continue;
            NEED(1);
            if (!parse_real(argv[++i], 0.0, 64.0, 1, &o->factor[k])) BAD_VALUE();
            o->modified = done = 1;
        }
        if (done) continue;
        /* Help and version return 0 as bad usage does, which stops main, but with *status 0 so
           that the program exits as a success. */
        if (strcmp(arg, "--help") == 0) {
            fputs(usage_text, stdout);
            *status = 0;
            return 0;
        } else if (strcmp(arg, "--version") == 0) {
            printf(PROG " (gdk_quoll) %s\n", QUOLL_VERSION);
            *status = 0;
            return 0;
        } else if (strcmp(arg, "-v") == 0 || strcmp(arg, "--verbose") == 0) {
            o->verbose = 1;
        } else if (strcmp(arg, "-o") == 0) {
            NEED(1);
            o->out_dir = argv[++i];
        } else if (strcmp(arg, "-f") == 0) {
            NEED(1);
            o->out_ext = argv[++i];
            /* Both "-f png" and "-f .png" work, as output_name puts in the dot itself. A slash is
               refused because it would lead out of the -o folder's top level. */
            if (o->out_ext[0] == '.') o->out_ext++;
            if (!*o->out_ext || strchr(o->out_ext, '/')) BAD_VALUE();
        } else if (strcmp(arg, "-j") == 0) {
            NEED(1);
            if (!parse_int(argv[++i], 1, 1024, &o->jobs)) BAD_VALUE();
        } else if (strcmp(arg, "--quality") == 0) {
            /* 81 becomes (20736 + 99) / 100 = 208, and 208 * 100 / 256 is 81 again. Without the 99
               it would be 207, which comes out as 80. */
            int q;
            NEED(1);
            if (!parse_int(argv[++i], 0, 100, &q)) BAD_VALUE();
            /* The writer takes quality * 100 / 256 as its percentage; round up
             * so that the percentage comes out as given. */
            o->save.quality = (q * 256 + 99) / 100;
        } else if (strcmp(arg, "--page-size") == 0) {
            NEED(1);
            if (!parse_page_size(argv[++i], &o->save.page_size)) BAD_VALUE();
        } else if (strcmp(arg, "--ps-scale") == 0) {
            double f;
            NEED(1);
            if (!parse_real(argv[++i], 0.0, 1.0, 1, &f)) BAD_VALUE();
            /* The share is kept in 1024ths, so 0.5 becomes 512. A tiny share such as 0.0001 rounds
               to 0 and is raised to 1 below, since the option promises something above zero. */
            o->save.scaling = (int)(f * 1024.0 + 0.5);
            if (o->save.scaling < 1) o->save.scaling = 1;
        } else if (strcmp(arg, "--ps-align") == 0) {
            double x, y;
            NEED(2);
            if (!parse_real(argv[i + 1], 0.0, 1.0, 0, &x) || !parse_real(argv[i + 2], 0.0, 1.0, 0, &y))
                BAD_VALUE();
            o->save.xjustification = (int)(x * 1024.0 + 0.5);
            o->save.yjustification = (int)(y * 1024.0 + 0.5);
            i += 2;
        } else if (strcmp(arg, "--grey") == 0 || strcmp(arg, "--gray") == 0) {
            o->save.color = 0;
        } else if (strcmp(arg, "--background") == 0) {
            GdkColor c;
            NEED(1);
            if (!gdk_color_parse(argv[++i], &c)) BAD_VALUE();
            /* GDK's channels have 16 bits and the library's colour gets the upper 8: 65535 becomes
               255. */
            o->background.r = c.red >> 8;
            o->background.g = c.green >> 8;
            o->background.b = c.blue >> 8;
            o->flatten = 1;
        } else if (strcmp(arg, "--display") == 0) {
            NEED(1);
            setenv("DISPLAY", argv[++i], 1);
        } else {
            *status = usage_error("unknown option '%s'", arg);
            return 0;
        }
    }
#undef NEED
#undef BAD_VALUE
    /* The two negations turn the pointers into 0 or 1, so this is true when exactly one of -o and
       -f was given. From here on out_dir alone tells a batch from a single conversion. */
    if (!o->out_dir != !o->out_ext) {
        *status = usage_error("%s", "a batch needs both -o DIR and -f EXT");
        return 0;
    }
    if (o->out_dir) {
        if (o->n_files == 0) {
            *status = usage_error("%s", "no input files");
            return 0;
        }
        for (int k = 0; k < o->n_files; k++)
            if (strcmp(o->files[k], "-") == 0) {
                *status = usage_error("%s", "a batch cannot read standard input");
                return 0;
            }
    } else if (o->n_files != 2) {
        *status = usage_error("%s", o->n_files < 2 ? "missing file operand" : "too many file operands "
                                                                             "(a batch needs -o and -f)");
        return 0;
    }
    return 1;
}

/* ---- converting one file --------------------------------------------- */

static GdkQuollImage *apply_geometry(GdkQuollImage *im, const struct geometry_op *op, const char *in) {
    /* Takes over `im`: the caller goes on with the returned image alone. On NULL the old one has
       been freed and the reason printed. */
    GdkQuollImage *scaled;
    switch (op->kind) {
    case OP_CROP: {
        /* The library leaves the image as it is when nothing of the rectangle
         * lies inside; here that is a failure the user should hear of. */
        int x = op->arg[0], y = op->arg[1], w = op->arg[2], h = op->arg[3];
        /* Part of the rectangle may lie outside. A crop at x -10 with width 30 leaves 20 columns
           from 0, which passes; width 10 leaves 0 and fails. These copies serve the test alone,
           and the library gets the values as given. */
        if (x < 0) w += x, x = 0;
        if (y < 0) h += y, y = 0;
        if (x >= im->rgb_width || y >= im->rgb_height || w <= 0 || h <= 0) {
            fprintf(stderr, PROG ": %s: the crop lies outside the %d x %d image\n", in, im->rgb_width,
                    im->rgb_height);
            gdk_quoll_kill_image(im);
            return NULL;
        }
        gdk_quoll_crop_image(im, op->arg[0], op->arg[1], op->arg[2], op->arg[3]);
        break;
    }
    case OP_FLIP_H: gdk_quoll_flip_image_horizontal(im); break;
    case OP_FLIP_V: gdk_quoll_flip_image_vertical(im); break;
    case OP_TRANSPOSE: gdk_quoll_rotate_image(im); break;
    case OP_ROTATE:
        /* The library transposes; a turn is a transposition and a flip. */
        if (op->arg[0] == 180) {
            /* Half a turn is both mirrorings and keeps width and height as they are, so no
               transposition is needed. */
            gdk_quoll_flip_image_horizontal(im);
            gdk_quoll_flip_image_vertical(im);
        } else {
            /* Take a column with A above B. The transposition makes it the row A B; the horizontal
               flip gives B A, a quarter turn clockwise. For 270 the vertical flip follows instead:
               a row A B becomes A above B, then B above A. */
            gdk_quoll_rotate_image(im);
            if (op->arg[0] == 90)
                gdk_quoll_flip_image_horizontal(im);
            else
                gdk_quoll_flip_image_vertical(im);
        }
        break;
    case OP_SCALE:
        scaled = gdk_quoll_clone_scaled_image(im, op->arg[0], op->arg[1]);
        /* The clone is a separate image, so the source goes whether or not the scaling worked; on
           failure the NULL clone is what the caller gets. */
        gdk_quoll_kill_image(im);
        if (!scaled) fprintf(stderr, PROG ": %s: cannot scale to %d x %d\n", in, op->arg[0], op->arg[1]);
        return scaled;
    }
    return im;
}

/* 0 when `in` was converted to `out`; 1 after a failure, named on stderr. */
static int convert_one(const struct options *o, const char *in, const char *out, int *w, int *h) {
    char *temp = NULL;
    const char *name = in;
    /* `temp` is set when the input was copied to a temporary file, which this function then has to
       remove. Messages go on using `in`, so the user sees "-" and not the temporary name. */
    if (strcmp(in, "-") == 0 && !(name = quoll_tool_stdin_name(&temp))) {
        fprintf(stderr, PROG ": cannot copy standard input to a temporary file\n");
        return 1;
    }
    /* Opening the file first gives a precise reason from errno, such as a missing file or a lack
       of permission; a NULL from the loader is reported merely as an unreadable image. */
    FILE *probe = strcmp(name, "-") == 0 ? stdin : fopen(name, "rb");
    if (!probe) {
        fprintf(stderr, PROG ": %s: cannot open: %s\n", in, strerror(errno));
        return 1;
    }
    if (probe != stdin) fclose(probe);
    GdkQuollImage *im = gdk_quoll_load_image(name);
    /* The image is loaded by now, or has failed to, so the copy of standard input has served its
       purpose either way. */
    if (temp) {
        unlink(temp);
        free(temp);
    }
    if (!im) {
        fprintf(stderr, PROG ": %s: cannot load: not an image that can be read\n", in);
        return 1;
    }
    if (o->modified) {
        GdkQuollModifier mod;
        /* Starts from the image's own modifier and replaces the three fields. 256 stands for a
           factor of 1, so 1.5 becomes 384. */
        gdk_quoll_get_image_modifier(im, &mod);
        mod.gamma = (int)(o->factor[0] * 256.0 + 0.5);
        mod.brightness = (int)(o->factor[1] * 256.0 + 0.5);
        mod.contrast = (int)(o->factor[2] * 256.0 + 0.5);
        gdk_quoll_set_image_modifier(im, &mod);
        quoll_tool_bake_modifiers(im);
    }
    /* Comes after the colour factors are baked in, so the background ends up in the colour the
       user named rather than one shifted by gamma or brightness. */
    if (o->flatten) quoll_tool_flatten(im, &o->background);
    /* The loop stops at the first failed step, which has already freed the image and printed why. */
    for (int k = 0; k < o->n_ops && im; k++) im = apply_geometry(im, &o->ops[k], in);
    if (!im) return 1;
    *w = im->rgb_width;
    *h = im->rgb_height;
    /* The save works on a copy, so in a worker every file starts from the same options. */
    GdkQuollSaveInfo info = o->save;
    int ok = quoll_tool_save(im, out, &info);
    /* Freed before the result is looked at, so that success and failure both release it. */
    gdk_quoll_kill_image(im);
    if (!ok) {
        fprintf(stderr, PROG ": %s: cannot save\n", out);
        return 1;
    }
    return 0;
}

static int open_library(void) {
    /* gdk_init_check may rewrite the argument list it gets, so it is handed one that holds the
       program's name alone and not the real one. */
    int argc = 1;
    char *args[] = {(char *)PROG, NULL}, **argv = args;
    if (!gdk_init_check(&argc, &argv)) {
        fprintf(stderr, PROG ": cannot open the display %s\n", getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return 0;
    }
    if (!quoll_tool_start_library()) {
        fprintf(stderr, PROG ": the library did not start on this display\n");
        return 0;
    }
    return 1;
}

/* ---- batches ----------------------------------------------------------- */

struct result {
    /* Sent through the pipe as raw bytes, which works because both ends are forks of one program.
       Width and height count for status 0 alone; after a failure they may still be those of an
       earlier file. */
    int status; /* 0 converted, 1 failed, -1 ready for the first file */
    int width, height;
};

/* write may take fewer bytes than asked or be interrupted by a signal, so it is repeated until all
   are out. 0 means the other end is gone or the write failed. */
static int write_all(int fd, const void *buf, size_t n) {
    const char *p = buf;
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return 0;
        p += k;
        n -= (size_t)k;
    }
    return 1;
}

static int read_all(int fd, void *buf, size_t n) {
    char *p = buf;
    while (n > 0) {
        /* End of file gives 0 as an error does, even after part of a record, so a caller acts on
           whole records alone. */
        ssize_t k = read(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return 0;
        p += k;
        n -= (size_t)k;
    }
    return 1;
}

/* A worker: starts the library once, then converts each file index it is
 * sent until its task pipe closes. Never returns. */
static void run_worker(const struct options *o, char **outputs, int tasks, int results) {
    /* The first record carries -1: no file is done yet, but the worker is up and asks for one. */
    struct result r = {-1, 0, 0};
    /* Exits without a record, so the parent sees the pipe close before any "ready" and can tell
       that the worker did not start. */
    if (!open_library()) _exit(3);
    if (write_all(results, &r, sizeof r)) {
        int index;
        while (read_all(tasks, &index, sizeof index) && index >= 0 && index < o->n_files) {
            r.status = outputs[index] ? convert_one(o, o->files[index], outputs[index], &r.width, &r.height) : 1;
            fflush(stdout);
            if (!write_all(results, &r, sizeof r)) break;
        }
    }
    fflush(stdout);
    fflush(stderr);
    _exit(0); /* not exit(): nothing of the parent's to clean up */
}

static char *output_name(const char *dir, const char *in, const char *ext) {
    const char *base = strrchr(in, '/');
    base = base ? base + 1 : in;
    const char *dot = strrchr(base, '.');
    /* The last dot starts the extension unless it is the name's first character, so
       "in/photo.old.png" has the stem "photo.old" and ".profile" is kept whole. */
    size_t stem = dot && dot != base ? (size_t)(dot - base) : strlen(base);
    /* The 3 are the slash, the dot and the closing zero: "out/photo.old.jpg" needs 3 + 9 + 3 + 3 =
       18 bytes. */
    size_t len = strlen(dir) + stem + strlen(ext) + 3;
    char *out = malloc(len);
    if (out) snprintf(out, len, "%s/%.*s.%s", dir, (int)stem, base, ext);
    return out;
}

/* qsort passes its comparison function no context, so plan_outputs leaves the names here just
   before sorting. */
static char **sort_names;
static int by_output(const void *a, const void *b) {
    return strcmp(sort_names[*(const int *)a], sort_names[*(const int *)b]);
}

/* Outputs for every input; a later input whose output name an earlier one
 * already has gets NULL (it would overwrite the other's result). */
static char **plan_outputs(const struct options *o) {
    char **outputs = calloc((size_t)o->n_files, sizeof *outputs);
    int *order = malloc(sizeof *order * (size_t)o->n_files);
    if (!outputs || !order) {
        free(outputs);
        free(order);
        return NULL;
    }
    for (int k = 0; k < o->n_files; k++) {
        order[k] = k;
        if (!(outputs[k] = output_name(o->out_dir, o->files[k], o->out_ext))) {
            for (int j = 0; j < k; j++) free(outputs[j]);
            free(outputs);
            free(order);
            return NULL;
        }
    }
    /* Sorting indices instead of names brings equal outputs side by side while outputs[] keeps the
       order of the files, which the workers' indices rely on. */
    sort_names = outputs;
    qsort(order, (size_t)o->n_files, sizeof *order, by_output);
    for (int k = 0; k < o->n_files;) {
        /* Names equal to order[k]'s fill the range from k to end. qsort may leave equals in any
           order, so the earliest input is searched for. With a.png, b.png and x/a.gif going to
           jpg, files 0 and 2 share a name; 0 keeps it and 2 gets NULL. */
        int first = order[k], end = k + 1;
        while (end < o->n_files && strcmp(outputs[order[end]], outputs[order[k]]) == 0) end++;
        for (int j = k + 1; j < end; j++) first = order[j] < first ? order[j] : first;
        for (int j = k; j < end; j++) {
            int idx = order[j];
            if (idx == first) continue;
            if (strcmp(o->files[idx], o->files[first]) == 0)
                fprintf(stderr, PROG ": %s: not converted again: given twice\n", o->files[idx]);
            else
                fprintf(stderr, PROG ": %s: not converted: its output %s is %s's too\n", o->files[idx],
                        outputs[idx], o->files[first]);
            free(outputs[idx]);
            outputs[idx] = NULL;
        }
        /* The group's end was found before any of its names were freed, so no later comparison
           touches a freed one. */
        k = end;
    }
    free(order);
    return outputs;
}

struct progress {
    int on;           /* standard error is a terminal */
    int shown;        /* the line is on the screen */
    int done, total;
    const char *current;
};

static void progress_clear(struct progress *p) {
    /* Goes back to the first column and erases to the end of the line, so that the next message
       starts on an empty one. */
    if (p->on && p->shown) fputs("\r\033[K", stderr);
    p->shown = 0;
}

static void progress_show(struct progress *p) {
    if (!p->on) return;
    fprintf(stderr, "\r\033[K[%d/%d] %s", p->done, p->total, p->current ? p->current : "");
    p->shown = 1;
    fflush(stderr);
}

/* The workers' standard error arrives on one pipe; whole lines are passed on
 * between redraws of the progress line. */
struct relay {
    int fd;
    /* A line longer than this is passed on in pieces, as relay_read flushes everything once the
       buffer is full. */
    char buf[8192];
    size_t len;
};

static void relay_flush(struct relay *r, struct progress *p, int all) {
    /* Without `all` only whole lines go out: from "ab\ncd" the first three bytes are written and
       "cd" moves to the front to wait for the rest of its line. */
    size_t end = r->len;
    if (!all)
        while (end > 0 && r->buf[end - 1] != '\n') end--;
    if (end == 0) return;
    progress_clear(p);
    fwrite(r->buf, 1, end, stderr);
    /* Ends an unfinished last line, since the progress line drawn next would otherwise erase it. */
    if (all && r->buf[end - 1] != '\n') fputc('\n', stderr);
    memmove(r->buf, r->buf + end, r->len - end);
    r->len -= end;
    progress_show(p);
}

static void relay_read(struct relay *r, struct progress *p) {
    /* There is always room here, because a full buffer was emptied by the previous call. A result
       of 0 therefore means end of file and not a read of zero bytes. */
    ssize_t n = read(r->fd, r->buf + r->len, sizeof r->buf - r->len);
    if (n < 0 && errno == EINTR) return;
    if (n <= 0) {
        relay_flush(r, p, 1);
        close(r->fd);
        /* poll skips negative descriptors, and run_batch's loop takes this as the sign that no
           more messages can come. */
        r->fd = -1;
        return;
    }
    r->len += (size_t)n;
    relay_flush(r, p, r->len == sizeof r->buf);
}

struct worker {
    pid_t pid;
    /* Either is -1 once closed, and both are from the start for a worker that could not be
       started. */
    int tasks, results; /* the parent's ends */
    int job;            /* index being converted, or -1 */
};

static int run_batch(struct options *o) {
    char **outputs = plan_outputs(o);
    if (!outputs) {
        fprintf(stderr, PROG ": out of memory\n");
        return 1;
    }
    int failed = 0, status = 0;
    /* Inputs refused by plan_outputs were already reported and count as failures from the outset. */
    for (int k = 0; k < o->n_files; k++) failed += outputs[k] == NULL;
    struct stat st;
    if (stat(o->out_dir, &st) != 0 && mkdir(o->out_dir, 0777) != 0) {
        fprintf(stderr, PROG ": cannot make the folder %s: %s\n", o->out_dir, strerror(errno));
        status = 1;
        goto done;
    }
    /* Settled once in the parent before any fork, rather than by each worker for itself. */
    if (!quoll_tool_need_display(1)) {
        fprintf(stderr, PROG ": no $DISPLAY, and no Xvfb could be started\n");
        status = 1;
        goto done;
    }
    /* sysconf may return -1, which the next line raises to 1. More workers than files would have
       nothing to do, so 3 files on 8 processors get 3. */
    int n_workers = o->jobs > 0 ? o->jobs : (int)sysconf(_SC_NPROCESSORS_ONLN);
    if (n_workers < 1) n_workers = 1;
    if (n_workers > o->n_files) n_workers = o->n_files;
    struct worker *workers = calloc((size_t)n_workers, sizeof *workers);
    struct pollfd *fds = calloc((size_t)n_workers + 1, sizeof *fds);
    struct relay *err = malloc(sizeof *err);
    int errpipe[2];
    if (!workers || !fds || !err || pipe(errpipe) != 0) {
        fprintf(stderr, PROG ": cannot start the workers: %s\n", strerror(errno));
        free(workers);
        free(fds);
        free(err);
        status = 1;
        goto done;
    }
    signal(SIGPIPE, SIG_IGN); /* a worker that died shows as a failed write */
    /* Text still buffered at the fork would exist in each child too, and be printed again when the
       worker flushes. */
    fflush(stdout);
    fflush(stderr);
    int started = 0;
    for (int w = 0; w < n_workers; w++) {
        int t[2], r[2];
        /* Set before anything can fail, so an entry skipped by `continue` is ignored by poll and
           by the waiting at the end. The batch goes on with the workers that did start. */
        workers[w].pid = -1;
        workers[w].tasks = workers[w].results = -1;
        workers[w].job = -1;
        if (pipe(t) != 0) continue;
        if (pipe(r) != 0) {
            close(t[0]);
            close(t[1]);
            continue;
        }
        pid_t pid = fork();
        if (pid == 0) {
            quoll_tool_forget_private_server();
            /* An ignored signal stays ignored across fork, so the child puts the default back. */
            signal(SIGPIPE, SIG_DFL);
            close(t[1]);
            close(r[0]);
            close(errpipe[0]);
            /* The child inherited the parent's ends of earlier workers' pipes. If it kept a task
               pipe's write end open, that worker would not see end of file when the parent closes
               its own, and would wait on. */
            for (int v = 0; v < w; v++) {
                if (workers[v].tasks >= 0) close(workers[v].tasks);
                if (workers[v].results >= 0) close(workers[v].results);
            }
            dup2(errpipe[1], 2);
            close(errpipe[1]);
            /* Does not return, so the child cannot run on into the parent's code below. */
            run_worker(o, outputs, t[0], r[1]);
        }
        /* The parent has to drop the child's ends: while it held the results pipe's write end, it
           would get no end of file when the worker dies. */
        close(t[0]);
        close(r[1]);
        if (pid < 0) {
            close(t[1]);
            close(r[0]);
            continue;
        }
        workers[w].pid = pid;
        workers[w].tasks = t[1];
        workers[w].results = r[0];
        started++;
    }
    /* With the parent's copy closed, the pipe reaches end of file once the last worker has gone. */
    close(errpipe[1]);
    err->fd = errpipe[0];
    err->len = 0;

    struct progress prog = {isatty(2), 0, 0, o->n_files, NULL};
    int next = 0, live = started, ready = 0;
    prog.done = failed; /* the refused duplicates count as done */
    /* Both conditions are needed: after the last worker has gone, its final messages may still be
       waiting in the error pipe. */
    while (live > 0 || err->fd >= 0) {
        int nfds = 0;
        /* Slot 0 is the error pipe and slot w + 1 belongs to worker w. Closed ones stay in the
           array as -1, which poll leaves alone, so the slots keep their meaning. */
        fds[nfds++] = (struct pollfd){err->fd, POLLIN, 0};
        for (int w = 0; w < n_workers; w++) fds[nfds++] = (struct pollfd){workers[w].results, POLLIN, 0};
        if (poll(fds, (nfds_t)nfds, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) relay_read(err, &prog);
        for (int w = 0; w < n_workers; w++) {
            struct worker *wk = &workers[w];
            if (wk->results < 0 || !fds[w + 1].revents) continue;
            struct result r;
            if (!read_all(wk->results, &r, sizeof r)) {
                /* The worker is gone: at start (no display), or on a file. */
                if (wk->job >= 0) {
                    progress_clear(&prog);
                    /* The file is not handed to another worker; it counts as failed and done, and
                       the batch goes on. */
                    fprintf(stderr, PROG ": %s: the worker converting it stopped\n", o->files[wk->job]);
                    failed++;
                    prog.done++;
                    progress_show(&prog);
                }
                close(wk->results);
                if (wk->tasks >= 0) close(wk->tasks);
                wk->results = wk->tasks = -1;
                wk->job = -1;
                live--;
                continue;
            }
            if (r.status < 0) ready++;
            /* With no job set, the record is the "ready" one and counts for no file. Otherwise it
               closes the job, and in both cases the worker is free for the next. */
            if (wk->job >= 0) {
                prog.done++;
                if (r.status != 0) {
                    failed++;
                } else if (o->verbose) {
                    progress_clear(&prog);
                    printf("converted: %s -> %s, %d x %d\n", o->files[wk->job], outputs[wk->job], r.width,
                           r.height);
                    fflush(stdout);
                }
                wk->job = -1;
            }
            while (next < o->n_files && !outputs[next]) next++;
            /* `next` advances only after a successful write, so an index that a dead worker could
               not take stays for another one. */
            if (next < o->n_files && write_all(wk->tasks, &next, sizeof next)) {
                wk->job = next++;
                prog.current = o->files[wk->job];
            } else {
                /* Nothing left, or the worker is gone. The closed pipe ends its reading loop, it
                   exits, and the end of file on its results pipe then lowers `live`. */
                close(wk->tasks);
                wk->tasks = -1;
            }
            progress_show(&prog);
        }
    }
    for (int w = 0; w < n_workers; w++)
        if (workers[w].pid > 0) waitpid(workers[w].pid, NULL, 0);
    /* Files no worker took: every worker failed to start or died. */
    progress_clear(&prog);
    for (; next < o->n_files; next++) {
        if (!outputs[next]) continue;
        fprintf(stderr, PROG ": %s: not converted: %s\n", o->files[next],
                ready ? "no worker was left" : "no worker could start");
        failed++;
    }
    /* `failed` includes the refused duplicates: of 10 files with 2 refused and 1 failed, 7 are
       converted. */
    if (prog.on) fprintf(stderr, PROG ": %d of %d converted\n", o->n_files - failed, o->n_files);
    status = failed > 0;
    free(workers);
    free(fds);
    free(err);
done:
    /* Refused inputs have NULL here, which free accepts. The early exits above arrive at this
       point too, having released the worker arrays themselves. */
    for (int k = 0; k < o->n_files; k++) free(outputs[k]);
    free(outputs);
    return status;
}

int main(int argc, char **argv) {
    /* Static, so every field starts at zero or NULL; the factors and the save settings are the
       ones whose defaults differ, and they must be set before the options are parsed over them. */
    static struct options o;
    o.factor[0] = o.factor[1] = o.factor[2] = 1.0;
    quoll_tool_default_save_info(&o.save);
    int status = 2;
    if (!parse_options(argc, argv, &o, &status)) {
        free(o.files);
        return status;
    }
    /* A batch does not open the library in this process: each worker does so after the fork, since
       a display connection cannot be shared between processes. */
    if (o.out_dir) {
        status = run_batch(&o);
    } else if (!quoll_tool_need_display(1)) {
        fprintf(stderr, PROG ": no $DISPLAY, and no Xvfb could be started\n");
        status = 1;
    } else if (!open_library()) {
        status = 1;
    } else {
        int w = 0, h = 0;
        status = convert_one(&o, o.files[0], o.files[1], &w, &h);
        if (status == 0 && o.verbose) printf("converted: %s -> %s, %d x %d\n", o.files[0], o.files[1], w, h);
    }
    free(o.files);
    return status;
}
