// XPM: the file reader behind its codec slot and the in-memory arrays of
// gdk_quoll_create_image_from_xpm_data / gdk_quoll_data_to_pixmap. Both
// feed one parser with strings: a header, the colour lines, the pixel lines.
#include "load/codec.h"
#include "load/cursor.h"
#include "load/readers.h"

#include <array>
#include <bit>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

namespace quoll::load {
namespace {

struct XpmColour {
    char code[6];
    unsigned char transparent;
    short r, g, b;
};

// "#" followed by 1-4 hexadecimal digits per channel; the digits given are
// the most significant bits of a 16-bit value, as the X colour syntax reads
// them. Used when there is no display to ask.
bool parse_hex(const char *s, unsigned short rgb[3]) {
    if (*s != '#') return false;
    size_t n = std::strlen(++s);
    if (n == 0 || n % 3 != 0 || n > 12) return false;
    size_t per = n / 3;
    for (int c = 0; c < 3; c++) {
        unsigned v = 0;
        for (size_t i = 0; i < per; i++) {
            char ch = s[c * per + i];
            unsigned d;
            if (ch >= '0' && ch <= '9') d = ch - '0';
            else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
            else return false;
            v = v << 4 | d;
        }
        rgb[c] = static_cast<unsigned short>(v << (16 - 4 * per));
    }
    return true;
}

// XParseColor asks the server about every name it cannot parse itself, so
// each distinct name goes to it once; the answers stay for the process (the
// server's colour names do not change), a bounded number of them.
constexpr size_t kMaxNames = 4096;

struct Rgb16 {
    unsigned short v[3];
};

// A name that does not parse gives black: the colour record is zeroed first.
void parse_colour(const char *name, unsigned short rgb[3]) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    QuollData *d = ctx();
    if (!d || !d->display) {
        parse_hex(name, rgb);
        return;
    }
    static std::unordered_map<std::string, Rgb16> names;
    static Display *names_of = nullptr;
    if (names_of != d->display || names.size() >= kMaxNames) {
        names.clear();
        names_of = d->display;
    }
    auto [it, fresh] = names.try_emplace(name, Rgb16{{0, 0, 0}});
    if (fresh) {
        XColor xc{};
        if (XParseColor(d->display, d->root_colormap, name, &xc))
            it->second = Rgb16{{xc.red, xc.green, xc.blue}};
    }
    std::memcpy(rgb, it->second.v, sizeof it->second.v);
}

bool is_key(const std::string &w) {
    return w == "m" || w == "s" || w == "g4" || w == "g" || w == "c";
}

enum class Form { File, Array };

// The messages differ between the two forms only in one word (the size
// gate's too).
void limit_message(Form form, int which) {
    static const char *const file_msgs[] = {
        "gdk_quoll ERROR: XPM files wth colors > 32766 not supported\n",
        "gdk_quoll ERROR: XPM files with characters per pixel > 5 not supported\n"};
    static const char *const data_msgs[] = {
        "gdk_quoll ERROR: XPM data wth colors > 32766 not supported\n",
        "gdk_quoll ERROR: XPM data with characters per pixel > 5 not supported\n"};
    diag((form == Form::File ? file_msgs : data_msgs)[which]);
}

class XpmParser {
  public:
    explicit XpmParser(Form form) : form_(form) {}

    enum class Step { More, Full, Fail };

    // One string of the array (NUL-terminated); `left`, the bytes of input
    // that follow it (-1: not known), bounds what the header may declare.
    Step feed(const char *s, long long left = -1) {
        switch (state_) {
        case 0: return header(s, left);
        case 1: colour_line(s); return Step::More;
        default: pixel_line(s); return full() ? Step::Full : Step::More;
        }
    }
    bool full() const { return state_ == 2 && pos_ >= total_; }
    bool has_header() const { return state_ > 0; }
    int width() const { return w_; }
    int height() const { return h_; }
    int ncolors() const { return ncolors_; }
    bool transparent() const { return transparent_; }
    unsigned char *take() { return rgb_.release(); }

  private:
    Step header(const char *s, long long left) {
        int v[4];
        if (!scan_ints(s, v, 4)) return Step::Fail;
        const int w = v[0], h = v[1], nc = v[2], cpp = v[3];
        if (nc > 32766) return limit_message(form_, 0), Step::Fail;
        if (cpp > 5) return limit_message(form_, 1), Step::Fail;
        const Gate gate{"gdk_quoll ERROR: ", form_ == Form::File ? "file" : "data"};
        if (!size_ok(gate, w, h)) return Step::Fail;
        // Without colours the colour lines would never end.
        if (nc < 1 || cpp < 0) return Step::Fail;
        // Each pixel takes its code's characters (at least one, however few
        // the header gives).
        const uint64_t least = uint64_t(w) * uint64_t(h) * uint64_t(std::max(cpp, 1));
        if (!holds_enough(gate, left, least)) return Step::Fail;
        if (!rgb_bytes(w, h, &total_)) return Step::Fail;
        rgb_.reset(static_cast<unsigned char *>(std::calloc(total_, 1)));
        if (!rgb_) return Step::Fail;
        table_.resize(size_t(nc));
        w_ = w, h_ = h, ncolors_ = nc, cpp_ = cpp;
        state_ = 1;
        return Step::More;
    }

