/*
 * Checks that CustomizeCmd forwards its cmd to the provider of the task named by taskId. The
 * fixture registers a provider that accepts every task, and its constructor starts task 5. The
 * tests confirm the command arrives unchanged and that the provider's nonzero answer becomes the
 * reply code. An unknown task, or one the provider reported stopped, is refused before the
 * provider sees anything.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "diagnostic_task_types.h"
#include "framework_command_test_base.h"
#include "idiagnostic_provider.h"
#include "messages/command_bodies.h"

namespace diagnostic {
namespace {

// A provider that takes every task and keeps the commands sent to its tasks.
class CommandTakingProvider : public IDiagnosticProvider {
 public:
  explicit CommandTakingProvider(std::shared_ptr<IDiagnosticDelegate> delegate)
      : IDiagnosticProvider(std::move(delegate), kProviderNetwork) {}

  // Returning 0 accepts every start.
  uint32_t StartDiagnostic(const std::string&, const std::shared_ptr<StartTaskHeader>&) override {
    return 0;
  }
  void StopDiagnostic(const WebMsgHeaderPtr&, const StopTask&) override {}
  void Reserved5() override {}
  uint32_t OnReceiveDiagnosticCommand(const WebMsgHeaderPtr& command) override {
    // A body of another type is recorded as a null value rather than skipped.
    const auto* info = command->BodyAs<CustomizeCmdInfo>();
    commands.push_back(info != nullptr ? info->cmd : Json::Value());
    return answer;
  }

  // Sends the same kind of automatic stop report a provider would, under the call id the task was
  // started with, so the framework treats task 5 as finished.
  void ReportStop(uint64_t task_id, const std::string& call_id) {
    Json::Value report(Json::objectValue);
    report["taskId"] = Json::Value(static_cast<Json::UInt64>(task_id));
    report["context"] = Json::Value(Json::objectValue);
    report["msg_type"] = "stop";
    report["stopType"] = "auto";
    delegate->OnProviderNotify(providerType(), call_id, report, 0);
  }

  uint32_t answer = 0;
  std::vector<Json::Value> commands;
};

class FrameworkCustomizeCommandTest : public FrameworkCommandTest {
 protected:
  // The provider uses framework_ as its delegate. Task 5 is then started under call id "start" so
  // every test has a live task.
  FrameworkCustomizeCommandTest() : provider_(std::make_unique<CommandTakingProvider>(framework_)) {
    Send("StartDiagnostic",
         Object(R"({"taskId":5,"taskType":"ping","url":"a.test","timeout":32000})"), "start");
  }
  ~FrameworkCustomizeCommandTest() override {
    // Termination is announced to providers before the provider object is destroyed.
    framework_->NotifyBeforeTerm();
    provider_.reset();
  }

  std::unique_ptr<CommandTakingProvider> provider_;
};

TEST_F(FrameworkCustomizeCommandTest, CommandReachesTheTasksProviderUnchanged) {
  const char* cmd =
      R"({"command":"getMeshSummaryData","module":{"a":[1,{"b":null}]},"isNeedUpdate":true})";
  Json::Value params(Json::objectValue);
  params["taskId"] = 5;
  params["cmd"] = Object(cmd);
  EXPECT_TRUE(Send("CustomizeCmd", params).empty());
  ASSERT_EQ(provider_->commands.size(), 1u);
  EXPECT_EQ(provider_->commands[0], Object(cmd));

  // A zero answer posts nothing, while a nonzero one is posted as the reply's code.
  provider_->answer = 106033;
  EXPECT_EQ(OnlyCode(Send("CustomizeCmd", params)), 106033);
}

TEST_F(FrameworkCustomizeCommandTest, UnknownOrFinishedTaskIsRefused) {
  // Task 6 was never started.
  EXPECT_EQ(OnlyCode(Send("CustomizeCmd", Object(R"({"taskId":6,"cmd":{}})"))), 106032);
  provider_->ReportStop(5, "start");
  EXPECT_EQ(OnlyCode(Send("CustomizeCmd", Object(R"({"taskId":5,"cmd":{}})"))), 106032);
  EXPECT_TRUE(provider_->commands.empty());
}

}  // namespace
}  // namespace diagnostic
