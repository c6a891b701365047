// Tests of the virtual task scheduler through the task library's free functions, as the module
// calls them.
#include "virtual_task_scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "korvotask/korvo_task.h"

namespace host::testing {
namespace {

using korvotask::ITask;
using korvotask::TaskAttr;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Installs scheduler_ for the fixture's lifetime, so the task library's free functions and
// GetKMTManager() reach it. The install in the constructor body runs after scheduler_ is built.
// The uninstall in the destructor body runs before scheduler_ is destroyed, so no test leaves a
// dangling scheduler installed.
class VirtualTaskSchedulerTest : public ::testing::Test {
 protected:
  VirtualTaskSchedulerTest() { host::InstallTaskScheduler(&scheduler_); }
  ~VirtualTaskSchedulerTest() override { host::InstallTaskScheduler(nullptr); }

  // Posts a task to the main thread that appends `name` and the clock reading to the log.
  std::shared_ptr<ITask> PostLogging(const std::string& name, uint32_t delay_ms, int32_t repeat = 0,
                                     uint32_t interval_ms = 0) {
    // Each task carries kDiagnosticKey and logs the virtual clock as it runs, not as it is posted.
    // For example, a delay of 10 logs "a@10" once the clock reaches 10.
    std::shared_ptr<ITask> task = CreateKorvoTask(
        TaskAttr(name, {korvotask::kDiagnosticKey}, delay_ms, repeat, interval_ms),
        [this, name] { log_.push_back(name + "@" + std::to_string(scheduler_.NowMs())); });
    // EXPECT rather than ASSERT, because the helper returns a value; a refused post fails the test
    // but the task is still handed back.
    EXPECT_TRUE(PostTaskToMainThread(task));
    return task;
  }

