/*
 * Runs each timer as a repeating main-thread task that calls back through a shared Owner record.
 * The destructor clears Owner's pointer, so a task that still fires afterwards cancels itself
 * instead of reaching a destroyed timer.
 */
#include "ruv/timer.h"

#include <algorithm>
#include <utility>

#include "korvotask/korvo_task.h"

namespace Ruv {

CTimer::CTimer() : owner_(std::make_shared<Owner>(Owner{this})) {}

CTimer::~CTimer() {
  owner_->timer = nullptr;
  for (auto& [id, task] : timers_) task->Cancel(nullptr);
}

CTimerID CTimer::SetTimer(uint32_t period_ms) {
  // A period of 0 is raised to 1.
  period_ms = std::max<uint32_t>(period_ms, 1);
  const CTimerID id = nextId_++;
  korvotask::TaskAttr attr("CTimer", {}, period_ms, -1, period_ms, KORVO_TASK_HERE);
  const std::weak_ptr<Owner> weak_owner = owner_;
  auto task = CreateKorvoTask(std::move(attr), [weak_owner, id] {
    const std::shared_ptr<Owner> owner = weak_owner.lock();
    if (owner == nullptr || owner->timer == nullptr) {
      CancelMyself(false);
      return;
    }
    owner->timer->OnTimer(id);
  });
  // If creating or posting the task fails, the id is used up, no timer is recorded and kNoTimer is
  // returned.
  if (task == nullptr || !PostTaskToMainThread(task)) return kNoTimer;
  timers_.emplace(id, std::move(task));
  return id;
}

void CTimer::KillTimer(CTimerID id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->Cancel(nullptr);
  timers_.erase(it);
}

}  // namespace Ruv
