/* Finds an X display or starts a private server, starts the library with a palette where the
   visual needs one, and prepares images for loading and saving. A program calls
   quoll_tool_need_display first, then initialises GDK, then calls quoll_tool_start_library, which
   asks GDK for the system visual. The private server's process id is shared by the start, stop and
   forget functions and the signal handler. The image helpers edit the RGB data in place and then
   tell the library that it changed. */
#define _POSIX_C_SOURCE 200809L
#include "quoll_tool.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/* Zero means that there is no server to stop. */
static pid_t xvfb_pid = 0;

/* Waiting reaps the child, and clearing the id makes a repeated call harmless, as when this runs
   again at exit. */
void quoll_tool_stop_private_server(void) {
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, NULL, 0);
        xvfb_pid = 0;
    }
}

/* A signal that ends the program ends its private server too. */
static void stop_server_and_die(int sig) {
    if (xvfb_pid > 0) kill(xvfb_pid, SIGTERM);
    /* Death by signal skips the atexit handler, hence the kill above. Restoring the default action
       before raising lets the program end with the same signal, so its parent sees the true cause;
       otherwise this handler would just run again. */
    signal(sig, SIG_DFL);
    raise(sig);
}

/* Leaves the server running after this program ends. The exit handler stays registered but finds
   no id and does nothing. */
void quoll_tool_forget_private_server(void) {
    xvfb_pid = 0;
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
}

/* A private Xvfb on the first free display number, found with -displayfd.
 * -noreset: without it the server regenerates whenever its last client
 * leaves, and a client that connects at that moment finds no server. */
static int start_private_server(int quiet) {
    int fds[2];
    char fdarg[16], buf[32];
    ssize_t n;
    if (pipe(fds) != 0) return 0;
    xvfb_pid = fork();
    if (xvfb_pid < 0) {
        close(fds[0]);
        close(fds[1]);
        xvfb_pid = 0;
        return 0;
    }
    /* The child keeps the write end open across exec and passes its number to Xvfb, which writes
       the chosen display number there. */
    if (xvfb_pid == 0) {
        close(fds[0]);
        snprintf(fdarg, sizeof fdarg, "%d", fds[1]);
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fdarg, "-nolisten", "tcp", "-noreset", "-screen", "0",
               "640x480x24", (char *)NULL);
        /* _exit skips the exit handlers and the stdio buffers copied from the parent, which could
           otherwise be printed twice. */
        _exit(127);
    }
    /* With its own write end still open, the parent would never see end of file if the child died,
       and the read below would hang. */
    close(fds[1]);
    do n = read(fds[0], buf, sizeof buf - 1);
    while (n < 0 && errno == EINTR);
    close(fds[0]);
    /* End of file without data means that Xvfb could not be run or gave up before choosing a
       display; the child is then reaped. */
    if (n <= 0) {
        quoll_tool_stop_private_server();
        return 0;
    }
    buf[n] = 0;
    /* An answer of 99 and a newline becomes the display name :99. */
    buf[strcspn(buf, "\n")] = 0;
    char display[40];
    snprintf(display, sizeof display, ":%s", buf);
    setenv("DISPLAY", display, 1);
    if (!quiet) printf("display: private Xvfb %s\n", display);
    atexit(quoll_tool_stop_private_server);
    signal(SIGTERM, stop_server_and_die);
    signal(SIGINT, stop_server_and_die);
    signal(SIGHUP, stop_server_and_die);
    return 1;
}

int quoll_tool_need_display(int quiet) {
    const char *display = getenv("DISPLAY");
    /* An empty DISPLAY counts as unset. A set one is accepted without trying to connect. */
    if (display && *display) {
        if (!quiet) printf("display: %s\n", display);
        return 1;
    }
    return start_private_server(quiet);
}

/* The installed palette. An installed tree that was moved (unpacked under
 * DESTDIR, or with dpkg -x) has it beside the program's own folder, so that
 * place comes first; the folder the build configured after it. */
static char *installed_palette(void) {
#ifdef QUOLL_DATADIR_FROM_BINDIR
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        /* readlink adds no terminator; the size passed above keeps one byte free for it. */
        exe[n] = 0;
        char *slash = strrchr(exe, '/');
        if (slash) {
            *slash = 0;
            /* Both sizeof terms count a terminator, which leaves room for the slash between the
               folders and the final zero. */
            size_t len = strlen(exe) + sizeof QUOLL_DATADIR_FROM_BINDIR + sizeof "/quoll.pal" + 1;
            char *path = malloc(len);
            if (path) {
                snprintf(path, len, "%s/%s/quoll.pal", exe, QUOLL_DATADIR_FROM_BINDIR);
                if (access(path, R_OK) == 0) return path;
                free(path);
            }
        }
    }
#endif
    /* Copied so that both return paths give heap memory, which the caller frees. */
    return strdup(QUOLL_PALETTE_FILE);
}

int quoll_tool_start_library(void) {
    if (gdk_visual_get_system()->depth <= 8) {
        /* A palette visual: the library cannot start without a palette, so
         * name the one installed with it. */
        GdkQuollInitParams params;
        /* Zeroing leaves the palette file as the only parameter flagged as set. */
        memset(&params, 0, sizeof params);
        params.flags = QUOLL_PARAM_PALETTE_FILE;
        params.palette_file = installed_palette();
        gdk_quoll_init_params(&params);
        free(params.palette_file);
    } else {
        gdk_quoll_init();
    }
    return _gdk_quoll_data != NULL;
}

