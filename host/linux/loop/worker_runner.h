// WorkerRunner: a named runner with one thread of its own that runs its tasks in due order
// (first in, first out for equal due times), delayed and repeating tasks included.
//
// Thread-safety: any thread. The thread starts in the constructor; the destructor drops the
// pending tasks, lets a running task finish and joins the thread.
#ifndef HOST_LINUX_WORKER_RUNNER_H_
#define HOST_LINUX_WORKER_RUNNER_H_

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "loop/runner_queue.h"
#include "loop/wakeup_fd.h"
#include "scheduled_task.h"

namespace host::linux_host {

class WorkerRunner {
 public:
  // `on_completion` runs on the worker thread after a task's last run; it must carry the
  // completion to wherever it is meant to run.
  WorkerRunner(std::string thread_name, RunnerQueue::CompletionHandler on_completion);
  ~WorkerRunner();
  WorkerRunner(const WorkerRunner&) = delete;
  WorkerRunner& operator=(const WorkerRunner&) = delete;

  // REQUIRES: `task` was claimed with ScheduledTask::MarkPosted.
  void Post(std::shared_ptr<ScheduledTask> task);
  void DropTasksByKey(korvotask::KMTUniqueKey key);

 private:
  void ThreadMain(const std::string& thread_name);

  const RunnerQueue::CompletionHandler on_completion_;
  RunnerQueue queue_;
  WakeupFd wakeup_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_WORKER_RUNNER_H_
