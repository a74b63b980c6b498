// The settings file "quollrc": one key and one value a line, read once by
// start-up. Only one file is read: the user's, else the system one.
#include "context/context.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace quoll {

void StartupChoices::set_palette_file(const char *name) {
    std::free(palette_file);
    palette_file = name ? strdup(name) : nullptr;
}

namespace {

enum class Op {
    PaletteFile,
    PaletteOverride,
    Dither,
    Remap,
    MitShm,
    SharedPixmaps,
    FastRender,
    HighQuality,
    ShmMaxSize,
    ImageCacheSize,
    PixmapCacheSize,
    ImageCache,
    PixmapCache,
    ShmKeepSegment,
    ForceVisualId,
    Fallback,
    Modifier,
    OrderedDither,
};

struct Key {
    const char *name;
    Op op;
    GdkQuollModifier QuollData::*mod = nullptr;  // for Op::Modifier
    int GdkQuollModifier::*part = nullptr;
};

using M = GdkQuollModifier;
constexpr Key keys[] = {
    {"PaletteFile", Op::PaletteFile},
    {"PaletteOverride", Op::PaletteOverride},
    {"Dither", Op::Dither},
    {"Remap", Op::Remap},
    {"Mit-Shm", Op::MitShm},
    {"SharedPixmaps", Op::SharedPixmaps},
    {"FastRender", Op::FastRender},
    {"HighQuality", Op::HighQuality},
    {"Shm_Max_Size", Op::ShmMaxSize},
    {"Image_Cache_Size", Op::ImageCacheSize},
    {"Pixmap_Cache_Size", Op::PixmapCacheSize},
    {"Image_Cache", Op::ImageCache},
    {"Pixmap_Cache", Op::PixmapCache},
    {"Shm_Keep_Segment", Op::ShmKeepSegment},  // an extension of this library
    {"ForceVisualID", Op::ForceVisualId},
    {"Fallback", Op::Fallback},
    {"Gamma", Op::Modifier, &QuollData::mod, &M::gamma},
    {"Brightness", Op::Modifier, &QuollData::mod, &M::brightness},
    {"Contrast", Op::Modifier, &QuollData::mod, &M::contrast},
    {"Red_Gamma", Op::Modifier, &QuollData::rmod, &M::gamma},
    {"Red_Brightness", Op::Modifier, &QuollData::rmod, &M::brightness},
    {"Red_Contrast", Op::Modifier, &QuollData::rmod, &M::contrast},
    {"Green_Gamma", Op::Modifier, &QuollData::gmod, &M::gamma},
    {"Green_Brightness", Op::Modifier, &QuollData::gmod, &M::brightness},
    {"Green_Contrast", Op::Modifier, &QuollData::gmod, &M::contrast},
    {"Blue_Gamma", Op::Modifier, &QuollData::bmod, &M::gamma},
    {"Blue_Brightness", Op::Modifier, &QuollData::bmod, &M::brightness},
    {"Blue_Contrast", Op::Modifier, &QuollData::bmod, &M::contrast},
    {"Ordered_Dither", Op::OrderedDither},
};

bool is(const char *value, const char *word) { return strcasecmp(value, word) == 0; }

// Decimal in the manner of atoi, but saturating instead of undefined on overflow.
int read_int(const char *s) {
    long v = std::strtol(s, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// A real times 256, truncated toward zero; out-of-range values saturate.
int read_fixed(const char *s) {
    double v = std::strtod(s, nullptr) * 256.0;
    if (std::isnan(v)) return 0;
    if (v >= double(INT_MAX)) return INT_MAX;
    if (v <= double(INT_MIN)) return INT_MIN;
    return int(v);
}

// Hexadecimal with or without "0x"; an id negative as a signed 32-bit number
// means none.
int read_visual_id(const char *s) {
    unsigned long v = std::strtoul(s, nullptr, 16);
    if (v > 0xffffffffUL) return -1;
    return int(int32_t(uint32_t(v)));
}

}  // namespace

void apply_settings_line(char *line, QuollData *d, StartupChoices *c) {
    if (line[0] == '#') return;
    static const char seps[] = " \t\r\n";
    char *save = nullptr;
    const char *key = strtok_r(line, seps, &save);
    if (!key) return;
    const char *value = strtok_r(nullptr, seps, &save);
    if (!value) value = "";
    for (const Key &k : keys) {
        if (!is(key, k.name)) continue;
        switch (k.op) {
        case Op::PaletteFile: c->set_palette_file(value); break;
        case Op::PaletteOverride: c->palette_override = is(value, "yes"); break;
        case Op::Dither: c->dither = is(value, "yes"); break;
        case Op::Remap: c->remap_fast = is(value, "fast"); break;
        case Op::MitShm:
            if (is(value, "off")) d->shm = d->shm_pixmaps = 0;
            break;
        case Op::SharedPixmaps:
            if (is(value, "off")) d->shm_pixmaps = 0;
            break;
        case Op::FastRender:
            if (is(value, "on")) d->fast_render = 1;
            break;
        case Op::HighQuality:
            if (is(value, "on")) d->high_quality = 1;
            break;
        case Op::ShmMaxSize: d->shm_max_size = read_int(value); break;
        case Op::ImageCacheSize: d->image_cache_size = read_int(value); break;
        case Op::PixmapCacheSize: d->pixmap_cache_size = read_int(value); break;
        case Op::ImageCache:
            if (is(value, "on")) d->image_cache_on = 1;
            break;
        case Op::PixmapCache:
            if (is(value, "on")) d->pixmap_cache_on = 1;
            break;
        case Op::ShmKeepSegment:
            if (is(value, "on")) c->shm_keep_segment = true;
            break;
        case Op::ForceVisualId: c->visual_id = read_visual_id(value); break;
        case Op::Fallback: d->fallback = !is(value, "off"); break;
        case Op::Modifier: (d->*k.mod).*k.part = read_fixed(value); break;
        case Op::OrderedDither: d->ordered_dither = !is(value, "off"); break;
        }
        return;
    }
}

// Only a regular file is read (a FIFO or /dev/zero would hold start-up
// forever), and only this much of it: far more than any real settings file.
constexpr size_t kSettingsBytes = 1 << 20;

bool read_settings(QuollData *d, StartupChoices *c) {
    char user[4096];
    const char *home = std::getenv("HOME");
    // A path that does not fit is skipped, not cut down to some other file's name.
    int n = home ? std::snprintf(user, sizeof user, "%s/.quollrc", home) : -1;
    bool have_user = n >= 0 && size_t(n) < sizeof user;

    // Numbers in the file use "." whatever the caller's locale says.
    const char *current = std::setlocale(LC_NUMERIC, nullptr);
    malloc_ptr<char> saved(current ? strdup(current) : nullptr);
    std::setlocale(LC_NUMERIC, "C");

    bool read = false;
    file_ptr f;
    if (have_user) {
        f.reset(open_regular(user, kSettingsBytes));
        read = f != nullptr;
    }
    if (!f) {
        malloc_ptr<char> sys(x11root_path(sysconfig_path));
        if (sys) {
            f.reset(open_regular(sys.get(), kSettingsBytes));
            read = f != nullptr;
        }
    }
    if (f) {
        char line[4096];
        while (std::fgets(line, sizeof line, f.get())) apply_settings_line(line, d, c);
        f.reset();
    }

    if (saved) std::setlocale(LC_NUMERIC, saved.get());
    return read;
}

}  // namespace quoll
