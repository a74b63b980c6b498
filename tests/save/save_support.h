// Helpers shared by the saving suites: hand-made image records, files read
// back whole, external tools run over a shell, scratch folders.
#pragma once

#include "quoll_test.h"

#include <dirent.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace st {

struct ImageFree {
    void operator()(GdkQuollImage *im) const { qt::free_image(im); }
};
using Image = std::unique_ptr<GdkQuollImage, ImageFree>;

// A record of w x h pixels from fn(x, y), no shape colour, neutral modifiers.
inline Image make_image(int w, int h, const std::function<qt::Rgb(int, int)> &fn) {
    auto *im = static_cast<GdkQuollImage *>(std::calloc(1, sizeof(GdkQuollImage)));
    std::vector<unsigned char> px = qt::make_rgb(w, h, fn);
    im->rgb_width = w;
    im->rgb_height = h;
    im->rgb_data = static_cast<unsigned char *>(std::malloc(px.size() ? px.size() : 1));
    std::memcpy(im->rgb_data, px.data(), px.size());
    im->shape_color = {-1, -1, -1, 0};
    im->cache = 1;
    im->mod = im->rmod = im->gmod = im->bmod = GdkQuollModifier{256, 256, 256};
    return Image(im);
}

// A colourful test pattern with every kind of byte value.
inline qt::Rgb pattern(int x, int y) {
    return {static_cast<unsigned char>(x * 37 + y * 11), static_cast<unsigned char>(y * 53 + 7),
            static_cast<unsigned char>((x ^ y) * 29)};
}

inline std::string rgb_of(const GdkQuollImage *im) {
    return std::string(reinterpret_cast<const char *>(im->rgb_data),
                       size_t(im->rgb_width) * im->rgb_height * 3);
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string &path, const std::string &data) {
    std::ofstream(path, std::ios::binary) << data;
}

inline bool exists(const std::string &path) {
    struct stat sb;
    return lstat(path.c_str(), &sb) == 0;
}

// Standard output of a shell command; `rc` gets its exit status.
inline std::string run(const std::string &cmd, int *rc = nullptr) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    if (rc) *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

inline std::string quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The pixels of any file ImageMagick reads, as 8-bit RGB.
inline std::string decode_rgb(const std::string &path) {
    return run("convert " + quote(path) + " -depth 8 rgb:- 2>/dev/null");
}

// Names in a folder, "." and ".." left out, sorted.
inline std::vector<std::string> list_dir(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh empty folder under the suite's scratch area.
inline std::string fresh_dir(const std::string &name) {
    static int serial = 0;
    std::string dir = qt::scratch_dir() + "/" + name + "." + std::to_string(getpid()) + "." +
                      std::to_string(serial++);
    mkdir(dir.c_str(), 0755);
    return dir;
}

// The library's context, started once per process.
inline QuollData *context() {
    QuollData *d = qt::start();
    EXPECT_NE(d, nullptr);
    return d;
}

}  // namespace st
