// What the palette render types derive from the palette, kept across renders
// with the palette it was derived from.
#pragma once

#include "colour/colour.h"
#include "colour/nearest.h"

#include <cstring>
#include <memory>

namespace quoll {

// An entry word: r | g << 16 | b << 32 | pixel low byte << 48 | index << 56,
// the components at the places the packed error diffusion keeps them.
inline uint64_t entry_word(const GdkQuollColor &c, int index) {
    return uint64_t(c.r & 255) | uint64_t(c.g & 255) << 16 | uint64_t(c.b & 255) << 32 |
           uint64_t(c.pixel & 255) << 48 | uint64_t(index & 255) << 56;
}

// The cell of a colour in the kept tables of cells: the 5-5-5 cell with red
// lowest, the reverse of the index table's order, so that the top five bits
// of the bytes red, green, blue in that order, gathered, are the cell.
inline int kept_cell(int r, int g, int b) { return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10; }

// A copy of the palette and index table the derived tables were made from.
// Every refresh compares the context's palette, its length and its table with
// the copy; any difference (other colours loaded, colours freed, a rebuilt
// table) drops everything derived, so no answer outlives its palette. It
// serves every palette the library makes (at most 256 colours, components
// 0 to 255); the render types read the context's palette as it is otherwise.
class PaletteCache {
public:
    // True when the kept tables can serve this context's palette.
    bool refresh(const QuollData &d);

    // The pixel value of each palette index.
    const uint32_t *pixels() const { return pixel_; }
    // The words of the palette's entries, and of the index table's entry for
    // every cell, by kept_cell (nullptr without memory).
    const uint64_t *entry_words() const { return word_; }
    const uint64_t *cell_words();
    // The low byte of the pixel value of every cell (for one-byte stores).
    const unsigned char *pixel8();
    // The nearest-colour search over the copy; its candidate lists grow as
    // renders ask for cells and last as long as the palette does.
    NearestSearch *search();

private:
    // A table made for a longer palette must not lead past this one.
    int index(size_t cell) const { return table_[cell] < n_ ? table_[cell] : 0; }

    bool valid_ = false, bytes_ = false;
    int n_ = 0;
    GdkQuollColor pal_[kMaxPaletteColors];
    unsigned char table_[kIndexTableSize];
    uint32_t pixel_[kMaxPaletteColors];
    uint64_t word_[kMaxPaletteColors];
    std::unique_ptr<uint64_t[]> cell_words_;
    std::unique_ptr<unsigned char[]> pixel8_;
    std::unique_ptr<NearestSearch> search_;
};

// The process's kept tables (one context, one palette).
PaletteCache &palette_tables();

}  // namespace quoll
