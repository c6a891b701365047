#include "netdiag/prober_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <climits>

namespace host::linux_host::netdiag {

ProberLoop::ProberLoop()
    : epoll_fd_(epoll_create1(EPOLL_CLOEXEC)),
      wakeup_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      thread_([this] { Run(); }) {}

ProberLoop::~ProberLoop() {
  Shutdown();
  if (wakeup_fd_ >= 0) close(wakeup_fd_);
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

bool ProberLoop::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without its descriptors the loop never ran: nothing posted would ever run either.
    if (stopping_ || epoll_fd_ < 0 || wakeup_fd_ < 0) return false;
    posted_.push_back(std::move(work));
  }
  const uint64_t one = 1;
  // A full counter still wakes the loop, so a failed write loses nothing.
  (void)!write(wakeup_fd_, &one, sizeof(one));
  return true;
}

void ProberLoop::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  const uint64_t one = 1;
  (void)!write(wakeup_fd_, &one, sizeof(one));
  if (thread_.joinable()) thread_.join();
  std::vector<std::function<void()>> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropped.swap(posted_);
}

bool ProberLoop::Watch(int fd, std::function<void(uint32_t)> on_ready) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLERR;
  event.data.fd = fd;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
  watches_[fd] = std::move(on_ready);
  return true;
}

void ProberLoop::Unwatch(int fd) {
  if (watches_.erase(fd) > 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

ProberLoop::TimerId ProberLoop::AddTimer(int64_t deadline_ns, std::function<void()> fn) {
  TimerId id{deadline_ns, ++timer_serial_};
  timers_.emplace(id, std::move(fn));
  return id;
}

void ProberLoop::CancelTimer(const TimerId& id) { timers_.erase(id); }

int64_t ProberLoop::NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void ProberLoop::Run() {
  if (epoll_fd_ < 0 || wakeup_fd_ < 0) return;
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wakeup_fd_;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wakeup_fd_, &wake);
  epoll_event events[32];
  for (;;) {
    const int count = epoll_wait(epoll_fd_, events, 32, NextTimeoutMs());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
    }
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wakeup_fd_) {
        uint64_t value = 0;
        (void)!read(wakeup_fd_, &value, sizeof(value));
        continue;
      }
      auto watch = watches_.find(fd);
      // A copy: the handler may unwatch its own fd.
      if (watch != watches_.end()) std::function<void(uint32_t)>(watch->second)(events[i].events);
    }
    RunPosted();
    RunDueTimers();
  }
  timers_.clear();
  watches_.clear();
}

void ProberLoop::RunPosted() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work.swap(posted_);
  }
  for (auto& fn : work) fn();
}

void ProberLoop::RunDueTimers() {
  const int64_t now = NowNs();
  while (!timers_.empty() && timers_.begin()->first.first <= now) {
    std::function<void()> fn = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    fn();
  }
}

int ProberLoop::NextTimeoutMs() const {
  if (timers_.empty()) return -1;
  const int64_t wait_ns = timers_.begin()->first.first - NowNs();
  if (wait_ns <= 0) return 0;
  const int64_t wait_ms = (wait_ns + 999999) / 1000000;  // never wake early and spin
  return wait_ms > INT_MAX ? INT_MAX : static_cast<int>(wait_ms);
}

}  // namespace host::linux_host::netdiag
