// The network provider behind the framework's task machinery, driven by page commands: the
// framework registers each task before the provider replays a test's history to it, ends tasks
// on the provider's "stop" reports, times them out and retries those the provider delays.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "diagnostic_task_types.h"
#include "framework_fixture.h"
#include "providers/diagnostic_network_provider.h"
#include "scriptable_net_diagnostic.h"
#include "scripted_pt_app.h"

namespace diagnostic {
namespace {

std::string StartMtr(const std::string& call_id, uint64_t task_id, const std::string& url,
                     int timeout_ms = 32000) {
  return R"({"functionName":"StartDiagnostic","jsCallId":")" + call_id +
         R"(","params":{"context":{},"timeout":)" + std::to_string(timeout_ms) + R"(,"taskId":)" +
         std::to_string(task_id) + R"(,"taskType":"mtr","url":")" + url + R"("}})";
}

PacketSniffResult Record(uint32_t state, uint32_t index = 0) {
  PacketSniffResult record;
  record.state = state;
  record.index = index;
  return record;
}

class NetworkProviderPageTest : public FrameworkTest {
 protected:
  NetworkProviderPageTest() {
    host::InstallNetDiagnosticLibrary(&library_);
    provider_ = std::make_shared<CNetworkProvider>(framework_, kProviderNetwork);
    host_.webview().ClearRecords();
  }
  ~NetworkProviderPageTest() override {
    provider_.reset();
    host::InstallNetDiagnosticLibrary(nullptr);
  }

  std::vector<Json::Value> Deliver(size_t sniffer, const PacketSniffResult& record) {
    library_.sniffer(sniffer)->Deliver(&record);
    host_.scheduler().RunUntilIdle();
    return TakePosted();
  }

  host::testing::ScriptedPtApp pt_app_;
  host::testing::ScriptableNetDiagnostic library_;
  std::shared_ptr<CNetworkProvider> provider_;
};

TEST_F(NetworkProviderPageTest, JoinerIsRegisteredBeforeTheReplayAndBothEndWithTheRun) {
  EXPECT_TRUE(Send(StartMtr("first", 1, "a.test")).empty());
  Deliver(0, Record(kSniffStateStart));
  Deliver(0, Record(kSniffStateResult, 1));

  const std::vector<Json::Value> replay = Send(StartMtr("second", 2, "https://a.test"));
  ASSERT_EQ(replay.size(), 2u);
  for (const Json::Value& message : replay) {
    EXPECT_EQ(message["jsCallId"].asString(), "second");
    EXPECT_EQ(message["taskId"].asUInt64(), 2u);
    EXPECT_EQ(message["taskType"].asString(), "mtr");
  }
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 2u);
  EXPECT_EQ(library_.sniffer_count(), 1u);

  const std::vector<Json::Value> end = Deliver(0, Record(kSniffStateFinished));
  ASSERT_EQ(end.size(), 2u);
  EXPECT_EQ(end[0]["jsCallId"].asString(), "first");
  EXPECT_EQ(end[1]["jsCallId"].asString(), "second");
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 0u);
  EXPECT_EQ(library_.sniffer(0)->release_count(), 1);
}

TEST_F(NetworkProviderPageTest, TimedOutTaskEndsItsRun) {
  EXPECT_TRUE(Send(StartMtr("slow", 1, "a.test", 5000)).empty());
  host_.scheduler().AdvanceMs(5000);
  const std::vector<Json::Value> posted = TakePosted();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0]["msg_type"].asString(), "error");
  EXPECT_EQ(posted[0]["code"].asInt(), 106040);
  EXPECT_EQ(posted[1]["msg_type"].asString(), "stop");
  EXPECT_EQ(posted[1]["stopType"].asString(), "auto");
  EXPECT_EQ(posted[1]["jsCallId"].asString(), "slow");
  EXPECT_EQ(library_.sniffer(0)->stop_count(), 1);
  EXPECT_EQ(library_.sniffer(0)->release_count(), 1);
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 0u);
}

TEST_F(NetworkProviderPageTest, DelayedSixthTestStartsWhenARunningOneEnds) {
  for (uint64_t id = 1; id <= 6; ++id) {
    EXPECT_TRUE(Send(StartMtr("c" + std::to_string(id), id, "h" + std::to_string(id))).empty());
  }
  EXPECT_EQ(library_.sniffer_count(), 5u);
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 5u);
  Deliver(0, Record(kSniffStateFinished));
  host_.scheduler().AdvanceMs(5000);
  EXPECT_EQ(library_.sniffer_count(), 6u);
  EXPECT_EQ(library_.sniffer(5)->settings().target_url, "h6");
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 5u);
}

TEST_F(NetworkProviderPageTest, ShutdownEndsEveryRunSilently) {
  EXPECT_TRUE(Send(StartMtr("a", 1, "a.test")).empty());
  EXPECT_TRUE(Send(StartMtr("b", 2, "b.test")).empty());
  framework_->NotifyBeforeTerm();
  host_.scheduler().RunUntilIdle();
  EXPECT_TRUE(TakePosted().empty());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(library_.sniffer(i)->stop_count(), 1);
    EXPECT_EQ(library_.sniffer(i)->release_count(), 1);
  }
  EXPECT_EQ(framework_->tasks().RunningTaskCount(), 0u);
}

}  // namespace
}  // namespace diagnostic
