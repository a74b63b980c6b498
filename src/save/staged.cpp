// Temporary files beside the target, renamed over it only when complete.
#include "save/staged.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quoll::save {

namespace {

// The process's file-creation mask, read without leaving it changed.
mode_t current_umask() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

// `target` with a symlink followed, so the link stays and its file is replaced.
// A link whose file does not exist yet is followed a step at a time, as
// opening it would be, so the file is made where the link points.
std::string resolve(const char *target) {
    std::string path = target;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (char *real = realpath(path.c_str(), nullptr)) {
            std::string r(real);
            std::free(real);
            return r;
        }
        char to[PATH_MAX];
        ssize_t n = readlink(path.c_str(), to, sizeof to);
        if (n <= 0 || size_t(n) >= sizeof to) return target;
        std::string next(to, size_t(n));
        size_t slash = path.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = next;
    }
    return target;  // a loop: left to fail as opening it would
}

// The old file's owner and group where the process may give them (root may;
// anyone may give a group of their own); else the new file stays the
// caller's. Before stage_commit sets the mode: a change of owner clears the
// set-id bits.
bool keep_owner(int fd, const struct stat &old) {
    return fchown(fd, old.st_uid, old.st_gid) == 0 || fchown(fd, uid_t(-1), old.st_gid) == 0;
}

}  // namespace

StagedFile::~StagedFile() {
    if (!keep && !direct && !temp.empty()) unlink(temp.c_str());
}

int stage_create(StagedFile &s, const char *target) {
    if (!target || !*target) return -1;
    s.target = resolve(target);
    struct stat st;
    const bool existing = stat(s.target.c_str(), &st) == 0;
    // Only a name that does not exist is made; a symlink loop (ELOOP) or a
    // path through a file stays as it is.
    if (!existing && errno != ENOENT) return -1;
    if (existing) {
        if (S_ISDIR(st.st_mode)) return -1;
        if (!S_ISREG(st.st_mode)) {
            // A device or FIFO cannot be replaced by renaming (and must not
            // be); a FIFO nobody reads fails instead of blocking.
            int fd = open_for_writing(s.target.c_str(), O_TRUNC);
            if (fd < 0) return -1;
            s.direct = true;
            s.temp = s.target;
            return fd;
        }
        // A file the caller may not write stays as it is, as it would if it
        // were opened for writing; renaming over it must not get around that.
        if (access(s.target.c_str(), W_OK) != 0) return -1;
        s.mode = st.st_mode & 07777;
    } else {
        s.mode = 0666 & ~current_umask();
    }
    size_t slash = s.target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : s.target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? s.target : s.target.substr(slash + 1);
    size_t dot = base.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    std::string tmpl = dir + ".quoll-XXXXXX" + ext;
    if (tmpl.size() >= PATH_MAX) return -1;
    int fd = mkostemps(tmpl.data(), int(ext.size()), O_CLOEXEC);
    if (fd < 0) return -1;
    s.temp = tmpl;
    if (existing) keep_owner(fd, st);
    return fd;
}

// The stream's buffer is aligned like the file offsets it is written at, and
// data goes through it rather than straight from the caller's memory: the
// kernel copies a block into the page cache far faster when source and page
// share their alignment, and a header of odd length (35 bytes for PPM) would
// otherwise misalign every byte of the pixels behind it.
constexpr size_t kStreamBuffer = 1 << 16;
constexpr size_t kWritePiece = kStreamBuffer / 2;

FILE *stage_fopen(StagedFile &s, const char *target) {
    int fd = stage_create(s, target);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        return nullptr;
    }
    s.buffer.reset(static_cast<char *>(std::aligned_alloc(64, kStreamBuffer)));
    if (s.buffer) setvbuf(f, s.buffer.get(), _IOFBF, kStreamBuffer);
    return f;
}

bool write_all(FILE *f, const void *p, size_t n) {
    auto *b = static_cast<const char *>(p);
    while (n > 0) {
        size_t piece = n < kWritePiece ? n : kWritePiece;
        if (std::fwrite(b, 1, piece, f) != piece) return false;
        b += piece;
        n -= piece;
    }
    return true;
}

bool stage_commit(StagedFile &s) {
    if (s.temp.empty()) return false;
    if (s.direct) return s.keep = true;
    if (chmod(s.temp.c_str(), s.mode) != 0) return false;
    if (rename(s.temp.c_str(), s.target.c_str()) != 0) return false;
    return s.keep = true;
}

bool stage_finish(StagedFile &s, FILE *f, bool ok) {
    if (!f) return false;
    if (std::fflush(f) != 0 || std::ferror(f)) ok = false;
    if (std::fclose(f) != 0) ok = false;
    return ok && stage_commit(s);
}

bool image_bytes(const GdkQuollImage *im, size_t *n) {
    return im && im->rgb_data && rgb_bytes(im->rgb_width, im->rgb_height, n);
}

bool write_fmt(FILE *f, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = std::vfprintf(f, fmt, ap);
    va_end(ap);
    return r >= 0;
}

bool same_ext(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && *b; a++, b++) {
        unsigned char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
        if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace quoll::save
