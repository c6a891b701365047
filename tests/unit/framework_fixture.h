// A framework attached to the recording web view of a TestHost, and a provider whose answers
// a test scripts.
#ifndef TESTS_UNIT_FRAMEWORK_FIXTURE_H_
#define TESTS_UNIT_FRAMEWORK_FIXTURE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "diagnostic_framework.h"
#include "idiagnostic_provider.h"
#include "page_test_util.h"
#include "test_host.h"

namespace diagnostic {

// Provider whose start answers are scripted per task id and which records every start, successful
// start, stop and lifecycle hook. destroyed_counter is a shared pointer, so a test can keep a copy
// and count destructions after the provider is gone.
class ScriptedProvider : public IDiagnosticProvider {
 public:
  ScriptedProvider(std::shared_ptr<IDiagnosticDelegate> delegate, int32_t type)
      : IDiagnosticProvider(std::move(delegate), type) {}
  ~ScriptedProvider() override { ++*destroyed_counter; }

  // Saves the call id and context per task so Report can later answer under them.
  uint32_t StartDiagnostic(const std::string& js_call_id,
                           const std::shared_ptr<StartTaskHeader>& task) override {
    starts.push_back(task->taskId);
    call_ids[task->taskId] = js_call_id;
    contexts[task->taskId] = task->context;
    const auto it = answers.find(task->taskId);
    return it != answers.end() ? it->second : default_answer;
  }
  void PostStartSuccess(const std::string&, const std::shared_ptr<StartTaskHeader>& task) override {
    started.push_back(task->taskId);
  }
  void StopDiagnostic(const WebMsgHeaderPtr&, const StopTask& entry) override {
    stops.push_back(entry.taskId);
    // By default a stop is answered at once with a "stop" report through the delegate.
    if (report_stop_on_stop) Report(entry.taskId, "stop");
  }
  void Reserved5() override {}
  void OnBeforeTerm() override { ++before_term_calls; }
  void OnClearHistory() override { ++clear_history_calls; }

  // Reports for a task under the call id it was started with.
  bool Report(uint64_t task_id, const std::string& msg_type, int seq = 0) {
    // For a task id never started, operator[] inserts an empty context and an empty call id and
    // reports with those.
    Json::Value message(Json::objectValue);
    message["taskId"] = Json::Value(static_cast<Json::UInt64>(task_id));
    message["context"] = contexts[task_id];
    message["msg_type"] = msg_type;
    message["seq"] = seq;
    return delegate->OnProviderNotify(providerType(), call_ids[task_id], message, 0);
  }

  uint32_t default_answer = 0;
  std::map<uint64_t, uint32_t> answers;  // per task id, overrides default_answer
  bool report_stop_on_stop = true;
  std::vector<uint64_t> starts, started, stops;
  std::map<uint64_t, std::string> call_ids;
  std::map<uint64_t, Json::Value> contexts;
  int before_term_calls = 0;
  int clear_history_calls = 0;
  std::shared_ptr<int> destroyed_counter = std::make_shared<int>(0);
};

class FrameworkTest : public ::testing::Test {
 protected:
  // Every test starts with the framework attached to the test web view and no page pointer set.
  FrameworkTest() : framework_(std::make_shared<DiagnosticFramework>()) {
    framework_->AttachWebview(host::testing::TestHost::kWebViewId);
  }

  std::unique_ptr<ScriptedProvider> AddProvider(int32_t type) {
    // The provider gets the framework as its delegate; the test owns it and decides when it is
    // destroyed.
    return std::make_unique<ScriptedProvider>(framework_, type);
  }

  // Sends a page text and returns the "data" of every message posted since the last call.
  std::vector<Json::Value> Send(const std::string& text) {
    host_.webview().SendPageMessage(text);
    // Returns only what this text caused, since TakePosted collects the posts made after the
    // previous call.
    return TakePosted();
  }
  std::vector<Json::Value> TakePosted() { return TakePostedData(host_.webview()); }
  static Json::Value Parse(const std::string& text) { return ParseJsonOrFail(text); }

  host::testing::TestHost host_;
  std::shared_ptr<DiagnosticFramework> framework_;
};

}  // namespace diagnostic

#endif  // TESTS_UNIT_FRAMEWORK_FIXTURE_H_
