#include "virtual_task_scheduler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace host::testing {
namespace {

constexpr size_t kMaxRunsPerCall = 1000000;

void CheckRunaway(size_t runs, const char* where) {
  if (runs <= kMaxRunsPerCall) return;
  std::fprintf(stderr,
               "VirtualTaskScheduler::%s: more than %zu task runs in one call; a repeating task "
               "with interval 0 never lets the queue go idle\n",
               where, kMaxRunsPerCall);
  std::abort();
}

}  // namespace

std::shared_ptr<korvotask::ITask> VirtualTaskScheduler::CreateTask(korvotask::TaskAttr attr,
                                                                   std::function<void()> fn) {
  if (!fn) return nullptr;
  return std::make_shared<ScheduledTask>(std::move(attr), std::move(fn));
}

bool VirtualTaskScheduler::PostToMainThread(std::shared_ptr<korvotask::ITask> task) {
  return Post(korvotask::kMainThreadRunner, task);
}

korvotask::IKMTManager* VirtualTaskScheduler::Manager() {
  std::lock_guard<std::mutex> lock(mu_);
  return manager_available_ ? this : nullptr;
}

void VirtualTaskScheduler::DropTasksByKey(korvotask::KMTUniqueKey key, void* /*reserved*/) {
  std::vector<TaskPtr> doomed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped_keys_.push_back(key);
    for (const auto* tasks : {&main_tasks_, &io_tasks_}) {
      for (const TaskPtr& task : *tasks) {
        if (task->HasKey(key)) doomed.push_back(task);
      }
    }
  }
  // Cancelling destroys the functions and their captures, which may call back into us.
  for (const TaskPtr& task : doomed) task->Cancel(nullptr);
  std::vector<TaskPtr> garbage;
  {
    std::lock_guard<std::mutex> lock(mu_);
    main_queue_.DropWithKey(key);
    io_queue_.DropWithKey(key);
    garbage = PruneLocked();
  }
}

bool VirtualTaskScheduler::PostTaskToRunner(const std::string& runner,
                                            std::shared_ptr<korvotask::ITask> task) {
  if (runner != korvotask::kMainThreadRunner && runner != korvotask::kIoThreadRunner) return false;
  return Post(runner, task);
}

bool VirtualTaskScheduler::Post(const std::string& runner,
                                const std::shared_ptr<korvotask::ITask>& task) {
  TaskPtr scheduled = std::dynamic_pointer_cast<ScheduledTask>(task);
  if (scheduled == nullptr || !scheduled->MarkPosted()) return false;
  std::lock_guard<std::mutex> lock(mu_);
  const korvotask::TaskAttr& attr = scheduled->Attr();
  posts_.push_back(PostedTask{attr.name, runner, now_ms_, attr.delay_ms});
  if (runner == korvotask::kIoThreadRunner) {
    PushIo(std::move(scheduled));
  } else {
    PushMain(now_ms_ + attr.delay_ms, std::move(scheduled));
  }
  return true;
}

uint64_t VirtualTaskScheduler::NowMs() const {
  std::lock_guard<std::mutex> lock(mu_);
  return now_ms_;
}

void VirtualTaskScheduler::AdvanceMs(uint64_t ms) {
  uint64_t target;
  {
    std::lock_guard<std::mutex> lock(mu_);
    target = now_ms_ + ms;
  }
  RunMainTasksUntil(target);
  std::lock_guard<std::mutex> lock(mu_);
  now_ms_ = std::max(now_ms_, target);
}

void VirtualTaskScheduler::RunUntilIdle() { RunMainTasksUntil(NowMs()); }

void VirtualTaskScheduler::RunMainTasksUntil(uint64_t limit_ms) {
  for (size_t runs = 1;; ++runs) {
    TaskPtr task;
    uint64_t due_ms;
    uint64_t now_ms;
    std::vector<TaskPtr> garbage;
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::optional<TaskQueue::Entry> entry = main_queue_.PopDue(limit_ms);
      garbage = PruneLocked();
      if (!entry) return;
      main_tasks_.erase(entry->task);
      now_ms_ = std::max(now_ms_, entry->due_ms);
      task = std::move(entry->task);
      due_ms = entry->due_ms;
      now_ms = now_ms_;
    }
    CheckRunaway(runs, "RunMainTasks");
    const std::optional<uint64_t> next_ms = task->Run(due_ms, now_ms);
    std::lock_guard<std::mutex> lock(mu_);
    if (next_ms) {
      PushMain(*next_ms, task);
    } else {
      QueueCompletion(task);
    }
  }
}

void VirtualTaskScheduler::RunIoRunner() { RunIoRound(); }

