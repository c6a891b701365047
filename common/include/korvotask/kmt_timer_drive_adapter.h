// KMTTimerDriveAdapter: a throttle that delivers queued items at most `max_per_cycle` per
// cycle, in the order they were queued, driven by a repeating host task on a named runner.
//
//   auto adapter = std::make_shared<KMTTimerDriveAdapter<Report, Framework>>(
//       weak_framework, /*cycle_ms=*/1000, /*max_per_cycle=*/5, deliver, outdated);
//   adapter->Start(korvotask::kMainThreadRunner);
//   adapter->Push(report);
//
// Each cycle first asks `outdated`; when it answers true the driving task ends. Otherwise up
// to `max_per_cycle` items are taken from the front and handed to `deliver`; only deliveries
// that report success count towards the limit. A limit of 0 or below delivers nothing.
//
// The driving task holds the adapter and the owner weakly and ends itself once either is
// gone; items still queued then are dropped with the adapter.
//
// Thread-safety: Push, Size and Empty are safe from any thread (the queue is the only locked
// state); deliveries run on the driving runner, outside the lock.
#ifndef COMMON_INCLUDE_KORVOTASK_KMT_TIMER_DRIVE_ADAPTER_H_
#define COMMON_INCLUDE_KORVOTASK_KMT_TIMER_DRIVE_ADAPTER_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "korvotask/korvo_task.h"

namespace korvotask {

template <typename Item, typename Owner>
class KMTTimerDriveAdapter
    : public std::enable_shared_from_this<KMTTimerDriveAdapter<Item, Owner>> {
 public:
  // Returns true when the item reached its destination.
  using DeliverFn = std::function<bool(Owner& owner, Item& item)>;
  // True once the adapter has nothing more to do.
  using OutdatedFn = std::function<bool(Owner& owner)>;

  KMTTimerDriveAdapter(std::weak_ptr<Owner> owner, uint32_t cycle_ms, int32_t max_per_cycle,
                       DeliverFn deliver, OutdatedFn outdated)
      : owner_(std::move(owner)),
        cycle_ms_(cycle_ms),
        max_per_cycle_(max_per_cycle),
        deliver_(std::move(deliver)),
        outdated_(std::move(outdated)) {}

  ~KMTTimerDriveAdapter() {
    if (driver_ != nullptr) driver_->Cancel(nullptr);
  }

  KMTTimerDriveAdapter(const KMTTimerDriveAdapter&) = delete;
  KMTTimerDriveAdapter& operator=(const KMTTimerDriveAdapter&) = delete;

  // Starts the driving task on `runner`; false without a task manager or when the runner
  // refuses it.
  bool Start(const std::string& runner) {
    IKMTManager* manager = GetKMTManager();
    if (manager == nullptr) return false;
    std::weak_ptr<KMTTimerDriveAdapter> weak_self = this->weak_from_this();
    driver_ = CreateKorvoTask(TaskAttr("KMTTimerDriveAdapter", {kDiagnosticKey}, cycle_ms_, -1,
                                       cycle_ms_, KORVO_TASK_HERE),
                              [weak_self] {
                                const auto self = weak_self.lock();
                                if (self == nullptr || !self->RunCycle()) CancelMyself(false);
                              });
    return driver_ != nullptr && manager->PostTaskToRunner(runner, driver_);
  }

  void Push(Item item) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(item));
  }

  size_t Size() const {
    std::lock_guard<std::mutex> lock(mu_);
    return queue_.size();
  }
  bool Empty() const { return Size() == 0; }

 private:
  // One cycle; false when the driving task should end.
  bool RunCycle() {
    const auto owner = owner_.lock();
    if (owner == nullptr || outdated_(*owner)) return false;
    int32_t delivered = 0;
    while (delivered < max_per_cycle_) {
      std::optional<Item> item = PopFront();
      if (!item) break;
      if (deliver_(*owner, *item)) ++delivered;
    }
    return true;
  }

  std::optional<Item> PopFront() {
    std::lock_guard<std::mutex> lock(mu_);
    if (queue_.empty()) return std::nullopt;
    std::optional<Item> item(std::move(queue_.front()));
    queue_.pop_front();
    return item;
  }

  // Constant after construction.
  const std::weak_ptr<Owner> owner_;
  const uint32_t cycle_ms_;
  const int32_t max_per_cycle_;
  const DeliverFn deliver_;
  const OutdatedFn outdated_;

  std::shared_ptr<ITask> driver_;  // set once by Start

  mutable std::mutex mu_;
  std::deque<Item> queue_;  // guarded by mu_
};

}  // namespace korvotask

#endif  // COMMON_INCLUDE_KORVOTASK_KMT_TIMER_DRIVE_ADAPTER_H_
