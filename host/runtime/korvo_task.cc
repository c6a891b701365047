#include "korvotask/korvo_task.h"

#include <utility>

#include "scheduled_task.h"
#include "service_slot.h"

namespace {
host::ServiceSlot<korvotask::ITaskScheduler> g_scheduler;
}  // namespace

namespace korvotask {

TaskAttr::TaskAttr(std::string task_name, std::set<KMTUniqueKey> keys, uint32_t delay,
                   int32_t repeat, uint32_t interval, TaskLocation from)
    : name(std::move(task_name)),
      unique_keys(std::move(keys)),
      delay_ms(delay),
      repeat_count(repeat),
      repeat_interval_ms(interval),
      location(from) {
  if (unique_keys.erase(kInheritCurrentKey) != 0) {
    const std::set<KMTUniqueKey> current = GetCurrentUniqueKey();
    unique_keys.insert(current.begin(), current.end());
  }
}

}  // namespace korvotask

std::shared_ptr<korvotask::ITask> CreateKorvoTask(korvotask::TaskAttr attr,
                                                  std::function<void()> fn) {
  korvotask::ITaskScheduler* scheduler = g_scheduler.Get();
  if (scheduler == nullptr || !fn) return nullptr;
  return scheduler->CreateTask(std::move(attr), std::move(fn));
}

bool PostTaskToMainThread(std::shared_ptr<korvotask::ITask> task) {
  korvotask::ITaskScheduler* scheduler = g_scheduler.Get();
  return scheduler != nullptr && task != nullptr && scheduler->PostToMainThread(std::move(task));
}

korvotask::IKMTManager* GetKMTManager() {
  korvotask::ITaskScheduler* scheduler = g_scheduler.Get();
  return scheduler != nullptr ? scheduler->Manager() : nullptr;
}

std::set<korvotask::KMTUniqueKey> GetCurrentUniqueKey() {
  const host::ScheduledTask* current = host::ScheduledTask::Current();
  return current != nullptr ? current->Attr().unique_keys : std::set<korvotask::KMTUniqueKey>{};
}

korvotask::ITask::TaskCancelState CancelMyself(bool /*reserved*/) {
  host::ScheduledTask* current = host::ScheduledTask::Current();
  return current != nullptr ? current->Cancel(nullptr)
                            : korvotask::ITask::TaskCancelState::kNoCurrentTask;
}

std::shared_ptr<korvotask::AnyValue> GetCurrentTaskContext() {
  const host::ScheduledTask* current = host::ScheduledTask::Current();
  return current != nullptr ? current->Data() : nullptr;
}

namespace host {
void InstallTaskScheduler(korvotask::ITaskScheduler* scheduler) { g_scheduler.Install(scheduler); }
}  // namespace host