size_t VirtualTaskScheduler::DrainIoRunner(std::chrono::milliseconds bound) {
  const uint64_t bound_ms = static_cast<uint64_t>(std::max<int64_t>(bound.count(), 0));
  uint64_t elapsed_ms = 0;
  while (std::optional<uint64_t> interval_ms = RunIoRound()) {
    elapsed_ms += std::max<uint64_t>(*interval_ms, 1);
    if (elapsed_ms > bound_ms) break;
  }
  return PendingIoTasks();
}

std::optional<uint64_t> VirtualTaskScheduler::RunIoRound() {
  std::vector<TaskPtr> rearmed;
  std::optional<uint64_t> longest_interval_ms;
  for (size_t runs = 1;; ++runs) {
    TaskPtr task;
    uint64_t now_ms;
    std::vector<TaskPtr> garbage;
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::optional<TaskQueue::Entry> entry = io_queue_.PopDue(0);
      garbage = PruneLocked();
      if (!entry) break;
      io_tasks_.erase(entry->task);
      task = std::move(entry->task);
      now_ms = now_ms_;
    }
    CheckRunaway(runs, "RunIoRunner");
    const std::optional<uint64_t> next_ms = task->Run(now_ms, now_ms);
    if (next_ms) {
      longest_interval_ms =
          std::max<uint64_t>(longest_interval_ms.value_or(0), task->Attr().repeat_interval_ms);
      rearmed.push_back(std::move(task));
    } else {
      std::lock_guard<std::mutex> lock(mu_);
      QueueCompletion(task);
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  for (TaskPtr& task : rearmed) PushIo(std::move(task));
  return longest_interval_ms;
}

void VirtualTaskScheduler::PushMain(uint64_t due_ms, TaskPtr task) {
  main_tasks_.insert(task);
  main_queue_.Push(due_ms, std::move(task));
}

void VirtualTaskScheduler::PushIo(TaskPtr task) {
  io_tasks_.insert(task);
  io_queue_.Push(0, std::move(task));
}

void VirtualTaskScheduler::QueueCompletion(const TaskPtr& task) {
  std::function<void()> completion = task->TakeCompletion();
  if (!completion) return;
  korvotask::TaskAttr attr;  // not the key-inheriting constructor: the keys are final
  attr.name = task->Attr().name + " completion";
  attr.unique_keys = task->Attr().unique_keys;
  attr.location = task->Attr().location;
  auto delivery = std::make_shared<ScheduledTask>(std::move(attr), std::move(completion));
  delivery->MarkPosted();
  PushMain(now_ms_, std::move(delivery));
}

std::vector<VirtualTaskScheduler::TaskPtr> VirtualTaskScheduler::PruneLocked() {
  std::vector<TaskPtr> garbage;
  for (auto* tasks : {&main_tasks_, &io_tasks_}) {
    for (auto it = tasks->begin(); it != tasks->end();) {
      if ((*it)->IsFinishedOrCancelled()) {
        garbage.push_back(*it);
        it = tasks->erase(it);
      } else {
        ++it;
      }
    }
  }
  return garbage;
}

void VirtualTaskScheduler::set_manager_available(bool available) {
  std::lock_guard<std::mutex> lock(mu_);
  manager_available_ = available;
}

size_t VirtualTaskScheduler::PendingMainTasks() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<size_t>(
      std::count_if(main_tasks_.begin(), main_tasks_.end(),
                    [](const TaskPtr& t) { return !t->IsFinishedOrCancelled(); }));
}

size_t VirtualTaskScheduler::PendingIoTasks() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<size_t>(
      std::count_if(io_tasks_.begin(), io_tasks_.end(),
                    [](const TaskPtr& t) { return !t->IsFinishedOrCancelled(); }));
}

std::vector<VirtualTaskScheduler::PostedTask> VirtualTaskScheduler::Posts() const {
  std::lock_guard<std::mutex> lock(mu_);
  return posts_;
}

std::vector<std::string> VirtualTaskScheduler::PostedTaskNames() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> names;
  names.reserve(posts_.size());
  for (const PostedTask& post : posts_) names.push_back(post.name);
  return names;
}

size_t VirtualTaskScheduler::PostCount(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<size_t>(std::count_if(posts_.begin(), posts_.end(),
                                           [name](const PostedTask& p) { return p.name == name; }));
}

std::vector<korvotask::KMTUniqueKey> VirtualTaskScheduler::DroppedKeys() const {
  std::lock_guard<std::mutex> lock(mu_);
  return dropped_keys_;
}

void VirtualTaskScheduler::ClearRecords() {
  std::lock_guard<std::mutex> lock(mu_);
  posts_.clear();
  dropped_keys_.clear();
}

}  // namespace host::testing
