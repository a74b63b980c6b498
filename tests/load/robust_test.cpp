// Every reader over truncated and bit-flipped copies of real files: no
// crash, no read past a buffer, no leak (the ASan build checks), no hang.
#include "load_support.h"

#include "load/readers.h"

#include <random>

using namespace lt;

namespace {

unsigned char *tav_loader(FILE *f, int *w, int *h, int *t) {
    GdkQuollColor shape;
    GdkQuollBorder border;
    *t = 0;
    return quoll::load::read_tav(f, w, h, &shape, &border);
}

struct Fixture {
    const char *name;
    GdkQuollLoader reader;
    const char *cmd;  // makes the file from SRC
};

TEST(Robust, TruncatedAndBitFlippedFiles) {
    std::string src = tmp("robust-src.ppm");
    write_sample_ppm(src, 21, 9);
    const Fixture fixtures[] = {
        {"p6", _gdk_quoll_loadppm, "cat SRC"},
        {"p3", _gdk_quoll_loadppm, "pnmtoplainpnm SRC"},
        {"p4", _gdk_quoll_loadppm, "ppmtopgm SRC | pgmtopbm -threshold"},
        {"p5-16", _gdk_quoll_loadppm, "ppmtopgm SRC | pnmdepth 4000"},
        {"bmp8-rle", _gdk_quoll_loadbmp, "convert SRC -colors 60 -type palette -compress RLE bmp3:-"},
        {"bmp4", _gdk_quoll_loadbmp, "convert SRC -colors 16 ppm:- | ppmtobmp -bpp 4"},
        {"bmp1", _gdk_quoll_loadbmp, "ppmtopgm SRC | pgmtopbm -threshold | ppmtobmp -bpp 1"},
        {"bmp16", _gdk_quoll_loadbmp, "convert SRC -define bmp:subtype=RGB565 bmp:-"},
        {"bmp32", _gdk_quoll_loadbmp, "convert SRC -alpha set -define bmp:subtype=ARGB8888 bmp:-"},
        {"xpm1", _gdk_quoll_loadxpm, "convert SRC -colors 20 xpm:-"},
        {"xpm2", _gdk_quoll_loadxpm, "convert SRC xpm:-"},
        {"tav", tav_loader, "(printf 'TAV 1\\nIMAGE 567 default 21 9 255 0 255 1 2 3 4\\n'; tail -c 567 SRC)"},
    };
    std::mt19937 rng(20261222);
    for (auto &fx : fixtures) {
        std::string cmd = fx.cmd, file = tmp(std::string("robust-") + fx.name);
        for (size_t at; (at = cmd.find("SRC")) != std::string::npos;) cmd.replace(at, 3, src);
        ASSERT_TRUE(sh(cmd + " > " + file)) << cmd;
        Bytes whole = slurp(file);
        ASSERT_TRUE(read_bytes(fx.reader, whole).ok) << fx.name;
        // Every cut in the first 200 bytes, then every 7th.
        for (size_t n = 0; n < whole.size(); n += n < 200 ? 1 : 7)
            read_bytes(fx.reader, Bytes(whole.begin(), whole.begin() + long(n)));
        // Single and burst bit flips, concentrated on the header.
        for (int i = 0; i < 400; i++) {
            Bytes b = whole;
            int flips = 1 + int(rng() % 4);
            for (int k = 0; k < flips; k++) {
                size_t pos = i % 2 ? rng() % std::min<size_t>(b.size(), 80) : rng() % b.size();
                b[pos] ^= static_cast<unsigned char>(1u << (rng() % 8));
            }
            read_bytes(fx.reader, b);
        }
    }
}

}  // namespace
