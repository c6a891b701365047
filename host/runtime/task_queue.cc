/*
 * Keeps pending tasks in a map keyed by due time and then a rising sequence number, so tasks due
 * at the same time come out in posting order. Cancelled tasks are skipped lazily when they are
 * popped.
 */
#include "task_queue.h"

namespace host {

void TaskQueue::Push(uint64_t due_ms, std::shared_ptr<ScheduledTask> task) {
  tasks_.emplace(std::make_pair(due_ms, next_sequence_++), std::move(task));
}

std::optional<TaskQueue::Entry> TaskQueue::PopDue(uint64_t now_ms) {
  while (!tasks_.empty() && tasks_.begin()->first.first <= now_ms) {
    auto node = tasks_.extract(tasks_.begin());
    // Finished or cancelled entries are discarded here rather than when they are cancelled, which
    // is why NextDue can still report them.
    if (node.mapped()->IsFinishedOrCancelled()) continue;
    return Entry{node.key().first, std::move(node.mapped())};
  }
  return std::nullopt;
}

std::optional<uint64_t> TaskQueue::NextDue() const {
  if (tasks_.empty()) return std::nullopt;
  return tasks_.begin()->first.first;
}

size_t TaskQueue::LiveCount() const {
  size_t live = 0;
  for (const auto& entry : tasks_) live += entry.second->IsFinishedOrCancelled() ? 0 : 1;
  return live;
}

void TaskQueue::DropWithKey(korvotask::KMTUniqueKey key) {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->second->HasKey(key)) {
      it->second->Cancel(nullptr);
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace host
