// RunnerQueue: the pending tasks of one runner thread and the task it is running right now, so
// that tasks can be posted and dropped from any thread while the runner works through them.
//
// Thread-safety: any thread; RunOneDue is called by the runner thread only.
#ifndef HOST_LINUX_RUNNER_QUEUE_H_
#define HOST_LINUX_RUNNER_QUEUE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "scheduled_task.h"
#include "task_queue.h"

namespace host::linux_host {

// Milliseconds on std::chrono::steady_clock: the clock every runner of this host schedules by.
uint64_t SteadyNowMs();
// The due time of a task posted now with `delay_ms`: a delayed task never runs early, even by
// the fraction of a millisecond that SteadyNowMs() drops.
uint64_t DueAfterMs(uint32_t delay_ms);
// The poll() time-out that wakes a runner at `wake_at_ms`: -1 (block) when nothing is due.
int PollTimeoutMs(std::optional<uint64_t> wake_at_ms);

class RunnerQueue {
 public:
  // Receives, after a task's last run, the completion it carried.
  using CompletionHandler =
      std::function<void(const ScheduledTask& task, std::function<void()> completion)>;

  // Adds `task` due at `due_ms`.
  void Push(uint64_t due_ms, std::shared_ptr<ScheduledTask> task);
  // Runs the earliest task due at `now_ms`: puts it back when it repeats, or hands its
  // completion to `on_completion` after its last run, unless the task was dropped meanwhile.
  // False when no task was due.
  bool RunOneDue(uint64_t now_ms, const CompletionHandler& on_completion);
  // Cancels the pending tasks that carry `key` and the running one if it carries it; a dropped
  // task's completion never runs. The dropped tasks release what they captured under the lock,
  // so nothing they hold may post or drop tasks of this queue from its destructor.
  void DropWithKey(korvotask::KMTUniqueKey key);
  // Cancels every pending task.
  void DropAll();
  std::optional<uint64_t> NextDue() const;

 private:
  mutable std::mutex mu_;
  TaskQueue pending_;                       // guarded by mu_
  std::shared_ptr<ScheduledTask> running_;  // guarded by mu_
  bool running_dropped_ = false;            // guarded by mu_
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_RUNNER_QUEUE_H_
