/*
 * Lets palette tests run library code against a context record they own, write palette files and
 * count free colormap cells. Building a context swaps the global pointer and destroying it puts
 * the old one back, so nested contexts must end in reverse order. Counting cells goes through
 * GDK's default display, which must be open by then.
 */
#include "quoll_test.h"

#include "palette_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace pt {

FakeContext::FakeContext(int render_type, int depth, bool with_display) : saved(_gdk_quoll_data) {
    rec.render_type = render_type;
    rec.depth = rec.render_depth = depth;
    if (with_display) {
        qt::open_display();
        Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        rec.display = dpy;
        rec.screen = DefaultScreen(dpy);
        rec.root = DefaultRootWindow(dpy);
        rec.visual = DefaultVisual(dpy, rec.screen);
        // The server's depth replaces the depth argument here.
        rec.depth = rec.render_depth = DefaultDepth(dpy, rec.screen);
        rec.root_colormap = DefaultColormap(dpy, rec.screen);
    }
    _gdk_quoll_data = &rec;
}

FakeContext::~FakeContext() {
    // Waits for outstanding requests while the record is still installed.
    if (rec.display) XSync(rec.display, False);
    std::free(rec.palette);
    std::free(rec.palette_requested);
    std::free(rec.rgb_index_table);
    _gdk_quoll_data = saved;
}

void FakeContext::set_palette(const std::vector<GdkQuollColor> &colours) {
    std::free(rec.palette);
    // The extra byte keeps the size above zero for an empty list, and malloc pairs with the free
    // in the destructor.
    rec.palette = static_cast<GdkQuollColor *>(std::malloc(colours.size() * sizeof(GdkQuollColor) + 1));
    if (!colours.empty()) std::memcpy(rec.palette, colours.data(), colours.size() * sizeof(GdkQuollColor));
    rec.num_colors = int(colours.size());
}

std::string write_palette(const std::string &name, const std::string &text) {
    const char *root = std::getenv("X11ROOT");
    std::string dir = std::string(root ? root : "") + "/palettes";
    mkdir(dir.c_str(), 0700);
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
    return root ? "/palettes/" + name : dir + "/" + name;
}

int free_cells(Colormap cmap) {
    Display *dpy = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::vector<unsigned long> got;
    unsigned long pixel;
    while (got.size() < 4096 && XAllocColorCells(dpy, cmap, False, nullptr, 0, &pixel, 1)) got.push_back(pixel);
    if (!got.empty()) XFreeColors(dpy, cmap, got.data(), int(got.size()), 0);
    // Makes sure the server has taken the cells back before the caller allocates again.
    XSync(dpy, False);
    return int(got.size());
}

std::string data_dir() {
    const char *src = std::getenv("QUOLL_SOURCE_DIR");
    return std::string(src ? src : ".") + "/data";
}

}  // namespace pt
