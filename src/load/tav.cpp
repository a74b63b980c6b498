// The first image of a TAV file: "TAV 1", then entries of an IMAGE line
// (size, name, width, height, shape colour, border) and the raw RGB bytes.
#include "load/codec.h"
#include "load/cursor.h"
#include "load/readers.h"

#include <string>

namespace quoll::load {
namespace {

constexpr int kMaxLine = 8192;  // names are at most 4095 characters
constexpr Gate kQuietGate{"", "", true, true};

// One line without its line feed; false at the end of the input or for a
// line longer than any the writer makes.
bool read_line(Cursor &in, std::string *out) {
    out->clear();
    for (;;) {
        int c = in.get();
        if (c < 0) return !out->empty();
        if (c == '\n') return true;
        if (out->size() >= size_t(kMaxLine)) return false;
        *out += static_cast<char>(c);
    }
}

}  // namespace

unsigned char *read_tav(FILE *f, int *w, int *h, GdkQuollColor *shape, GdkQuollBorder *border) {
    if (!f) return nullptr;
    Cursor in(f);
    std::string line;
    if (!read_line(in, &line)) return nullptr;
    if (line.starts_with("TAV ") && !read_line(in, &line)) return nullptr;
    if (!line.starts_with("IMAGE ")) return nullptr;
    // "IMAGE size name w h r g b left right top bottom": the name sits
    // between the size and nine numbers, so it is found from both ends.
    const char *p = line.c_str() + 6;
    uint64_t size = 0;
    const char *digits = p;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (size > (UINT64_MAX - 9) / 10) return nullptr;
        size = size * 10 + uint64_t(*p - '0');
    }
    if (p == digits || *p != ' ') return nullptr;
    size_t tail = line.size();
    int fields = 0;
    while (fields < 9) {
        while (tail > 0 && line[tail - 1] == ' ') tail--;
        size_t start = tail;
        while (start > 0 && line[start - 1] != ' ') start--;
        if (start == tail || start <= size_t(p - line.c_str())) return nullptr;
        tail = start;
        fields++;
    }
    // The name: something must be left between the size and the numbers.
    const size_t name_at = size_t(p - line.c_str());
    if (line.find_first_not_of(' ', name_at) >= tail) return nullptr;
    int v[9];
    if (!scan_ints(line.c_str() + tail, v, 9)) return nullptr;
    const int width = v[0], height = v[1];
    // Sizes beyond what the other readers take are refused as well, silently.
    if (!size_ok(kQuietGate, width, height)) return nullptr;
    for (int i = 2; i < 5; i++)
        if (v[i] < -1 || v[i] > 255) return nullptr;
    if (v[5] < 0 || v[6] < 0 || v[7] < 0 || v[8] < 0 || v[5] > width || v[6] > width ||
        v[7] > height || v[8] > height)
        return nullptr;
    size_t bytes;
    if (!rgb_bytes(width, height, &bytes) || size != uint64_t(bytes)) return nullptr;
    // Data the rest of the input cannot hold is never allocated for.
    const long long left = in.left();
    if (left >= 0 && uint64_t(left) < size) return nullptr;
    malloc_ptr<unsigned char> rgb(static_cast<unsigned char *>(std::malloc(bytes)));
    if (!rgb || in.read(rgb.get(), bytes) != bytes) return nullptr;
    *w = width;
    *h = height;
    // A colour with any channel unset is no shape colour at all.
    const bool none = v[2] < 0 || v[3] < 0 || v[4] < 0;
    shape->r = none ? -1 : v[2];
    shape->g = none ? -1 : v[3];
    shape->b = none ? -1 : v[4];
    border->left = v[5];
    border->right = v[6];
    border->top = v[7];
    border->bottom = v[8];
    return rgb.release();
}

}  // namespace quoll::load
