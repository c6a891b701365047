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

size_t WorkerRunner::Drain(SteadyTime deadline) {
  std::unique_lock<std::mutex> lock(progress_mu_);
  progress_.wait_until(lock, deadline, [this] { return queue_.Unfinished() == 0; });
  return queue_.Unfinished();
}

void WorkerRunner::ThreadMain(const std::string& thread_name) {
  // Linux caps thread names at 15 characters.
  pthread_setname_np(pthread_self(), thread_name.substr(0, 15).c_str());
  while (!stopping_.load()) {
    if (queue_.RunOneDue(SteadyClock::now(), on_completion_)) {
      // Taking the lock orders this notice after a Drain that is about to wait.
      { std::lock_guard<std::mutex> lock(progress_mu_); }
      progress_.notify_all();
      continue;
    }
    pollfd wake = {wakeup_.fd(), POLLIN, 0};
    if (poll(&wake, 1, PollTimeoutMs(queue_.NextDue())) > 0) wakeup_.Drain();
  }
}

}  // namespace host::linux_host
