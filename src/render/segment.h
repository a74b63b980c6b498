// The one way the library makes System V shared-memory segments for the X
// server (the render, the read-back of drawables and the benchmarks), so that
// their rules hold everywhere:
// - private to the user (0600): nobody else may read or change the pixels;
// - marked for removal as soon as the system allows, so that nothing outlives
//   the process, even one that is killed or whose server dies;
// - released on every path (the destructor);
// - released only once the server has processed every request that uses it,
//   the detach included, so that it has left the system when release()
//   returns (at most one round trip; none when one is known to have happened
//   since).
#pragma once

#include "internal.h"

#include <X11/extensions/XShm.h>

namespace quoll {

class ShmSegment {
  public:
    ShmSegment() = default;
    ~ShmSegment() { release(); }
    ShmSegment(const ShmSegment &) = delete;
    ShmSegment &operator=(const ShmSegment &) = delete;

    // Which step of make() failed.
    enum class Made { ok, no_id, no_attach };

    // A new segment of `bytes`, attached to this process. The two flags make
    // a step fail as if the system had refused it (the render's test hooks).
    // Whatever this object held before is released first.
    Made make(Display *dpy, size_t bytes, bool refuse_id = false, bool refuse_attach = false);

    // Asks the server to attach the segment too. False when the library of
    // the extension refuses at once (no MIT-SHM on the display); an error of
    // the server itself arrives later, like any other request's.
    bool attach_server();

    // The server answered the attachment with an error: it does not hold
    // the segment, so release() sends no detach.
    void server_refused() { server_ = false; }

    // Asks the kernel to populate every page now: much cheaper than one fault
    // a page as a fill first writes a fresh segment.
    void prefault();

    // Call after each request that reads or writes the segment on the
    // server's side: until it has been processed the memory is not ours.
    void in_use() { busy_ = NextRequest(dpy_) - 1; }

    // Returns once the server has processed every request that uses the
    // segment: at once when the connection has heard of a later request,
    // else after one round trip.
    void wait_idle();

    // Asks the server to let go of the segment. Segments that go together
    // send their detach first, so that one round trip covers them all.
    void detach_server();

    // Detaches from the server (unless done) and from this process, and
    // returns once the segment has left the system. Safe to call at any
    // time, and more than once.
    void release();

    bool valid() const { return info_.shmaddr != nullptr; }
    char *data() const { return info_.shmaddr; }
    size_t size() const { return size_; }
    // The record MIT-SHM calls name the segment by; stable for the object's life.
    XShmSegmentInfo *info() { return &info_; }

  private:
    void remove();

    Display *dpy_ = nullptr;
    XShmSegmentInfo info_{0, -1, nullptr, False};
    size_t size_ = 0;
    unsigned long busy_ = 0;  // the last request that uses it
    bool server_ = false;     // XShmAttach sent
    bool detached_ = false;   // XShmDetach sent
    bool removed_ = false;    // IPC_RMID done
};

}  // namespace quoll
