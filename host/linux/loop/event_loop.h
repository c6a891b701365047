// EventLoop: the host's main thread. It runs the tasks posted to the main thread and to the
// runner "main.thread.runner", owns the runner "io.thread.runner" (one worker thread, whose
// completions it runs), and watches file descriptors, sleeping in poll() while idle.
//
//   EventLoop loop;
//   host::InstallTaskScheduler(&loop);
//   loop.WatchReadable(STDIN_FILENO, [&] { ReadInput(); });
//   loop.Run();  // until some task calls loop.Quit()
//
// Thread-safety: the task-library operations, PostClosure and Quit are safe from any thread;
// running the loop and watching descriptors belong to the thread that created it, which is
// the main thread of the task library (checked in debug builds). Tasks and closures still
// pending when the loop is destroyed never run.
#ifndef HOST_LINUX_EVENT_LOOP_H_
#define HOST_LINUX_EVENT_LOOP_H_

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "korvotask/korvo_task.h"
#include "loop/runner_queue.h"
#include "loop/thread_checker.h"
#include "loop/wakeup_fd.h"
#include "loop/worker_runner.h"

namespace host::linux_host {

class EventLoop : public korvotask::ITaskScheduler, public korvotask::IKMTManager {
 public:
  using Clock = SteadyClock;

  EventLoop();
  ~EventLoop() override;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // korvotask::ITaskScheduler
  std::shared_ptr<korvotask::ITask> CreateTask(korvotask::TaskAttr attr,
                                               std::function<void()> fn) override;
  bool PostToMainThread(std::shared_ptr<korvotask::ITask> task) override;
  korvotask::IKMTManager* Manager() override { return this; }

  // korvotask::IKMTManager
  void DropTasksByKey(korvotask::KMTUniqueKey key, void* reserved) override;
  bool PostTaskToRunner(const std::string& runner, std::shared_ptr<korvotask::ITask> task) override;

  // Tasks posted to "io.thread.runner" whose completion has neither run on the loop nor been
  // dropped (with its task) yet. Loop thread.
  size_t PendingIoTasks() const { return io_pending_->load(); }

  // Waits until the io runner has run every task it was given, or `bound` passed, and returns
  // how many it left. The loop runs nothing meanwhile, io completions included: shutdown calls
  // this so that accepted file work is done before the module drops its tasks. Loop thread.
  size_t DrainIoRunner(std::chrono::milliseconds bound);

  // Runs `fn` once on the loop after `delay`; it carries no key, so no key drops it.
  void PostClosure(std::function<void()> fn,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0));

  // Each runs the loop until Quit() and returns whether `done` holds; RunUntil also stops
  // once `done` holds (checked after every batch of tasks and every wake-up) or at `deadline`.
  void Run();
  void RunFor(std::chrono::milliseconds duration);
  bool RunUntil(const std::function<bool()>& done, Clock::time_point deadline);
  // Makes the current (or, when none runs, the next) Run* return after the task in progress.
  void Quit();

  // Calls `on_readable` on the loop whenever `fd` is readable, hung up or in error, until
  // StopWatching(fd); the callback must consume the condition or stop watching. One watch per
  // fd: a second replaces the first.
  void WatchReadable(int fd, std::function<void()> on_readable);
  void StopWatching(int fd);

  // Whether the caller runs on the loop's thread, for the asserts of thread-bound callers.
  bool OnLoopThread() const { return loop_thread_.OnOwnerThread(); }

 private:
  // Queues a task that no one else can post any more.
  void Enqueue(std::shared_ptr<ScheduledTask> task);
  void RunDueTasks();
  // Sleeps until the next task is due, `deadline`, a post, a Quit or a watched fd.
  void WaitForWork(Clock::time_point deadline);
  void NotifyReadable(int fd);
  // Carries a completion of an io task to the loop, with the task's keys so a drop ends it.
  void PostCompletion(const ScheduledTask& task, std::function<void()> completion);

  const ThreadChecker loop_thread_;
  RunnerQueue queue_;
  WakeupFd wakeup_;
  std::atomic<bool> quit_{false};
  std::map<int, std::function<void()>> watches_;  // loop thread only
  // Shared with the io tasks, which may outlive the loop when dropped.
  const std::shared_ptr<std::atomic<size_t>> io_pending_ = std::make_shared<std::atomic<size_t>>(0);
  WorkerRunner io_runner_;  // last: its thread posts completions into the members above
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_EVENT_LOOP_H_
