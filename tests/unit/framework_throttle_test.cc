#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "command_table.h"
#include "framework_command_test_base.h"

namespace diagnostic {
namespace {

constexpr int64_t kTooFrequently = 106004;

struct ThrottledCommand {
  const char* name;
  const char* params;
};

constexpr ThrottledCommand kThrottledCommands[] = {
    {"ExportMemoryLog", "{}"},
    {"ShowCertViewer", "{}"},
    {"ExportCert", "{}"},
    {"SetAutosaveFile", "{}"},
    {"OpenLogFolder", R"({"type":"memlog"})"},
    {"SetMemlogLevel", R"({"memlogLevel":"dbg"})"},
    {"GetLoginedUrls", "{}"},
    {"ExportDiagnosticsData", R"({"json":"{}"})"},
};

using FrameworkThrottleTest = FrameworkCommandTest;

// Every row the table throttles is exercised below, and nothing else.
TEST(ThrottledCommandListTest, MatchesTheRowsTheTableThrottles) {
  std::set<std::string> throttled_rows;
  for (const CommandRow& row : CommandRows()) {
    if (row.throttle) throttled_rows.emplace(row.name);
  }
  std::set<std::string> listed;
  for (const ThrottledCommand& command : kThrottledCommands) listed.emplace(command.name);
  EXPECT_EQ(listed, throttled_rows);
}

// The clock never moves here: every second call falls into the window of the first.
TEST_F(FrameworkThrottleTest, EachThrottledCommandHasItsOwnWindowInItsOwnFramework) {
  for (const ThrottledCommand& command : kThrottledCommands) {
    SCOPED_TRACE(command.name);
    EXPECT_NE(OnlyCode(Send(command.name, Object(command.params))), kTooFrequently);
    EXPECT_EQ(OnlyCode(Send(command.name, Object(command.params))), kTooFrequently);
  }

  // A second framework, while the first lives on, starts with every window open.
  const std::shared_ptr<DiagnosticFramework> first = framework_;
  first->DetachWebview(Ruv::CStringW());
  framework_ = NewFramework();
  for (const ThrottledCommand& command : kThrottledCommands) {
    SCOPED_TRACE(command.name);
    EXPECT_NE(OnlyCode(Send(command.name, Object(command.params))), kTooFrequently);
  }
}

}  // namespace
}  // namespace diagnostic
