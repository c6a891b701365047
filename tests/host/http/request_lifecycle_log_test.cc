#include "http/request_lifecycle_log.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <string>
#include <vector>

#include "json_text.h"
#include "korvotask/korvo_task.h"
#include "virtual_task_scheduler.h"

namespace host::linux_host {
namespace {

// A record's start, `ms` after the epoch, and its duration.
std::chrono::system_clock::time_point At(uint64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}
std::chrono::milliseconds Ms(uint64_t ms) { return std::chrono::milliseconds(ms); }

class RecordingSink : public kNet::IRequestLifecycleSink {
 public:
  void OnLifecycleData(const kNet::LifecycleAnswer& answer, uint64_t request_id) override {
    answers.push_back(answer);
    ids.push_back(request_id);
  }
  std::vector<kNet::LifecycleAnswer> answers;
  std::vector<uint64_t> ids;
};

Json::Value Parse(const std::string& text) {
  Json::Value json;
  EXPECT_TRUE(host::ParseJsonText(text, &json)) << text;
  return json;
}

class RequestLifecycleLogTest : public ::testing::Test {
 protected:
  RequestLifecycleLogTest() {
    host::InstallTaskScheduler(&scheduler_);
    log_.RegisterSink("diagnostic", &sink_);
    log_.Record({"https://a.example/1", "GET", 200, "", At(1000), Ms(10)});
    log_.Record({"https://a.example/2", "POST", 500, "", At(2000), Ms(30)});
    log_.Record({"https://b.example/", "GET", 0, "timeout", At(3000), Ms(5000)});
    log_.Record({"https://a.example/3", "GET", 204, "", At(4000), Ms(20)});
  }
  ~RequestLifecycleLogTest() override { host::InstallTaskScheduler(nullptr); }

  kNet::LifecycleAnswer Ask(uint64_t mask) { return Ask(log_, mask); }
  kNet::LifecycleAnswer Ask(RequestLifecycleLog& log, uint64_t mask) {
    uint64_t id = 0;
    EXPECT_TRUE(log.Query({mask, 0, "diagnostic"}, &id));
    EXPECT_TRUE(sink_.answers.empty()) << "answered inside the query";
    scheduler_.RunUntilIdle();
    EXPECT_EQ(sink_.ids, std::vector<uint64_t>{id});
    kNet::LifecycleAnswer answer =
        sink_.answers.empty() ? kNet::LifecycleAnswer{} : sink_.answers[0];
    sink_.answers.clear();
    sink_.ids.clear();
    return answer;
  }

  host::testing::VirtualTaskScheduler scheduler_;
  RequestLifecycleLog log_;
  RecordingSink sink_;
};

TEST_F(RequestLifecycleLogTest, EachKindIsBuiltFromTheRecords) {
  const kNet::LifecycleAnswer recent = Ask(kNet::kLifecycleRecent);
  const Json::Value list = Parse(recent.recent);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]["url"], "https://a.example/3");  // newest first
  EXPECT_EQ(list[1]["error"], "timeout");
  EXPECT_TRUE(recent.networkPerformance.empty());

  const Json::Value performance = Parse(Ask(kNet::kLifecycleNetworkPerformance).networkPerformance);
  EXPECT_EQ(performance["requests"], 4);
  EXPECT_EQ(performance["averageMs"], (10 + 30 + 5000 + 20) / 4);
  EXPECT_EQ(performance["medianMs"], 20);
  EXPECT_EQ(performance["maxMs"], 5000);

  const Json::Value errors = Parse(Ask(kNet::kLifecycleErrorAnalysis).errorAnalysis);
  EXPECT_EQ(errors["failures"], 2);
  EXPECT_EQ(errors["byError"], Parse(R"({"HTTP 500":1,"timeout":1})"));
}

