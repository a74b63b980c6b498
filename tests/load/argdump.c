/* A stand-in program for the helper tests. ARGDUMP_MODE selects:
 *   args (default): each argument then a NUL, then "fds:" and every open
 *                   descriptor above 2, on standard output;
 *   cat:  copies standard input to standard output;
 *   exit: exits with the code in ARGDUMP_CODE;
 *   kill: ends itself with SIGKILL;
 *   drain: reads standard input to its end, exits 0. */
#define _POSIX_C_SOURCE 200809L
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
    const char *mode = getenv("ARGDUMP_MODE");
    if (!mode) mode = "args";
    if (strcmp(mode, "exit") == 0) return atoi(getenv("ARGDUMP_CODE") ? getenv("ARGDUMP_CODE") : "0");
    if (strcmp(mode, "kill") == 0) {
        raise(SIGKILL);
        return 0;
    }
    if (strcmp(mode, "cat") == 0 || strcmp(mode, "drain") == 0) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
            if (mode[0] == 'c') fwrite(buf, 1, n, stdout);
        return 0;
    }
    for (int i = 0; i < argc; i++) {
        fputs(argv[i], stdout);
        fputc(0, stdout);
    }
    fputs("fds:", stdout);
    DIR *d = opendir("/proc/self/fd");
    if (d) {
        struct dirent *e;
        while ((e = readdir(d))) {
            int fd = atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != dirfd(d)) printf(" %d", fd);
        }
        closedir(d);
    }
    return 0;
}
