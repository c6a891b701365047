/*
 * Exercises the diagnostic framework's task handling end to end. StartDiagnostic and
 * StopDiagnostic commands are sent as JSON page messages, two scripted providers record their
 * starts and stops and answer with preset codes, and the posted messages are then inspected. The
 * tests cover groups reported under the command's call id, per-leaf start errors, refusal of
 * duplicate and ancestor ids, time-outs, periodic retry of deferred starts, throttled delivery,
 * stopping all or chosen tasks, provider removal and very large trees. Time moves only when a test
 * advances the fake scheduler, so every timer expectation is exact to the millisecond.
 */
#include <gtest/gtest.h>

#include <string>

#include "diagnostic_task_types.h"
#include "framework_fixture.h"

namespace diagnostic {
namespace {

// Builds the page message for a start command; params is spliced in as raw text, so it must itself
// be a valid JSON value.
std::string Start(const std::string& call_id, const std::string& params) {
  return R"({"functionName":"StartDiagnostic","jsCallId":")" + call_id + R"(","params":)" + params +
         "}";
}
// Same shape as Start; params holds either a report flag with a context to stop everything, or a
// tasks list of ids to stop.
std::string Stop(const std::string& call_id, const std::string& params) {
  return R"({"functionName":"StopDiagnostic","jsCallId":")" + call_id + R"(","params":)" + params +
         "}";
}

// The network provider receives ping, mtr and tr, and the policy provider receives getPolicyData,
// as the started lists show; holding each in a unique_ptr lets a test reset one to unregister it
// mid-run.
class DiagnosticTasksTest : public FrameworkTest {
 protected:
  std::unique_ptr<ScriptedProvider> network_ = AddProvider(kProviderNetwork);
  std::unique_ptr<ScriptedProvider> policy_ = AddProvider(kProviderPolicy);
};

// Each leaf of the group goes to the provider for its type, and each report is posted with the
// group command's jsCallId g1; a stop report ends only its own leaf, so the running count drops
// from 2 to 1.
TEST_F(DiagnosticTasksTest, GroupOverTwoProvidersReportsUnderTheCommandCallId) {
  EXPECT_TRUE(Send(Start("g1", R"({"context":{"page":"adv"},"taskId":1,"tasks":[
      {"taskId":2,"context":{"n":2},"taskType":"ping"},
      {"taskId":3,"context":{"n":3},"taskType":"getPolicyData"}]})"))
                  .empty());
  EXPECT_EQ(network_->started, std::vector<uint64_t>{2});
  EXPECT_EQ(policy_->started, std::vector<uint64_t>{3});
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 2u);

  network_->Report(2, "update");
  policy_->Report(3, "stop");
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["jsCallId"].asString(), "g1");
  EXPECT_EQ(posted[0]["taskType"].asString(), "ping");
  EXPECT_EQ(posted[1]["jsCallId"].asString(), "g1");
  EXPECT_EQ(posted[1]["taskType"].asString(), "getPolicyData");
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 1u);
}

// Leaf types no registered provider serves fail one by one with 106008, and each error carries the
// leaf's own id, type and context; a provider's nonzero answer is passed through, and the task is
// not kept.
TEST_F(DiagnosticTasksTest, StartErrorsCarryTheLeafAndTheCode) {
  const auto posted = Send(Start("c", R"({"context":{},"taskId":1,"tasks":[
      {"taskId":2,"context":{"a":1},"taskType":"mockMeeting"},
      {"taskId":3,"context":{"b":1},"taskType":"mesh"},
      {"taskId":4,"context":{},"taskType":"getFeatureList"}]})"));
  ASSERT_EQ(posted.size(), 3u);
  const char* types[] = {"mockMeeting", "mesh", "getFeatureList"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(posted[i]["code"].asInt(), 106008);
    EXPECT_EQ(posted[i]["taskId"].asUInt64(), i + 2);
    EXPECT_EQ(posted[i]["taskType"].asString(), types[i]);
    EXPECT_EQ(posted[i]["jsCallId"].asString(), "c");
  }
  EXPECT_EQ(posted[0]["context"], Parse(R"({"a":1})"));

  // answers maps a task id to the code the scripted provider returns from its start.
  network_->answers[5] = 106045;
  const auto failed = Send(Start("d", R"({"context":{},"taskId":5,"taskType":"mtr"})"));
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["code"].asInt(), 106045);
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 0u);
}

