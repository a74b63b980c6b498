// Running an external program over a pipe as a stdio stream.
//
// No shell is involved: the template is split into arguments here and the
// program is started with posix_spawnp, whose file actions give the child its
// standard streams without touching the process's own descriptors. Only one
// helper runs at a time; its id and the broken-pipe disposition in force
// before it started are the launcher's whole state.
#include "internal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int kMaxArgs = 15;  // program name included

struct HelperState {
    pid_t child = 0;
    FILE *stream = nullptr;
    struct sigaction old_pipe {};
};
HelperState helper;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct Command {
    std::vector<std::string> args;
    bool redirect = false;
};

// Splits the template into program arguments, expanding the % codes.
bool expand(const char *tmpl, const char *file, Command *cmd) {
    std::vector<std::string> tokens;
    for (const char *p = tmpl; *p;) {
        while (*p && is_space(*p)) p++;
        const char *start = p;
        while (*p && !is_space(*p)) p++;
        if (p > start) tokens.emplace_back(start, p);
    }
    for (size_t i = 0; i < tokens.size() && cmd->args.size() < size_t(kMaxArgs); i++) {
        const std::string &t = tokens[i];
        if (t == "%s") {
            if (!file) return false;
            cmd->args.emplace_back(file);
        } else if (t.starts_with("%P/") || t.starts_with("%N/") || t.starts_with("%C/")) {
            // The program is looked up on the search path.
            cmd->args.push_back(t.substr(3));
        } else if (t == "%J") {
            cmd->args.emplace_back("djpeg");
        } else if (t == "%H") {
            cmd->args.emplace_back("cjpeg");
        } else if (t.starts_with(">%s")) {
            cmd->redirect = true;
        } else if (t == ">" && i + 1 < tokens.size() && tokens[i + 1] == "%s") {
            cmd->redirect = true;
            i++;
        } else {
            cmd->args.push_back(t);
        }
    }
    if (cmd->redirect && !file) return false;
    return !cmd->args.empty() && !cmd->args[0].empty();
}

// Descriptors that close themselves unless handed over.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

struct SpawnActions {
    posix_spawn_file_actions_t a;
    bool ok;
    SpawnActions() { ok = posix_spawn_file_actions_init(&a) == 0; }
    ~SpawnActions() {
        if (ok) posix_spawn_file_actions_destroy(&a);
    }
};

FILE *open_helper(const char *tmpl, const char *file, const char *mode) {
    if (!tmpl || !mode) return nullptr;
    if (std::strncmp(tmpl, "%Q", 2) == 0) {
        quoll::diag("Not currently supported: install ImageMagic.\n");
        return nullptr;
    }
    // A second helper would lose the first one's child.
    if (helper.child > 0) return nullptr;
    const bool reading = mode[0] == 'r';
    if (!reading && mode[0] != 'w') return nullptr;

    Command cmd;
    if (!expand(tmpl, file, &cmd)) return nullptr;

    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return nullptr;
    Fd rd, wr;
    rd.fd = p[0];
    wr.fd = p[1];
    Fd target;
    if (cmd.redirect) {
        target.fd = quoll::open_for_writing(file, O_CREAT | O_TRUNC);
        if (target.fd < 0) return nullptr;
    }

    SpawnActions acts;
    if (!acts.ok) return nullptr;
    int rc = 0;
    if (reading) {
        rc |= posix_spawn_file_actions_adddup2(&acts.a, wr.fd, STDOUT_FILENO);
    } else {
        rc |= posix_spawn_file_actions_adddup2(&acts.a, rd.fd, STDIN_FILENO);
        if (target.fd >= 0) rc |= posix_spawn_file_actions_adddup2(&acts.a, target.fd, STDOUT_FILENO);
    }
    // Nothing but the three standard streams reaches the program.
    rc |= posix_spawn_file_actions_addclosefrom_np(&acts.a, 3);
    if (rc != 0) return nullptr;

    std::vector<char *> argv;
    for (auto &a : cmd.args) argv.push_back(a.data());
    argv.push_back(nullptr);

    FILE *stream = reading ? fdopen(rd.fd, "r") : fdopen(wr.fd, "w");
    if (!stream) return nullptr;
    (reading ? rd : wr).release();  // the stream owns it now

    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &acts.a, nullptr, argv.data(), environ) != 0) {
        std::fclose(stream);
        return nullptr;
    }
    // The program's ends close here; the rest goes with the scope.
    helper.child = pid;
    helper.stream = stream;
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, &helper.old_pipe);
    return stream;
}

int close_helper(FILE *fp) {
    if (!fp) return -1;
    if (fp != helper.stream || helper.child <= 0) {
        // Not ours: close it, but there is no program to wait for.
        std::fclose(fp);
        return -1;
    }
    std::fclose(fp);
    sigaction(SIGPIPE, &helper.old_pipe, nullptr);
    int status = 0;
    pid_t r;
    do {
        r = waitpid(helper.child, &status, 0);
    } while (r < 0 && errno == EINTR);
    helper.child = 0;
    helper.stream = nullptr;
    if (r < 0) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Killed by a signal: never report that as success.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

namespace quoll {

std::string literal_path(std::string_view path) {
    if (path.empty() || path[0] == '/') return std::string(path);
    size_t colon = path.find(':');
    bool prefix = colon != std::string_view::npos && colon < path.find('/');
    if (path[0] == '-' || path[0] == '|' || path[0] == '@' || prefix) return "./" + std::string(path);
    return std::string(path);
}

}  // namespace quoll

extern "C" {

FILE *_gdk_quoll_open_helper(const char *instring, const char *fn, const char *mode) noexcept {
    return quoll::guarded(nullptr, [&] { return open_helper(instring, fn, mode); });
}

int _gdk_quoll_close_helper(FILE *fp) noexcept { return close_helper(fp); }

}  // extern "C"
