// No C++ exception reaches a C caller. With every operator new failing, the
// entry points that build strings, tables and indexes inside give their
// failure result (or drop the operation) instead of throwing; any exception
// left in one of them would end the process here (they are noexcept).
#include "../save/save_support.h"

#include <new>

namespace {
bool fail_new = false;

// Arms the failing allocator for the duration of fn (also when fn throws).
template <class Fn> auto starved(Fn &&fn) {
    struct Arm {
        Arm() { fail_new = true; }
        ~Arm() { fail_new = false; }
    } arm;
    return fn();
}
}  // namespace

// The whole family is replaced, so every new and delete pairs up.
void *operator new(std::size_t n) {
    if (fail_new) throw std::bad_alloc();
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    return fail_new ? nullptr : std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

const char *kXpm[] = {"2 1 2 1", "a c #ff0000", "b c blue", "ab"};

struct Case {
    const char *what;
    std::function<long()> call;  // its file names made beforehand: no allocation of its own
};

TEST(Boundary, NoExceptionLeavesAnEntryPoint) {
    qt::start();
    _gdk_quoll_data->fallback = 1;
    _gdk_quoll_data->image_cache_on = 1;
    _gdk_quoll_data->pixmap_cache_on = 1;
    const std::string dir = qt::scratch_dir(), in = dir + "/in.tav", bmp = dir + "/b.bmp",
                      tav = dir + "/t.tav;x", add = in + ";y", ppm = dir + "/p.ppm",
                      ps = dir + "/p.ps";
    st::Image image = st::make_image(4, 3, st::pattern);
    GdkQuollImage *im = image.get();
    ASSERT_EQ(gdk_quoll_save_image_to_tav(im, in.c_str()), 1);
    const Case cases[] = {
        {"save through the converter", [&] { return long(gdk_quoll_save_image(im, bmp.c_str(), nullptr)); }},
        {"save to TAV", [&] { return long(gdk_quoll_save_image_to_tav(im, tav.c_str())); }},
        {"add to TAV", [&] { return long(gdk_quoll_add_image_to_tav(im, add.c_str())); }},
        {"save PPM", [&] { return long(gdk_quoll_save_image(im, ppm.c_str(), nullptr)); }},
        {"save PostScript", [&] { return long(gdk_quoll_save_image(im, ps.c_str(), nullptr)); }},
        {"load", [&] { return long(gdk_quoll_load_image(in.c_str()) != nullptr); }},
        {"XPM array",
         [&] { return long(gdk_quoll_create_image_from_xpm_data(const_cast<char **>(kXpm)) != nullptr); }},
        {"helper",
         [&] { return long(_gdk_quoll_open_helper("%C/convert %s pnm:-", in.c_str(), "rb") != nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        long r = -1;
        EXPECT_NO_THROW(r = starved(c.call));
        EXPECT_EQ(r, 0);
    }
    // The caches drop what they cannot index; nothing throws.
    GdkQuollImage *loaded = gdk_quoll_load_image(in.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_NO_THROW(starved([&] { return gdk_quoll_render(loaded, 8, 6); }));
    EXPECT_NO_THROW(starved([&] {
        _gdk_quoll_dirty_pixmaps(loaded);
        _gdk_quoll_clean_caches();
        return 0;
    }));
    gdk_quoll_destroy_image(loaded);
}

}  // namespace
