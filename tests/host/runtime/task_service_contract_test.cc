// The task service's promises, run through the task library's free functions against the
// virtual scheduler of the unit tests and the host's event loop alike.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "korvotask/korvo_task.h"
#include "loop/event_loop.h"
#include "virtual_task_scheduler.h"

namespace host {
namespace {

using korvotask::ITask;
using korvotask::TaskAttr;

// Each side installs its service and lets `ms` of its time pass, running what falls due.
struct VirtualSide {
  VirtualSide() { InstallTaskScheduler(&scheduler); }
  ~VirtualSide() { InstallTaskScheduler(nullptr); }
  void RunFor(uint32_t ms) {
    scheduler.RunUntilIdle();
    scheduler.AdvanceMs(ms);
  }
  size_t DrainIo(std::chrono::milliseconds bound) { return scheduler.DrainIoRunner(bound); }
  testing::VirtualTaskScheduler scheduler;
};

struct EventLoopSide {
  EventLoopSide() { InstallTaskScheduler(&loop); }
  ~EventLoopSide() { InstallTaskScheduler(nullptr); }
  void RunFor(uint32_t ms) {
    bool reached = false;
    loop.PostClosure([&] { reached = true; }, std::chrono::milliseconds(ms));
    ASSERT_TRUE(loop.RunUntil([&] { return reached; },
                              linux_host::EventLoop::Clock::now() + std::chrono::seconds(10)));
  }
  size_t DrainIo(std::chrono::milliseconds bound) { return loop.DrainIoRunner(bound); }
  linux_host::EventLoop loop;
};

template <typename Side>
class TaskServiceContractTest : public ::testing::Test {
 protected:
  std::shared_ptr<ITask> Post(char name, uint32_t delay_ms, int32_t repeat = 0,
                              uint32_t interval_ms = 0) {
    std::shared_ptr<ITask> task = CreateKorvoTask(
        TaskAttr(std::string(1, name), {korvotask::kDiagnosticKey}, delay_ms, repeat, interval_ms),
        [this, name] { order_ += name; });
    EXPECT_TRUE(PostTaskToMainThread(task));
    return task;
  }

  Side side_;
  std::string order_;
};

using Sides = ::testing::Types<VirtualSide, EventLoopSide>;
TYPED_TEST_SUITE(TaskServiceContractTest, Sides);

TYPED_TEST(TaskServiceContractTest, TasksRunByDueTimeThenPostingOrderNeverInsideThePost) {
  this->Post('D', 20);
  this->Post('a', 0);
  this->Post('b', 0);
  this->Post('c', 0);
  EXPECT_EQ(this->order_, "");
  this->side_.RunFor(20);
  EXPECT_EQ(this->order_, "abcD");
}

TYPED_TEST(TaskServiceContractTest, ARepeatingTaskRunsItsRepeatCountMoreTimes) {
  const std::shared_ptr<ITask> task = this->Post('r', 0, /*repeat=*/2, /*interval_ms=*/5);
  this->side_.RunFor(30);
  EXPECT_EQ(this->order_, "rrr");
  EXPECT_TRUE(task->IsFinishedOrCancelled());
  EXPECT_EQ(task->Cancel(nullptr), ITask::TaskCancelState::kAlreadyFinished);
}

TYPED_TEST(TaskServiceContractTest, ATaskIsPostedOnceAndDroppedByItsKey) {
  const std::shared_ptr<ITask> task = this->Post('x', 10);
  EXPECT_FALSE(PostTaskToMainThread(task));
  EXPECT_FALSE(GetKMTManager()->PostTaskToRunner("no.such.runner",
                                                 CreateKorvoTask(TaskAttr("y", {}), [] {})));
  GetKMTManager()->DropTasksByKey(korvotask::kDiagnosticKey, nullptr);
  this->side_.RunFor(20);
  EXPECT_EQ(this->order_, "");
}

// What the io runner was given before shutdown is done by the drain, delayed work and work
// posted by io work included; only work that never ends is left, and counted.
TYPED_TEST(TaskServiceContractTest, ShutdownDrainFinishesIoWorkAndCountsWhatNeverEnds) {
  std::atomic<int> runs{0};
  const auto post_io = [&](TaskAttr attr, std::function<void()> fn) {
    EXPECT_TRUE(GetKMTManager()->PostTaskToRunner(korvotask::kIoThreadRunner,
                                                  CreateKorvoTask(std::move(attr), std::move(fn))));
  };
  post_io(TaskAttr("delayed", {}, /*delay=*/20), [&] { ++runs; });
  post_io(TaskAttr("poster", {}), [&] { post_io(TaskAttr("posted", {}), [&] { ++runs; }); });
  EXPECT_EQ(this->side_.DrainIo(std::chrono::seconds(10)), 0u);
  EXPECT_EQ(runs.load(), 2);

  post_io(TaskAttr("endless", {}, 0, /*repeat=*/-1, /*interval=*/10), [] {});
  post_io(TaskAttr("once", {}), [&] { ++runs; });
  EXPECT_EQ(this->side_.DrainIo(std::chrono::milliseconds(30)), 1u);
  EXPECT_EQ(runs.load(), 3);
}

}  // namespace
}  // namespace host
