// Internals of start-up: the decisions start-up takes that are not kept in the
// context, the visual rules and the settings reader. Tests reach them through
// the library's objects.
#pragma once

#include "internal.h"


namespace quoll {

// What the settings file and the parameters decide for start-up only.
struct StartupChoices {
    char *palette_file = nullptr;  // malloc'd; replaced names are freed
    bool palette_override = false;
    bool dither = false;
    bool remap_fast = true;
    int visual_id = -1;  // forced visual; negative means none
    bool shm_keep_segment = false;  // "Shm_Keep_Segment": renders keep their segments

    StartupChoices() = default;
    StartupChoices(const StartupChoices &) = delete;
    StartupChoices &operator=(const StartupChoices &) = delete;
    ~StartupChoices() { std::free(palette_file); }
    void set_palette_file(const char *name);
};

// Order of red, green and blue by mask, highest first (0 = RGB ... 5 = GBR);
// 0 when two masks are equal.
int component_order_of(unsigned long red, unsigned long green, unsigned long blue);

// Depth that picks pixel formats: 15 for a 16-bit visual whose red mask is
// not the 5-6-5 one.
int render_depth_of(int depth, unsigned long red_mask);

// A visual whose depth holds more bits than its colour masks carry (the
// 32-bit "ARGB" visuals kept for compositing): never chosen automatically.
bool has_alpha_bits(const XVisualInfo &v);

// The automatic choice over a list of visuals: index of the chosen one, or -1
// when the default should stay.
int choose_visual(const XVisualInfo *list, int n);

// Applies one settings line (already without its line end) to `d` and `c`.
void apply_settings_line(char *line, QuollData *d, StartupChoices *c);

// Reads the user's or else the system settings file under the "C" numeric
// locale, restoring the caller's locale afterwards. False when neither exists.
bool read_settings(QuollData *d, StartupChoices *c);

// The system settings file, before the X-root redirection.
inline constexpr char sysconfig_path[] = "/XFree86/lib/X11/quoll/quollrc";

}  // namespace quoll
