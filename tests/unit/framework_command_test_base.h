// FrameworkCommandTest: a framework on the host doubles, attached to the test web view, with
// the page object set and a fresh log folder, for the tests of the commands the framework
// answers itself.
#ifndef TESTS_UNIT_FRAMEWORK_COMMAND_TEST_BASE_H_
#define TESTS_UNIT_FRAMEWORK_COMMAND_TEST_BASE_H_

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "diagnostic_framework.h"
#include "fixed_process_snapshot.h"
#include "json_text.h"
#include "manual_clock.h"
#include "recording_setting_service.h"
#include "test_host.h"

namespace diagnostic {

class FrameworkCommandTest : public ::testing::Test {
 protected:
  FrameworkCommandTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-cmd-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) home_ = pattern;
    host_.memory_log().set_logger_dir(LogDir());
    framework_ = NewFramework();
  }

  // A framework whose throttles read clock_, with the page set, attached to the web view.
  std::shared_ptr<DiagnosticFramework> NewFramework() {
    auto framework = std::make_shared<DiagnosticFramework>(
        [this] { return host::MonotonicTime(std::chrono::microseconds(clock_.NowMicros())); });
    framework->diagnostic_page_ = &host_.page();
    framework->AttachWebview(host::testing::TestHost::kWebViewId);
    return framework;
  }

  ~FrameworkCommandTest() override {
    framework_->DetachWebview(Ruv::CStringW());
    framework_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  std::string LogDir() const { return home_ + "/logs"; }

  // Sends one page command with `params` (an object; "context" added when missing) and
  // returns the "data" of every message posted meanwhile.
  std::vector<Json::Value> Send(const std::string& function, Json::Value params = {},
                                const std::string& call_id = "call-1") {
    if (!params.isObject()) params = Json::Value(Json::objectValue);
    if (!params.isMember("context")) params["context"] = Json::Value(Json::objectValue);
    Json::Value command(Json::objectValue);
    command["functionName"] = function;
    command["jsCallId"] = call_id;
    command["params"] = params;
    host_.webview().ClearRecords();
    host_.webview().SendPageMessage(host::WriteCompactJson(command));
    return host_.webview().PostedData();
  }

  // The code of the only message posted by Send; -1 when there is not exactly one.
  static int64_t OnlyCode(const std::vector<Json::Value>& posted) {
    return posted.size() == 1 ? posted[0]["code"].asInt64() : -1;
  }

  static Json::Value Object(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(host::ParseJsonText(text, &value)) << text;
    return value;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  host::testing::TestHost host_;
  host::testing::ManualClock clock_;
  host::testing::RecordingSettingService settings_;
  host::testing::FixedProcessSnapshot snapshot_;
  std::string home_;
  std::shared_ptr<DiagnosticFramework> framework_;
};

}  // namespace diagnostic

#endif  // TESTS_UNIT_FRAMEWORK_COMMAND_TEST_BASE_H_
