// For benchmarks that run on an X server of their own: a private Xvfb on the
// first free display number (found with -displayfd), and a photograph-like
// test card.
#pragma once

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quoll_bench {

inline pid_t private_xvfb = 0;

// Stops the server, if one runs (a bench that starts one per depth calls it
// between them; the others leave it to atexit).
inline void stop_private_xvfb() {
    if (private_xvfb > 0) {
        kill(private_xvfb, SIGTERM);
        waitpid(private_xvfb, nullptr, 0);
    }
    private_xvfb = 0;
}

// Starts Xvfb with one screen ("1280x1024x8") and points DISPLAY at it.
// -noreset: without it the server regenerates whenever its last client
// leaves, and a bench that connects at that moment finds no server.
inline bool start_private_xvfb(const std::string &screen) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    private_xvfb = fork();
    if (private_xvfb < 0) return false;
    if (private_xvfb == 0) {
        // The server goes with the bench, also when the bench is killed
        // (atexit handlers do not run then).
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(fds[0]);
        if (FILE *null = std::fopen("/dev/null", "w")) dup2(fileno(null), 2);  // its probing chatter
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
               screen.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) {
        stop_private_xvfb();
        return false;
    }
    buf[strcspn(buf, "\n")] = 0;
    setenv("DISPLAY", (std::string(":") + buf).c_str(), 1);
    return true;
}

// Smooth gradients with some fine detail.
inline std::vector<unsigned char> test_card(int w, int h) {
    std::vector<unsigned char> v(size_t(w) * h * 3);
    unsigned seed = 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            seed = seed * 1103515245 + 12345;
            int noise = int(seed >> 28) - 8;
            unsigned char *p = &v[(size_t(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(std::clamp(x * 255 / w + noise, 0, 255));
            p[1] = static_cast<unsigned char>(std::clamp(y * 255 / h + noise, 0, 255));
            p[2] = static_cast<unsigned char>(std::clamp((x + y) * 255 / (w + h) - noise, 0, 255));
        }
    return v;
}

}  // namespace quoll_bench
