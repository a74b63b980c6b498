// The three PNG readers on one input: stream, memory, and the alpha reader
// (through a memory file, since it takes a name).
#include "fuzz_common.h"

#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::run_loader(_gdk_quoll_loadpng, data, size);
    if (size <= 0x7fffffff) fuzz::free_record(_gdk_quoll_inlined_png_to_image(data, int(size)));
    int fd = memfd_create("fuzz_png", 0);
    if (fd >= 0) {
        if (write(fd, data, size) == ssize_t(size)) {
            std::string name = "/proc/self/fd/" + std::to_string(fd);
            fuzz::free_record(_gdk_quoll_load_alpha_png(name.c_str()));
        }
        close(fd);
    }
    return 0;
}
