// Damaged and hostile files for every codec reader: each named case must
// give NULL. Shared by the test suite and the fuzz replay driver.
#pragma once

#include "fixtures.h"

namespace qc {

struct BadFile {
    std::string name;  // also the stored file's name, extension included
    Bytes data;
};

// Built at test time (the real tools for the base files, then cut or patched).
std::vector<BadFile> bad_files();

// PNG pieces: a chunk with its CRC, and the CRCs of a whole file recomputed
// (so a flipped bit reaches the decoder instead of the CRC check).
Bytes png_chunk(const char *type, const Bytes &data);
void png_fix_crcs(Bytes &png);

// The stored should-fail files (tests/codecs/data).
std::string data_dir();

}  // namespace qc
