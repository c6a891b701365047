#include "loop/runner_queue.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

namespace host::linux_host {

namespace {

using std::chrono::milliseconds;

uint64_t DueMs(SteadyTime due) {
  const auto ms = std::chrono::ceil<milliseconds>(due.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

uint64_t NowMs(SteadyTime now) {
  const auto ms = std::chrono::floor<milliseconds>(now.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

SteadyTime FromMs(uint64_t ms) {
  return SteadyTime(milliseconds(static_cast<milliseconds::rep>(ms)));
}

}  // namespace

int PollTimeoutMs(std::optional<SteadyTime> wake_at) {
  if (!wake_at) return -1;
  const auto wait = std::chrono::ceil<milliseconds>(*wake_at - SteadyClock::now()).count();
  if (wait <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(wait, std::numeric_limits<int>::max()));
}

void RunnerQueue::Push(SteadyTime due, std::shared_ptr<ScheduledTask> task) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_.Push(DueMs(due), std::move(task));
}

bool RunnerQueue::RunOneDue(SteadyTime now, const CompletionHandler& on_completion) {
  std::optional<TaskQueue::Entry> entry;
  {
    std::lock_guard<std::mutex> lock(mu_);
    entry = pending_.PopDue(NowMs(now));
    if (!entry) return false;
    running_ = entry->task;
    running_dropped_ = false;
  }
  const std::optional<uint64_t> next_due =
      entry->task->Run(entry->due_ms, NowMs(SteadyClock::now()));
  bool dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped = running_dropped_;
    running_ = nullptr;
    if (next_due && !dropped) pending_.Push(*next_due, entry->task);
  }
  if (!next_due && !dropped) {
    std::function<void()> completion = entry->task->TakeCompletion();
    if (completion) on_completion(*entry->task, std::move(completion));
  }
  return true;
}

void RunnerQueue::DropWithKey(korvotask::KMTUniqueKey key) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_.DropWithKey(key);
  if (running_ && running_->HasKey(key)) {
    running_->Cancel(nullptr);
    running_dropped_ = true;
  }
}

void RunnerQueue::DropAll() {
  std::vector<std::shared_ptr<ScheduledTask>> doomed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    while (std::optional<TaskQueue::Entry> entry =
               pending_.PopDue(std::numeric_limits<uint64_t>::max())) {
      doomed.push_back(std::move(entry->task));
    }
  }
  // Outside the lock: what the tasks captured may post while it is destroyed.
  for (const auto& task : doomed) task->Cancel(nullptr);
}

std::optional<SteadyTime> RunnerQueue::NextDue() const {
  std::lock_guard<std::mutex> lock(mu_);
  const std::optional<uint64_t> due_ms = pending_.NextDue();
  if (!due_ms) return std::nullopt;
  return FromMs(*due_ms);
}

size_t RunnerQueue::Unfinished() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_.LiveCount() + (running_ != nullptr ? 1 : 0);
}

}  // namespace host::linux_host
