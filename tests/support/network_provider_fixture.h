// A network provider on the scriptable network library, web service and PT application, started
// and torn down as the framework does it; what reaches the page is read from the recording web
// view of the test host.
#ifndef TESTS_SUPPORT_NETWORK_PROVIDER_FIXTURE_H_
#define TESTS_SUPPORT_NETWORK_PROVIDER_FIXTURE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostic_framework.h"
#include "diagnostic_task_types.h"
#include "messages/diag_msg.h"
#include "providers/diagnostic_network_provider.h"
#include "scriptable_net_diagnostic.h"
#include "scriptable_web_service.h"
#include "scripted_pt_app.h"
#include "test_host.h"

namespace diagnostic {

class NetworkProviderFixture : public ::testing::Test {
 protected:
  NetworkProviderFixture() {
    host::InstallNetDiagnosticLibrary(&library_);
    host_.message_queue().RegisterModule(&web_service_);
    framework_ = std::make_shared<DiagnosticFramework>();
    framework_->AttachWebview(host::testing::TestHost::kWebViewId);
    provider_ = std::make_shared<CNetworkProvider>(framework_, kProviderNetwork);
    host_.webview().ClearRecords();
  }

  ~NetworkProviderFixture() override {
    provider_.reset();
    framework_.reset();
    host_.message_queue().UnregisterModule(kWebServiceModuleId);
    host::InstallNetDiagnosticLibrary(nullptr);
  }

  // A leaf task as the page sends it: {"taskId", "taskType", "context", "url", ...extra}.
  static std::shared_ptr<StartTaskHeader> MakeTask(uint64_t id, const std::string& type,
                                                   const Json::Value& url,
                                                   Json::Value extra = Json::objectValue) {
    extra["taskId"] = Json::UInt64(id);
    extra["taskType"] = type;
    extra["context"]["task"] = Json::UInt64(id);
    if (!url.isNull()) extra["url"] = url;
    auto task = std::make_shared<StartTaskHeader>();
    EXPECT_TRUE(task->DeformatJson(extra));
    task->ValidateData();
    return task;
  }

  static std::string CallId(uint64_t id) { return "call-" + std::to_string(id); }

  // Starts the task as the framework does; returns the provider's start code.
  uint32_t Start(uint64_t id, const std::string& type, const Json::Value& url,
                 const Json::Value& extra = Json::objectValue) {
    std::shared_ptr<StartTaskHeader> task = MakeTask(id, type, url, extra);
    const uint32_t code = provider_->StartDiagnostic(CallId(id), task);
    if (code == 0) provider_->PostStartSuccess(CallId(id), task);
    return code;
  }

  // Stops the task as the page's StopDiagnostic does.
  void Stop(uint64_t id, bool forced = false, bool from_timeout = false) {
    WebMsgHeaderPtr stop = CreateMsgFromFuncName("StopDiagnostic");
    stop->jsCallId = "stop-call";
    stop->BodyAs<StopDiagInfo>()->forced = forced;
    stop->BodyAs<StopDiagInfo>()->fromTimeout = from_timeout;
    StopTask entry;
    entry.taskId = id;
    entry.context["task"] = Json::UInt64(id);
    provider_->StopDiagnostic(stop, entry);
  }

  // Runs the posted callbacks, then returns and forgets what reached the page.
  std::vector<Json::Value> TakePage() {
    host_.scheduler().RunUntilIdle();
    std::vector<Json::Value> posted = host_.webview().PostedData();
    host_.webview().ClearRecords();
    return posted;
  }

  host::testing::TestHost host_;
  host::testing::ScriptedPtApp pt_app_;
  host::testing::ScriptableWebService web_service_;
  host::testing::ScriptableNetDiagnostic library_;
  std::shared_ptr<DiagnosticFramework> framework_;
  std::shared_ptr<CNetworkProvider> provider_;
};

}  // namespace diagnostic

#endif  // TESTS_SUPPORT_NETWORK_PROVIDER_FIXTURE_H_
