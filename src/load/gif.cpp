// The GIF reader: the first image of the file, through a 256-entry colour
// table built once from its colour map and transparency.
#include "load/codec.h"
#include "load/cursor.h"

#include <gif_lib.h>

#include <cstring>

namespace quoll::load {
namespace {

// The stream, and how much of it the GIF library has taken.
struct Input {
    FILE *f;
    long long taken;
};

int stream_read(GifFileType *gif, GifByteType *buf, int n) {
    if (n <= 0) return 0;
    auto *in = static_cast<Input *>(gif->UserData);
    size_t got = std::fread(buf, 1, size_t(n), in->f);
    in->taken += (long long)got;
    return int(got);
}

// The GIF library's own wording for a failed call.
void report(int code) { diagf("\nGIF-LIB error: %s.\n", GifErrorString(code)); }

void close_gif(GifFileType *g) {
    int err;
    DGifCloseFile(g, &err);
}

// Index -> colour for every byte value: entries beyond the map give its
// colour 0 (black when the map is empty); with a transparent index, that
// entry is the shape colour and real (255, 0, 255) entries move to 254.
struct Table {
    unsigned char rgb[256][3];
};

void build_table(Table *t, const ColorMapObject *map, int trans) {
    int count = map ? map->ColorCount : 0;
    if (count > 256) count = 256;
    for (int i = 0; i < 256; ++i) {
        GifColorType c{0, 0, 0};
        if (count > 0) c = map->Colors[i < count ? i : 0];
        if (trans >= 0)
            put_opaque(t->rgb[i], c.Red, c.Green, c.Blue);
        else {
            t->rgb[i][0] = c.Red;
            t->rgb[i][1] = c.Green;
            t->rgb[i][2] = c.Blue;
        }
    }
    if (trans >= 0) put_transparent(t->rgb[trans]);
}

void convert_row(const Table &t, const GifByteType *s, unsigned char *d, size_t w) {
    for (size_t x = 0; x < w; ++x, d += 3) std::memcpy(d, t.rgb[s[x]], 3);
}

// The first graphic control extension sets the transparent index (or -1);
// the blocks of every extension are walked to their end. False on a failed call.
bool read_extension(GifFileType *gif, bool *seen_control, int *trans) {
    int code;
    GifByteType *block;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && !*seen_control) {
        // block[0] is the length: packed byte, delay (2), index.
        if (block[0] >= 4 && (block[1] & 1)) {
            *seen_control = true;
            *trans = block[4];
        }
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

unsigned char *load_gif(FILE *f, int *width, int *height, int *transparent) {
    if (!f) return nullptr;
    const long long length = stream_left(f);
    Input input{f, 0};
    int err;
    c_ptr<GifFileType, close_gif> gif(DGifOpen(&input, stream_read, &err));
    if (!gif) return nullptr;  // not a GIF at all: nothing to report
    GifFileType *g = gif.get();
    bool seen_control = false;
    int trans = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(g, &type) == GIF_ERROR) {
            report(g->Error);
            return nullptr;
        }
        if (type == TERMINATE_RECORD_TYPE) return nullptr;  // no image at all
        if (type == EXTENSION_RECORD_TYPE) {
            if (!read_extension(g, &seen_control, &trans)) {
                report(g->Error);
                return nullptr;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        break;
    }

    // The first image; only what came before it counts, and nothing after it
    // changes the result, so the scan ends here.
    if (DGifGetImageDesc(g) == GIF_ERROR) {
        report(g->Error);
        return nullptr;
    }
    const GifImageDesc &desc = g->Image;
    long w = desc.Width, h = desc.Height;
    const ColorMapObject *map = desc.ColorMap ? desc.ColorMap : g->SColorMap;
    if (!map || !size_ok(kCodecGate, w, h)) return nullptr;
    // An LZW code of at least 3 bits stands for at most 4096 pixels: the
    // fewest bytes the image's data can take.
    const uint64_t least = uint64_t(w) * uint64_t(h) * 3 / (8 * 4096);
    if (!holds_enough(kCodecGate, length < 0 ? -1 : length - input.taken, least)) return nullptr;

    Table table;
    build_table(&table, map, trans);
    // Rows that a damaged file never delivers stay black.
    size_t rgb_bytes = size_t(w) * size_t(h) * 3;
    auto *rgb = static_cast<unsigned char *>(std::calloc(rgb_bytes, 1));
    malloc_ptr<GifByteType> row(static_cast<GifByteType *>(std::malloc(size_t(w))));
    if (!rgb || !row) {
        std::free(rgb);
        return nullptr;
    }
    bool has_transparent = false;
    auto read_row = [&](long y) {
        if (DGifGetLine(g, row.get(), int(w)) == GIF_ERROR) return false;
        if (trans >= 0 && std::memchr(row.get(), trans, size_t(w))) has_transparent = true;
        convert_row(table, row.get(), rgb + size_t(y) * size_t(w) * 3, size_t(w));
        return true;
    };
    bool ok = true;
    if (desc.Interlace) {
        static constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass)
            for (long y = start[pass]; y < h && ok; y += step[pass]) ok = read_row(y);
    } else {
        for (long y = 0; y < h && ok; ++y) ok = read_row(y);
    }
    if (!ok) report(g->Error);  // the rows read so far are kept
    *width = int(w);
    *height = int(h);
    *transparent = has_transparent ? 1 : 0;
    return rgb;
}

}  // namespace
}  // namespace quoll::load

extern "C" {
GdkQuollLoader _gdk_quoll_loadgif = quoll::load::load_gif;
}
