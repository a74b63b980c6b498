// The input's known length and the integer scanner the text headers share.
#include "load/cursor.h"

#include <cctype>
#include <sys/stat.h>

namespace quoll::load {

long long stream_left(FILE *f) {
    if (!f) return -1;
    const int fd = fileno(f);
    if (fd >= 0) {
        // Only a regular file has a length to trust; a pipe or a device is
        // never seeked (that could drop what stdio has buffered).
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        off_t here = ftello(f);
        return here < 0 || here > st.st_size ? -1 : (long long)(st.st_size - here);
    }
    // A stream without a descriptor: bytes in memory.
    off_t here = ftello(f);
    if (here < 0 || fseeko(f, 0, SEEK_END) != 0) return -1;
    off_t end = ftello(f);
    if (fseeko(f, here, SEEK_SET) != 0 || end < here) return -1;
    return (long long)(end - here);
}

bool scan_int(const char *s, const char **end, int *out) {
    const char *p = s;
    while (std::isspace(static_cast<unsigned char>(*p))) p++;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    const uint64_t limit = neg ? uint64_t(INT_MAX) + 1 : uint64_t(INT_MAX);
    uint64_t n = 0;
    const char *digits = p;
    for (;; p++) {
        unsigned d;
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        if (d >= base) break;
        // Saturate before the multiplication could leave the range.
        n = n > (limit - d) / base ? limit : n * base + d;
    }
    if (p == digits) return false;
    if (end) *end = p;
    *out = neg ? (n > uint64_t(INT_MAX) ? INT_MIN : -int(n)) : int(n);
    return true;
}

bool scan_ints(const char *s, int *out, int count) {
    for (int i = 0; i < count; i++)
        if (!scan_int(s, &s, &out[i])) return false;
    return true;
}

}  // namespace quoll::load
