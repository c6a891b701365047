// WakeupFd: an eventfd that one thread polls and any thread signals, so a runner can sleep in
// poll() until its next task is due or new work arrives.
//
// Thread-safety: Signal from any thread; Drain and fd() from the polling thread.
#ifndef HOST_LINUX_WAKEUP_FD_H_
#define HOST_LINUX_WAKEUP_FD_H_

namespace host::linux_host {

class WakeupFd {
 public:
  WakeupFd();
  ~WakeupFd();
  WakeupFd(const WakeupFd&) = delete;
  WakeupFd& operator=(const WakeupFd&) = delete;

  int fd() const { return fd_; }
  void Signal();
  // Clears pending signals.
  void Drain();

 private:
  const int fd_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_WAKEUP_FD_H_
