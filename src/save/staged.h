// Writing a file so that a failed save never costs the file that was there:
// the data goes to a temporary file beside the target (same folder, same
// extension, so converters still pick the format by name) and is renamed over
// the target only once everything was written and closed without error.
#pragma once

#include "internal.h"

#include <string>

namespace quoll::save {

struct StagedFile {
    std::string target;   // where the file ends up (a symlink is followed)
    std::string temp;     // the file actually written; == target when direct
    bool direct = false;  // an existing non-regular target (device, FIFO) is written in place
    bool keep = false;    // set once the temporary file became the target
    unsigned mode = 0;    // permissions the finished file gets
    malloc_ptr<char> buffer;  // the stream's buffer, see stage_fopen

    StagedFile() = default;
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    ~StagedFile();  // removes the temporary file unless it was committed
};

// Creates the temporary file for `target`; returns its descriptor or -1.
int stage_create(StagedFile &s, const char *target);

// stage_create wrapped in a "wb" stream; nullptr on failure.
FILE *stage_fopen(StagedFile &s, const char *target);

// Moves the finished temporary file over the target. False when that fails
// (the temporary file is then removed by the destructor).
bool stage_commit(StagedFile &s);

// Flushes and closes `f` (always), then commits when nothing failed, `ok`
// carrying the writer's own verdict. True only when the target now holds the
// complete file.
bool stage_finish(StagedFile &s, FILE *f, bool ok = true);

// The whole of a save through one stream: the staged stream for `file`,
// `write(f)` for the content (false when something did not go out), then
// stage_finish. 1 only when the target now holds the complete file; 0 for any
// failure, a C++ exception of the writer's included (the stream is closed and
// the temporary file removed).
template <class Write> int write_staged(const char *file, Write &&write) noexcept {
    StagedFile s;
    FILE *f = nullptr;
    try {
        f = stage_fopen(s, file);
        if (!f) return 0;
        const bool ok = write(f);
        FILE *done = f;
        f = nullptr;
        return stage_finish(s, done, ok);
    } catch (...) {
        if (f) std::fclose(f);
        return 0;
    }
}

// Bytes of the image's RGB buffer; false for a record without usable pixels.
bool image_bytes(const GdkQuollImage *im, size_t *n);

// fwrite of all `n` bytes; false on a short write. Large blocks go in pieces
// smaller than the stream's buffer, so they pass through it (see stage_fopen).
bool write_all(FILE *f, const void *p, size_t n);

// fprintf that reports failure as false.
bool write_fmt(FILE *f, const char *fmt, ...) G_GNUC_PRINTF(2, 3);

// Extension comparison without regard to case, ASCII only (no locale).
bool same_ext(const char *a, const char *b);

}  // namespace quoll::save
