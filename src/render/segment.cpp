// Shared-memory segments for the X server; the rules are in segment.h.
#include "render/segment.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

namespace quoll {

namespace {

// Linux lets a process attach a segment that is already marked for removal
// as long as one attachment remains, so the mark can come right after our
// own attachment: killed before the server has it, the process takes the
// segment with it. Elsewhere the server must have attached first.
#ifdef __linux__
constexpr bool remove_before_server = true;
#else
constexpr bool remove_before_server = false;
#endif

}  // namespace

ShmSegment::Made ShmSegment::make(Display *dpy, size_t bytes, bool refuse_id, bool refuse_attach) {
    release();
    dpy_ = dpy;
    info_.shmid = refuse_id ? -1 : shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info_.shmid == -1) return Made::no_id;
    void *addr = refuse_attach ? reinterpret_cast<void *>(-1) : shmat(info_.shmid, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1)) {
        release();
        return Made::no_attach;
    }
    info_.shmaddr = static_cast<char *>(addr);
    info_.readOnly = False;
    size_ = bytes;
    if (remove_before_server) remove();
    return Made::ok;
}

bool ShmSegment::attach_server() {
    if (!XShmAttach(dpy_, &info_)) return false;
    server_ = true;
    in_use();
    if (!remove_before_server) {
        XSync(dpy_, False);
        remove();
    }
    return true;
}

void ShmSegment::prefault() {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;  // harmless where the kernel does not know it
#endif
    if (valid()) madvise(info_.shmaddr, size_, MADV_POPULATE_WRITE);
}

void ShmSegment::wait_idle() {
    if (server_ && long(LastKnownRequestProcessed(dpy_) - busy_) < 0) XSync(dpy_, False);
}

void ShmSegment::remove() {
    shmctl(info_.shmid, IPC_RMID, nullptr);
    removed_ = true;
}

void ShmSegment::detach_server() {
    if (!server_ || detached_) return;
    XShmDetach(dpy_, &info_);
    in_use();
    detached_ = true;
}

void ShmSegment::release() {
    detach_server();
    wait_idle();
    if (info_.shmaddr) shmdt(info_.shmaddr);
    if (info_.shmid != -1 && !removed_) remove();
    info_ = XShmSegmentInfo{0, -1, nullptr, False};
    size_ = 0;
    server_ = detached_ = removed_ = false;
}

}  // namespace quoll