    void colour_line(const char *s) {
        XpmColour &e = table_[size_t(count_)];
        size_t len = std::strlen(s);
        size_t code_len = std::min(len, size_t(cpp_));
        std::memcpy(e.code, s, code_len);
        e.code[code_len] = 0;
        e.r = -1;
        e.g = e.b = 0;
        e.transparent = 0;
        std::string name, prev_key;
        bool c_seen = false, final_colour = false;
        for (size_t i = code_len; i < len;) {
            if (std::isspace(static_cast<unsigned char>(s[i]))) {
                i++;
                continue;
            }
            size_t start = i;
            while (i < len && !std::isspace(static_cast<unsigned char>(s[i]))) i++;
            // The word buffer holds 255 characters; the rest is cut off.
            std::string word(s + start, std::min(i - start, size_t(255)));
            const bool at_end = i == len;
            if (word == "c") c_seen = true;
            if (is_key(word) || at_end) {
                if (at_end) append(name, word);
                if (!name.empty()) {
                    if (strcasecmp(name.c_str(), "none") == 0) {
                        transparent_ = true;
                        e.transparent = 1;
                    } else if ((e.r == -1 || prev_key == "c") && !final_colour) {
                        // Taken whether it parses or not: a name that
                        // does not parse is black, and a later value (the
                        // "c" one above all) can still replace it.
                        unsigned short rgb[3];
                        parse_colour(name.c_str(), rgb);
                        e.r = rgb[0] >> 8;
                        e.g = rgb[1] >> 8;
                        e.b = rgb[2] >> 8;
                        // A real magenta never counts as transparent.
                        if (e.r == 255 && e.g == 0 && e.b == 255) e.r = 254;
                        if (c_seen) final_colour = true;
                    }
                }
                if (word.size() <= 127) prev_key = word;
                name.clear();
            } else {
                append(name, word);
            }
        }
        // A line that gave no colour paints black.
        if (e.r == -1) e.r = e.g = e.b = 0;
        if (++count_ == ncolors_) finish_colours();
    }

    static void append(std::string &name, const std::string &word) {
        size_t extra = word.size() + (name.empty() ? 0 : 1);
        if (name.size() + extra > 255) return;
        if (!name.empty()) name += ' ';
        name += word;
    }

    static int slot(unsigned char a, unsigned char b) {
        if (a < 32 || a > 127 || b < 32 || b > 127) return -1;
        return (a - 32) * 96 + (b - 32);
    }

    // The colour a table entry writes, red in the low byte: the shape colour
    // when the image is transparent and the entry is, else its own.
    uint32_t written(const XpmColour &e) const {
        if (transparent_ && e.transparent) return 0xFF00FFu;
        return uint32_t(uint8_t(e.r)) | uint32_t(uint8_t(e.g)) << 8 | uint32_t(uint8_t(e.b)) << 16;
    }

    void finish_colours() {
        if (cpp_ == 1 || cpp_ == 2) {
            // Codes not defined, or outside the table, give the first colour.
            std::vector<uint16_t> index(96 * 96, 0);
            for (int i = 0; i < ncolors_; i++) {
                const auto *c = reinterpret_cast<const unsigned char *>(table_[size_t(i)].code);
                if (!c[0] || (cpp_ == 2 && !c[1])) continue;
                int k = slot(c[0], cpp_ == 2 ? c[1] : 32);
                if (k >= 0) index[size_t(k)] = static_cast<uint16_t>(i);
            }
            lookup_.resize(index.size());
            for (size_t k = 0; k < index.size(); k++) lookup_[k] = written(table_[index[k]]);
            outside_ = written(table_[0]);
        } else if (cpp_ > 2) {
            // The first entry with a code wins.
            for (int i = 0; i < ncolors_; i++) {
                const XpmColour &e = table_[size_t(i)];
                if (std::strlen(e.code) == size_t(cpp_)) codes_.try_emplace(pack(e.code), written(e));
            }
        }
        state_ = 2;
    }

    uint64_t pack(const char *code) const {
        uint64_t k = 0;
        for (int i = 0; i < cpp_; i++) k = k << 8 | static_cast<unsigned char>(code[i]);
        return k;
    }

    // One pixel; a whole word is stored where the buffer has room for it
    // (the next pixel overwrites its fourth byte).
    void put(uint32_t c) {
        unsigned char *p = rgb_.get() + pos_;
        if (std::endian::native == std::endian::little && pos_ + 4 <= total_) {
            std::memcpy(p, &c, 4);
        } else {
            p[0] = static_cast<unsigned char>(c);
            p[1] = static_cast<unsigned char>(c >> 8);
            p[2] = static_cast<unsigned char>(c >> 16);
        }
        pos_ += 3;
    }

