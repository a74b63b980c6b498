// The palette file: the bytes as a palette loaded into a started library,
// its colours allocated in the server's colormap and the index table built.
// Runs on a private server (tests/run_with_xvfb.sh).
#include "../load/fuzz/fuzz_common.h"
#include "started.h"

bool fuzz_one(const uint8_t *data, size_t size) {
    fuzz::started();
    fuzz::MemoryFile file(data, size);
    return gdk_quoll_load_colors(const_cast<char *>(file.name())) == 1 && _gdk_quoll_data->num_colors > 0;
}

QUOLL_FUZZ_ENTRY()
