#include "loop/event_loop.h"

#include <poll.h>

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

namespace host::linux_host {

EventLoop::EventLoop()
    : io_runner_("korvo-io", [this](const ScheduledTask& task, std::function<void()> completion) {
        PostCompletion(task, std::move(completion));
      }) {}

EventLoop::~EventLoop() = default;

std::shared_ptr<korvotask::ITask> EventLoop::CreateTask(korvotask::TaskAttr attr,
                                                        std::function<void()> fn) {
  if (!fn) return nullptr;
  return std::make_shared<ScheduledTask>(std::move(attr), std::move(fn));
}

bool EventLoop::PostToMainThread(std::shared_ptr<korvotask::ITask> task) {
  auto scheduled = std::dynamic_pointer_cast<ScheduledTask>(std::move(task));
  if (!scheduled || !scheduled->MarkPosted()) return false;
  Enqueue(std::move(scheduled));
  return true;
}

void EventLoop::DropTasksByKey(korvotask::KMTUniqueKey key, void* /*reserved*/) {
  queue_.DropWithKey(key);
  io_runner_.DropTasksByKey(key);
}

bool EventLoop::PostTaskToRunner(const std::string& runner,
                                 std::shared_ptr<korvotask::ITask> task) {
  if (runner == korvotask::kMainThreadRunner) return PostToMainThread(std::move(task));
  if (runner != korvotask::kIoThreadRunner) return false;
  auto scheduled = std::dynamic_pointer_cast<ScheduledTask>(std::move(task));
  if (!scheduled || !scheduled->MarkPosted()) return false;
  // The count falls when the completion is gone: after it ran on the loop, or with a dropped task.
  io_pending_->fetch_add(1);
  std::shared_ptr<void> counted(nullptr, [pending = io_pending_](void*) { pending->fetch_sub(1); });
  scheduled->SetCompletion([completion = scheduled->TakeCompletion(), counted] {
    if (completion) completion();
  });
  io_runner_.Post(std::move(scheduled));
  return true;
}

size_t EventLoop::DrainIoRunner(std::chrono::milliseconds bound) {
  assert(OnLoopThread());
  return io_runner_.Drain(Clock::now() + bound);
}

void EventLoop::PostClosure(std::function<void()> fn, std::chrono::milliseconds delay) {
  if (!fn) return;
  korvotask::TaskAttr attr("EventLoop::PostClosure", {},
                           static_cast<uint32_t>(std::max<int64_t>(delay.count(), 0)));
  Enqueue(std::make_shared<ScheduledTask>(std::move(attr), std::move(fn)));
}

void EventLoop::Run() {
  RunUntil([] { return false; }, Clock::time_point::max());
}

void EventLoop::RunFor(std::chrono::milliseconds duration) {
  RunUntil([] { return false; }, Clock::now() + duration);
}

bool EventLoop::RunUntil(const std::function<bool()>& done, Clock::time_point deadline) {
  assert(OnLoopThread());
  for (;;) {
    RunDueTasks();
    if (quit_.exchange(false) || done() || Clock::now() >= deadline) return done();
    WaitForWork(deadline);
  }
}

void EventLoop::Quit() {
  quit_.store(true);
  wakeup_.Signal();
}

void EventLoop::WatchReadable(int fd, std::function<void()> on_readable) {
  assert(OnLoopThread());
  watches_[fd] = std::move(on_readable);
}

void EventLoop::StopWatching(int fd) {
  assert(OnLoopThread());
  watches_.erase(fd);
}

void EventLoop::RunDueTasks() {
  // Tasks posted while the batch runs wait for the next one, so watched fds are not starved.
  const Clock::time_point batch = Clock::now();
  const auto run_completion = [](const ScheduledTask&, std::function<void()> completion) {
    completion();
  };
  while (!quit_.load() && queue_.RunOneDue(batch, run_completion)) {
  }
}

void EventLoop::WaitForWork(Clock::time_point deadline) {
  std::vector<pollfd> fds;
  fds.reserve(watches_.size() + 1);
  fds.push_back({wakeup_.fd(), POLLIN, 0});
  for (const auto& watch : watches_) fds.push_back({watch.first, POLLIN, 0});

  std::optional<Clock::time_point> wake_at = queue_.NextDue();
  wake_at = wake_at ? std::min(*wake_at, deadline) : deadline;
  if (poll(fds.data(), fds.size(), PollTimeoutMs(wake_at)) <= 0) return;
  if (fds[0].revents != 0) wakeup_.Drain();
  for (size_t i = 1; i < fds.size() && !quit_.load(); ++i) {
    if (fds[i].revents != 0) NotifyReadable(fds[i].fd);
  }
}

void EventLoop::NotifyReadable(int fd) {
  const auto it = watches_.find(fd);
  if (it == watches_.end()) return;  // an earlier callback stopped watching it
  // A copy: the callback may replace or stop its own watch.
  const std::function<void()> callback = it->second;
  callback();
}

void EventLoop::Enqueue(std::shared_ptr<ScheduledTask> task) {
  const Clock::time_point due = Clock::now() + std::chrono::milliseconds(task->Attr().delay_ms);
  queue_.Push(due, std::move(task));
  wakeup_.Signal();
}

void EventLoop::PostCompletion(const ScheduledTask& task, std::function<void()> completion) {
  korvotask::TaskAttr attr("EventLoop::PostCompletion", task.Attr().unique_keys);
  Enqueue(std::make_shared<ScheduledTask>(std::move(attr), std::move(completion)));
}

}  // namespace host::linux_host
