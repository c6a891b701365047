// TaskQueue: the pending tasks of one thread, ordered by due time and then by posting order.
//
// Thread-safety: none; the owning scheduler locks around it where threads meet.
#ifndef HOST_RUNTIME_TASK_QUEUE_H_
#define HOST_RUNTIME_TASK_QUEUE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "scheduled_task.h"

namespace host {

class TaskQueue {
 public:
  struct Entry {
    uint64_t due_ms;
    std::shared_ptr<ScheduledTask> task;
  };

  void Push(uint64_t due_ms, std::shared_ptr<ScheduledTask> task);
  // The earliest live task due at or before `now_ms`; cancelled ones are dropped on the way.
  std::optional<Entry> PopDue(uint64_t now_ms);
  // Due time of the earliest task, cancelled ones included (a spurious wake-up is harmless).
  std::optional<uint64_t> NextDue() const;
  // Cancels and removes every task that carries `key`.
  void DropWithKey(korvotask::KMTUniqueKey key);
  size_t size() const { return tasks_.size(); }
  // Tasks that can still run: cancelled ones linger until popped and are not counted.
  size_t LiveCount() const;
  bool empty() const { return tasks_.empty(); }

 private:
  std::map<std::pair<uint64_t, uint64_t>, std::shared_ptr<ScheduledTask>> tasks_;
  uint64_t next_sequence_ = 0;
};

}  // namespace host

#endif  // HOST_RUNTIME_TASK_QUEUE_H_
