// WorkerRunner: a named runner with one thread of its own that runs its tasks in due order
// (first in, first out for equal due times), delayed and repeating tasks included.
//
// Thread-safety: any thread. The thread starts in the constructor; the destructor drops the
// pending tasks, lets a running task finish and joins the thread. Drain before destruction
// when what was posted must still happen.
#ifndef HOST_LINUX_WORKER_RUNNER_H_
#define HOST_LINUX_WORKER_RUNNER_H_

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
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
  // Blocks until every task posted so far (delayed and repeating ones too, and those they post)
  // has run for the last time, or `deadline`. Returns how many tasks were left unfinished.
  size_t Drain(SteadyTime deadline);

 private:
  void ThreadMain(const std::string& thread_name);

  const RunnerQueue::CompletionHandler on_completion_;
  RunnerQueue queue_;
  WakeupFd wakeup_;
  std::atomic<bool> stopping_{false};
  // Signalled by the thread after each run, for Drain.
  std::mutex progress_mu_;
  std::condition_variable progress_;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_WORKER_RUNNER_H_
