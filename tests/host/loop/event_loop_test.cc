#include "loop/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "korvotask/korvo_task.h"

namespace host::linux_host {
namespace {

using std::chrono::milliseconds;
using Clock = EventLoop::Clock;

class EventLoopTest : public ::testing::Test {
 protected:
  // Runs the loop until `done`, failing the test after a generous safety limit.
  void RunUntil(const std::function<bool()>& done) {
    ASSERT_TRUE(loop_.RunUntil(done, Clock::now() + std::chrono::seconds(10)));
  }

  std::shared_ptr<korvotask::ITask> Task(std::function<void()> fn, uint32_t delay_ms = 0,
                                         int32_t repeat = 0, uint32_t interval_ms = 0,
                                         std::set<korvotask::KMTUniqueKey> keys = {}) {
    return loop_.CreateTask(
        korvotask::TaskAttr("test", std::move(keys), delay_ms, repeat, interval_ms), std::move(fn));
  }

  // Lets every task due within `ms` run, by running until a closure posted after them ran.
  void RunPast(int ms) {
    bool reached = false;
    loop_.PostClosure([&] { reached = true; }, milliseconds(ms));
    RunUntil([&] { return reached; });
  }

  EventLoop loop_;
};

TEST_F(EventLoopTest, RunsTasksByDueTimeThenPostingOrderNeverInsideThePost) {
  std::string order;
  const Clock::time_point posted = Clock::now();
  Clock::time_point delayed_ran;
  ASSERT_TRUE(loop_.PostToMainThread(Task(
      [&] {
        order += 'D';
        delayed_ran = Clock::now();
      },
      20)));
  for (char c : std::string("abc")) {
    ASSERT_TRUE(loop_.PostToMainThread(Task([&order, c] { order += c; })));
  }
  EXPECT_EQ(order, "");  // nothing runs synchronously inside a post
  RunUntil([&] { return order.size() == 4; });
  EXPECT_EQ(order, "abcD");
  EXPECT_GE(delayed_ran - posted, milliseconds(20));
}

TEST_F(EventLoopTest, CancelStopsPendingAndRepeatingTasks) {
  bool cancelled_ran = false;
  const auto pending = Task([&] { cancelled_ran = true; }, 2);
  ASSERT_TRUE(loop_.PostToMainThread(pending));
  EXPECT_EQ(pending->Cancel(nullptr), korvotask::ITask::TaskCancelState::kCancelled);
  EXPECT_TRUE(pending->IsFinishedOrCancelled());

  int runs = 0;
  korvotask::ITask::TaskCancelState self_cancel{};
  const auto endless = Task(
      [&] {
        if (++runs == 3) self_cancel = CancelMyself(false);
      },
      0, /*repeat=*/-1, /*interval_ms=*/1);
  ASSERT_TRUE(loop_.PostToMainThread(endless));
  RunUntil([&] { return endless->IsFinishedOrCancelled(); });
  RunPast(5);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(self_cancel, korvotask::ITask::TaskCancelState::kCancelled);
  EXPECT_FALSE(cancelled_ran);
  EXPECT_EQ(CancelMyself(false), korvotask::ITask::TaskCancelState::kNoCurrentTask);
}

TEST_F(EventLoopTest, RejectsSecondPostsForeignTasksAndUnknownRunners) {
  const auto task = Task([] {});
  EXPECT_FALSE(loop_.PostTaskToRunner("no.such.runner", task));
  EXPECT_TRUE(loop_.PostToMainThread(task));  // the failed post did not claim it
  EXPECT_FALSE(loop_.PostToMainThread(task));
  EXPECT_FALSE(loop_.PostTaskToRunner(korvotask::kIoThreadRunner, task));

  class ForeignTask : public korvotask::ITask {
    TaskCancelState Cancel(void*) override { return TaskCancelState::kCancelled; }
    bool IsFinishedOrCancelled() const override { return false; }
    const korvotask::TaskAttr& Attr() const override { return attr_; }
    void SetTaskData(std::shared_ptr<korvotask::AnyValue>) override {}
    void SetCompletion(std::function<void()>) override {}
    korvotask::TaskAttr attr_;
  };
  EXPECT_FALSE(loop_.PostToMainThread(std::make_shared<ForeignTask>()));
  EXPECT_EQ(loop_.CreateTask({}, nullptr), nullptr);
}

TEST_F(EventLoopTest, RunnerTasksRunOnTheirThreadAndCompleteOnTheLoop) {
  const std::thread::id loop_thread = std::this_thread::get_id();
  std::thread::id io_thread, io_completion_thread, main_completion_thread;
  std::shared_ptr<int> io_data;
  const auto io_task = Task([&] {
    io_thread = std::this_thread::get_id();
    io_data = GetCurrentTaskContext()->Get<int>();
  });
  io_task->SetTaskData(korvotask::AnyValue::Make(std::make_shared<int>(42)));
  io_task->SetCompletion([&] { io_completion_thread = std::this_thread::get_id(); });
  const auto main_task = Task([] {}, 0, /*repeat=*/1, /*interval_ms=*/1);
  main_task->SetCompletion([&] { main_completion_thread = std::this_thread::get_id(); });

  ASSERT_TRUE(loop_.PostTaskToRunner(korvotask::kIoThreadRunner, io_task));
  ASSERT_TRUE(loop_.PostTaskToRunner(korvotask::kMainThreadRunner, main_task));
  RunUntil([&] {
    return io_completion_thread != std::thread::id() && main_completion_thread != std::thread::id();
  });
  EXPECT_NE(io_thread, loop_thread);
  EXPECT_EQ(io_completion_thread, loop_thread);
  EXPECT_EQ(main_completion_thread, loop_thread);
  ASSERT_NE(io_data, nullptr);
  EXPECT_EQ(*io_data, 42);
}

TEST_F(EventLoopTest, DropTasksByKeyDropsPendingMainAndIoWorkWithTheKey) {
  constexpr korvotask::KMTUniqueKey kKey = korvotask::kDiagnosticKey;
  std::atomic<bool> io_started{false};
  std::promise<void> release_io;
  std::shared_future<void> released = release_io.get_future().share();
  bool running_completion_ran = false, queued_io_ran = false, dropped_main_ran = false;
  bool other_key_ran = false;

  const auto running_io = Task(
      [&] {
        io_started = true;
        released.wait();
      },
      0, 0, 0, {kKey});
  running_io->SetCompletion([&] { running_completion_ran = true; });
  ASSERT_TRUE(loop_.PostTaskToRunner(korvotask::kIoThreadRunner, running_io));
  ASSERT_TRUE(loop_.PostTaskToRunner(korvotask::kIoThreadRunner,
                                     Task([&] { queued_io_ran = true; }, 0, 0, 0, {kKey})));
  ASSERT_TRUE(loop_.PostToMainThread(Task([&] { dropped_main_ran = true; }, 1, 0, 0, {kKey})));
  ASSERT_TRUE(loop_.PostToMainThread(Task([&] { other_key_ran = true; }, 1, 0, 0, {7})));
  while (!io_started) std::this_thread::yield();

  loop_.DropTasksByKey(kKey, nullptr);
  release_io.set_value();
  RunPast(10);
  bool io_idle = false;  // a fresh io task proves the dropped ones are behind us
  const auto probe = Task([] {});
  probe->SetCompletion([&] { io_idle = true; });
  ASSERT_TRUE(loop_.PostTaskToRunner(korvotask::kIoThreadRunner, probe));
  RunUntil([&] { return io_idle; });

  EXPECT_TRUE(other_key_ran);
  EXPECT_FALSE(dropped_main_ran);
  EXPECT_FALSE(queued_io_ran);
  EXPECT_FALSE(running_completion_ran);
  EXPECT_TRUE(running_io->IsFinishedOrCancelled());
}

TEST_F(EventLoopTest, TasksPostedFromOtherThreadsAllRunOnTheLoop) {
  constexpr int kThreads = 4, kPostsEach = 200;
  const std::thread::id loop_thread = std::this_thread::get_id();
  int ran = 0;  // touched on the loop thread only
  bool all_on_loop = true;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kPostsEach; ++i) {
        loop_.PostToMainThread(Task([&] {
          ++ran;
          all_on_loop = all_on_loop && std::this_thread::get_id() == loop_thread;
        }));
      }
    });
  }
  RunUntil([&] { return ran == kThreads * kPostsEach; });
  for (std::thread& poster : posters) poster.join();
  EXPECT_TRUE(all_on_loop);
}

