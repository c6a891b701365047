// ProberLoop: the one thread on which every probe run of the library lives. It sleeps in
// epoll_wait until a watched socket is ready, the earliest timer is due (monotonic clock) or
// another thread posts work; an idle loop uses no CPU.
//
//   ProberLoop loop;
//   loop.Post([&] { loop.Watch(fd, [&](uint32_t events) { ... }); });
//   ...
//   loop.Shutdown();  // joins the thread; pending work is dropped
//
// IMPORTANT: Thread-safety: Post and Shutdown from any thread but the loop's own (Post is safe
// there too); Watch, Unwatch, AddTimer, CancelTimer and NowNs only on the loop thread.
// Work still pending at Shutdown is destroyed without running, on the thread calling Shutdown.
#ifndef HOST_LINUX_NETDIAG_PROBER_LOOP_H_
#define HOST_LINUX_NETDIAG_PROBER_LOOP_H_

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace host::linux_host::netdiag {

class ProberLoop {
 public:
  using TimerId = std::pair<int64_t, uint64_t>;  // deadline (ns) and a tie-breaking serial

  ProberLoop();
  ~ProberLoop();
  ProberLoop(const ProberLoop&) = delete;
  ProberLoop& operator=(const ProberLoop&) = delete;

  // False once the loop is shut down (the work is dropped).
  bool Post(std::function<void()> work);
  void Shutdown();

  // Calls `on_ready` with the epoll events whenever `fd` is readable or in error.
  bool Watch(int fd, std::function<void(uint32_t events)> on_ready);
  void Unwatch(int fd);
  TimerId AddTimer(int64_t deadline_ns, std::function<void()> fn);
  void CancelTimer(const TimerId& id);
  // Monotonic now, ns.
  static int64_t NowNs();

 private:
  void Run();
  void RunPosted();
  void RunDueTimers();
  int NextTimeoutMs() const;

  const int epoll_fd_;
  const int wakeup_fd_;
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;  // guarded by mutex_
  bool stopping_ = false;                      // guarded by mutex_
  // Loop thread only.
  std::map<int, std::function<void(uint32_t)>> watches_;
  std::map<TimerId, std::function<void()>> timers_;
  uint64_t timer_serial_ = 0;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace host::linux_host::netdiag

#endif  // HOST_LINUX_NETDIAG_PROBER_LOOP_H_