TEST_F(RequestLifecycleLogTest, ACertificateCheckFailsOnlyOnAnError) {
  RequestLifecycleLog log;
  log.RegisterSink("diagnostic", &sink_);
  log.Record({"https://127.0.0.1:8443/", "TLS", 0, "", At(1), Ms(5)});
  log.Record({"https://127.0.0.1:9/", "TLS", 0, "Couldn't connect to server", At(2), Ms(1)});
  log.Record({"https://127.0.0.1:8443/", "GET", 0, "", At(3), Ms(5)});
  const Json::Value errors = Parse(Ask(log, kNet::kLifecycleErrorAnalysis).errorAnalysis);
  EXPECT_EQ(errors["failures"], 2);
  EXPECT_EQ(errors["byError"], Parse(R"({"Couldn't connect to server":1,"HTTP 0":1})"));
}

// n, n-1, ..., 1: recorded out of order, so the percentiles must sort.
std::vector<uint64_t> Descending(uint64_t n) {
  std::vector<uint64_t> durations;
  for (uint64_t i = n; i >= 1; --i) durations.push_back(i);
  return durations;
}

// Nearest rank: of n sorted durations, the p-th percentile is the one of rank ceil(p*n/100).
TEST_F(RequestLifecycleLogTest, PercentilesAreNearestRankOnSmallAndLargeSamples) {
  const struct {
    std::vector<uint64_t> durations;
    uint64_t median;
    uint64_t p95;
  } rows[] = {
      {{}, 0, 0},
      {{5}, 5, 5},
      {{7, 2}, 2, 7},
      {{3, 1, 2}, 2, 3},
      {{10, 20, 30, 40}, 20, 40},
      {Descending(30), 15, 29},
      {Descending(499), 250, 475},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.durations.size()) + " durations");
    RequestLifecycleLog log;
    log.RegisterSink("diagnostic", &sink_);
    for (uint64_t duration : row.durations) {
      log.Record({"https://a.example/", "GET", 200, "", At(1), Ms(duration)});
    }
    const Json::Value performance =
        Parse(Ask(log, kNet::kLifecycleNetworkPerformance).networkPerformance);
    EXPECT_EQ(performance["medianMs"].asUInt64(), row.median);
    EXPECT_EQ(performance["p95Ms"].asUInt64(), row.p95);
  }
}

TEST_F(RequestLifecycleLogTest, AnswersGoOnlyToRegisteredSinksOfALiveLog) {
  uint64_t id = 0;
  ASSERT_TRUE(log_.Query({kNet::kLifecycleRecent, 0, "diagnostic"}, &id));
  log_.UnregisterSink("diagnostic");
  scheduler_.RunUntilIdle();
  EXPECT_TRUE(sink_.answers.empty());

  auto short_lived = std::make_unique<RequestLifecycleLog>();
  short_lived->RegisterSink("diagnostic", &sink_);
  ASSERT_TRUE(short_lived->Query({kNet::kLifecycleRecent, 0, "diagnostic"}, &id));
  short_lived.reset();
  scheduler_.RunUntilIdle();
  EXPECT_TRUE(sink_.answers.empty());
}

TEST_F(RequestLifecycleLogTest, KeepsOnlyTheNewestRecords) {
  for (size_t i = 0; i < RequestLifecycleLog::kKeptRequests; ++i) {
    log_.Record({"https://c.example/" + std::to_string(i), "GET", 200, "", At(5000 + i), Ms(1)});
  }
  const Json::Value performance = Parse(Ask(kNet::kLifecycleNetworkPerformance).networkPerformance);
  EXPECT_EQ(performance["requests"].asUInt64(), RequestLifecycleLog::kKeptRequests);
  EXPECT_EQ(Parse(Ask(kNet::kLifecycleRecent).recent).size(),
            RequestLifecycleLog::kRecentAnswerSize);
  EXPECT_EQ(Parse(Ask(kNet::kLifecycleErrorAnalysis).errorAnalysis)["failures"], 0);
}

}  // namespace
}  // namespace host::linux_host
