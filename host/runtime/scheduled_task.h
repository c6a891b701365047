// ScheduledTask: the ITask that every scheduler of this host runs, and the bookkeeping that
// schedulers share (repeats, cancellation, the task running on the current thread).
//
// Thread-safety: Cancel, IsFinishedOrCancelled and the state queries are safe from any thread;
// Run is called by one scheduler thread at a time.
#ifndef HOST_RUNTIME_SCHEDULED_TASK_H_
#define HOST_RUNTIME_SCHEDULED_TASK_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "korvotask/korvo_task.h"

namespace host {

class ScheduledTask : public korvotask::ITask {
 public:
  ScheduledTask(korvotask::TaskAttr attr, std::function<void()> fn);

  TaskCancelState Cancel(void* reserved) override;
  bool IsFinishedOrCancelled() const override;
  const korvotask::TaskAttr& Attr() const override { return attr_; }
  void SetTaskData(std::shared_ptr<korvotask::AnyValue> data) override;
  void SetCompletion(std::function<void()> completion) override;

  // Claims the task for one scheduler; false when it was posted before.
  bool MarkPosted();
  bool HasKey(korvotask::KMTUniqueKey key) const;
  // Runs the function once as this thread's current task. Returns the time of the next run
  // when the task repeats, counted from `due_ms` (never before `now_ms`).
  std::optional<uint64_t> Run(uint64_t due_ms, uint64_t now_ms);
  // The completion callback, once, after the last run; null otherwise.
  std::function<void()> TakeCompletion();

  // The task running on this thread, or null.
  static ScheduledTask* Current();
  std::shared_ptr<korvotask::AnyValue> Data() const;

 private:
  // Drops the function and its captures once the task cannot run again.
  void Finish();

  const korvotask::TaskAttr attr_;
  std::atomic<bool> posted_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> finished_{false};

  mutable std::mutex mu_;
  std::shared_ptr<const std::function<void()>> fn_;  // guarded by mu_ (null once finished)
  std::function<void()> completion_;                 // guarded by mu_
  std::shared_ptr<korvotask::AnyValue> data_;        // guarded by mu_
  int64_t runs_ = 0;                                 // scheduler thread only
};

}  // namespace host

#endif  // HOST_RUNTIME_SCHEDULED_TASK_H_
