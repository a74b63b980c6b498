// The bounded input cursor every reader of the library's own reads through,
// and number parsing that cannot overflow. Below the dispatcher: nothing here
// knows about formats.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace quoll::load {

// Bytes from the stream's position to its end when they can be known without
// reading them: a regular file, or bytes in memory. -1 for a pipe or a device.
long long stream_left(FILE *f);

// A read cursor over a stream, with a buffer of its own so single bytes cost
// no stdio call. Past the end of the input every getter gives 0 (get(): -1)
// and marks the cursor overrun, so a header is read field by field and
// checked once. Multi-byte fields are assembled byte by byte, never read into
// a struct. The stream's own position runs ahead of the cursor's; readers use
// only the cursor.
class Cursor {
  public:
    explicit Cursor(FILE *f) : f_(f) {
        long long left = stream_left(f);
        long here = left < 0 ? -1 : std::ftell(f);
        if (here >= 0) {
            buf_at_ = here;
            length_ = here + left;
        }
    }
    Cursor(const Cursor &) = delete;
    Cursor &operator=(const Cursor &) = delete;

    // True once a read wanted more than the input held.
    bool overrun() const { return over_; }
    // Bytes from the cursor to the end of the input and the input's whole
    // length; -1 when the input cannot tell (a pipe).
    long long left() const { return length_ < 0 ? -1 : std::max(0LL, length_ - offset()); }
    long long length() const { return length_; }

    // The next byte, or -1 at the end of the input.
    int get() {
        if (pos_ == len_ && !fill()) {
            over_ = true;
            return -1;
        }
        return buf_[pos_++];
    }
    uint32_t u8() {
        int c = get();
        return c < 0 ? 0 : uint32_t(c);
    }
    uint32_t le16() {
        uint32_t a = u8();
        return a | u8() << 8;
    }
    uint32_t le32() {
        uint32_t a = le16();
        return a | le16() << 16;
    }
    uint32_t be16() {
        uint32_t a = u8();
        return a << 8 | u8();
    }
    // Up to n bytes into p; the count actually read.
    size_t read(void *p, size_t n) {
        auto *out = static_cast<unsigned char *>(p);
        size_t have = std::min(n, len_ - pos_);
        std::memcpy(out, buf_ + pos_, have);
        pos_ += have;
        if (have == n) return have;
        if (end_) {
            over_ = true;
            return have;
        }
        // Large reads go straight to the destination.
        size_t got = fread(out + have, 1, n - have, f_);
        buf_at_ += (long long)(len_ + got);
        pos_ = len_ = 0;
        if (got < n - have) end_ = over_ = true;
        return have + got;
    }
    // Drops n bytes; false when the input ended first.
    bool skip(size_t n) {
        while (n) {
            if (pos_ == len_ && !fill()) return !(over_ = true);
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
            end_ = over_ = true;
            return false;
        }
        buf_at_ = off;
        end_ = false;
        return true;
    }
    // Appends the bytes before the next `stop` to *out and consumes the stop
    // too; false when the input ended first (what came is appended).
    template <class String>
    bool take_until(char stop, String *out) {
        for (;;) {
            if (pos_ == len_ && !fill()) return !(over_ = true);
            const unsigned char *from = buf_ + pos_;
            const void *at = std::memchr(from, stop, len_ - pos_);
            const size_t n = at ? size_t(static_cast<const unsigned char *>(at) - from) : len_ - pos_;
            out->append(reinterpret_cast<const char *>(from), n);
            pos_ += n;
            if (at) {
                pos_++;
                return true;
            }
        }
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
    long long offset() const { return buf_at_ + (long long)pos_; }
    bool fill() {
        if (end_) return false;
        buf_at_ += (long long)len_;
        pos_ = 0;
        len_ = fread(buf_, 1, sizeof buf_, f_);
        if (len_ < sizeof buf_) end_ = len_ == 0 || feof(f_) || ferror(f_);
        return len_ > 0;
    }

    FILE *f_;
    bool end_ = false, over_ = false;
    size_t pos_ = 0, len_ = 0;
    long long buf_at_ = 0;    // stream offset of buf_[0]
    long long length_ = -1;   // the stream's length, when known
    unsigned char buf_[16384];
};

// One integer in the manner of scanf's "%i" (blanks, sign, 0x hexadecimal,
// leading-0 octal, else decimal), saturating at INT_MAX / INT_MIN instead of
// overflowing. *end is moved behind the number; false when none is there.
bool scan_int(const char *s, const char **end, int *out);

// Reads `count` integers with scan_int; false unless all of them are there.
bool scan_ints(const char *s, int *out, int count);

}  // namespace quoll::load
