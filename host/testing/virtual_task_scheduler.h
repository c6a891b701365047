// VirtualTaskScheduler: the host task library for unit tests, on a virtual clock.
//
// It is both the scheduler (korvotask::ITaskScheduler) and its manager (korvotask::IKMTManager).
// Nothing runs by itself and nothing sleeps: a test moves the clock and drains the runners.
//
//   host::testing::VirtualTaskScheduler scheduler;
//   host::InstallTaskScheduler(&scheduler);
//   ... the module posts a 5000 ms time-out ...
//   scheduler.AdvanceMs(4999);  // not yet
//   scheduler.AdvanceMs(1);     // the time-out runs, the clock reads 5000 inside it
//
// - Main-thread tasks ("main.thread.runner" and PostTaskToMainThread) wait in one queue, due at
//   the clock reading of their post plus their delay; AdvanceMs and RunUntilIdle run them on the
//   calling thread, earliest first, equal due times in posting order.
// - "io.thread.runner" tasks wait in a FIFO, delays ignored, until RunIoRunner runs them on the
//   calling thread. A repeating io task runs once per RunIoRunner call.
// - DrainIoRunner models the host's shutdown: it runs io rounds, without moving the main clock,
//   until no io task is left or the bound passes, a repeating io task costing its interval (at
//   least 1 ms) between rounds; so only work that never ends is left.
// - When a task has run for the last time, its completion callback (ITask::SetCompletion) is
//   queued as a main-thread task due now, named after the task + " completion" and carrying the
//   task's keys (so DropTasksByKey drops undelivered completions too).
// - A task that is cancelled or dropped never runs again and its completion is not delivered.
// - A runaway (more than a million runs in one call, e.g. a repeating task with interval 0 under
//   RunUntilIdle) aborts the test program with a message instead of hanging.
//
// IMPORTANT: Thread-safety: CreateTask, PostToMainThread, PostTaskToRunner, DropTasksByKey and
// the record queries are safe from any thread; AdvanceMs, RunUntilIdle and RunIoRunner run tasks
// on the calling thread and must not be called from inside a task.
#ifndef HOST_TESTING_VIRTUAL_TASK_SCHEDULER_H_
#define HOST_TESTING_VIRTUAL_TASK_SCHEDULER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvotask/korvo_task.h"
#include "scheduled_task.h"
#include "task_queue.h"

namespace host::testing {

class VirtualTaskScheduler : public korvotask::ITaskScheduler, public korvotask::IKMTManager {
 public:
  // One successful post, as recorded.
  struct PostedTask {
    std::string name;    // TaskAttr::name
    std::string runner;  // "main.thread.runner" (also for PostToMainThread) or "io.thread.runner"
    uint64_t posted_at_ms;  // virtual clock at the post
    uint32_t delay_ms;      // TaskAttr::delay_ms
  };

  VirtualTaskScheduler() = default;
  ~VirtualTaskScheduler() override = default;
  VirtualTaskScheduler(const VirtualTaskScheduler&) = delete;
  VirtualTaskScheduler& operator=(const VirtualTaskScheduler&) = delete;

  // korvotask::ITaskScheduler
  std::shared_ptr<korvotask::ITask> CreateTask(korvotask::TaskAttr attr,
                                               std::function<void()> fn) override;
  // False for a null task, a task not made by this scheduler, or one posted before.
  bool PostToMainThread(std::shared_ptr<korvotask::ITask> task) override;
  // Null after set_manager_available(false).
  korvotask::IKMTManager* Manager() override;

  // korvotask::IKMTManager
  // Cancels and drops pending main and io tasks carrying `key`; records the call.
  void DropTasksByKey(korvotask::KMTUniqueKey key, void* reserved) override;
  // "main.thread.runner" or "io.thread.runner"; false for any other runner, a null or foreign
  // task, or a task posted before.
  bool PostTaskToRunner(const std::string& runner, std::shared_ptr<korvotask::ITask> task) override;

  // The virtual clock, starting at 0.
  uint64_t NowMs() const;
  // Runs every main-thread task due up to NowMs() + ms (including those they post), each with
  // the clock set to its due time; then the clock reads NowMs() + ms.
  void AdvanceMs(uint64_t ms);
  // Runs the main-thread tasks due now, including those they post with zero delay.
  void RunUntilIdle();
  // Runs every io task (including those posted meanwhile) on this thread, then queues the
  // completions of the finished ones as main-thread tasks (run them with RunUntilIdle).
  void RunIoRunner();
  // Runs the io runner as the host does at shutdown, for at most `bound` of io time (see above);
  // returns how many io tasks were left.
  size_t DrainIoRunner(std::chrono::milliseconds bound);

  void set_manager_available(bool available);

  // Tasks waiting in a queue that can still run (cancelled ones are not counted).
  size_t PendingMainTasks() const;
  size_t PendingIoTasks() const;

  // Records, in call order.
  std::vector<PostedTask> Posts() const;
  std::vector<std::string> PostedTaskNames() const;
  size_t PostCount(std::string_view name) const;
  bool WasPosted(std::string_view name) const { return PostCount(name) != 0; }
  std::vector<korvotask::KMTUniqueKey> DroppedKeys() const;
  // Forgets the records (not the pending tasks).
  void ClearRecords();

 private:
  using TaskPtr = std::shared_ptr<ScheduledTask>;

  // Runs main-thread tasks due at or before `limit_ms`.
  void RunMainTasksUntil(uint64_t limit_ms);
  // One RunIoRunner; returns the longest repeat interval of the tasks that run again, or
  // nullopt when none does.
  std::optional<uint64_t> RunIoRound();
  // REQUIRES: mu_ held.
  void PushMain(uint64_t due_ms, TaskPtr task);
  void PushIo(TaskPtr task);
  void QueueCompletion(const TaskPtr& task);
  // Moves the entries of finished or cancelled tasks out of the sets, for the caller to release
  // after unlocking.
  std::vector<TaskPtr> PruneLocked();
  bool Post(const std::string& runner, const std::shared_ptr<korvotask::ITask>& task);

  mutable std::mutex mu_;
  uint64_t now_ms_ = 0;            // guarded by mu_
  bool manager_available_ = true;  // guarded by mu_
  TaskQueue main_queue_;           // guarded by mu_
  TaskQueue io_queue_;             // guarded by mu_; every entry due at 0 (a FIFO)
  // The tasks of each queue, to count live ones and to cancel dropped ones outside mu_ (their
  // functions' captures are destroyed by the cancel). Entries of cancelled tasks linger until
  // pruned. Guarded by mu_.
  std::set<TaskPtr> main_tasks_;
  std::set<TaskPtr> io_tasks_;
  std::vector<PostedTask> posts_;                      // guarded by mu_
  std::vector<korvotask::KMTUniqueKey> dropped_keys_;  // guarded by mu_
};

}  // namespace host::testing

#endif  // HOST_TESTING_VIRTUAL_TASK_SCHEDULER_H_
