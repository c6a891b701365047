#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "loop/event_loop.h"

namespace host::linux_host {
namespace {

using Clock = EventLoop::Clock;

TEST(EventLoopIoPendingTest, CountsIoTasksUntilTheirCompletionRanOrTheyWereDropped) {
  EventLoop loop;
  constexpr korvotask::KMTUniqueKey kKey = korvotask::kDiagnosticKey;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool completed = false;
  size_t pending_in_completion = 0;
  {
    auto blocking =
        loop.CreateTask(korvotask::TaskAttr("blocking", {}), [released] { released.wait(); });
    blocking->SetCompletion([&] {
      completed = true;
      pending_in_completion = loop.PendingIoTasks();
    });
    ASSERT_TRUE(loop.PostTaskToRunner(korvotask::kIoThreadRunner, blocking));
    auto dropped = loop.CreateTask(korvotask::TaskAttr("dropped", {kKey}), [] {});
    ASSERT_TRUE(loop.PostTaskToRunner(korvotask::kIoThreadRunner, dropped));
  }
  EXPECT_EQ(loop.PendingIoTasks(), 2u);
  loop.DropTasksByKey(kKey, nullptr);
  EXPECT_EQ(loop.PendingIoTasks(), 1u);
  release.set_value();
  ASSERT_TRUE(loop.RunUntil([&] { return completed; }, Clock::now() + std::chrono::seconds(10)));
  // Still counted while its completion runs: what it does is owed too.
  EXPECT_EQ(pending_in_completion, 1u);
  loop.RunFor(std::chrono::milliseconds(10));
  EXPECT_EQ(loop.PendingIoTasks(), 0u);
}

TEST(EventLoopIoPendingTest, DrainWaitsForTheRunningTaskAndThoseQueuedBehindIt) {
  EventLoop loop;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  ASSERT_TRUE(loop.PostTaskToRunner(korvotask::kIoThreadRunner,
                                    loop.CreateTask(korvotask::TaskAttr("blocking", {}), [&] {
                                      started.set_value();
                                      released.wait();
                                      ++ran;
                                    })));
  ASSERT_TRUE(
      loop.PostTaskToRunner(korvotask::kIoThreadRunner,
                            loop.CreateTask(korvotask::TaskAttr("queued", {}), [&] { ++ran; })));
  started.get_future().wait();
  // A drain out of time counts the task in progress and the one behind it.
  EXPECT_EQ(loop.DrainIoRunner(std::chrono::milliseconds(0)), 2u);
  release.set_value();
  EXPECT_EQ(loop.DrainIoRunner(std::chrono::seconds(10)), 0u);
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace host::linux_host