TEST_F(EventLoopTest, QuitFromAnotherThreadEndsRunAndRunUntilHonoursItsDeadline) {
  std::thread quitter([&] { loop_.Quit(); });
  loop_.Run();  // returns whether the Quit came before or during Run
  quitter.join();

  const Clock::time_point start = Clock::now();
  EXPECT_FALSE(loop_.RunUntil([] { return false; }, start + milliseconds(5)));
  EXPECT_GE(Clock::now() - start, milliseconds(5));
}

TEST_F(EventLoopTest, WatchedDescriptorWakesTheLoopForDataAndEndOfFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string received;
  bool end_of_file = false;
  loop_.WatchReadable(fds[0], [&] {
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n > 0) {
      received.append(buffer, static_cast<size_t>(n));
    } else {
      end_of_file = true;
      loop_.StopWatching(fds[0]);
    }
  });
  std::thread writer([&] {
    ASSERT_EQ(write(fds[1], "line\n", 5), 5);
    close(fds[1]);
  });
  RunUntil([&] { return end_of_file; });
  writer.join();
  close(fds[0]);
  EXPECT_EQ(received, "line\n");
}

// Through the host runtime, as the module sees the loop.
TEST_F(EventLoopTest, InstalledLoopServesTheTaskLibraryWithInheritedKeys) {
  host::InstallTaskScheduler(&loop_);
  std::set<korvotask::KMTUniqueKey> child_keys;
  bool child_ran = false;
  const auto parent =
      CreateKorvoTask(korvotask::TaskAttr("parent", {korvotask::kDiagnosticKey}), [&] {
        const auto child =
            CreateKorvoTask(korvotask::TaskAttr("child", {korvotask::kInheritCurrentKey}, 1),
                            [&] { child_ran = true; });
        child_keys = child->Attr().unique_keys;
        PostTaskToMainThread(child);
        GetKMTManager()->DropTasksByKey(korvotask::kDiagnosticKey, nullptr);
      });
  ASSERT_TRUE(PostTaskToMainThread(parent));
  RunUntil([&] { return parent->IsFinishedOrCancelled(); });
  RunPast(5);
  host::InstallTaskScheduler(nullptr);
  EXPECT_EQ(child_keys, std::set<korvotask::KMTUniqueKey>{korvotask::kDiagnosticKey});
  EXPECT_FALSE(child_ran);
}

}  // namespace
}  // namespace host::linux_host
