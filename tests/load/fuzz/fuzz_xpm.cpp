// Both XPM forms: the bytes as a file, and their lines as an array.
#include "fuzz_common.h"
#include "load/readers.h"

#include <string>
#include <vector>

bool fuzz_one(const uint8_t *data, size_t size) {
    bool file_ok = fuzz_loader(_gdk_quoll_loadxpm, data, size);
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') lines.emplace_back();
        else lines.back() += char(data[i] ? data[i] : ' ');
    }
    std::vector<char *> array;
    for (auto &l : lines) array.push_back(l.data());
    array.push_back(nullptr);  // the array's end, never read past
    GdkQuollImage *im = gdk_quoll_create_image_from_xpm_data(array.data());
    if (im) {
        // No context, so the record is in no cache: free it by hand.
        std::free(im->rgb_data);
        std::free(im->alpha_data);
        std::free(im->filename);
        std::free(im->map);
        std::free(im);
    }
    return file_ok || im;
}

QUOLL_FUZZ_ENTRY()
