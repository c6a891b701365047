// The network provider with a sniffer and a web service that call back from threads of their
// own: every callback is carried to the main thread (here: the test's thread, which runs the
// virtual scheduler) before it touches the provider. Run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network_provider_fixture.h"

namespace diagnostic {
namespace {

using host::testing::ScriptableSniffer;

PacketSniffResult Record(uint32_t state, uint32_t index = 0) {
  PacketSniffResult record;
  record.state = state;
  record.index = index;
  return record;
}

class NetworkProviderThreadsTest : public NetworkProviderFixture {
 protected:
  NetworkProviderThreadsTest() { library_.set_delivery(ScriptableSniffer::Delivery::kOnOwnThread); }
};

TEST_F(NetworkProviderThreadsTest, SnifferRecordsFromItsOwnThreadReachEveryTaskInOrder) {
  std::vector<PacketSniffResult> records = {Record(kSniffStateStart)};
  for (uint32_t hop = 1; hop <= 20; ++hop) records.push_back(Record(kSniffStateResult, hop));
  records.push_back(Record(kSniffStateFinished));
  library_.set_records(records);
  ASSERT_EQ(Start(1, "mtr", "a.test"), 0u);
  ASSERT_EQ(Start(2, "mtr", "a.test"), 0u);
  // The test's thread plays the main thread while the sniffer's thread delivers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!library_.sniffer(0)->own_thread_done()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the sniffer's thread never ended";
    host_.scheduler().RunUntilIdle();
  }
  library_.sniffer(0)->WaitUntilDelivered();
  host_.scheduler().RunUntilIdle();

  const std::vector<Json::Value> page = host_.webview().PostedData();
  ASSERT_EQ(page.size(), 2 * records.size());
  for (size_t i = 1; i + 1 < records.size(); ++i) {
    for (size_t task = 0; task < 2; ++task) {
      const Json::Value& message = page[2 * i + task];
      EXPECT_EQ(message["taskId"].asUInt64(), task + 1);
      EXPECT_EQ(message["payload"]["index"].asUInt(), i);
    }
  }
  EXPECT_EQ(page.back()["msg_type"].asString(), "stop");
  EXPECT_EQ(library_.sniffer(0)->stop_count(), 1);
  EXPECT_EQ(library_.sniffer(0)->release_count(), 1);
}

TEST_F(NetworkProviderThreadsTest, RecordsInFlightWhenTheProviderGoesAreDropped) {
  std::vector<PacketSniffResult> records(200, Record(kSniffStateResult, 1));
  library_.set_records(records);
  ASSERT_EQ(Start(1, "ping", "a.test"), 0u);
  host_.scheduler().RunUntilIdle();
  provider_.reset();  // stops the sniffer's thread, possibly midway
  const size_t posted = host_.webview().PostedData().size();
  host_.scheduler().RunUntilIdle();
  EXPECT_EQ(host_.webview().PostedData().size(), posted);
  EXPECT_EQ(library_.sniffer(0)->stop_count(), 1);
  EXPECT_EQ(library_.sniffer(0)->release_count(), 1);
}

TEST_F(NetworkProviderThreadsTest, WebServiceResultFromAnotherThreadIsHandledOnTheMainThread) {
  ASSERT_EQ(Start(1, "webservice", "a.test"), 0u);
  std::thread web_thread([this] {
    Json::Value result;
    result["http_code"] = 200;
    web_service_.DeliverResult(kWebDiagKindHttp, kWebDiagResult, "https://a.test", result);
  });
  web_thread.join();
  EXPECT_TRUE(host_.webview().PostedData().empty());
  host_.scheduler().RunUntilIdle();
  const std::vector<Json::Value> page = host_.webview().PostedData();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]["payload"]["http_code"].asInt(), 200);
  EXPECT_EQ(page[1]["msg_type"].asString(), "stop");
}

}  // namespace
}  // namespace diagnostic
