// The prober loop: posts and timers run on its thread in due order, cancelled timers never run,
// and Shutdown refuses later posts and destroys pending work without running it.
#include "netdiag/prober_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace host::linux_host::netdiag {
namespace {

using std::chrono::milliseconds;

// Runs `fn` on the loop thread and waits for it.
void OnLoop(ProberLoop& loop, std::function<void()> fn) {
  std::promise<void> ran;
  ASSERT_TRUE(loop.Post([&] {
    fn();
    ran.set_value();
  }));
  ran.get_future().wait();
}

TEST(ProberLoopTest, TimersRunByDeadlineOnTheLoopThreadAndCancelledOnesNever) {
  ProberLoop loop;
  std::string order;
  std::thread::id ran_on;
  std::promise<void> last_ran;
  OnLoop(loop, [&] {
    const auto now = ProberLoop::Clock::now();
    // Added out of order; a deadline in the past is due at once.
    loop.AddTimer(now + milliseconds(30), [&] {
      order += 'c';
      ran_on = std::this_thread::get_id();
      last_ran.set_value();
    });
    loop.AddTimer(now + milliseconds(10), [&] { order += 'b'; });
    loop.AddTimer(now - milliseconds(5), [&] { order += 'a'; });
    const ProberLoop::TimerId cancelled =
        loop.AddTimer(now + milliseconds(20), [&] { order += 'X'; });
    loop.CancelTimer(cancelled);
  });
  last_ran.get_future().wait();
  std::string seen;
  OnLoop(loop, [&] { seen = order; });
  EXPECT_EQ(seen, "abc");
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(ProberLoopTest, ShutdownDropsPendingWorkUnrunAndRefusesLaterPosts) {
  ProberLoop loop;
  auto captured = std::make_shared<int>(0);
  bool timer_ran = false;
  OnLoop(loop, [&] {
    loop.AddTimer(ProberLoop::Clock::now() + std::chrono::hours(1),
                  [&timer_ran, captured] { timer_ran = true; });
  });
  EXPECT_EQ(captured.use_count(), 2);
  loop.Shutdown();
  EXPECT_EQ(captured.use_count(), 1);  // released by Shutdown, on this thread
  EXPECT_FALSE(timer_ran);
  EXPECT_FALSE(loop.Post([] {}));
  EXPECT_TRUE(loop.OnLoopThread());  // the runs that outlive the thread may clean up anywhere
}

}  // namespace
}  // namespace host::linux_host::netdiag
