// ThreadChecker: remembers the one thread an object belongs to, so that its thread-bound entry
// points can say `assert(checker.OnOwnerThread())` and a debug build catches a call from the
// wrong thread where it happens. The check is one atomic load; release builds drop the asserts.
//
// Thread-safety: any thread.
#ifndef HOST_LINUX_LOOP_THREAD_CHECKER_H_
#define HOST_LINUX_LOOP_THREAD_CHECKER_H_

#include <atomic>
#include <thread>

namespace host::linux_host {

class ThreadChecker {
 public:
  // Bound to the constructing thread.
  ThreadChecker() : owner_(std::this_thread::get_id()) {}

  void BindToCurrentThread() { owner_.store(std::this_thread::get_id()); }
  // Until the next bind, any thread passes (after the owning thread has ended, say).
  void Detach() { owner_.store(std::thread::id()); }
  bool OnOwnerThread() const {
    const std::thread::id owner = owner_.load();
    return owner == std::thread::id() || owner == std::this_thread::get_id();
  }

 private:
  std::atomic<std::thread::id> owner_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_LOOP_THREAD_CHECKER_H_
