// ProberLoop: the one thread on which every probe run of the library lives. It sleeps in
// epoll_wait until a watched socket is ready, the earliest timer is due (steady clock) or
// another thread posts work; an idle loop uses no CPU. Posted work and timers share the host's
// runner queue, so they run in due order, posts of the same moment first in, first out.
//
//   ProberLoop loop;
//   loop.Post([&] { loop.Watch(fd, [&](uint32_t events) { ... }); });
//   ...
//   loop.Shutdown();  // joins the thread; pending work is dropped
//
// IMPORTANT: Thread-safety: Post and Shutdown from any thread but the loop's own (Post is safe
// there too); Watch, Unwatch, AddTimer and CancelTimer only on the loop thread, or on any
// thread once the loop has ended (checked in debug builds). Work still pending at Shutdown is
// destroyed without running, on the thread calling Shutdown.
#ifndef HOST_LINUX_NETDIAG_PROBER_LOOP_H_
#define HOST_LINUX_NETDIAG_PROBER_LOOP_H_

#include <sys/epoll.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "loop/runner_queue.h"
#include "loop/thread_checker.h"
#include "loop/wakeup_fd.h"

namespace host::linux_host::netdiag {

class ProberLoop {
 public:
  using Clock = SteadyClock;
  using TimerId = std::shared_ptr<ScheduledTask>;

  ProberLoop();
  ~ProberLoop();
  ProberLoop(const ProberLoop&) = delete;
  ProberLoop& operator=(const ProberLoop&) = delete;

  // False once the loop is shut down (the work is dropped).
  bool Post(std::function<void()> work);
  void Shutdown();

  // Calls `on_ready` with the epoll events whenever `fd` is readable or in error, or whatever
  // `events` ask for (a stream socket also waits for EPOLLOUT); Rewatch changes them.
  bool Watch(int fd, std::function<void(uint32_t events)> on_ready,
             uint32_t events = EPOLLIN | EPOLLERR);
  bool Rewatch(int fd, uint32_t events);
  void Unwatch(int fd);
  TimerId AddTimer(Clock::time_point deadline, std::function<void()> fn);
  void CancelTimer(const TimerId& id);

  bool OnLoopThread() const { return loop_thread_.OnOwnerThread(); }

 private:
  void Run();
  void RunDueWork();

  const int epoll_fd_;
  WakeupFd wakeup_;
  RunnerQueue queue_;
  std::mutex mutex_;
  bool stopping_ = false;  // guarded by mutex_; no post is queued once it is set
  std::map<int, std::function<void(uint32_t)>> watches_;  // loop thread only
  ThreadChecker loop_thread_;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PROBER_LOOP_H_
