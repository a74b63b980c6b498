/* quoll-demo: starts gdk_quoll on $DISPLAY (or on a private Xvfb when there is
 * none) and reports what start-up chose. */
#define _POSIX_C_SOURCE 200809L
#include <gdk_quoll.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t xvfb_pid = 0;

/* A private Xvfb on the first free display number, found with -displayfd. */
static int start_private_server(void) {
    int fds[2];
    char fdarg[16], buf[32];
    ssize_t n;
    if (pipe(fds) != 0) return 0;
    xvfb_pid = fork();
    if (xvfb_pid < 0) return 0;
    if (xvfb_pid == 0) {
        close(fds[0]);
        snprintf(fdarg, sizeof fdarg, "%d", fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fdarg, "-nolisten", "tcp", "-screen", "0",
               "1024x768x24", (char *)NULL);
        _exit(127);
    }
    close(fds[1]);
    n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return 0;
    buf[n] = 0;
    buf[strcspn(buf, "\n")] = 0;
    char display[40];
    snprintf(display, sizeof display, ":%s", buf);
    setenv("DISPLAY", display, 1);
    printf("display: private Xvfb %s\n", display);
    return 1;
}

static void stop_private_server(void) {
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, NULL, 0);
    }
}

static const char *class_name(int c) {
    static const char *names[] = {"StaticGray", "GrayScale", "StaticColor",
                                  "PseudoColor", "TrueColor", "DirectColor"};
    return c >= 0 && c < 6 ? names[c] : "?";
}

static const char *order_name(int o) {
    static const char *names[] = {"RGB", "RBG", "BRG", "BGR", "GRB", "GBR"};
    return o >= 0 && o < 6 ? names[o] : "?";
}

/* Converter mode: quoll-demo --convert IN OUT [--gamma G] [--brightness B]
 * [--contrast C] [geometry...]. Loads IN, bakes the modifiers (factors, 1 is
 * neutral) into its pixels, applies the geometric operations in the order
 * given (--crop X Y W H, --scale W H, --flip-h, --flip-v, --transpose) and
 * saves it as OUT, the format chosen by OUT's extension. */
struct geometry_op {
    char kind; /* c crop, s scale, h, v, t */
    int arg[4];
};

/* One geometric operation of the command line; 0 when argv[*i] is none. */
static int parse_geometry(int argc, char **argv, int *i, struct geometry_op *op) {
    static const struct {
        const char *name;
        char kind;
        int args;
    } ops[] = {{"--crop", 'c', 4}, {"--scale", 's', 2}, {"--flip-h", 'h', 0},
               {"--flip-v", 'v', 0}, {"--transpose", 't', 0}};
    for (size_t k = 0; k < sizeof ops / sizeof ops[0]; k++) {
        if (strcmp(argv[*i], ops[k].name) != 0 || *i + ops[k].args >= argc) continue;
        op->kind = ops[k].kind;
        for (int a = 0; a < ops[k].args; a++) {
            char *end;
            long v = strtol(argv[*i + 1 + a], &end, 10);
            if (*end || v < -1000000 || v > 1000000) return 0;
            op->arg[a] = (int)v;
        }
        *i += ops[k].args;
        return 1;
    }
    return 0;
}

/* The image after the operation; NULL when a scale could not be made. */
static GdkQuollImage *apply_geometry(GdkQuollImage *im, const struct geometry_op *op) {
    GdkQuollImage *scaled;
    switch (op->kind) {
    case 'c': gdk_quoll_crop_image(im, op->arg[0], op->arg[1], op->arg[2], op->arg[3]); break;
    case 'h': gdk_quoll_flip_image_horizontal(im); break;
    case 'v': gdk_quoll_flip_image_vertical(im); break;
    case 't': gdk_quoll_rotate_image(im); break;
    case 's':
        scaled = gdk_quoll_clone_scaled_image(im, op->arg[0], op->arg[1]);
        gdk_quoll_kill_image(im);
        return scaled;
    }
    return im;
}
static int convert_requested(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--convert") == 0) return 1;
    return 0;
}

static int run_converter(int argc, char **argv) {
    const char *in = NULL, *out = NULL;
    double factor[3] = {1.0, 1.0, 1.0}; /* gamma, brightness, contrast */
    static const char *names[3] = {"--gamma", "--brightness", "--contrast"};
    int modified = 0;
    struct geometry_op geometry[16];
    int n_geometry = 0;
    for (int i = 1; i < argc; i++) {
        int known = 0;
        if (n_geometry < 16 && parse_geometry(argc, argv, &i, &geometry[n_geometry])) {
            n_geometry++;
            continue;
        }
        if (strcmp(argv[i], "--convert") == 0 && i + 2 < argc) {
            in = argv[++i];
            out = argv[++i];
            continue;
        }
        for (int k = 0; k < 3; k++) {
            if (strcmp(argv[i], names[k]) == 0 && i + 1 < argc) {
                char *end;
                factor[k] = strtod(argv[++i], &end);
                if (*end || factor[k] <= 0.0 || factor[k] > 64.0) {
                    fprintf(stderr, "quoll-demo: %s wants a factor above 0, not %s\n", names[k], argv[i]);
                    return 2;
                }
                modified = known = 1;
            }
        }
        if (!known) {
            fprintf(stderr, "usage: quoll-demo --convert IN OUT [--gamma G] [--brightness B] "
                            "[--contrast C] [--crop X Y W H] [--scale W H] [--flip-h] "
                            "[--flip-v] [--transpose]\n");
            return 2;
        }
    }
    if (!in || !out) {
        fprintf(stderr, "usage: quoll-demo --convert IN OUT [--gamma G] [--brightness B] [--contrast C]\n");
        return 2;
    }
    GdkQuollImage *im = gdk_quoll_load_image(in);
    if (!im) {
        fprintf(stderr, "quoll-demo: cannot load %s\n", in);
        return 1;
    }
    if (modified) {
        GdkQuollModifier mod;
        gdk_quoll_get_image_modifier(im, &mod);
        mod.gamma = (int)(factor[0] * 256.0 + 0.5);
        mod.brightness = (int)(factor[1] * 256.0 + 0.5);
        mod.contrast = (int)(factor[2] * 256.0 + 0.5);
        gdk_quoll_set_image_modifier(im, &mod);
        gdk_quoll_apply_modifiers_to_rgb(im);
    }
    for (int k = 0; k < n_geometry && im; k++) im = apply_geometry(im, &geometry[k]);
    if (!im) {
        fprintf(stderr, "quoll-demo: cannot scale %s\n", in);
        return 1;
    }
    int w = im->rgb_width, h = im->rgb_height;
    int ok = gdk_quoll_save_image(im, out, NULL);
    gdk_quoll_kill_image(im);
    if (!ok) {
        fprintf(stderr, "quoll-demo: cannot save %s\n", out);
        return 1;
    }
    printf("converted: %s -> %s, %d x %d, gamma %g, brightness %g, contrast %g\n", in, out, w, h,
           factor[0], factor[1], factor[2]);
    return 0;
}

