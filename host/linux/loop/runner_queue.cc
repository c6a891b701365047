#include "loop/runner_queue.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

namespace host::linux_host {

uint64_t SteadyNowMs() {
  const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

uint64_t DueAfterMs(uint32_t delay_ms) {
  if (delay_ms == 0) return SteadyNowMs();
  const auto since_epoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(since_epoch).count()) +
         delay_ms;
}

int PollTimeoutMs(std::optional<uint64_t> wake_at_ms) {
  if (!wake_at_ms) return -1;
  const uint64_t now_ms = SteadyNowMs();
  if (*wake_at_ms <= now_ms) return 0;
  const uint64_t wait_ms = *wake_at_ms - now_ms;
  return static_cast<int>(std::min<uint64_t>(wait_ms, std::numeric_limits<int>::max()));
}

void RunnerQueue::Push(uint64_t due_ms, std::shared_ptr<ScheduledTask> task) {
  std::lock_guard<std::mutex> lock(mu_);
  pending_.Push(due_ms, std::move(task));
}

bool RunnerQueue::RunOneDue(uint64_t now_ms, const CompletionHandler& on_completion) {
  std::optional<TaskQueue::Entry> entry;
  {
    std::lock_guard<std::mutex> lock(mu_);
    entry = pending_.PopDue(now_ms);
    if (!entry) return false;
    running_ = entry->task;
    running_dropped_ = false;
  }
  const std::optional<uint64_t> next_due = entry->task->Run(entry->due_ms, SteadyNowMs());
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

std::optional<uint64_t> RunnerQueue::NextDue() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pending_.NextDue();
}

}  // namespace host::linux_host
