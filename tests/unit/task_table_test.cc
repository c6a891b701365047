// The task table on its own: a scripted provider per type, the virtual scheduler for its
// time-outs, retries and report throttles, and a list of what it posts.
#include "task_table.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diagnostic_task_types.h"
#include "idiagnostic_provider.h"
#include "json_text.h"
#include "virtual_task_scheduler.h"

namespace diagnostic {
namespace {

// Answers starts as scripted and records what it was asked; not registered anywhere.
class TableProvider : public IDiagnosticProvider {
 public:
  explicit TableProvider(int32_t type) : IDiagnosticProvider(nullptr, type) {}

  uint32_t StartDiagnostic(const std::string&,
                           const std::shared_ptr<StartTaskHeader>& task) override {
    starts.push_back(task->taskId);
    const auto it = answers.find(task->taskId);
    return it != answers.end() ? it->second : RESULT_DIAGNOSTIC_SUCCESS;
  }
  void StopDiagnostic(const WebMsgHeaderPtr&, const StopTask& entry) override {
    stops.push_back(entry.taskId);
  }
  void Reserved5() override {}

  std::map<uint64_t, ResultCode> answers;
  std::vector<uint64_t> starts, stops;
};

struct Posted {
  std::string jsCallId;
  ResultCode code;
  Json::Value message;
};

class TaskTableTest : public ::testing::Test {
 protected:
  TaskTableTest() {
    host::InstallTaskScheduler(&scheduler_);
    table_ = std::make_shared<TaskTable>(
        [this](int32_t type) -> IDiagnosticProvider* {
          if (type == kProviderNetwork) return &network_;
          if (type == kProviderPolicy) return &policy_;
          return nullptr;
        },
        [this](const std::string& js_call_id, ResultCode code, Json::Value& message) {
          posted_.push_back({js_call_id, code, message});
          return true;
        });
  }
  ~TaskTableTest() override {
    table_.reset();
    host::InstallTaskScheduler(nullptr);
  }

  void Start(const std::string& call_id, const std::string& params) {
    Json::Value json;
    ASSERT_TRUE(host::ParseJsonText(params, &json)) << params;
    json["jsCallId"] = call_id;
    StartDiagInfo info;
    ASSERT_TRUE(info.DeformatJson(json) && info.ValidateData()) << params;
    table_->Start(info);
  }

  void Stop(const std::string& call_id, const std::vector<uint64_t>& ids, bool report = false) {
    auto info = std::make_shared<StopDiagInfo>();
    info->msgBase.jsCallId = call_id;
    info->msgBase.context = Json::Value(Json::objectValue);
    info->report = report;
    for (uint64_t id : ids) {
      auto entry = std::make_shared<StopTask>();
      entry->taskId = id;
      entry->context = Json::Value(Json::objectValue);
      info->tasks.push_back(entry);
    }
    auto message = std::make_shared<WebMsgHeader>();
    message->jsCallId = call_id;
    message->body = info;
    table_->Stop(message, *info);
  }

  // A provider's report; true when the table queued it.
  bool Report(uint64_t task_id, const char* msg_type) {
    Json::Value message(Json::objectValue);
    message["taskId"] = Json::Value(static_cast<Json::UInt64>(task_id));
    message["msg_type"] = msg_type;
    return table_->TakeReport("c", message, RESULT_DIAGNOSTIC_SUCCESS);
  }

  std::vector<Posted> TakePosted() { return std::move(posted_); }

