// Tiny files whose headers declare huge images: every reader refuses them
// (saying why) before it allocates for them, while real files cut short
// still load with what they hold.
#include "load_support.h"

#include "load/readers.h"

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace lt;

namespace {

void le(Bytes &b, uint32_t v, int n) {
    for (int i = 0; i < n; i++) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A BMP header of 40 bytes and `data` bytes of pixels (no palette).
Bytes bmp(int32_t w, int32_t h, int bpp, size_t data) {
    Bytes b = text("BM");
    le(b, uint32_t(54 + data), 4);
    le(b, 0, 4);
    le(b, 54, 4);
    for (uint32_t v : {40u, uint32_t(w), uint32_t(h)}) le(b, v, 4);
    le(b, 1, 2);
    le(b, uint32_t(bpp), 2);
    for (int i = 0; i < 6; i++) le(b, 0, 4);
    b.resize(b.size() + data, 7);
    return b;
}

// A GIF whose one frame declares w x h and whose data ends at once.
Bytes gif(unsigned w, unsigned h) {
    Bytes b = text("GIF89a");
    le(b, w, 2);
    le(b, h, 2);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0});
    le(b, w, 2);
    le(b, h, 2);
    b.insert(b.end(), {0, 2, 1, 0x44, 0, 0x3B});  // code size 2, clear + end, trailer
    return b;
}

// An 8-bit RGB TIFF in one strip at `offset` holding `count` bytes.
Bytes tiff(uint32_t w, uint32_t h, uint32_t offset, uint32_t count) {
    const uint32_t tags[][3] = {{256, 4, w},  {257, 4, h},   {258, 3, 8},   {259, 3, 1}, {262, 3, 2},
                                {273, 4, offset}, {277, 3, 3}, {278, 4, h}, {279, 4, count}};
    Bytes b = {'I', 'I', 42, 0};
    le(b, 8, 4);
    le(b, 9, 2);
    for (auto &t : tags) {
        le(b, t[0], 2);
        le(b, t[1], 2);
        le(b, 1, 4);
        le(b, t[2], t[1] == 3 ? 2 : 4);
        if (t[1] == 3) le(b, 0, 2);
    }
    le(b, 0, 4);
    b.resize(b.size() + 48, 9);
    return b;
}

// A small JPEG of cjpeg's whose frame header is made to say w x h.
Bytes jpeg(unsigned w, unsigned h) {
    std::string src = tmp("bomb-src.ppm"), out = tmp("bomb-src.jpg");
    write_sample_ppm(src, 16, 16);
    if (!sh("cjpeg " + src + " > " + out)) return {};
    Bytes j = slurp(out);
    for (size_t i = 2; i + 9 < j.size(); i++)
        if (j[i] == 0xFF && j[i + 1] == 0xC0) {
            j[i + 5] = static_cast<unsigned char>(h >> 8), j[i + 6] = static_cast<unsigned char>(h);
            j[i + 7] = static_cast<unsigned char>(w >> 8), j[i + 8] = static_cast<unsigned char>(w);
            break;
        }
    return j;
}

unsigned char *tav(FILE *f, int *w, int *h, int *t) {
    GdkQuollColor shape;
    GdkQuollBorder border;
    *t = 0;
    return quoll::load::read_tav(f, w, h, &shape, &border);
}

unsigned char *tiff_loader(FILE *f, int *w, int *h, int *t) { return _gdk_quoll_loadtiff(f, "bomb", w, h, t); }

long vm_peak_kb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