// Within one command the second 8 is refused, and 7 clashes with the task still running from call
// a; the first 8 still starts, so starts reads 7 then 8, and task 7 keeps call id a.
TEST_F(DiagnosticTasksTest, DuplicateIdIsRefusedAndLeavesTheRunningTaskAlone) {
  Send(Start("a", R"({"context":{},"taskId":7,"taskType":"ping"})"));
  const auto posted = Send(Start("b", R"({"context":{},"taskId":1,"tasks":[
      {"taskId":8,"context":{},"taskType":"ping"},
      {"taskId":8,"context":{},"taskType":"ping"},
      {"taskId":7,"context":{},"taskType":"ping"}]})"));
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["code"].asInt(), 106032);
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 8u);
  EXPECT_EQ(posted[1]["taskId"].asUInt64(), 7u);
  EXPECT_EQ(network_->starts, (std::vector<uint64_t>{7, 8}));
  EXPECT_EQ(framework_->tasks().FindRunningTask(7)->jsCallId, "a");
}

// An id equal to any enclosing group's id is refused for that node alone, and its siblings still
// start; each case sets a 5000 ms group time-out that must end the survivors.
TEST_F(DiagnosticTasksTest, LeafWithTheIdOfAGroupAboveItIsRefusedAndSiblingsStart) {
  struct Case {
    const char* name;
    const char* params;
    std::vector<uint64_t> refused;
    std::vector<uint64_t> started;
  };
  const Case cases[] = {
      {"own group, first child",
       R"({"context":{},"taskId":51,"timeout":5000,"tasks":[
           {"taskId":51,"context":{},"taskType":"ping"},{"taskId":52,"context":{},"taskType":"ping"}]})",
       {51},
       {52}},
      {"grandparent",
       R"({"context":{},"taskId":61,"timeout":5000,"tasks":[{"taskId":62,"context":{},"tasks":[
           {"taskId":61,"context":{},"taskType":"ping"}]},{"taskId":63,"context":{},"taskType":"ping"}]})",
       {61},
       {63}},
      {"sub-group with its parent's id",
       R"({"context":{},"taskId":71,"timeout":5000,"tasks":[{"taskId":71,"context":{},"tasks":[
           {"taskId":72,"context":{},"taskType":"ping"}]},{"taskId":73,"context":{},"taskType":"ping"}]})",
       {71},
       {73}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only started is cleared, because the providers persist across the loop's cases.
    network_->started.clear();
    const auto posted = Send(Start(c.name, c.params));
    ASSERT_EQ(posted.size(), c.refused.size());
    for (size_t i = 0; i < posted.size(); ++i) {
      EXPECT_EQ(posted[i]["code"].asInt(), 106032);
      EXPECT_EQ(posted[i]["taskId"].asUInt64(), c.refused[i]);
    }
    EXPECT_EQ(network_->started, c.started);
    host_.scheduler().AdvanceMs(5000);  // the time-out stops what runs, and must not loop
    EXPECT_EQ(framework_->tasks().RunningTaskCount(), 0u);
    // Drains the time-out messages so the next case counts only its own refusals.
    TakePosted();
  }
}

// The largest uint64 id, 2^64-1, must survive parsing and come back unchanged in the posted
// taskId.
TEST_F(DiagnosticTasksTest, IdsNearTheTopOfTheRangeWork) {
  Send(Start("a", R"({"context":{},"taskId":18446744073709551615,"taskType":"ping"})"));
  network_->Report(18446744073709551615ull, "stop");
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 18446744073709551615ull);
}

