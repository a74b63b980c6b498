// What the fuzz targets that need a started library share: start-up on the
// run's server, once, and the input as a file with a name.
#pragma once

#include <gdk_quoll.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

// gdk_init and gdk_quoll_init on $DISPLAY, the first time; the converter off.
inline void started() {
    static bool done = [] {
        unsetenv("X11ROOT");  // the input's /proc name is used as it stands
        gdk_init(nullptr, nullptr);
        gdk_quoll_init();
        if (!_gdk_quoll_data) {
            std::fprintf(stderr, "fuzz: no context (is $DISPLAY a server?)\n");
            std::abort();
        }
        gdk_quoll_set_fallback(0);
        return true;
    }();
    (void)done;
}

// The bytes in a memory file, named through /proc so that readers taking a
// name (TIFF, the dispatcher) open exactly them.
class MemoryFile {
  public:
    MemoryFile(const uint8_t *data, size_t size) : fd_(memfd_create("fuzz", MFD_CLOEXEC)) {
        if (fd_ < 0) std::abort();
        for (size_t done = 0; done < size;) {
            ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) std::abort();
            done += size_t(n);
        }
        name_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { close(fd_); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
    const char *name() const { return name_.c_str(); }

  private:
    int fd_;
    std::string name_;
};

}  // namespace fuzz