/* ---- loading and rendering a file ------------------------------------ */

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Which reader the loader picks: the same probes, in the same order. */
static const char *reader_for(const char *file) {
    static const struct {
        int (*probe)(FILE *);
        const char *name;
    } probes[] = {{_gdk_quoll_ispnm, "PNM"}, {_gdk_quoll_isjpeg, "JPEG"}, {_gdk_quoll_istiff, "TIFF"},
                  {_gdk_quoll_istav, "TAV"}, {_gdk_quoll_isxpm, "XPM"},   {_gdk_quoll_ispng, "PNG"},
                  {_gdk_quoll_isgif, "GIF"}, {_gdk_quoll_isbmp, "BMP"}};
    FILE *f = strcmp(file, "-") == 0 ? stdin : fopen(file, "rb");
    const char *name = NULL;
    if (!f) return "none (cannot open the file)";
    for (size_t i = 0; i < sizeof probes / sizeof probes[0] && !name; i++)
        if (probes[i].probe(f)) name = probes[i].name;
    if (f != stdin) fclose(f);
    if (name) return name;
    return gdk_quoll_get_fallback() ? "none recognises it: convert, read back as PNM"
                                    : "none recognises it: PNM (fallback off)";
}

/* A small XPM with a transparent corner, for a run without a file. */
static int write_sample(char *path) {
    static const char *rows[] = {
        "\"24 16 4 1\",", "\"  c None\",", "\". c #E03020\",", "\"o c #2060E0\",", "\"x c #FFFFFF\","};
    int fd = mkstemp(path);
    if (fd < 0) return 0;
    FILE *f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        return 0;
    }
    fputs("/* XPM */\nstatic char *sample[] = {\n", f);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) fprintf(f, "%s\n", rows[i]);
    for (int y = 0; y < 16; y++) {
        fputc('"', f);
        for (int x = 0; x < 24; x++)
            fputc(x + y < 6 ? ' ' : (x / 4 + y / 4) % 2 ? '.' : x == y ? 'x' : 'o', f);
        fputs(y < 15 ? "\",\n" : "\"\n};\n", f);
    }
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
    printf("reader: %s\n", reader_for(file));
    double t0 = now_ms();
    GdkQuollImage *im = gdk_quoll_load_image(file);
    double t1 = now_ms();
    if (file == sample) unlink(sample);
    if (!im) {
        fprintf(stderr, "quoll-demo: cannot load %s\n", file);
        return 1;
    }
    printf("size: %d x %d\n", im->rgb_width, im->rgb_height);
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

int main(int argc, char **argv) {
    const char *display = getenv("DISPLAY");
    if (!display || !*display) {
        if (!start_private_server()) {
            fprintf(stderr, "quoll-demo: no $DISPLAY and no Xvfb could be started\n");
            return 1;
        }
        atexit(stop_private_server);
    } else {
        printf("display: %s\n", display);
    }
    if (!gdk_init_check(&argc, &argv)) {
        fprintf(stderr, "quoll-demo: cannot open the display\n");
        return 1;
    }
    if (gdk_visual_get_system()->depth <= 8) {
        /* A palette visual: the library needs a palette to start; use the shipped one. */
        GdkQuollInitParams params;
        memset(&params, 0, sizeof params);
        params.flags = QUOLL_PARAM_PALETTE_FILE;
        params.palette_file = QUOLL_SOURCE_DATA "/quoll.pal";
        gdk_quoll_init_params(&params);
    } else {
        gdk_quoll_init();
    }
    QuollData *d = _gdk_quoll_data;
    if (!d) {
        fprintf(stderr, "quoll-demo: the library did not start\n");
        return 1;
    }
    if (convert_requested(argc, argv)) return run_converter(argc, argv);
    char *sys = gdk_quoll_get_sysconfig();
    const char *home = getenv("HOME");
    char user[4096];
    snprintf(user, sizeof user, "%s/.quollrc", home ? home : "");
    const char *settings = "none (defaults)";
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
    free(sys);
    /* quoll-demo [FILE]: "-" is the standard input. */
    const char *file = NULL;
    for (int i = 1; i < argc; i++)
        if (argv[i][0] != '-' || strcmp(argv[i], "-") == 0) file = argv[i];
    return show_image(file);
}