  host::testing::VirtualTaskScheduler scheduler_;
  TableProvider network_{kProviderNetwork};
  TableProvider policy_{kProviderPolicy};
  std::vector<Posted> posted_;
  std::shared_ptr<TaskTable> table_;
};

TEST_F(TaskTableTest, GroupStartsItsLeavesOnTheirProvidersAndHoldsItsIdUntilTheyEnd) {
  Start("g", R"({"context":{},"taskId":1,"tasks":[
      {"taskId":2,"context":{},"taskType":"ping"},
      {"taskId":3,"context":{},"taskType":"getPolicyData"},
      {"taskId":4,"context":{},"taskType":"mesh"}]})");
  EXPECT_EQ(network_.starts, std::vector<uint64_t>{2});
  EXPECT_EQ(policy_.starts, std::vector<uint64_t>{3});
  EXPECT_EQ(table_->RunningTaskCount(), 2u);
  auto posted = TakePosted();  // nobody serves the mesh test
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].code, RESULT_DIAGNOSTIC_NO_PROVIDER_AVAILABLE);
  EXPECT_EQ(posted[0].message["taskId"].asUInt64(), 4u);
  EXPECT_EQ(posted[0].jsCallId, "g");

  Start("again", R"({"context":{},"taskId":1,"taskType":"ping"})");
  posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].code, RESULT_DIAGNOSTIC_INVALID_PARAM);

  EXPECT_FALSE(Report(2, "stop"));
  EXPECT_FALSE(Report(3, "stop"));
  EXPECT_EQ(table_->RunningTaskCount(), 0u);
  Start("free", R"({"context":{},"taskId":1,"taskType":"ping"})");
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(table_->RunningTaskCount(), 1u);
}

TEST_F(TaskTableTest, DuplicateIdIsRefusedAndTheRunningTaskKeepsItsCommand) {
  Start("a", R"({"context":{},"taskId":7,"taskType":"ping"})");
  Start("b", R"({"context":{},"taskId":7,"taskType":"tr"})");
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].code, RESULT_DIAGNOSTIC_INVALID_PARAM);
  EXPECT_EQ(network_.starts, std::vector<uint64_t>{7});
  EXPECT_EQ(table_->FindRunningTask(7)->jsCallId, "a");
}

TEST_F(TaskTableTest, RunLaterIsRetriedAfterFiveSecondsOrWhenATaskOfItsProviderEnds) {
  network_.answers[4] = RESULT_DIAGNOSTIC_RUN_LATER;
  Start("late", R"({"context":{},"taskId":4,"taskType":"mtr"})");
  EXPECT_EQ(table_->DelayedTaskCount(), 1u);
  scheduler_.AdvanceMs(4999);
  EXPECT_EQ(network_.starts.size(), 1u);
  scheduler_.AdvanceMs(1);
  EXPECT_EQ(network_.starts.size(), 2u);

  Start("busy", R"({"context":{},"taskId":5,"taskType":"ping"})");
  network_.answers[4] = RESULT_DIAGNOSTIC_SUCCESS;
  Report(5, "stop");
  scheduler_.RunUntilIdle();  // no need to wait for the next 5 s
  EXPECT_EQ(network_.starts, (std::vector<uint64_t>{4, 4, 5, 4}));
  EXPECT_EQ(table_->DelayedTaskCount(), 0u);
  EXPECT_EQ(table_->FindRunningTask(4)->jsCallId, "late");
  EXPECT_TRUE(TakePosted().empty());
}

TEST_F(TaskTableTest, TimeOutAtTheCommandsTimeoutReportsAndStopsTheTask) {
  Start("t", R"({"context":{"x":1},"taskId":9,"taskType":"ping","timeout":5000})");
  scheduler_.AdvanceMs(4999);
  EXPECT_TRUE(TakePosted().empty());
  scheduler_.AdvanceMs(1);
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].code, RESULT_DIAGNOSTIC_TASK_TIMEOUT);
  EXPECT_EQ(posted[0].message["msg_type"].asString(), "error");
  EXPECT_EQ(posted[0].message["taskType"].asString(), "ping");
  EXPECT_EQ(network_.stops, std::vector<uint64_t>{9});
  EXPECT_EQ(table_->RunningTaskCount(), 0u);
}

TEST_F(TaskTableTest, StopOneStopsOnlyItAndAnswersUnknownIds) {
  Start("s", R"({"context":{},"taskId":1,"taskType":"ping"})");
  Start("s", R"({"context":{},"taskId":2,"taskType":"getPolicyData"})");
  Stop("x", {1, 99});
  EXPECT_EQ(network_.stops, std::vector<uint64_t>{1});
  EXPECT_TRUE(policy_.stops.empty());
  EXPECT_EQ(table_->RunningTaskCount(), 1u);
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 1u);  // the running one reports its own end
  EXPECT_EQ(posted[0].message["taskId"].asUInt64(), 99u);
  EXPECT_EQ(posted[0].message["stopType"].asString(), "manual");
}