// Nothing fires at 4999 ms; at 5000 ms the framework posts error 106040 with the task's type and
// context, then asks the provider to stop, and the provider's stop report follows as the second
// message.
TEST_F(DiagnosticTasksTest, TimeOutAtExactlyTheTaskTimeoutThenProviderStops) {
  Send(Start("t", R"({"context":{"x":1},"taskId":9,"taskType":"ping","timeout":5000})"));
  host_.scheduler().AdvanceMs(4999);
  EXPECT_TRUE(TakePosted().empty());
  host_.scheduler().AdvanceMs(1);
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["code"].asInt(), 106040);
  EXPECT_EQ(posted[0]["msg_type"].asString(), "error");
  EXPECT_EQ(posted[0]["taskType"].asString(), "ping");
  EXPECT_EQ(posted[0]["context"], Parse(R"({"x":1})"));
  EXPECT_EQ(network_->stops, std::vector<uint64_t>{9});
  EXPECT_EQ(posted[1]["msg_type"].asString(), "stop");  // the provider's own end
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 0u);
}

// The provider's stop report must cancel the pending time-out, so running well past 5000 ms posts
// nothing and requests no stop.
TEST_F(DiagnosticTasksTest, FinishedTaskCancelsItsTimeout) {
  Send(Start("t", R"({"context":{},"taskId":9,"taskType":"ping","timeout":5000})"));
  network_->Report(9, "stop");
  TakePosted();
  host_.scheduler().AdvanceMs(10000);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(network_->stops.empty());
}

// With no task manager available, InitTimeoutTask is never posted, so the task runs with no
// deadline at all.
TEST_F(DiagnosticTasksTest, WithoutTaskManagerNothingTimesOut) {
  host_.scheduler().set_manager_available(false);
  Send(Start("t", R"({"context":{},"taskId":9,"taskType":"ping","timeout":5000})"));
  host_.scheduler().AdvanceMs(60000);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_FALSE(host_.scheduler().WasPosted("InitTimeoutTask"));
}

// Answer 106039 posts no error; instead the start is retried every 5000 ms, at 5 s and 10 s. Once
// the answer turns 0 at 15 s, the task runs under its first call id r and the retries end, leaving
// 4 attempts in all.
TEST_F(DiagnosticTasksTest, RunLaterIsRetriedEveryFiveSecondsUntilAccepted) {
  network_->answers[4] = 106039;
  EXPECT_TRUE(Send(Start("r", R"({"context":{},"taskId":4,"taskType":"mtr"})")).empty());
  host_.scheduler().AdvanceMs(4999);
  EXPECT_EQ(network_->starts.size(), 1u);
  host_.scheduler().AdvanceMs(1);
  EXPECT_EQ(network_->starts.size(), 2u);
  host_.scheduler().AdvanceMs(5000);
  EXPECT_EQ(network_->starts.size(), 3u);
  network_->answers[4] = 0;
  host_.scheduler().AdvanceMs(5000);
  EXPECT_EQ(network_->started, std::vector<uint64_t>{4});
  host_.scheduler().AdvanceMs(20000);
  EXPECT_EQ(network_->starts.size(), 4u);
  EXPECT_EQ(framework_->tasks().FindRunningTask(4)->jsCallId, "r");
}

// Task 4 is deferred. The retry that follows task 5's stop fails with 106046, and that error goes
// to task 4's own call id, late.
TEST_F(DiagnosticTasksTest, RetryFailureIsReportedToTheTaskCallIdAndAStopTriggersARetry) {
  network_->answers[4] = 106039;
  Send(Start("late", R"({"context":{},"taskId":4,"taskType":"mtr"})"));
  Send(Start("busy", R"({"context":{},"taskId":5,"taskType":"mtr"})"));
  network_->answers[4] = 106046;
  network_->Report(5, "stop");
  TakePosted();
  host_.scheduler().RunUntilIdle();  // the removal posts a retry, no need to wait 5 s
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["jsCallId"].asString(), "late");
  EXPECT_EQ(posted[0]["code"].asInt(), 106046);
}

