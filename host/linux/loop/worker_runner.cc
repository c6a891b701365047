#include "loop/worker_runner.h"

#include <poll.h>
#include <pthread.h>

#include <utility>

namespace host::linux_host {

WorkerRunner::WorkerRunner(std::string thread_name, RunnerQueue::CompletionHandler on_completion)
    : on_completion_(std::move(on_completion)),
      thread_(&WorkerRunner::ThreadMain, this, std::move(thread_name)) {}

WorkerRunner::~WorkerRunner() {
  stopping_.store(true);
  wakeup_.Signal();
  thread_.join();
  queue_.DropAll();
}

void WorkerRunner::Post(std::shared_ptr<ScheduledTask> task) {
  const SteadyTime due = SteadyClock::now() + std::chrono::milliseconds(task->Attr().delay_ms);
  queue_.Push(due, std::move(task));
  wakeup_.Signal();
}

void WorkerRunner::DropTasksByKey(korvotask::KMTUniqueKey key) { queue_.DropWithKey(key); }

void WorkerRunner::ThreadMain(const std::string& thread_name) {
  // Linux caps thread names at 15 characters.
  pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
  while (!stopping_.load()) {
    if (queue_.RunOneDue(SteadyClock::now(), on_completion_)) continue;
    pollfd wake = {wakeup_.fd(), POLLIN, 0};
    if (poll(&wake, 1, PollTimeoutMs(queue_.NextDue())) > 0) wakeup_.Drain();
  }
}

}  // namespace host::linux_host
