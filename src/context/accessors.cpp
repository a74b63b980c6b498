// Context accessors: placeholder until the context is built.
#include "internal.h"

#include <cstring>

int gdk_quoll_get_render_type() { return quoll::ctx() ? quoll::ctx()->render_type : -1; }
int gdk_quoll_get_fallback() { return quoll::ctx() ? quoll::ctx()->fallback != 0 : 0; }
gchar *gdk_quoll_get_sysconfig() {
    return quoll::ctx() ? quoll::x11root_path("/XFree86/lib/X11/quoll/quollrc") : nullptr;
}
