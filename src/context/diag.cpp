// Messages on standard error, and the copy of the last one that
// gdk_quoll_get_last_error hands out.
#include "internal.h"

#include <cstdarg>
#include <cstring>

namespace {

// The copy lives in a fixed buffer: messages about failed allocations must be
// kept too, so keeping one never allocates. Only a message with a file name
// longer than any path the system opens would be cut.
constexpr size_t kKept = 8192;

struct Kept {
    char text[kKept];
    size_t len;
    size_t held_newlines;  // a message's trailing newlines, kept back until more follows
    bool any;
};
Kept last;

void keep_bytes(const char *s, size_t n) {
    const size_t room = kKept - 1 - last.len;
    if (n > room) n = room;
    std::memcpy(last.text + last.len, s, n);
    last.len += n;
    last.text[last.len] = '\0';
}

// A GUI shows the message without the newlines around it; a newline inside a
// message (before a further piece) stays.
void keep(const char *s, bool fresh) {
    if (fresh) {
        last.len = 0;
        last.held_newlines = 0;
        last.text[0] = '\0';
        while (*s == '\n') s++;
    }
    last.any = true;
    size_t n = std::strlen(s);
    size_t trailing = 0;
    while (trailing < n && s[n - 1 - trailing] == '\n') trailing++;
    if (trailing == n && fresh) return;  // nothing but newlines yet
    for (; last.held_newlines > 0 && trailing < n; last.held_newlines--) keep_bytes("\n", 1);
    keep_bytes(s, n - trailing);
    last.held_newlines += trailing;
}

}  // namespace

namespace quoll {

void diag(const char *text) {
    std::fputs(text, stderr);
    keep(text, true);
}

void diag_more(const char *text) {
    std::fputs(text, stderr);
    keep(text, false);
}

void diagf(const char *fmt, ...) {
    va_list ap, copy;
    va_start(ap, fmt);
    va_copy(copy, ap);
    std::vfprintf(stderr, fmt, ap);
    char text[kKept];
    std::vsnprintf(text, sizeof text, fmt, copy);
    va_end(copy);
    va_end(ap);
    keep(text, true);
}

}  // namespace quoll

const char *gdk_quoll_get_last_error() noexcept { return last.any ? last.text : nullptr; }
