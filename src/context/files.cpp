// Files named from outside (settings, palettes, save targets) that may be a
// FIFO or a device: opened without ever waiting for another process.
#include "internal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quoll {

int open_for_writing(const char *path, int flags, unsigned mode) {
    int fd = open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | flags, mode_t(mode));
    if (fd < 0) return -1;
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

namespace {

// The stream's source: the descriptor, and how many bytes it may still give.
struct Limited {
    int fd;
    size_t left;
};

ssize_t limited_read(void *cookie, char *buf, size_t size) {
    auto *l = static_cast<Limited *>(cookie);
    if (size > l->left) size = l->left;
    if (size == 0) return 0;
    ssize_t got;
    do got = read(l->fd, buf, size);
    while (got < 0 && errno == EINTR);
    if (got > 0) l->left -= size_t(got);
    return got;
}

int limited_close(void *cookie) {
    auto *l = static_cast<Limited *>(cookie);
    int r = close(l->fd);
    std::free(l);
    return r;
}

}  // namespace

FILE *open_regular(const char *path, size_t limit) {
    // Anything else is not even opened (opening a device may do something);
    // checked again on the descriptor, since the name may change in between,
    // and O_NONBLOCK so that a FIFO put there meanwhile opens at once.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    auto *l = static_cast<Limited *>(std::malloc(sizeof(Limited)));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !l) {
        std::free(l);
        close(fd);
        errno = EINVAL;
        return nullptr;
    }
    *l = Limited{fd, limit};
    FILE *f = fopencookie(l, "r", cookie_io_functions_t{limited_read, nullptr, nullptr, limited_close});
    if (!f) limited_close(l);
    return f;
}

}  // namespace quoll