TEST_F(TaskTableTest, StopAllStopsRunningAndReportsDelayedAndTheCommand) {
  network_.answers[3] = RESULT_DIAGNOSTIC_RUN_LATER;
  Start("s", R"({"context":{},"taskId":1,"taskType":"ping"})");
  Start("s", R"({"context":{},"taskId":2,"taskType":"getPolicyData"})");
  Start("s", R"({"context":{},"taskId":3,"taskType":"mtr"})");
  Stop("all", {}, /*report=*/true);
  EXPECT_EQ(network_.stops, std::vector<uint64_t>{1});
  EXPECT_EQ(policy_.stops, std::vector<uint64_t>{2});
  EXPECT_EQ(table_->RunningTaskCount(), 0u);
  EXPECT_EQ(table_->DelayedTaskCount(), 0u);
  const auto posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message["taskId"].asUInt64(), 3u);
  EXPECT_EQ(posted[0].message["taskType"].asString(), "mtr");
  EXPECT_EQ(posted[1].message["msg_type"].asString(), "stop");
  EXPECT_FALSE(posted[1].message.isMember("taskId"));  // the command's own report
  scheduler_.AdvanceMs(10000);
  EXPECT_EQ(network_.starts.size(), 2u);  // the delayed task is gone
}

TEST_F(TaskTableTest, ForcedStopAndDroppedProviderPostNothing) {
  network_.answers[3] = RESULT_DIAGNOSTIC_RUN_LATER;
  Start("s", R"({"context":{},"taskId":1,"taskType":"ping"})");
  Start("s", R"({"context":{},"taskId":2,"taskType":"getPolicyData","timeout":5000})");
  Start("s", R"({"context":{},"taskId":3,"taskType":"mtr"})");
  table_->DropProvider(kProviderPolicy);
  EXPECT_EQ(table_->RunningTaskCount(), 1u);
  table_->ForceStopAll();
  EXPECT_EQ(network_.stops, std::vector<uint64_t>{1});
  EXPECT_TRUE(policy_.stops.empty());
  scheduler_.AdvanceMs(10000);  // no time-out, no retry
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_EQ(network_.starts.size(), 2u);
}

TEST_F(TaskTableTest, ThrottledReportsLeaveAtMostTheLimitPerCycleThenTheThrottleRetires) {
  Start("th", R"({"context":{},"taskId":1,"taskType":"ping",
      "reportCycleInterval":1000,"maxSizePerCycle":2})");
  EXPECT_EQ(table_->RateLimitCount(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Report(1, "update"));
  EXPECT_TRUE(Report(1, "stop"));
  EXPECT_EQ(table_->RunningTaskCount(), 0u);
  for (size_t expected : {2u, 2u, 1u, 0u}) {
    scheduler_.AdvanceMs(1000);
    const auto posted = TakePosted();
    ASSERT_EQ(posted.size(), expected);
    for (const auto& p : posted) EXPECT_EQ(p.message["taskType"].asString(), "ping");
  }
  EXPECT_EQ(table_->RateLimitCount(), 0u);
  EXPECT_EQ(scheduler_.PendingMainTasks(), 0u);
}

TEST_F(TaskTableTest, PendingWorkDoesNothingOnceTheTableIsGone) {
  network_.answers[3] = RESULT_DIAGNOSTIC_RUN_LATER;
  Start("s", R"({"context":{},"taskId":1,"taskType":"ping","timeout":5000,
      "reportCycleInterval":1000})");
  Start("s", R"({"context":{},"taskId":3,"taskType":"mtr"})");
  Report(1, "update");
  table_.reset();
  scheduler_.AdvanceMs(20000);
  EXPECT_TRUE(TakePosted().empty());
  EXPECT_TRUE(network_.stops.empty());
  EXPECT_EQ(network_.starts.size(), 2u);
  EXPECT_EQ(scheduler_.PendingMainTasks(), 0u);
}

}  // namespace
}  // namespace diagnostic
