#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostic_module_client.h"
#include "experiment_mgr_double.h"
#include "json_text.h"
#include "test_host.h"

namespace diagnostic {
namespace {

// The data providers as the module creates them, reached through the page.
class DataProvidersModuleTest : public ::testing::Test {
 protected:
  DataProvidersModuleTest() {
    manager_.AddFeature({"fastJoin", "Join sooner", false, true});
    host::InstallExperimentMgr(&manager_);
    client_ = std::make_unique<DiagnosticModuleClient>();
    auto* framework = static_cast<std::shared_ptr<IDiagnosticDelegate>*>(
        client_->QueryInterface(kDiagnosticDelegateClassId));
    (*framework)->AttachWebview(host::testing::TestHost::kWebViewId);
  }
  ~DataProvidersModuleTest() override {
    client_.reset();
    host::InstallExperimentMgr(nullptr);
  }

  // Starts one task from the page and returns what was posted.
  std::vector<Json::Value> Start(uint64_t task_id, const std::string& type) {
    host_.webview().SendPageMessage(
        R"({"functionName":"StartDiagnostic","jsCallId":"c","params":{"context":{},)"
        R"("taskId":)" +
        std::to_string(task_id) + R"(,"taskType":")" + type + R"(","context":{"t":1}}})");
    std::vector<Json::Value> posted = host_.webview().PostedData();
    host_.webview().ClearRecords();
    return posted;
  }

  host::testing::TestHost host_;
  host::testing::ExperimentMgrDouble manager_;
  std::unique_ptr<DiagnosticModuleClient> client_;
};

TEST_F(DataProvidersModuleTest, EveryDataTaskTypeReachesItsProvider) {
  struct Case {
    const char* type;
    std::vector<std::string> msg_types;  // of the posted messages, in order
    int first_code;
  };
  const Case cases[] = {
      {"getProductTypes", {""}, 106033},  // no telemetry accessor on this host
      {"getPolicyData", {"update", "stop"}, 0},
      {"getWebviewInfo", {}, 0},           // the web-view service answers the page itself
      {"getLifecycleData", {""}, 106033},  // no request-lifecycle monitor
      {"getFeatureList", {"update", "stop"}, 0},
      {"recordFileList", {"record_file_list", "stop"}, 0},
  };
  uint64_t task_id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::vector<Json::Value> posted = Start(task_id++, c.type);
    ASSERT_EQ(posted.size(), c.msg_types.size());
    for (size_t i = 0; i < posted.size(); ++i) {
      EXPECT_EQ(posted[i]["msg_type"].asString(), c.msg_types[i]);
      // Messages that name their task are matched to it by the framework.
      if (posted[i].isMember("taskId")) {
        EXPECT_EQ(posted[i]["taskType"].asString(), c.type);
      }
    }
    if (!posted.empty()) {
      EXPECT_EQ(posted[0]["code"].asInt(), c.first_code);
    }
  }
}

}  // namespace
}  // namespace diagnostic
