/*
 * Wraps a function as a task and keeps the state that schedulers share. A scheduler claims the
 * task with MarkPosted, calls Run at each due time and reposts it at the returned time. Finish
 * drops the function and data once no run can follow, and a thread-local pointer lets a task
 * cancel itself mid-run.
 */
#include "scheduled_task.h"

#include <algorithm>
#include <utility>

namespace host {
namespace {
thread_local ScheduledTask* t_current = nullptr;
}  // namespace

ScheduledTask::ScheduledTask(korvotask::TaskAttr attr, std::function<void()> fn)
    : attr_(std::move(attr)), fn_(std::make_shared<const std::function<void()>>(std::move(fn))) {}

korvotask::ITask::TaskCancelState ScheduledTask::Cancel(void* /*reserved*/) {
  if (finished_.load()) return TaskCancelState::kAlreadyFinished;
  cancelled_.store(true);
  // A cancel from inside the task's own run finishes it when the run returns.
  if (t_current != this) Finish();
  return TaskCancelState::kCancelled;
}

bool ScheduledTask::IsFinishedOrCancelled() const { return finished_.load() || cancelled_.load(); }

void ScheduledTask::SetTaskData(std::shared_ptr<korvotask::AnyValue> data) {
  std::lock_guard<std::mutex> lock(mu_);
  data_ = std::move(data);
}

void ScheduledTask::SetCompletion(std::function<void()> completion) {
  std::lock_guard<std::mutex> lock(mu_);
  completion_ = std::move(completion);
}

bool ScheduledTask::MarkPosted() { return !posted_.exchange(true); }

bool ScheduledTask::HasKey(korvotask::KMTUniqueKey key) const {
  return attr_.unique_keys.count(key) != 0;
}

std::optional<uint64_t> ScheduledTask::Run(uint64_t due_ms, uint64_t now_ms) {
  std::shared_ptr<const std::function<void()>> fn;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The function is copied out under the lock, so a concurrent Finish can drop fn_ while this
    // run still holds its own reference.
    if (cancelled_.load() || !fn_) return std::nullopt;
    fn = fn_;
  }
  ScheduledTask* const outer = t_current;
  t_current = this;
  (*fn)();
  t_current = outer;
  ++runs_;
  // A negative repeat_count repeats for ever; otherwise the task runs repeat_count + 1 times. With
  // repeat_count 2, runs 1 and 2 repeat and run 3 finishes.
  const bool repeats = attr_.repeat_count < 0 || runs_ <= attr_.repeat_count;
  if (cancelled_.load() || !repeats) {
    Finish();
    return std::nullopt;
  }
  // A late run does not queue catch-up runs: due 1000, interval 500 and now 1800 give 1800, not
  // 1500.
  return std::max(due_ms + attr_.repeat_interval_ms, now_ms);
}

std::function<void()> ScheduledTask::TakeCompletion() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::exchange(completion_, nullptr);
}

ScheduledTask* ScheduledTask::Current() { return t_current; }

std::shared_ptr<korvotask::AnyValue> ScheduledTask::Data() const {
  std::lock_guard<std::mutex> lock(mu_);
  return data_;
}

void ScheduledTask::Finish() {
  std::shared_ptr<const std::function<void()>> doomed;  // destroyed outside the lock
  std::shared_ptr<korvotask::AnyValue> doomed_data;
  {
    std::lock_guard<std::mutex> lock(mu_);
    doomed = std::move(fn_);
    doomed_data = std::move(data_);
  }
  finished_.store(true);
}

}  // namespace host
