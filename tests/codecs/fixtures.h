// Fixtures of the codec suites: images written by the test, turned into
// files by the real tools at test time, decoded back by the real tools.
#pragma once

#include "quoll_test.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qc {

using Bytes = std::vector<unsigned char>;

// A folder of this run's scratch space for the suite's files.
std::string dir();
std::string path(const std::string &name);  // dir() + "/" + name

// Runs `cmd` through the shell in dir(); true when it exited 0 (else the
// command and its status are printed).
bool sh(const std::string &cmd);

Bytes read_file(const std::string &p);
void write_file(const std::string &p, const Bytes &b);

// A decoded PNM / PAM: `channels` samples a pixel of up to 16 bits.
struct Pnm {
    int w = 0, h = 0, channels = 0, maxval = 0;
    std::vector<unsigned> v;
};
// Parses P5, P6 or P7 (PAM); false on anything else.
bool parse_pnm(const Bytes &b, Pnm *out);
// Runs `cmd` (which writes a PNM to its standard output) and parses the result.
bool tool_pnm(const std::string &cmd, Pnm *out);

// 8-bit samples from a decode of any depth: the high byte of 16-bit samples
// (what stripping to 8 bits keeps), the value itself for maxval 255.
Bytes high_bytes(const Pnm &p);

void write_ppm(const std::string &p, int w, int h, const Bytes &rgb, int maxval = 255);
void write_pgm(const std::string &p, int w, int h, const Bytes &grey, int maxval = 255);
// 8-bit RGBA (interleaved) as PAM with TUPLTYPE RGB_ALPHA.
void write_pam(const std::string &p, int w, int h, const Bytes &rgba);

// 16-bit samples given as values 0..maxval.
void write_pnm16(const std::string &p, int w, int h, int channels, const std::vector<unsigned> &v,
                 int maxval);

// The result of one reader call.
struct Loaded {
    bool ok = false;
    int w = 0, h = 0, transparent = -1;
    Bytes rgb;
};
Loaded load(GdkQuollLoader reader, const std::string &p);
Loaded load_tiff(const std::string &p);
Loaded load_mem(GdkQuollLoader reader, const Bytes &data);  // through fmemopen

// What a reader must give for colours `rgb` and (optional, one a pixel) alpha:
// the shape-colour rule at alpha 128. `shape_opaque` applies the
// (255, 0, 255) -> (254, 0, 255) rule to opaque pixels.
Bytes shaped(const Bytes &rgb, const Bytes *alpha, bool shape_opaque, bool *any_transparent);

// Grey samples as RGB triples.
Bytes grey_to_rgb(const Bytes &g);

// A deterministic test picture with a (255, 0, 255) pixel at (0, 0).
Bytes pattern(int w, int h);

// Records made by a reader outside any cache (no context) are freed with it.
using qt::free_image;

// Number of positions where two buffers differ ("" when equal), for messages.
std::string diff(const Bytes &a, const Bytes &b);

}  // namespace qc
