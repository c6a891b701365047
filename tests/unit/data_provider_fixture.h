// A framework on a TestHost, attached to its recording web view, for driving one data provider
// directly: tasks are made as the page would send them, and what reaches the page is read back.
#ifndef TESTS_UNIT_DATA_PROVIDER_FIXTURE_H_
#define TESTS_UNIT_DATA_PROVIDER_FIXTURE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostic_framework.h"
#include "messages/diag_msg.h"
#include "messages/diag_msg_factory.h"
#include "page_test_util.h"
#include "test_host.h"

namespace diagnostic {

class DataProviderTest : public ::testing::Test {
 protected:
  static constexpr char kCallId[] = "call-1";

  // The framework is made by CreateFramework, so that a test can install its own doubles
  // first (the framework reads the policy store when it is created).
  void CreateFramework() {
    framework_ = std::make_shared<DiagnosticFramework>();
    framework_->AttachWebview(host::testing::TestHost::kWebViewId);
    host_.webview().ClearRecords();
  }

  // A leaf task as the page sends it: {"taskId", "taskType", "context", ...extra}.
  static std::shared_ptr<StartTaskHeader> MakeTask(uint64_t task_id, const std::string& type,
                                                   const Json::Value& extra = Json::Value()) {
    Json::Value json = extra.isObject() ? extra : Json::Value(Json::objectValue);
    json["taskId"] = Json::Value(static_cast<Json::UInt64>(task_id));
    json["taskType"] = type;
    if (!json.isMember("context")) json["context"]["tab"] = type;
    auto task = std::make_shared<StartTaskHeader>();
    EXPECT_TRUE(task->DeformatJson(json));
    task->ValidateData();
    return task;
  }

  // The stop message the framework hands to providers.
  static WebMsgHeaderPtr MakeStop(const std::string& call_id, bool forced = false,
                                  bool from_timeout = false) {
    WebMsgHeaderPtr stop = CreateMsgFromFuncName("StopDiagnostic");
    stop->jsCallId = call_id;
    auto* body = stop->BodyAs<StopDiagInfo>();
    body->forced = forced;
    body->fromTimeout = from_timeout;
    return stop;
  }

  static StopTask MakeStopEntry(uint64_t task_id) {
    StopTask entry;
    entry.taskId = task_id;
    entry.context["stopped"] = true;
    return entry;
  }

  // The messages posted to the page since the last call.
  std::vector<Json::Value> TakePosted() { return TakePostedData(host_.webview()); }

  static Json::Value Parse(const std::string& text) { return ParseJsonOrFail(text); }

  host::testing::TestHost host_;
  std::shared_ptr<DiagnosticFramework> framework_;
};

}  // namespace diagnostic

#endif  // TESTS_UNIT_DATA_PROVIDER_FIXTURE_H_