// With a 1000 ms cycle and 5 messages per cycle, 13 reports (12 updates and a stop) drain as 5, 5
// and 3 over three seconds, in seq order. The task itself ends at once on the stop, while its
// queue keeps delivering under th.
TEST_F(DiagnosticTasksTest, ThrottledReportsArriveInOrderAtMostFivePerSecondAndNoneIsLost) {
  Send(Start("th", R"({"context":{},"taskId":1,"taskType":"ping",
      "reportCycleInterval":1000,"maxSizePerCycle":5})"));
  for (int i = 0; i < 12; ++i) network_->Report(1, "update", i);
  network_->Report(1, "stop", 12);
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 0u);
  EXPECT_TRUE(TakePosted().empty());
  int seq = 0;
  // The empty fourth second shows the queue ran out rather than being capped.
  for (size_t expected : {5u, 5u, 3u, 0u}) {
    host_.scheduler().AdvanceMs(1000);
    const auto posted = TakePosted();
    ASSERT_EQ(posted.size(), expected);
    for (const auto& message : posted) {
      EXPECT_EQ(message["seq"].asInt(), seq++);
      EXPECT_EQ(message["jsCallId"].asString(), "th");
    }
  }
  // The adapter retired once its task ended and its queue drained.
  EXPECT_EQ(framework_->tasks().RateLimitCount(), 0u);
  // No main-thread task stays pending, so the drained adapter does not reschedule itself.
  EXPECT_EQ(host_.scheduler().PendingMainTasks(), 0u);
}

// A stop with no task list stops every running task. With report true, it also answers the
// deferred mtr task 3 with a manual stop under the stop command's call id, then posts the
// command's own stop echoing its context.
TEST_F(DiagnosticTasksTest, StopAllWithReportStopsRunningAndReportsDelayed) {
  network_->answers[3] = 106039;
  Send(Start("s", R"({"context":{},"taskId":1,"taskType":"ping"})"));
  Send(Start("s", R"({"context":{},"taskId":2,"taskType":"getPolicyData"})"));
  Send(Start("s", R"({"context":{"d":3},"taskId":3,"taskType":"mtr"})"));
  const auto posted = Send(Stop("stop1", R"({"context":{"p":1},"report":true})"));
  EXPECT_EQ(network_->stops, std::vector<uint64_t>{1});
  EXPECT_EQ(policy_->stops, std::vector<uint64_t>{2});
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 0u);
  ASSERT_EQ(posted.size(), 4u);  // two providers' own ends, the delayed task, the command
  EXPECT_EQ(posted[2]["taskId"].asUInt64(), 3u);
  EXPECT_EQ(posted[2]["stopType"].asString(), "manual");
  EXPECT_EQ(posted[2]["taskType"].asString(), "mtr");
  EXPECT_EQ(posted[2]["jsCallId"].asString(), "stop1");
  EXPECT_EQ(posted[3]["context"], Parse(R"({"p":1})"));
  EXPECT_EQ(posted[3]["msg_type"].asString(), "stop");
  EXPECT_EQ(posted[3]["stopType"].asString(), "manual");
  host_.scheduler().AdvanceMs(10000);
  EXPECT_EQ(network_->starts.size(), 2u);  // the delayed task was dropped
}

// With report false, only the command's own reply is posted, and the deferred task gets no
// message.
TEST_F(DiagnosticTasksTest, StopAllWithoutReportDropsDelayedSilently) {
  network_->answers[3] = 106039;
  Send(Start("s", R"({"context":{},"taskId":3,"taskType":"mtr"})"));
  const auto posted = Send(Stop("stop1", R"({"context":{"p":1},"report":false})"));
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["context"], Parse(R"({"p":1})"));
}

// An empty object is not an empty list: it must not read as "stop everything" or "a leaf".
TEST_F(DiagnosticTasksTest, ObjectInPlaceOfATaskListIsRefused) {
  // Task 1 runs first so that a stop command misread as stop-all would visibly stop it.
  Send(Start("s", R"({"context":{},"taskId":1,"taskType":"ping"})"));
  const std::string cases[] = {
      Stop("b", R"({"context":{},"tasks":{}})"),
      Start("c", R"({"context":{},"taskId":2,"taskType":"ping","tasks":{}})"),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const auto posted = Send(text);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["code"].asInt(), 106032);
  }
  EXPECT_TRUE(network_->stops.empty());
  EXPECT_EQ(network_->starts, std::vector<uint64_t>{1});
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 1u);
}

