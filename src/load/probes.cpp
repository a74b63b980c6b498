// Format probes (the first bytes decide, never the name) and the file-name
// extension.
#include "internal.h"

#include <cstring>

namespace quoll::load {
namespace {

// Reads exactly n bytes at the current position and rewinds the stream to
// its start; false when the stream is shorter.
bool peek(FILE *f, unsigned char *buf, size_t n) {
    if (!f) return false;
    size_t got = fread(buf, 1, n, f);
    rewind(f);
    return got == n;
}

bool starts(FILE *f, const char *magic, size_t n) {
    unsigned char buf[16];
    return peek(f, buf, n) && std::memcmp(buf, magic, n) == 0;
}

}  // namespace
}  // namespace quoll::load

using quoll::load::peek;
using quoll::load::starts;

extern "C" {

int _gdk_quoll_ispnm(FILE *f) noexcept {
    if (!f) return 0;
    char line[8];
    const char *got = fgets(line, sizeof line, f);
    rewind(f);
    if (!got) return 0;
    static const char *const magics[] = {"P6\n", "P5\n", "P4\n", "P3\n", "P2\n", "P1\n"};
    for (const char *m : magics)
        if (std::strcmp(line, m) == 0) return 1;
    return 0;
}

int _gdk_quoll_isjpeg(FILE *f) noexcept { return starts(f, "\xff\xd8", 2); }

int _gdk_quoll_istiff(FILE *f) noexcept {
    unsigned char b[4];
    if (!peek(f, b, 4)) return 0;
    return std::memcmp(b, "MM\0*", 4) == 0 || std::memcmp(b, "II*\0", 4) == 0;
}

int _gdk_quoll_istav(FILE *f) noexcept { return starts(f, "TAV ", 4); }
int _gdk_quoll_isxpm(FILE *f) noexcept { return starts(f, "/* XPM */", 9); }
int _gdk_quoll_ispng(FILE *f) noexcept { return starts(f, "\x89PNG\r\n\x1a\n", 8); }
int _gdk_quoll_isgif(FILE *f) noexcept { return starts(f, "GIF8", 4); }
int _gdk_quoll_isbmp(FILE *f) noexcept { return starts(f, "BM", 2); }

const char *_gdk_quoll_getextension(const char *file) noexcept {
    if (!file) return "";
    const char *dot = std::strrchr(file, '.');
    return dot ? dot + 1 : "";
}

}  // extern "C"
