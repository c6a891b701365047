// korvo-diag bridge from the outside: JSON lines in, JSON lines out.
#include <json/json.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "json_text.h"

namespace korvo_diag_test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// One fresh home per test, removed afterwards.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-bridge-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  BridgeResult Bridge(const std::vector<std::string>& lines,
                      std::vector<std::string> extra_args = {}) {
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    std::vector<std::string> args = {"bridge", "--home", home_};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    BridgeResult result = RunBridge(args, input);
    EXPECT_FALSE(result.killed) << "korvo-diag overran its time limit";
    return result;
  }

  // Each stdout line parsed; a line that is not a JSON object fails the test.
  static std::vector<Json::Value> Messages(const BridgeResult& result) {
    std::vector<Json::Value> messages;
    for (const std::string& line : Lines(result.out)) {
      Json::Value value;
      EXPECT_TRUE(host::ParseJsonText(line, &value) && value.isObject())
          << "not a JSON object: " << line;
      messages.push_back(value);
    }
    return messages;
  }

  std::string home_;
};

TEST_F(BridgeTest, MissingFunctionNameIsAnsweredOnceWith106001) {
  const BridgeResult result = Bridge({R"({"jsCallId":"c1","params":{"context":{}}})"});
  EXPECT_EQ(result.exit_code, 0);
  const std::vector<Json::Value> messages = Messages(result);
  ASSERT_EQ(messages.size(), 1u) << result.out;
  ASSERT_EQ(messages[0].size(), 1u) << "only the data member";
  const Json::Value& data = messages[0]["data"];
  EXPECT_EQ(data["jsCallId"], "c1");
  EXPECT_EQ(data["code"], 106001);
  EXPECT_EQ(data["success"], false);
}

TEST_F(BridgeTest, TextsTheModuleDoesNotAnswerLeaveStdoutEmpty) {
  const BridgeResult result = Bridge({
      "not json",
      "[1,2,3]",
      "",
      R"({"functionName":"StartDiagnostic"})",
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(result.out, IsEmpty());
}

TEST_F(BridgeTest, TextsTravelAsUtf8BothWays) {
  const BridgeResult result = Bridge(
      {R"({"functionName":"GetBasicInfo","jsCallId":"u1","params":{"context":{"name":"h\u00e9 \u20ac \ud83d\ude00","raw":"hé € 😀"}}})"});
  const std::vector<Json::Value> messages = Messages(result);
  ASSERT_EQ(messages.size(), 1u) << result.out << result.err;
  const Json::Value& context = messages[0]["data"]["context"];
  EXPECT_EQ(context["name"], "hé € 😀");
  EXPECT_EQ(context["raw"], "hé € 😀");
}

TEST_F(BridgeTest, ActionsAreRunInOrderAndUnknownOnesReported) {
  const BridgeResult result = Bridge({
      R"({"jsCallId":"a1","params":{"context":{}}})",
      "  !bogus argument",
      "!sleep 20",
      "!clearHistory",
      R"({"jsCallId":"a2","params":{"context":{}}})",
      "!quit",
      R"({"jsCallId":"a3","params":{"context":{}}})",
  });
  EXPECT_EQ(result.exit_code, 0);
  const std::vector<Json::Value> messages = Messages(result);
  ASSERT_EQ(messages.size(), 2u) << result.out;
  EXPECT_EQ(messages[0]["data"]["jsCallId"], "a1");
  EXPECT_EQ(messages[1]["data"]["jsCallId"], "a2");
  EXPECT_THAT(result.err, HasSubstr("unknown action !bogus"));
}

TEST_F(BridgeTest, LocalDataSurvivesARestartWithTheSameHome) {
  const BridgeResult first = Bridge(
      {R"({"functionName":"LocalData","jsCallId":"w","params":{"context":{},"operation":1,"data":{"tip":"closed"}}})"});
  ASSERT_EQ(first.exit_code, 0);
  ASSERT_EQ(Messages(first).size(), 1u) << first.out << first.err;

  const BridgeResult second = Bridge(
      {R"({"functionName":"LocalData","jsCallId":"r","params":{"context":{},"operation":0}})"});
  const std::vector<Json::Value> messages = Messages(second);
  ASSERT_EQ(messages.size(), 1u) << second.out << second.err;
  EXPECT_EQ(messages[0]["data"]["jsCallId"], "r");
  EXPECT_EQ(messages[0]["data"]["payload"]["tip"], "closed");
}

// With a time-out far beyond the test's own limit, only the end of the started tasks can let
// the host exit.
TEST_F(BridgeTest, EndOfInputWaitsOnlyForTasksThatStarted) {
  const BridgeResult rejected = Bridge(
      {R"({"functionName":"StartDiagnostic","jsCallId":"s1","params":{"context":{},"timeout":1,"taskId":7,"taskType":"ping"}})"},
      {"--timeout", "600"});
  EXPECT_EQ(rejected.exit_code, 0);
  ASSERT_EQ(Messages(rejected).size(), 1u) << rejected.out;
  EXPECT_FALSE(Messages(rejected)[0]["data"].isMember("taskId"));

  const BridgeResult started = Bridge(
      {R"({"functionName":"StartDiagnostic","jsCallId":"s2","params":{"context":{},"timeout":5000,"taskId":80,"taskType":"group","tasks":[{"taskId":8,"taskType":"ping","context":{},"url":"127.0.0.1"}]}})"},
      {"--timeout", "600"});
  EXPECT_EQ(started.exit_code, 0);
  bool leaf_ended = false;
  for (const Json::Value& message : Messages(started)) {
    const Json::Value& data = message["data"];
    if (data["taskId"] != 8) continue;
    leaf_ended = leaf_ended || data["msg_type"] == "stop" ||
                 (!data.isMember("msg_type") && data["code"] != 0);
  }
  EXPECT_TRUE(leaf_ended) << started.out;
}

TEST_F(BridgeTest, CommandLineErrorsAndHelpHaveTheirExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
  };
  const Case cases[] = {
      {{"--help"}, 0},
      {{"bridge", "--help"}, 0},
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"serve", "--help"}, 0},
      {{"serve", "--port", "65536"}, 2},
      {{"serve", "--port", "-1"}, 2},
      {{"serve", "--timeout", "5"}, 2},
      {{"bridge", "--open"}, 2},
      {{"bridge", "--port", "8080"}, 2},
      {{"serve", "--home", home_, "--module", "/nonexistent/libkDiagnostic.so"}, 1},
      {{"bridge", "--bogus"}, 2},
      {{"bridge", "--timeout", "soon"}, 2},
      {{"bridge", "--home"}, 2},
      {{"bridge", "--home", home_, "--module", "/nonexistent/libkDiagnostic.so"}, 1},
      {{"bridge", "--home", "/proc/version/korvo"}, 4},
      {{"--version", "--home", home_}, 2},
      {{"--version", "--verbose"}, 2},
  };
  for (const Case& c : cases) {
    const BridgeResult result = RunBridge(c.args, "");
    std::string args;
    for (const std::string& arg : c.args) args += arg + " ";
    EXPECT_EQ(result.exit_code, c.exit_code) << args;
    if (c.exit_code == 0) {
      EXPECT_THAT(result.out, StartsWith("Usage: korvo-diag bridge")) << args;
    } else {
      EXPECT_THAT(result.out, IsEmpty()) << args;
      EXPECT_THAT(result.err, Not(IsEmpty())) << args;
    }
  }
}

}  // namespace
}  // namespace korvo_diag_test
