#include "netdiag/prober_loop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cassert>
#include <utility>

namespace host::linux_host::netdiag {
namespace {

constexpr int kEventBatch = 32;

std::shared_ptr<ScheduledTask> MakeTask(const char* name, std::function<void()> fn) {
  return std::make_shared<ScheduledTask>(korvotask::TaskAttr(name, {}), std::move(fn));
}

}  // namespace

ProberLoop::ProberLoop() : epoll_fd_(epoll_create1(EPOLL_CLOEXEC)) {
  // Bound when the thread starts; until then nothing runs that the check would guard.
  loop_thread_.Detach();
  thread_ = std::thread([this] { Run(); });
}

ProberLoop::~ProberLoop() {
  Shutdown();
  if (epoll_fd_ >= 0) close(epoll_fd_);
}

bool ProberLoop::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without its descriptors the loop never ran: nothing posted would ever run either.
    if (stopping_ || epoll_fd_ < 0 || wakeup_.fd() < 0) return false;
    queue_.Push(Clock::now(), MakeTask("ProberLoop::Post", std::move(work)));
  }
  wakeup_.Signal();
  return true;
}

void ProberLoop::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wakeup_.Signal();
  if (thread_.joinable()) thread_.join();
  queue_.DropAll();
}

bool ProberLoop::Watch(int fd, std::function<void(uint32_t)> on_ready, uint32_t events) {
  assert(OnLoopThread());
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
  watches_[fd] = std::move(on_ready);
  return true;
}

bool ProberLoop::Rewatch(int fd, uint32_t events) {
  assert(OnLoopThread());
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  return watches_.count(fd) != 0 && epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void ProberLoop::Unwatch(int fd) {
  assert(OnLoopThread());
  if (watches_.erase(fd) > 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

ProberLoop::TimerId ProberLoop::AddTimer(Clock::time_point deadline, std::function<void()> fn) {
  assert(OnLoopThread());
  TimerId id = MakeTask("ProberLoop::AddTimer", std::move(fn));
  queue_.Push(deadline, id);
  return id;
}

void ProberLoop::CancelTimer(const TimerId& id) {
  assert(OnLoopThread());
  if (id != nullptr) id->Cancel(nullptr);
}

void ProberLoop::Run() {
  loop_thread_.BindToCurrentThread();
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wakeup_.fd();
  if (epoll_fd_ >= 0 && epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wakeup_.fd(), &wake) == 0) {
    epoll_event events[kEventBatch];
    for (;;) {
      // Checked after the last drain and before the wait: Shutdown's signal is either seen here
      // or still pending on the wakeup fd, never drained away unnoticed.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
      }
      const int count = epoll_wait(epoll_fd_, events, kEventBatch, PollTimeoutMs(queue_.NextDue()));
      for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        if (fd == wakeup_.fd()) {
          wakeup_.Drain();
          continue;
        }
        auto watch = watches_.find(fd);
        // A copy: the handler may unwatch its own fd.
        if (watch != watches_.end()) {
          std::function<void(uint32_t)>(watch->second)(events[i].events);
        }
      }
      RunDueWork();
    }
  }
  watches_.clear();
  // Whoever outlives the thread (the runs, destroyed after Shutdown) may unwatch and cancel.
  loop_thread_.Detach();
}

void ProberLoop::RunDueWork() {
  // Work posted while the batch runs waits for the next turn, so sockets are not starved.
  const Clock::time_point batch = Clock::now();
  const auto no_completion = [](const ScheduledTask&, std::function<void()>) {};
  while (queue_.RunOneDue(batch, no_completion)) {
  }
}

}  // namespace host::linux_host::netdiag
