// The host task library: tasks that run a function object on the main thread or on a named
// runner, once, after a delay, or repeatedly.
//
//   TaskAttr attr("InitTimeoutTask", {korvotask::kDiagnosticKey}, /*delay_ms=*/5000);
//   auto task = CreateKorvoTask(std::move(attr), [weak] { ... });
//   PostTaskToMainThread(task);
//
// Guarantees of every installed scheduler:
// - a posted task never runs synchronously inside the post;
// - tasks with equal due times run in the order they were posted;
// - a cancelled task never runs again, and a repeating task ends after its repeat count;
// - work posted to "io.thread.runner" runs off the main thread; its completion callback runs
//   on the main thread.
//
// Thread-safety: CreateKorvoTask, PostTaskToMainThread and ITask are safe from any thread;
// the "current task" functions answer for the task running on the calling thread.
#ifndef HOST_INCLUDE_KORVOTASK_KORVO_TASK_H_
#define HOST_INCLUDE_KORVOTASK_KORVO_TASK_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>

namespace korvotask {

using KMTUniqueKey = uint32_t;
// Asks for the keys of the task currently running to be copied in.
inline constexpr KMTUniqueKey kInheritCurrentKey = 2;
// The key every task of the diagnostics module carries.
inline constexpr KMTUniqueKey kDiagnosticKey = 15;

inline constexpr char kMainThreadRunner[] = "main.thread.runner";
inline constexpr char kIoThreadRunner[] = "io.thread.runner";

// Where a task was created, for tracing.
struct TaskLocation {
  const char* file = "";
  int line = 0;
};
#define KORVO_TASK_HERE (::korvotask::TaskLocation{__FILE__, __LINE__})

struct TaskAttr {
  TaskAttr() = default;
  TaskAttr(std::string task_name, std::set<KMTUniqueKey> keys, uint32_t delay = 0,
           int32_t repeat = 0, uint32_t interval = 0, TaskLocation from = {});

  std::string name;                    // for tracing only
  std::set<KMTUniqueKey> unique_keys;  // slot 18 of the manager drops tasks by key
  uint32_t delay_ms = 0;               // before the first run
  int32_t repeat_count = 0;            // further runs: 0 once, -1 unlimited
  uint32_t repeat_interval_ms = 0;     // between runs
  TaskLocation location;
};

// A type-erased value attached to a task (its "task data").
class AnyValue {
 public:
  template <typename T>
  static std::shared_ptr<AnyValue> Make(std::shared_ptr<T> value) {
    return std::make_shared<AnyValue>(std::static_pointer_cast<void>(std::move(value)), &typeid(T));
  }
  AnyValue(std::shared_ptr<void> value, const std::type_info* type)
      : value_(std::move(value)), type_(type) {}

  // The held value when it is a T, else null.
  template <typename T>
  std::shared_ptr<T> Get() const {
    return *type_ == typeid(T) ? std::static_pointer_cast<T>(value_) : nullptr;
  }

 private:
  std::shared_ptr<void> value_;
  const std::type_info* type_;
};

class ITask {
 public:
  enum class TaskCancelState { kCancelled, kAlreadyFinished, kNoCurrentTask };

  virtual ~ITask() = default;  // slot 0
  // Stops future runs; a run in progress completes.
  virtual TaskCancelState Cancel(void* reserved) = 0;  // slot 1
  // True once the task has run for the last time or was cancelled.
  virtual bool IsFinishedOrCancelled() const = 0;  // slot 2
  virtual const TaskAttr& Attr() const = 0;
  // REQUIRES: called before the task is posted.
  virtual void SetTaskData(std::shared_ptr<AnyValue> data) = 0;
  // Runs on the main thread after the last run of a task posted to a runner.
  virtual void SetCompletion(std::function<void()> completion) = 0;
};

class IKMTManager {
 public:
  virtual ~IKMTManager() = default;
  // slot 18: drops every pending task that carries `key`.
  virtual void DropTasksByKey(KMTUniqueKey key, void* reserved) = 0;
  // slot 19: posts to a named runner; false for an unknown runner or a task already posted.
  virtual bool PostTaskToRunner(const std::string& runner, std::shared_ptr<ITask> task) = 0;
};

// What a program installs to provide the task library.
class ITaskScheduler {
 public:
  virtual ~ITaskScheduler() = default;
  virtual std::shared_ptr<ITask> CreateTask(TaskAttr attr, std::function<void()> fn) = 0;
  virtual bool PostToMainThread(std::shared_ptr<ITask> task) = 0;
  // Null when the host offers no manager.
  virtual IKMTManager* Manager() = 0;
};

}  // namespace korvotask

std::shared_ptr<korvotask::ITask> CreateKorvoTask(korvotask::TaskAttr attr,
                                                  std::function<void()> fn);
bool PostTaskToMainThread(std::shared_ptr<korvotask::ITask> task);
korvotask::IKMTManager* GetKMTManager();
// The keys of the task running on this thread; empty outside a task.
std::set<korvotask::KMTUniqueKey> GetCurrentUniqueKey();
// Ends the repeating task running on this thread after the current run.
korvotask::ITask::TaskCancelState CancelMyself(bool reserved);
// The data attached to the task running on this thread, or null.
std::shared_ptr<korvotask::AnyValue> GetCurrentTaskContext();

namespace host {
// For the program that provides the task library. Not owned; null uninstalls.
void InstallTaskScheduler(korvotask::ITaskScheduler* scheduler);
}  // namespace host

#endif  // HOST_INCLUDE_KORVOTASK_KORVO_TASK_H_
