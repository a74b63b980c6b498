// The settings file: the bytes as the user's ~/.quollrc, read by start-up's
// reader into a fresh context record (HOME is a scratch folder of the run).
#include "../load/fuzz/fuzz_common.h"
#include "context/context.h"

#include <string>

bool fuzz_one(const uint8_t *data, size_t size) {
    static const std::string path = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") +
                                    "/.quollrc";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();  // the run's HOME must be writable
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    QuollData d{};
    quoll::StartupChoices c;
    return quoll::read_settings(&d, &c);
}

QUOLL_FUZZ_ENTRY()