  // Both members are read by the logging lambdas through `this`, so a task must not run after the
  // fixture is gone.
  VirtualTaskScheduler scheduler_;
  std::vector<std::string> log_;
};

// Posting order is c, a, b, but a single AdvanceMs(30) runs each task at its own due time. The
// clock passes 10 and 20 on its way, and stops at 30.
TEST_F(VirtualTaskSchedulerTest, TasksRunInDueOrderWithTheClockAtTheirDueTime) {
  PostLogging("c", 30);
  PostLogging("a", 10);
  PostLogging("b", 20);

  scheduler_.AdvanceMs(30);

  EXPECT_THAT(log_, ElementsAre("a@10", "b@20", "c@30"));
  EXPECT_EQ(scheduler_.NowMs(), 30u);
}

// With equal due times, posting order breaks the tie.
TEST_F(VirtualTaskSchedulerTest, EqualDueTimesRunInPostingOrder) {
  PostLogging("first", 5);
  PostLogging("second", 5);
  PostLogging("third", 5);

  scheduler_.AdvanceMs(5);

  EXPECT_THAT(log_, ElementsAre("first@5", "second@5", "third@5"));
}

// Neither the post nor RunUntilIdle runs a task early. At 4999 ms the task is still queued as the
// one pending main task. The last millisecond runs it and empties the queue.
TEST_F(VirtualTaskSchedulerTest, APostedTaskWaitsForTheClockAndNeverRunsInsideThePost) {
  PostLogging("timeout", 5000);
  EXPECT_THAT(log_, IsEmpty());

  scheduler_.AdvanceMs(4999);
  scheduler_.RunUntilIdle();
  EXPECT_THAT(log_, IsEmpty());
  EXPECT_EQ(scheduler_.PendingMainTasks(), 1u);

  scheduler_.AdvanceMs(1);
  EXPECT_THAT(log_, ElementsAre("timeout@5000"));
  EXPECT_EQ(scheduler_.PendingMainTasks(), 0u);
}

// RunUntilIdle does not move the clock. Work posted with delay 0 during a run is also run in the
// same call. "later", due at 1 ms, stays queued.
TEST_F(VirtualTaskSchedulerTest, RunUntilIdleRunsZeroDelayTasksPostedMeanwhileButNotLaterOnes) {
  std::shared_ptr<ITask> outer = CreateKorvoTask(TaskAttr("outer", {}), [this] {
    log_.push_back("outer");
    PostLogging("now", 0);
    PostLogging("later", 1);
  });
  ASSERT_TRUE(PostTaskToMainThread(outer));

  scheduler_.RunUntilIdle();

  EXPECT_THAT(log_, ElementsAre("outer", "now@0"));
  EXPECT_EQ(scheduler_.PendingMainTasks(), 1u);
}

// The expected runs follow delay 100 and interval 300: first at 100, then every 300 ms. With an
// unlimited count the run due at exactly 1000 is included, so AdvanceMs includes its end time.
// `finished` false means one task is still pending.
struct RepeatCase {
  const char* name;
  int32_t repeat_count;
  std::vector<std::string> expected_runs;  // within 1000 ms, delay 100, interval 300
  bool finished;
};
// Lets gtest print a case by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const RepeatCase& c) { return os << c.name; }

class VirtualTaskSchedulerRepeatTest : public VirtualTaskSchedulerTest,
                                       public ::testing::WithParamInterface<RepeatCase> {};

// A repeat count of n gives 1 + n runs in all: 2 gives runs at 100, 400 and 700, and then the task
// is finished. -1 never finishes.
TEST_P(VirtualTaskSchedulerRepeatTest, RepeatCountGivesTheNumberOfFurtherRuns) {
  const RepeatCase& c = GetParam();
  std::shared_ptr<ITask> task = PostLogging("t", 100, c.repeat_count, 300);

  scheduler_.AdvanceMs(1000);

  EXPECT_EQ(log_, c.expected_runs);
  EXPECT_EQ(task->IsFinishedOrCancelled(), c.finished);
  EXPECT_EQ(scheduler_.PendingMainTasks(), c.finished ? 0u : 1u);
}

// The name generator makes the case names Once, TwoMore and Unlimited part of each test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualTaskSchedulerRepeatTest,
    ::testing::Values(RepeatCase{"Once", 0, {"t@100"}, true},
                      RepeatCase{"TwoMore", 2, {"t@100", "t@400", "t@700"}, true},
                      RepeatCase{"Unlimited", -1, {"t@100", "t@400", "t@700", "t@1000"}, false}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return info.param.name; });

// With interval 10, 1000 ms would allow about 100 runs. Calling CancelMyself during the third run
// returns kCancelled, and no further run is queued.
TEST_F(VirtualTaskSchedulerTest, CancelMyselfEndsARepeatingTaskAfterTheCurrentRun) {
  int runs = 0;
  std::vector<ITask::TaskCancelState> results;
  std::shared_ptr<ITask> task = CreateKorvoTask(
      TaskAttr("KMTTimerDriveAdapter", {korvotask::kDiagnosticKey}, 0, -1, 10), [&] {
        if (++runs == 3) results.push_back(CancelMyself(false));
      });
  ASSERT_TRUE(PostTaskToMainThread(task));

  scheduler_.AdvanceMs(1000);

  EXPECT_EQ(runs, 3);
  EXPECT_THAT(results, ElementsAre(ITask::TaskCancelState::kCancelled));
  EXPECT_TRUE(task->IsFinishedOrCancelled());
  EXPECT_EQ(scheduler_.PendingMainTasks(), 0u);
}

// With no task running there is nothing to cancel, and the call reports kNoCurrentTask instead of
// failing.
TEST_F(VirtualTaskSchedulerTest, CancelMyselfOutsideATaskReportsNoCurrentTask) {
  EXPECT_EQ(CancelMyself(false), ITask::TaskCancelState::kNoCurrentTask);
}

// Interval 10 within 25 ms gives runs at 0, 10 and 20. An outside Cancel stops the run due at 30
// and every later one. A second Cancel reports kAlreadyFinished.
TEST_F(VirtualTaskSchedulerTest, CancelFromOutsideStopsFurtherRuns) {
  std::shared_ptr<ITask> task = PostLogging("timer", 0, -1, 10);
  scheduler_.AdvanceMs(25);
  ASSERT_THAT(log_, ElementsAre("timer@0", "timer@10", "timer@20"));

  EXPECT_EQ(task->Cancel(nullptr), ITask::TaskCancelState::kCancelled);
  scheduler_.AdvanceMs(100);

  EXPECT_EQ(log_.size(), 3u);
  EXPECT_TRUE(task->IsFinishedOrCancelled());
  EXPECT_EQ(scheduler_.PendingMainTasks(), 0u);
  EXPECT_EQ(task->Cancel(nullptr), ITask::TaskCancelState::kAlreadyFinished);
}

// Data attached before posting, and the task's keys {kDiagnosticKey, 7}, can be read only during
// the run. Afterwards the context is null and the key set is empty.
TEST_F(VirtualTaskSchedulerTest, ATaskSeesItsDataAndKeysOnlyWhileItRuns) {
  std::shared_ptr<int> seen_data;
  std::set<korvotask::KMTUniqueKey> seen_keys;
  std::shared_ptr<ITask> task =
      CreateKorvoTask(TaskAttr("export", {korvotask::kDiagnosticKey, 7}), [&] {
        seen_data = GetCurrentTaskContext()->Get<int>();
        seen_keys = GetCurrentUniqueKey();
      });
  task->SetTaskData(korvotask::AnyValue::Make(std::make_shared<int>(42)));
  ASSERT_TRUE(PostTaskToMainThread(task));

  scheduler_.RunUntilIdle();

  ASSERT_NE(seen_data, nullptr);
  EXPECT_EQ(*seen_data, 42);
  EXPECT_EQ(seen_keys, (std::set<korvotask::KMTUniqueKey>{7, korvotask::kDiagnosticKey}));
  EXPECT_EQ(GetCurrentTaskContext(), nullptr);
  EXPECT_THAT(GetCurrentUniqueKey(), IsEmpty());
}

// kInheritCurrentKey in a TaskAttr built inside a running task is replaced by that task's keys, so
// {kInheritCurrentKey, 9} becomes {9, kDiagnosticKey}. Built outside any task, it adds nothing and
// the set is empty.
TEST_F(VirtualTaskSchedulerTest, KeyTwoCopiesInTheKeysOfTheRunningTask) {
  std::set<korvotask::KMTUniqueKey> inherited;
  std::shared_ptr<ITask> task =
      CreateKorvoTask(TaskAttr("outer", {korvotask::kDiagnosticKey}), [&] {
        inherited = TaskAttr("inner", {korvotask::kInheritCurrentKey, 9}).unique_keys;
      });
  ASSERT_TRUE(PostTaskToMainThread(task));

  scheduler_.RunUntilIdle();

  EXPECT_EQ(inherited, (std::set<korvotask::KMTUniqueKey>{9, korvotask::kDiagnosticKey}));
  EXPECT_THAT(TaskAttr("outside", {korvotask::kInheritCurrentKey}).unique_keys, IsEmpty());
}

// Dropping key 15 removes both the delayed main task and the queued io task with that key, and
// marks them finished. The key-16 tasks still run: io16 first, because RunIoRunner is called
// before the clock advances. The dropped key is recorded once.
TEST_F(VirtualTaskSchedulerTest, DropTasksByKeyDropsPendingMainAndIoTasksWithThatKey) {
  korvotask::IKMTManager* manager = GetKMTManager();
  ASSERT_NE(manager, nullptr);
  auto make = [this](const std::string& name, korvotask::KMTUniqueKey key, uint32_t delay) {
    return CreateKorvoTask(TaskAttr(name, {key}, delay), [this, name] { log_.push_back(name); });
  };
  std::shared_ptr<ITask> main15 = make("main15", 15, 100);
  std::shared_ptr<ITask> io15 = make("io15", 15, 0);
  std::shared_ptr<ITask> main16 = make("main16", 16, 100);
  std::shared_ptr<ITask> io16 = make("io16", 16, 0);
  ASSERT_TRUE(PostTaskToMainThread(main15));
  ASSERT_TRUE(manager->PostTaskToRunner(korvotask::kIoThreadRunner, io15));
  ASSERT_TRUE(PostTaskToMainThread(main16));
  ASSERT_TRUE(manager->PostTaskToRunner(korvotask::kIoThreadRunner, io16));

  manager->DropTasksByKey(15, nullptr);
  scheduler_.RunIoRunner();
  scheduler_.AdvanceMs(100);

  EXPECT_THAT(log_, ElementsAre("io16", "main16"));
  EXPECT_THAT(scheduler_.DroppedKeys(), ElementsAre(15u));
  EXPECT_TRUE(main15->IsFinishedOrCancelled());
  EXPECT_TRUE(io15->IsFinishedOrCancelled());
  EXPECT_EQ(scheduler_.PendingMainTasks(), 0u);
  EXPECT_EQ(scheduler_.PendingIoTasks(), 0u);
}

// After RunIoRunner the io task has run, but its completion is still waiting on the main queue.
// Dropping key 15 removes that waiting completion too.
TEST_F(VirtualTaskSchedulerTest, DropTasksByKeyDropsUndeliveredCompletions) {
  std::shared_ptr<ITask> io = CreateKorvoTask(TaskAttr("export", {15}), [] {});
  io->SetCompletion([this] { log_.push_back("completion"); });
  ASSERT_TRUE(GetKMTManager()->PostTaskToRunner(korvotask::kIoThreadRunner, io));
  scheduler_.RunIoRunner();

  GetKMTManager()->DropTasksByKey(15, nullptr);
  scheduler_.RunUntilIdle();

  EXPECT_THAT(log_, IsEmpty());
}

// Each io task's completion is queued on main only after the task has run on the io runner. That
// is why two main tasks are pending after RunIoRunner, and why the completions log after both task
// bodies.
TEST_F(VirtualTaskSchedulerTest, IoTasksRunInPostingOrderAndTheirCompletionsRunOnMainAfterwards) {
  korvotask::IKMTManager* manager = GetKMTManager();
  for (const std::string name : {"a", "b"}) {
    std::shared_ptr<ITask> task =
        CreateKorvoTask(TaskAttr(name, {15}, /*delay=*/50), [this, name] { log_.push_back(name); });
    task->SetCompletion([this, name] { log_.push_back(name + " done"); });
    ASSERT_TRUE(manager->PostTaskToRunner(korvotask::kIoThreadRunner, task));
  }
  scheduler_.AdvanceMs(100);
  EXPECT_THAT(log_, IsEmpty());  // only RunIoRunner runs io work

  scheduler_.RunIoRunner();
  EXPECT_THAT(log_, ElementsAre("a", "b"));
  EXPECT_EQ(scheduler_.PendingMainTasks(), 2u);

  scheduler_.RunUntilIdle();
  EXPECT_THAT(log_, ElementsAre("a", "b", "a done", "b done"));
}

// One row per runner name: whether the post is accepted, and which log entries each step produces.
struct RunnerCase {
  const char* name;
  const char* runner;
  bool accepted;
  std::vector<std::string> after_advance;  // what AdvanceMs(10) ran
  std::vector<std::string> after_io;       // what RunIoRunner ran then
};
std::ostream& operator<<(std::ostream& os, const RunnerCase& c) { return os << c.name; }

class VirtualTaskSchedulerRunnerTest : public VirtualTaskSchedulerTest,
                                       public ::testing::WithParamInterface<RunnerCase> {};

// A main-runner task with delay 10 runs on AdvanceMs(10), an io-runner task only on RunIoRunner.
// An unknown runner name is refused, nothing runs, and a refused post is not recorded.
TEST_P(VirtualTaskSchedulerRunnerTest, PostTaskToRunnerQueuesByRunnerName) {
  const RunnerCase& c = GetParam();
  std::shared_ptr<ITask> task =
      CreateKorvoTask(TaskAttr("t", {15}, 10), [this] { log_.push_back("t"); });

  EXPECT_EQ(GetKMTManager()->PostTaskToRunner(c.runner, task), c.accepted);
  scheduler_.AdvanceMs(10);
  EXPECT_EQ(log_, c.after_advance);
  log_.clear();
  scheduler_.RunIoRunner();
  EXPECT_EQ(log_, c.after_io);
  EXPECT_EQ(scheduler_.WasPosted("t"), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualTaskSchedulerRunnerTest,
    ::testing::Values(RunnerCase{"Main", korvotask::kMainThreadRunner, true, {"t"}, {}},
                      RunnerCase{"Io", korvotask::kIoThreadRunner, true, {}, {"t"}},
                      RunnerCase{"Unknown", "gpu.thread.runner", false, {}, {}}),
    [](const ::testing::TestParamInfo<RunnerCase>& info) { return info.param.name; });

// A task object that is already queued is refused by any runner, main or io. It runs once and is
// recorded as one post.
TEST_F(VirtualTaskSchedulerTest, ATaskPostedTwiceIsRefusedTheSecondTime) {
  std::shared_ptr<ITask> task =
      CreateKorvoTask(TaskAttr("t", {15}), [this] { log_.push_back("t"); });
  ASSERT_TRUE(GetKMTManager()->PostTaskToRunner(korvotask::kMainThreadRunner, task));

  EXPECT_FALSE(GetKMTManager()->PostTaskToRunner(korvotask::kIoThreadRunner, task));
  EXPECT_FALSE(PostTaskToMainThread(task));
  scheduler_.RunUntilIdle();
  scheduler_.RunIoRunner();
  EXPECT_THAT(log_, ElementsAre("t"));
  EXPECT_EQ(scheduler_.PostCount("t"), 1u);
}

// Posts are recorded in posting order, with runner and delay. WasPosted matches exact names only.
TEST_F(VirtualTaskSchedulerTest, PostsAreRecordedByNameAndRunner) {
  PostLogging("InitTimeoutTask", 5000);
  // The result is not checked here; the recording below shows that the post was accepted.
  GetKMTManager()->PostTaskToRunner(
      korvotask::kIoThreadRunner, CreateKorvoTask(TaskAttr("export diagnostic data", {15}), [] {}));

  EXPECT_THAT(scheduler_.PostedTaskNames(),
              ElementsAre("InitTimeoutTask", "export diagnostic data"));
  const std::vector<VirtualTaskScheduler::PostedTask> posts = scheduler_.Posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].runner, korvotask::kMainThreadRunner);
  EXPECT_EQ(posts[0].delay_ms, 5000u);
  EXPECT_EQ(posts[1].runner, korvotask::kIoThreadRunner);
  EXPECT_TRUE(scheduler_.WasPosted("InitTimeoutTask"));
  EXPECT_FALSE(scheduler_.WasPosted("running delay task"));
}

// While the manager is marked unavailable, GetKMTManager() returns null. Afterwards it returns the
// scheduler itself.
TEST_F(VirtualTaskSchedulerTest, TheManagerIsNullWhileUnavailable) {
  scheduler_.set_manager_available(false);
  EXPECT_EQ(GetKMTManager(), nullptr);
  scheduler_.set_manager_available(true);
  EXPECT_EQ(GetKMTManager(), &scheduler_);
}

// Posting from another thread only queues the task. It runs when the test thread calls
// RunUntilIdle after the join.
TEST_F(VirtualTaskSchedulerTest, TasksMayBeCreatedAndPostedFromAnotherThread) {
  std::thread poster([this] { PostLogging("from thread", 0); });
  poster.join();

  scheduler_.RunUntilIdle();

  EXPECT_THAT(log_, ElementsAre("from thread@0"));
}

}  // namespace
}  // namespace host::testing
