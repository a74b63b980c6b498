// Start-up: placeholder until the context is built.
#include "internal.h"

QuollData *_gdk_quoll_data = nullptr;

void gdk_quoll_init() {}
void gdk_quoll_init_params(GdkQuollInitParams *) {}