// Stopping by group id stops every leaf under it and posts one manual report for the group,
// carrying the stop entry's context. report_stop_on_stop false keeps the provider's own stop
// reports out of the count.
TEST_F(DiagnosticTasksTest, StoppingAGroupStopsItsChildrenWithOneReport) {
  Send(Start("g", R"({"context":{},"taskId":1,"tasks":[
      {"taskId":2,"context":{},"taskType":"ping"},
      {"taskId":3,"context":{},"taskType":"tr"}]})"));
  network_->report_stop_on_stop = false;
  const auto posted = Send(Stop("x", R"({"context":{},"tasks":[{"taskId":1,"context":{"g":1}},
                        {"taskId":99,"context":{"u":1}}]})"));
  EXPECT_EQ(network_->stops, (std::vector<uint64_t>{2, 3}));
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 0u);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 1u);
  EXPECT_EQ(posted[0]["context"], Parse(R"({"g":1})"));
  EXPECT_EQ(posted[1]["taskId"].asUInt64(), 99u);  // unknown ids are answered too
  EXPECT_EQ(posted[1]["stopType"].asString(), "manual");
  // The group id is free again.
  Send(Start("g2", R"({"context":{},"taskId":1,"taskType":"ping"})"));
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 1u);
}

// ForceStopDiagnostic stops the running task and drops the deferred one without posting anything;
// task 3 is never retried, so starts stays at 2.
TEST_F(DiagnosticTasksTest, ForceStopSendsNothing) {
  network_->answers[3] = 106039;
  network_->report_stop_on_stop = false;
  Send(Start("s", R"({"context":{},"taskId":1,"taskType":"ping"})"));
  Send(Start("s", R"({"context":{},"taskId":3,"taskType":"mtr"})"));
  framework_->ForceStopDiagnostic();
  EXPECT_EQ(network_->stops, std::vector<uint64_t>{1});
  EXPECT_TRUE(TakePosted().empty());
  host_.scheduler().AdvanceMs(10000);
  EXPECT_EQ(network_->starts.size(), 2u);
}

// Resetting the network provider removes its running task 1 and deferred task 3 together with
// their time-out and retry, while policy task 2 keeps its own 5000 ms time-out.
TEST_F(DiagnosticTasksTest, UnregisteringAProviderDropsItsTasks) {
  network_->answers[3] = 106039;
  Send(Start("s", R"({"context":{},"taskId":1,"taskType":"ping","timeout":5000})"));
  Send(Start("s", R"({"context":{},"taskId":3,"taskType":"mtr"})"));
  Send(Start("s", R"({"context":{},"taskId":2,"taskType":"getPolicyData","timeout":5000})"));
  network_.reset();
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 1u);
  host_.scheduler().AdvanceMs(10000);  // no time-out, no retry of the dropped tasks
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);  // the policy task's time-out and its own end
  EXPECT_EQ(posted[0]["taskId"].asUInt64(), 2u);
}

// The wide tree goes straight to the webview and is checked through its recorded scripts, which
// are then cleared. A 300-deep nest of groups must still start its single leaf 999 and post
// nothing.
TEST_F(DiagnosticTasksTest, DeepAndWideTreesDoNotBreakTheFramework) {
  std::string wide = R"({"context":{},"taskId":1,"tasks":[)";
  for (int i = 0; i < 100000; ++i) {
    if (i != 0) wide += ',';
    wide += R"({"taskId":)" + std::to_string(i + 2) + R"(,"context":{},"taskType":"mesh"})";
  }
  wide += "]}";
  host_.webview().SendPageMessage(Start("w", wide));
  EXPECT_EQ(host_.webview().Scripts().size(), 100000u);  // one start error per leaf
  host_.webview().ClearRecords();

  std::string deep;
  for (int i = 0; i < 300; ++i)
    deep += R"({"context":{},"taskId":)" + std::to_string(i + 1) + R"(,"tasks":[)";
  deep += R"({"context":{},"taskId":999,"taskType":"ping"})";
  for (int i = 0; i < 300; ++i) deep += "]}";
  EXPECT_TRUE(Send(Start("d", deep)).empty());
  EXPECT_EQ(network_->started, std::vector<uint64_t>{999});
}

}  // namespace
}  // namespace diagnostic