// How far the reader's run raises the peak of the address space, in MB, in
// a child of its own (whose peak starts at what it has when it is made).
long growth_mb(GdkQuollLoader reader, const std::string &file) {
    int p[2];
    if (pipe(p) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        long before = vm_peak_kb();
        FILE *f = std::fopen(file.c_str(), "rb");
        int w, h, t;
        std::free(reader(f, &w, &h, &t));
        long grown = (vm_peak_kb() - before) / 1024;
        if (write(p[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        _exit(0);
    }
    close(p[1]);
    long grown = -1;
    if (read(p[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(p[0]);
    waitpid(pid, nullptr, 0);
    return grown;
}

const char kCap[] = "Image width x height > 536870911 pixels for file\n";
const char kShort[] = "Image data < 1/16 of image size for file\n";

TEST(SizeBombs, RefusedBeforeAllocating) {
    const std::string gq = "gdk_quoll ERROR: ", q = "QUOLL ERROR: ";
    const struct Case {
        const char *name;
        GdkQuollLoader reader;
        Bytes data;
        std::string msg;
    } cases[] = {
        {"p5 32767 square", _gdk_quoll_loadppm, text("P5\n32767 32767\n255\n"), gq + kCap},
        {"p6 with 100 bytes", _gdk_quoll_loadppm, text("P6\n20000 20000\n255\n") + Bytes(100, 1), gq + kShort},
        {"p3 with 100 bytes", _gdk_quoll_loadppm, text("P3\n9000 9000\n255\n") + Bytes(100, '1'), gq + kShort},
        {"bmp of 81 bytes", _gdk_quoll_loadbmp, bmp(30000, 31000, 24, 27), q + kCap},
        {"bmp 8-bit with 27 bytes", _gdk_quoll_loadbmp, bmp(20000, 20000, 8, 27), q + kShort},
        {"xpm", _gdk_quoll_loadxpm, text("/* XPM */ \"20000 20000 1 1\" \"a c #000000\" \"aaaa\""), gq + kShort},
        {"gif 20000 square", _gdk_quoll_loadgif, gif(20000, 20000), gq + kShort},
        {"jpeg 20000 square", _gdk_quoll_loadjpeg, jpeg(20000, 20000), gq + kShort},
        {"tiff strip past the end", tiff_loader, tiff(57095, 8453, 1u << 30, 48), gq + kShort},
        {"tiff strip too small", tiff_loader, tiff(4000, 4000, 122, 48), gq + kShort},
        // Refused silently, like any entry that does not match its data.
        {"tav", tav, text("TAV 1\nIMAGE 1200000000 n 20000 20000 -1 -1 -1 0 0 0 0\n"), ""},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.data.empty()) << c.name;
        std::string file = tmp("bomb");
        spit(file, c.data);
        Pix p;
        std::string err = qt::capture_stderr([&] { p = read_file(c.reader, file); });
        EXPECT_FALSE(p.ok) << c.name;
        EXPECT_EQ(err, c.msg) << c.name;
        EXPECT_LT(growth_mb(c.reader, file), 64) << c.name;
        // Bytes in memory know their length as well.
        qt::capture_stderr([&] { p = read_bytes(c.reader, c.data); });
        EXPECT_FALSE(p.ok) << c.name;
    }
}

// Short data stays no failure: real files cut to a third still load, the
// missing pixels black.
TEST(SizeBombs, CutRealFilesStillLoad) {
    std::string src = tmp("cut-src.ppm");
    write_sample_ppm(src, 64, 48);
    const struct {
        const char *name;
        GdkQuollLoader reader;
        const char *cmd;
    } cases[] = {
        {"p6", _gdk_quoll_loadppm, "cat SRC"},
        {"p5", _gdk_quoll_loadppm, "ppmtopgm SRC"},
        {"p3", _gdk_quoll_loadppm, "pnmtoplainpnm SRC"},
        {"bmp 24", _gdk_quoll_loadbmp, "ppmtobmp -bpp 24 SRC"},
        {"bmp 8", _gdk_quoll_loadbmp, "convert SRC -colors 200 ppm:- | ppmtobmp -bpp 8"},
        {"bmp rle8", _gdk_quoll_loadbmp, "convert SRC -colors 60 -type palette -compress RLE bmp3:-"},
        {"xpm", _gdk_quoll_loadxpm, "convert SRC -colors 20 xpm:-"},
        {"gif", _gdk_quoll_loadgif, "convert SRC gif:-"},
        {"jpeg", _gdk_quoll_loadjpeg, "cjpeg SRC"},
    };
    for (auto &c : cases) {
        std::string cmd = c.cmd, file = tmp("cut-whole");
        cmd.replace(cmd.find("SRC"), 3, src);
        ASSERT_TRUE(sh(cmd + " > " + file + " 2>/dev/null")) << cmd;
        Bytes whole = slurp(file);
        Bytes third(whole.begin(), whole.begin() + long(whole.size() / 3));
        Pix p;
        qt::capture_stderr([&] { p = read_bytes(c.reader, third); });
        ASSERT_TRUE(p.ok) << c.name;
        EXPECT_EQ(p.w, 64) << c.name;
        EXPECT_EQ(p.h, 48) << c.name;
    }
}

}  // namespace
