// The palette tables kept across renders.
#include "colour/palette_tables.h"

#include <new>

namespace quoll {

// Must run before the other tables are used, as they read the copies made here. False for an
// unusable palette leaves the old copy alone; false for a component outside 0 to 255 comes after
// the new copy is taken.
bool PaletteCache::refresh(const QuollData &d) {
    const int n = d.num_colors;
    if (n < 1 || n > kMaxPaletteColors || !d.palette || !d.rgb_index_table) return false;
    if (valid_ && n == n_ && std::memcmp(pal_, d.palette, size_t(n) * sizeof *pal_) == 0 &&
        std::memcmp(table_, d.rgb_index_table, kIndexTableSize) == 0)
        return bytes_;
    // The search points into pal_, so it goes before pal_ is overwritten. Table pointers handed
    // out earlier end here too.
    valid_ = false;
    cell_words_.reset();
    pixel8_.reset();
    search_.reset();
    n_ = n;
    std::memcpy(pal_, d.palette, size_t(n) * sizeof *pal_);
    std::memcpy(table_, d.rgb_index_table, kIndexTableSize);
    bytes_ = true;
    for (int i = 0; i < n; i++) {
        const GdkQuollColor &c = pal_[i];
        if (c.r < 0 || c.r > 255 || c.g < 0 || c.g > 255 || c.b < 0 || c.b > 255) bytes_ = false;
        pixel_[i] = uint32_t(c.pixel);
        word_[i] = entry_word(c, i);
    }
    valid_ = true;
    return bytes_;
}

const uint64_t *PaletteCache::cell_words() {
    if (!cell_words_) {
        cell_words_.reset(new (std::nothrow) uint64_t[kIndexTableSize]);
        // The shifts take each five-bit field of k back to the top of a byte: k = 0x7c00 gives red
        // 248, green 0, blue 0, which is kept cell 31.
        if (cell_words_)
            for (int k = 0; k < int(kIndexTableSize); k++)
                cell_words_[kept_cell(k >> 7 & 0xf8, k >> 2 & 0xf8, k << 3 & 0xf8)] = word_[index(size_t(k))];
    }
    return cell_words_.get();
}

const unsigned char *PaletteCache::pixel8() {
    if (!pixel8_) {
        pixel8_.reset(new (std::nothrow) unsigned char[kIndexTableSize]);
        if (pixel8_)
            for (size_t k = 0; k < kIndexTableSize; k++)
                pixel8_[k] = (unsigned char)(pixel_[index(k)] & 255);
    }
    return pixel8_.get();
}

NearestSearch *PaletteCache::search() {
    // A search fixes its layout when made, so a changed level means starting again with empty
    // lists.
    if (search_ && search_->made_with_simd() != levels().simd) search_.reset();
    if (!search_) search_.reset(new (std::nothrow) NearestSearch(pal_, n_));
    return search_.get();
}

PaletteCache &palette_tables() {
    static PaletteCache tables;
    return tables;
}

}  // namespace quoll
