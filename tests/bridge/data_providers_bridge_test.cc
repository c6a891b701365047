// The data task types through korvo-diag bridge, answered by the Linux host services from the
// files of a prepared home.
#include <json/json.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "json_text.h"

namespace korvo_diag_test {
namespace {

namespace fs = std::filesystem;

class DataProvidersBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvo-data-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  void Write(const std::string& relative, const std::string& text) const {
    const fs::path path = fs::path(home_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A page text starting task `task_id` under the call id "c<task_id>"; `members` are further
  // members of the task object.
  static std::string Start(uint64_t task_id, const std::string& type,
                           const std::string& members = "", const std::string& context = "{}") {
    return R"({"functionName":"StartDiagnostic","jsCallId":"c)" + std::to_string(task_id) +
           R"(","params":{"context":{},"taskId":)" + std::to_string(task_id) + R"(,"taskType":")" +
           type + R"(","context":)" + context + (members.empty() ? "" : "," + members) + "}}";
  }

  // The "data" of every stdout line with `msg_type` that names `task_id` or its call id.
  std::vector<Json::Value> Reports(const std::vector<std::string>& lines, uint64_t task_id,
                                   const std::string& msg_type) const {
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    const BridgeResult result = RunBridge({"bridge", "--home", home_}, input);
    EXPECT_FALSE(result.killed);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<Json::Value> reports;
    for (const std::string& line : Lines(result.out)) {
      Json::Value value;
      EXPECT_TRUE(host::ParseJsonText(line, &value)) << line;
      const Json::Value& data = value["data"];
      const bool ours = data["taskId"].asUInt64() == task_id ||
                        data["jsCallId"].asString() == "c" + std::to_string(task_id);
      if (ours && data["msg_type"].asString() == msg_type) {
        reports.push_back(data);
      }
    }
    EXPECT_FALSE(reports.empty()) << result.out << result.err;
    return reports;
  }

  std::string home_;
};

TEST_F(DataProvidersBridgeTest, PolicyDataShowsStoredPoliciesDeviceRecordAndVersion) {
  Write("policies.json", R"({"56": {"value": true, "mandatory": true}})");
  Write("device.json", R"({"deviceName": "desk-7", "enrollmentToken": "tok", "status": 3})");
  const std::vector<Json::Value> reports = Reports({Start(1, "getPolicyData")}, 1, "update");
  ASSERT_FALSE(reports.empty());
  const Json::Value& payload = reports.back()["payload"];
  EXPECT_EQ(payload["update"]["version"].asString(), "6.4.3.63669");
  EXPECT_EQ(payload["kdm"]["deviceName"].asString(), "desk-7");
  bool found = false;
  for (const Json::Value& policy : payload["policies"]) {
    if (policy["policyName"].asString() != "DisableChat") continue;
    found = true;
    EXPECT_EQ(policy["source"].asString(), "GPO");
    EXPECT_EQ(policy["policyValue"].asString(), "true");
  }
  EXPECT_TRUE(found) << payload;
}

TEST_F(DataProvidersBridgeTest, EnabledFeatureIsListedAndKeptInTheHome) {
  Write("experiments.json",
        R"({"features": [{"key": "fastJoin", "description": "Join sooner", "enabled": false},)"
        R"( {"key": "darkPanel", "description": "Dark panel", "enabled": true}]})");
  const std::vector<Json::Value> reports =
      Reports({Start(1, "enableFeature", "", R"({"featureKey":"fastJoin","enable":true})"),
               Start(2, "getFeatureList")},
              2, "update");
  ASSERT_FALSE(reports.empty());
  const Json::Value& list = reports.back()["payload"]["featureList"];
  ASSERT_EQ(list.size(), 2u) << list;
  EXPECT_EQ(list[0]["featureKey"].asString(), "fastJoin");
  EXPECT_TRUE(list[0]["bEnable"].asBool());
  EXPECT_EQ(list[0]["desc"].asString(), "Join sooner");
  EXPECT_TRUE(list[1]["bEnable"].asBool());
  std::ifstream saved(fs::path(home_) / "experiments.json");
  const std::string text{std::istreambuf_iterator<char>(saved), {}};
  Json::Value stored;
  ASSERT_TRUE(host::ParseJsonText(text, &stored));
  EXPECT_TRUE(stored["features"][0]["enabled"].asBool()) << stored;
}

TEST_F(DataProvidersBridgeTest, RecordFilesOfTheHomeAreListed) {
  Write("netrecords/run-2.json", R"({"libcurlVersion": "7.88.1"})");
  Write("netrecords/run-1.json", R"({"libcurlVersion": "7.88.1"})");
  const std::vector<Json::Value> reports =
      Reports({Start(1, "recordFileList")}, 1, "record_file_list");
  ASSERT_FALSE(reports.empty());
  const Json::Value& files = reports.back()["payload"]["fileList"];
  ASSERT_EQ(files.size(), 2u) << files;
  EXPECT_EQ(files[0].asString(), "run-2.json");
  EXPECT_EQ(files[1].asString(), "run-1.json");
}

TEST_F(DataProvidersBridgeTest, TelemetryFilesOfAProductTypeAreListed) {
  Write("telemetry/meetings/e1.json", R"({"event": "join"})");
  Write("telemetry/chat/e2.json", R"({"event": "send"})");
  const std::vector<Json::Value> reports = Reports(
      {Start(1, "getFilesList", R"("pageNumber":1,"pageSize":10,"productType":"meetings")")}, 1,
      "update");
  ASSERT_FALSE(reports.empty());
  const Json::Value& items = reports.back()["payload"];
  ASSERT_EQ(items.size(), 1u) << items;
  EXPECT_EQ(items[0]["id"].asString(), "meetings/e1.json");
  EXPECT_EQ(items[0]["name"].asString(), "e1.json");
}

TEST_F(DataProvidersBridgeTest, PerformanceSummaryCarriesThisProcessUntilStopped) {
  const std::vector<Json::Value> reports =
      Reports({Start(1, "getPerformanceSummary"), "!sleep 200",
               R"({"functionName":"StopDiagnostic","jsCallId":"s","params":{"context":{},)"
               R"("report":true}})"},
              1, "update");
  ASSERT_FALSE(reports.empty());
  const Json::Value& payload = reports.front()["payload"];
  EXPECT_GT(payload["memory"]["residentKb"].asUInt64(), 0u) << payload;
  EXPECT_GT(payload["threads"].asUInt(), 0u) << payload;
  EXPECT_EQ(reports.front()["taskType"].asString(), "getPerformanceSummary");
}

}  // namespace
}  // namespace korvo_diag_test
