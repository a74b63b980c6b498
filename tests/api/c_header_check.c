/* A plain C caller: the header must compile as C99 and the library must link. */
#include <gdk_quoll.h>
#include <stdio.h>

int main(void) {
    GdkQuollImage im;
    GdkQuollInitParams params;
    GdkQuollSaveInfo info;
    QuollData *ctx = _gdk_quoll_data;
    (void)im;
    (void)info;
    params.flags = QUOLL_PARAM_VISUAL_ID | QUOLL_PARAM_PIXMAP_CACHE_SIZE;
    (void)params;
    (void)ctx;
    /* The extensions link from C too; nothing has been printed yet. */
    if (gdk_quoll_get_last_error() != NULL || gdk_quoll_image_to_pixbuf(NULL) != NULL ||
        gdk_quoll_image_from_pixbuf(NULL) != NULL)
        return 1;
    /* Without a context the accessors answer with their documented values. */
    printf("render type %d fallback %d\n", gdk_quoll_get_render_type(), gdk_quoll_get_fallback());
    return gdk_quoll_get_render_type() == -1 && gdk_quoll_get_fallback() == 0 ? 0 : 1;
}