/* The probes run in table order and the first match wins. Nothing here rewinds between them, so
   each must leave the stream where it found it. Standard input is left open for the load that
   follows. */
const char *quoll_tool_reader_name(const char *file) {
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
    return gdk_quoll_get_fallback() ? "convert" : "PNM (fallback off)";
}

/* The result is a name to load, or NULL on failure. If temp is set, it is the same pointer as the
   result, and the caller must remove the file and free the name. */
const char *quoll_tool_stdin_name(char **temp) {
    *temp = NULL;
    /* Seeking fails on a pipe, so success means that standard input can be rewound and needs no
       copy. */
    if (fseek(stdin, 0, SEEK_CUR) == 0) return "-";
    const char *dir = getenv("TMPDIR");
    /* The 32 extra bytes cover the 19 characters of the file name part and the terminator. */
    size_t len = strlen(dir && *dir ? dir : "/tmp") + 32;
    char *path = malloc(len);
    if (!path) return NULL;
    snprintf(path, len, "%s/quoll-stdin-XXXXXX", dir && *dir ? dir : "/tmp");
    int fd = mkstemp(path);
    FILE *out = fd >= 0 ? fdopen(fd, "wb") : NULL;
    if (!out) {
        if (fd >= 0) {
            close(fd);
            unlink(path);
        }
        free(path);
        return NULL;
    }
    char buf[65536];
    size_t n;
    int ok = 1;
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
        if (fwrite(buf, 1, n, out) != n) ok = 0;
    if (ferror(stdin)) ok = 0;
    if (fclose(out) != 0) ok = 0;
    if (!ok) {
        unlink(path);
        free(path);
        return NULL;
    }
    *temp = path;
    return path;
}

static int has_shape(const GdkQuollImage *im) {
    return im->shape_color.r >= 0 && im->shape_color.g >= 0 && im->shape_color.b >= 0;
}

static int is_shape_pixel(const GdkQuollImage *im, const unsigned char *p) {
    return p[0] == im->shape_color.r && p[1] == im->shape_color.g && p[2] == im->shape_color.b;
}

/* The modifiers may change the shape colour's own pixels too, so the transparent ones are recorded
   beforehand and restored afterwards. */
void quoll_tool_bake_modifiers(GdkQuollImage *im) {
    size_t n = (size_t)im->rgb_width * (size_t)im->rgb_height;
    unsigned char *shaped = NULL;
    if (has_shape(im) && (shaped = calloc(n ? n : 1, 1)) != NULL)
        for (size_t i = 0; i < n; i++) shaped[i] = (unsigned char)is_shape_pixel(im, im->rgb_data + 3 * i);
    gdk_quoll_apply_modifiers_to_rgb(im);
    if (!shaped) return;
    for (size_t i = 0; i < n; i++) {
        unsigned char *p = im->rgb_data + 3 * i;
        /* With shape colour (255, 0, 255), an opaque pixel that lands on it becomes (254, 0, 255).
           A red of 0 goes up to 1 instead of wrapping round. */
        if (shaped[i]) {
            p[0] = (unsigned char)im->shape_color.r;
            p[1] = (unsigned char)im->shape_color.g;
            p[2] = (unsigned char)im->shape_color.b;
        } else if (is_shape_pixel(im, p)) {
            /* An opaque pixel that the modifiers turned into the shape colour
             * stays opaque, as the readers keep such pixels. */
            p[0] = (unsigned char)(p[0] > 0 ? p[0] - 1 : 1);
        }
    }
    free(shaped);
    gdk_quoll_changed_image(im);
}

void quoll_tool_flatten(GdkQuollImage *im, const GdkQuollColor *bg) {
    if (!has_shape(im)) return;
    size_t n = (size_t)im->rgb_width * (size_t)im->rgb_height;
    for (size_t i = 0; i < n; i++) {
        unsigned char *p = im->rgb_data + 3 * i;
        if (!is_shape_pixel(im, p)) continue;
        p[0] = (unsigned char)bg->r;
        p[1] = (unsigned char)bg->g;
        p[2] = (unsigned char)bg->b;
    }
    /* The shape is dropped after the loop, which still needs its colour. If it were kept, a
       background equal to the shape colour would stay transparent. */
    GdkQuollColor none = {-1, -1, -1, 0};
    gdk_quoll_set_image_shape(im, &none);
    gdk_quoll_changed_image(im);
}

int quoll_tool_save(GdkQuollImage *im, const char *file, GdkQuollSaveInfo *info) {
    /* The extension is matched without regard to case. The TAV writer takes no save settings, so
       info is ignored there. */
    if (strcasecmp(_gdk_quoll_getextension(file), "tav") == 0)
        return gdk_quoll_save_image_to_tav(im, file);
    return gdk_quoll_save_image(im, file, info);
}

/* Sets only the fields below; any others keep the caller's values. */
void quoll_tool_default_save_info(GdkQuollSaveInfo *info) {
    info->quality = 208;
    info->scaling = 1024;
    info->xjustification = 512;
    info->yjustification = 512;
    info->page_size = 1;
    info->color = 1;
}
