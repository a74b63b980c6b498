// Fixtures and pixel comparisons shared by the loader's suites.
#pragma once
#include "quoll_test.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace lt {

using Bytes = std::vector<unsigned char>;

// A path in the run's scratch folder.
std::string tmp(const std::string &name);

// Runs a command line through the shell (test fixtures only); true on exit 0.
bool sh(const std::string &cmd);

Bytes slurp(const std::string &path);
void spit(const std::string &path, const Bytes &data);
void spit(const std::string &path, const std::string &text);

struct Pix {
    int w = 0, h = 0, transparent = 0;
    bool ok = false;
    Bytes rgb;
    const unsigned char *at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

// The pixels `convert FILE -depth 8 ppm:-` gives.
Pix convert_pixels(const std::string &path);

// A reader run over a file or over bytes in memory.
Pix read_file(GdkQuollLoader reader, const std::string &path);
Pix read_bytes(GdkQuollLoader reader, const Bytes &data);

// A 13 x 7 P6 of varied colours, written to `path`.
void write_sample_ppm(const std::string &path, int w = 13, int h = 7);

// The pixels as 0xRRGGBB values, top row first, for short literal comparisons.
using Px = std::vector<uint32_t>;
Px pixels(const Pix &p);

// Largest channel difference between two equal-sized images (-1 if sizes differ).
int max_diff(const Pix &a, const Pix &b);

Bytes operator+(Bytes a, const std::string &s);
Bytes operator+(Bytes a, const Bytes &b);
Bytes text(const std::string &s);

}  // namespace lt
