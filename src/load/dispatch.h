// Shared by the loader's own sources: the bounded input cursor the readers
// read through, number parsing that cannot overflow, and the readers the
// dispatcher calls without a codec slot.
#pragma once

#include "internal.h"
#include "load/codec.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace quoll::load {

// A read cursor over a stream, with a buffer of its own so single bytes cost
// no stdio call. Once the input ends every further read fails too, so a
// decoder loop that forgets to test a single read still stops. Multi-byte
// fields are assembled byte by byte, never read into a struct. The stream's
// own position runs ahead of the cursor's; readers use only the cursor.
class Cursor {
  public:
    explicit Cursor(FILE *f) : f_(f) {}
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    bool at_end() const { return end_; }

    // The next byte, or -1 at the end of the input.
    int get() {
        if (pos_ == len_ && !fill()) return -1;
        return buf_[pos_++];
    }
    bool u8(uint32_t *v) {
        int c = get();
        if (c < 0) return false;
        *v = uint32_t(c);
        return true;
    }
    bool le16(uint32_t *v) {
        uint32_t a, b;
        if (!u8(&a) || !u8(&b)) return false;
        *v = a | b << 8;
        return true;
    }
    bool le32(uint32_t *v) {
        uint32_t a, b;
        if (!le16(&a) || !le16(&b)) return false;
        *v = a | b << 16;
        return true;
    }
    bool be16(uint32_t *v) {
        uint32_t a, b;
        if (!u8(&a) || !u8(&b)) return false;
        *v = a << 8 | b;
        return true;
    }
    // Up to n bytes into p; the count actually read.
    size_t read(void *p, size_t n) {
        auto *out = static_cast<unsigned char *>(p);
        size_t have = std::min(n, len_ - pos_);
        std::memcpy(out, buf_ + pos_, have);
        pos_ += have;
        if (have == n || end_) return have;
        // Large reads go straight to the destination.
        size_t got = fread(out + have, 1, n - have, f_);
        if (got < n - have) end_ = true;
        return have + got;
    }
    // Drops n bytes; false when the input ended first.
    bool skip(size_t n) {
        while (n) {
            if (pos_ == len_ && !fill()) return false;
            size_t k = std::min(n, len_ - pos_);
            pos_ += k;
            n -= k;
        }
        return true;
    }
    // Positions at an absolute offset from the start of the stream.
    bool seek(long off) {
        pos_ = len_ = 0;
        if (off < 0 || fseek(f_, off, SEEK_SET) != 0) {
            end_ = true;
            return false;
        }
        end_ = false;
        return true;
    }
    // One line of at most cap - 1 characters into buf (NUL-terminated, line
    // end kept as fgets keeps it); false at the end of the input.
    bool line(char *out, int cap) {
        int n = 0;
        while (n < cap - 1) {
            int c = get();
            if (c < 0) break;
            out[n++] = char(c);
            if (c == '\n') break;
        }
        out[n] = 0;
        return n > 0;
    }

  private:
    bool fill() {
        if (end_) return false;
        pos_ = 0;
        len_ = fread(buf_, 1, sizeof buf_, f_);
        if (len_ < sizeof buf_) end_ = len_ == 0 || feof(f_) || ferror(f_);
        return len_ > 0;
    }

    FILE *f_;
    bool end_ = false;
    size_t pos_ = 0, len_ = 0;
    unsigned char buf_[16384];
};

// One integer in the manner of scanf's "%i" (blanks, sign, 0x hexadecimal,
// leading-0 octal, else decimal), saturating at INT_MAX / INT_MIN instead of
// overflowing. *end is moved behind the number; false when none is there.
bool scan_int(const char *s, const char **end, int *out);

// Reads `count` integers with scan_int; false unless all of them are there.
bool scan_ints(const char *s, int *out, int count);

// The first image of a TAV file: its pixels (w x h x 3, malloc'd), size,
// shape colour and border. NULL when the entry is missing or does not match
// its declared size.
unsigned char *read_tav(FILE *f, int *w, int *h, GdkQuollColor *shape, GdkQuollBorder *border);

// The XPM file reader (also in its slot) and the array parser behind
// gdk_quoll_create_image_from_xpm_data.
unsigned char *read_xpm_file(FILE *f, int *w, int *h, int *transparent);

unsigned char *read_pnm(FILE *f, int *w, int *h, int *transparent);
unsigned char *read_bmp(FILE *f, int *w, int *h, int *transparent);

// Renders a new image at its own size and hands the pixmap and mask out as
// the load-to-pixmap entry points do; releases the image (kill: also out of
// the image cache). 1 on success; 0 with both outputs cleared when the render
// fails or there is no image (NULL: the load failed).
int render_own_size(GdkQuollImage *im, GdkPixmap **pmap, GdkBitmap **mask, bool kill);

}  // namespace quoll::load
