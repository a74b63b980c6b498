// The harness itself: each suite gets its own server of the depth it asked for.
#include "quoll_test.h"

#include <cstdlib>

TEST(Harness, PrivateServerOfTheRequestedDepth) {
    qt::open_display();
    GdkScreen *screen = gdk_screen_get_default();
    Display *dpy = GDK_SCREEN_XDISPLAY(screen);
    EXPECT_EQ(DefaultDepth(dpy, DefaultScreen(dpy)), std::atoi(std::getenv("QUOLL_TEST_DEPTH")));
    int major, minor;
    Bool pixmaps;
    bool want_shm = std::string(std::getenv("QUOLL_TEST_SHM")) == "shm";
    EXPECT_EQ(XShmQueryVersion(dpy, &major, &minor, &pixmaps) == True, want_shm);
}

TEST(Harness, ChildrenRunInFreshProcesses) {
    qt::open_display();
    QT_IN_CHILD({
        qt::open_display();
        EXPECT_NE(gdk_display_get_default(), nullptr);
    });
}
