// RunnerQueue: the pending tasks of one runner thread and the task it is running right now, so
// that tasks can be posted and dropped from any thread while the runner works through them.
//
// Thread-safety: any thread; RunOneDue is called by the runner thread only.
#ifndef HOST_LINUX_RUNNER_QUEUE_H_
#define HOST_LINUX_RUNNER_QUEUE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "scheduled_task.h"
#include "task_queue.h"

namespace host::linux_host {

// The clock every runner of this host schedules by.
using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

// The poll() / epoll_wait() time-out that wakes a runner at `wake_at`, rounded up so that a
// runner never wakes early and spins: -1 (block) when nothing is due.
int PollTimeoutMs(std::optional<SteadyTime> wake_at);

// The task queue counts whole milliseconds (the task contract's unit); a due time is rounded up
// to them and a reading of the clock down, so a delayed task never runs early.
class RunnerQueue {
 public:
  // Receives, after a task's last run, the completion it carried.
  using CompletionHandler =
      std::function<void(const ScheduledTask& task, std::function<void()> completion)>;

  // Adds `task` due at `due`.
  void Push(SteadyTime due, std::shared_ptr<ScheduledTask> task);
  // Runs the earliest task due at `now`: puts it back when it repeats, or hands its
  // completion to `on_completion` after its last run, unless the task was dropped meanwhile.
  // False when no task was due.
  bool RunOneDue(SteadyTime now, const CompletionHandler& on_completion);
  // Cancels the pending tasks that carry `key` and the running one if it carries it; a dropped
  // task's completion never runs. The dropped tasks release what they captured under the lock,
  // so nothing they hold may post or drop tasks of this queue from its destructor.
  void DropWithKey(korvotask::KMTUniqueKey key);
  // Cancels every pending task.
  void DropAll();
  std::optional<SteadyTime> NextDue() const;
  // Tasks that can still run, the one running now included.
  size_t Unfinished() const;

 private:
  mutable std::mutex mu_;
  TaskQueue pending_;                       // guarded by mu_
  std::shared_ptr<ScheduledTask> running_;  // guarded by mu_
  bool running_dropped_ = false;            // guarded by mu_
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_RUNNER_QUEUE_H_