    // Whole codes from character 0, at most 65536 characters of the line,
    // until the buffer is full.
    void pixel_line(const char *s) {
        if (cpp_ == 0) return;
        const size_t cpp = size_t(cpp_);
        const size_t codes = std::min(std::strlen(s) / cpp, 65535 / cpp + 1);
        const auto *u = reinterpret_cast<const unsigned char *>(s);
        if (cpp <= 2) {
            const size_t n = std::min(codes, (total_ - pos_) / 3);
            for (size_t i = 0; i < n; i++, u += cpp) {
                int k = slot(u[0], cpp == 2 ? u[1] : 32);
                put(k < 0 ? outside_ : lookup_[size_t(k)]);
            }
            return;
        }
        for (size_t i = 0; i < codes && pos_ < total_; i++, u += cpp) {
            auto it = codes_.find(pack(reinterpret_cast<const char *>(u)));
            if (it != codes_.end()) put(it->second);  // else nothing written, no move
        }
    }

    Form form_;
    int state_ = 0;
    int w_ = 0, h_ = 0, ncolors_ = 0, cpp_ = 0, count_ = 0;
    bool transparent_ = false;
    std::vector<XpmColour> table_;
    std::vector<uint32_t> lookup_;  // cpp 1, 2: colours by code
    uint32_t outside_ = 0;
    std::unordered_map<uint64_t, uint32_t> codes_;
    malloc_ptr<unsigned char> rgb_;
    size_t total_ = 0, pos_ = 0;
};

// The quoted strings of an XPM file, comments and declaration text skipped.
unsigned char *xpm_file(FILE *f, int *w, int *h, int *transparent) {
    *w = 10;
    *h = 10;
    XpmParser parser(Form::File);
    std::string str;
    bool in_comment = false;
    int prev = ' ';
    Cursor in(f);
    for (int c; !parser.full() && (c = in.get()) >= 0; prev = c) {
        if (in_comment) {
            if (prev == '*' && c == '/') {
                in_comment = false;
                c = ' ';  // the closing '/' opens nothing
            }
        } else if (prev == '/' && c == '*') {
            in_comment = true;
            c = ' ';  // the opening '*' closes nothing
        } else if (c == '"') {
            // The whole string at once; one the input ends inside is dropped.
            str.clear();
            if (!in.take_until('"', &str)) break;
            for (char &ch : str)
                ch = static_cast<char>(std::clamp<unsigned char>(static_cast<unsigned char>(ch), 32, 127));
            if (parser.feed(str.c_str(), in.left()) == XpmParser::Step::Fail) return nullptr;
        }
    }
    if (!parser.has_header()) return nullptr;
    *w = parser.width();
    *h = parser.height();
    if (transparent) *transparent = parser.transparent();
    return parser.take();
}

GdkQuollImage *xpm_array(char **data) {
    XpmParser parser(Form::Array);
    if (!data[0] || parser.feed(data[0]) == XpmParser::Step::Fail) return nullptr;
    // The array holds 1 + ncolors + height strings; never look past them.
    const size_t strings = 1 + size_t(parser.ncolors()) + size_t(parser.height());
    size_t seen = 1;
    while (seen < strings && data[seen]) {
        if (parser.feed(data[seen++]) == XpmParser::Step::Full) break;
    }
    const int w = parser.width(), h = parser.height();
    const bool transparent = parser.transparent();
    const char *first_colour = seen > 1 && data[1] ? data[1] : "";
    const char *fourth = strings >= 4 && seen > 3 ? data[3] : "";
    char *key = make_key("%p.%i.%i.%s.%s.%s", static_cast<void *>(data), w, h, data[0],
                           first_colour, fourth);
    GdkQuollImage *im = image_new(parser.take(), w, h, key);
    if (!im) return nullptr;
    if (transparent) shape_transparent(im);
    image_enter(im);
    return im;
}

}  // namespace

unsigned char *read_xpm_file(FILE *f, int *w, int *h, int *transparent) {
    if (transparent) *transparent = 0;
    if (!f || !w || !h) return nullptr;
    // no memory for the tables or a string: no image
    return guarded(nullptr, [&] { return xpm_file(f, w, h, transparent); });
}

}  // namespace quoll::load

extern "C" {

GdkQuollLoader _gdk_quoll_loadxpm = quoll::load::read_xpm_file;

GdkQuollImage *gdk_quoll_create_image_from_xpm_data(char **data) noexcept {
    QUOLL_UTILS_CHECK(data != NULL, nullptr);
    return quoll::guarded(nullptr, [&] { return quoll::load::xpm_array(data); });
}

}  // extern "C"
