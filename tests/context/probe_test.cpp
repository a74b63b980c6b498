// The start-up probe of shared memory under failures a healthy server never
// shows: this binary puts its own shmget, shmat and XShmAttach in front of the
// system's, so it can watch the permissions asked for and make steps fail.
#include "quoll_test.h"

#include "ctx_support.h"

#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Each value makes one step of the probe fail. The two attach faults differ in when they show:
// attach_false is reported at once by the return value, attach_rejected only later through an X
// error.
enum class Fault { none, shmget, shmat, attach_false, attach_rejected };
Fault fault = Fault::none;
int shmget_calls = 0;
int last_shmget_flags = 0;

// RTLD_NEXT looks for the symbol after this binary in the search order. A plain call by name would
// reach the replacement again and never return.
template <class F> F real(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

}  // namespace

// C linkage gives the function the system's symbol name, so the library's calls land here. The
// call and its flags are recorded before the fault is checked, so failed attempts count too.
extern "C" int shmget(key_t key, size_t size, int flags) {
    shmget_calls++;
    last_shmget_flags = flags;
    if (fault == Fault::shmget) {
        errno = ENOSPC;
        return -1;
    }
    return real<int (*)(key_t, size_t, int)>("shmget")(key, size, flags);
}

// Failure is reported as the address -1, not as null, so a caller that tests for null would take
// it for a mapping.
extern "C" void *shmat(int id, const void *addr, int flags) {
    if (fault == Fault::shmat) {
        errno = EACCES;
        return reinterpret_cast<void *>(-1);
    }
    return real<void *(*)(int, const void *, int)>("shmat")(id, addr, flags);
}

extern "C" Bool XShmAttach(Display *dpy, XShmSegmentInfo *info) {
    auto attach = real<Bool (*)(Display *, XShmSegmentInfo *)>("XShmAttach");
    if (fault == Fault::attach_false) return False;
    if (fault == Fault::attach_rejected) {
        // A segment id the server cannot attach: it answers with an error.
        XShmSegmentInfo bogus = *info;
        // Only the copy gets the bad id. The caller's record keeps the real shmid, which it needs
        // to remove the segment.
        bogus.shmid = -1;
        Bool ok = attach(dpy, &bogus);
        // XShmAttach stores the new segment's X id in the record it is given, here the copy, so
        // the id is handed back to the caller.
        info->shmseg = bogus.shmseg;
        // The request is only queued at this point, so ok is normally true. The server's error
        // arrives with a later round trip, which the probe has to wait for.
        return ok;
    }
    return attach(dpy, info);
}

namespace {

using namespace ctxt;

// Serves as a marker: its address shows whether the probe put back the handler it found.
int callers_handler(Display *, XErrorEvent *) { return 0; }

}  // namespace

// Of the permission bits only 0600 may be set, read and write for the owner. The last check shows
// that the probe's segment does not outlive start-up.
TEST(ShmProbe, PrivateSegmentAndWorkingAttach) {
    if (!server_has_shm()) GTEST_SKIP() << "needs MIT-SHM";
    QT_IN_CHILD({
        QuollData *d = start_with_palette();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->shm, 1);
        EXPECT_EQ(shmget_calls, 1);
        EXPECT_EQ(last_shmget_flags & 0777, 0600);  // nobody else reads our pixels
        EXPECT_NE(last_shmget_flags & IPC_CREAT, 0);
        EXPECT_EQ(qt::shm_segments_of(), 0);
    });
}

// The fault is active only during start-up, after the display is open and the marker handler is
// set. XSetErrorHandler returns the previous handler, so calling it with null also reads which one
// was in place.
TEST(ShmProbe, EveryFailedStepSwitchesSharedMemoryOff) {
    if (!server_has_shm()) GTEST_SKIP() << "needs MIT-SHM";
    for (Fault f : {Fault::shmget, Fault::shmat, Fault::attach_false, Fault::attach_rejected}) {
        SCOPED_TRACE(int(f));
        QT_IN_CHILD({
            qt::open_display();
            XSetErrorHandler(callers_handler);
            fault = f;
            QuollData *d = nullptr;
            std::string err = qt::capture_stderr([&] { d = start_with_palette(); });
            fault = Fault::none;
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(err, "");
            EXPECT_EQ(d->shm, 0);
            EXPECT_EQ(d->shm_pixmaps, 0);
            EXPECT_EQ(XSetErrorHandler(nullptr), &callers_handler);
            EXPECT_EQ(qt::shm_segments_of(), 0);
            XSync(d->display, False);  // nothing left to arrive later
        });
    }
}

// Both features are requested explicitly, yet no segment may be created: the extension has to be
// checked before the request is acted on.
TEST(ShmProbe, NoProbeWithoutTheExtension) {
    if (server_has_shm()) GTEST_SKIP() << "needs a server without MIT-SHM";
    QT_IN_CHILD({
        GdkQuollInitParams p{};
        p.flags = QUOLL_PARAM_SHARED_MEMORY | QUOLL_PARAM_SHARED_PIXMAPS;
        p.shared_memory = 1;
        p.shared_pixmaps = 1;
        QuollData *d = nullptr;
        std::string err = qt::capture_stderr([&] { d = start_with_palette(p); });
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(err, "");
        EXPECT_EQ(d->shm, 0);
        EXPECT_EQ(d->shm_pixmaps, 0);
        EXPECT_EQ(shmget_calls, 0);
    });
}
