// Replays files through a reader's fuzz harness without libFuzzer.
// replay [--expect-null] FILE...: exit 1 when --expect-null is given and a
// file produced an image.
#include "fuzz_common.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char **argv) {
    bool expect_null = false;
    int status = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--expect-null") == 0) {
            expect_null = true;
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            status = 1;
            continue;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        bool made = fuzz_one(bytes.data(), bytes.size());
        std::printf("%s: %s\n", argv[i], made ? "image" : "no image");
        if (made && expect_null) status = 1;
    }
    return status;
}
