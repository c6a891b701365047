#include "loop/wakeup_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace host::linux_host {

WakeupFd::WakeupFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeupFd::~WakeupFd() {
  if (fd_ >= 0) close(fd_);
}

void WakeupFd::Signal() {
  const uint64_t one = 1;
  // A full counter (EAGAIN) still leaves the fd readable, which is all a signal has to do.
  [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof(one));
}

void WakeupFd::Drain() {
  uint64_t count;
  [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof(count));
}

}  // namespace host::linux_host
