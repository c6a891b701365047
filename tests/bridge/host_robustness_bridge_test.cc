// korvo-diag bridge under hostile input and outside events: texts nested too deep, signals,
// refused texts told on stderr, a home left untouched by a run that writes nothing.
#include <json/json.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "json_text.h"

namespace korvo_diag_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A korvo-diag bridge whose stdin stays open, so a test can act while it runs.
class LiveBridge {
 public:
  explicit LiveBridge(const std::vector<std::string>& args) {
    const BridgeProcess process = SpawnBridge(args);
    pid_ = process.pid;
    in_ = process.in;
    out_ = process.out;
    err_ = process.err;
  }
  ~LiveBridge() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_}) {
      if (fd >= 0) close(fd);
    }
  }

  bool Write(const std::string& line) {
    const std::string text = line + "\n";
    return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Reads stdout until it holds `count` lines; false when it ends first or after 30 s.
  bool WaitForLines(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Lines(out).size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd fd = {out_, POLLIN, 0};
      if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(out_, buffer, sizeof(buffer));
      if (n <= 0) return false;
      out.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  // Closes stdin, drains both outputs and returns the wait status.
  int Finish() {
    close(in_);
    in_ = -1;
    for (auto [fd, sink] : {std::pair<int, std::string*>{out_, &out}, {err_, &err}}) {
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) {
        sink->append(buffer, static_cast<size_t>(n));
      }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    return status;
  }

  pid_t pid() const { return pid_; }
  std::string out, err;

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool waited_ = false;
};

class HostRobustnessBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvo-robust-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  BridgeResult Bridge(const std::vector<std::string>& lines, std::vector<std::string> extra = {}) {
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    std::vector<std::string> args = {"bridge", "--home", home_};
    args.insert(args.end(), extra.begin(), extra.end());
    BridgeResult result = RunBridge(args, input);
    EXPECT_FALSE(result.killed) << "korvo-diag overran its time limit";
    return result;
  }
  void WriteHomeFile(const std::string& name, const std::string& text) {
    fs::create_directories((fs::path(home_) / name).parent_path());
    std::ofstream(fs::path(home_) / name) << text;
  }
  bool AutosaveWritten() const {
    const fs::path logs = fs::path(home_) / "logs";
    std::error_code error;
    for (fs::directory_iterator it(logs, error), end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().rfind("korvo_memlog_autosave", 0) == 0) return true;
    }
    return false;
  }
  // The msg_type of the last line on stdout.
  static std::string LastMessageType(const std::string& out) {
    const std::vector<std::string> lines = Lines(out);
    Json::Value last;
    if (lines.empty() || !host::ParseJsonText(lines.back(), &last)) return "";
    return last["data"]["msg_type"].asString();
  }

  static constexpr char kStartSummary[] =
      R"({"functionName":"StartDiagnostic","jsCallId":"p","params":{"context":{},)"
      R"("timeout":600000,"taskId":1,"taskType":"getPerformanceSummary"}})";
  static constexpr char kAutosaveOn[] = R"({"KorvoChat":{"enable.memlog.file":"true"}})";
  std::string home_;
};

TEST_F(HostRobustnessBridgeTest, TextsNestedTooDeepAreRefusedAndTheHostGoesOn) {
  constexpr int kDepth = 200000;
  std::string cut = R"({"functionName":"StartDiagnostic","jsCallId":"d","params":)";
  for (int i = 0; i < kDepth; ++i) cut += R"({"tasks":[)";
  cut += "1";
  std::string closed = cut;
  for (int i = 0; i < kDepth; ++i) closed += "]}";
  closed += "}";
  const BridgeResult result = Bridge({
      std::string(kDepth, '[') + std::string(kDepth, ']'),
      closed,
      cut,
      R"({"functionName":"GetBasicInfo","jsCallId":"after","params":{"context":{}}})",
  });
  EXPECT_EQ(result.exit_code, 0) << result.err.substr(0, 2000);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 1u) << result.out.substr(0, 2000);
  EXPECT_THAT(lines[0], HasSubstr(R"("jsCallId":"after")"));
  EXPECT_EQ(Lines(result.err).size(), 3u) << result.err.substr(0, 2000);
  EXPECT_THAT(result.err, HasSubstr("page text refused (not JSON text)"));
}

TEST_F(HostRobustnessBridgeTest, TextsAboveTheCapAreAnsweredWhenTheirCallIdComesFirst) {
  const std::string value(4 << 20, 'x');
  const BridgeResult result = Bridge({
      R"({"functionName":"History","jsCallId":"big","params":{"context":{},"value":")" + value +
          R"("}})",
      R"({"functionName":"History","params":{"context":{},"value":")" + value +
          R"("},"jsCallId":"late"})",
      R"({"functionName":"GetBasicInfo","jsCallId":"after","params":{"context":{}}})",
  });
  EXPECT_EQ(result.exit_code, 0);
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 2u) << result.out.substr(0, 2000);
  EXPECT_EQ(lines[0], R"({"data":{"code":106032,"jsCallId":"big","success":false}})");
  EXPECT_THAT(lines[1], HasSubstr(R"("jsCallId":"after")"));
  EXPECT_EQ(Lines(result.err).size(), 2u) << result.err;
  EXPECT_THAT(result.err, HasSubstr("an input line above 4194304 bytes was discarded"));
}

TEST_F(HostRobustnessBridgeTest, TruncatedCommandIsNotActedOn) {
  const BridgeResult result = Bridge({
      R"({"functionName":"LocalData","jsCallId":"w","params":{"context":{},"operation":1,"data":{"tip":"x"})",
      R"({"functionName":"GetBasicInfo","jsCallId":"c","params":{"context":{})",
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_THAT(result.out, IsEmpty());
  EXPECT_FALSE(fs::exists(fs::path(home_) / "policies.json"));
}

TEST_F(HostRobustnessBridgeTest, RefusedTextsAndStartErrorsGetOneStderrLineUnlessQuiet) {
  const std::vector<std::string> input = {
      "not json",
      "[1,2,3]",
      R"({"functionName":"GetBasicInfo","params":{"context":{}}})",
      R"({"jsCallId":"c1","params":{"context":{}}})",
      R"({"functionName":"StartDiagnostic","jsCallId":"p","params":{"context":{},"taskId":6,"taskType":"ping","url":"127.0.0.1","consist_time":0}})",
      R"({"functionName":"StartDiagnostic","jsCallId":"s","params":{"context":{},"taskId":5,"taskType":"mockMeeting"}})",
  };
  const BridgeResult told = Bridge(input);
  EXPECT_EQ(told.exit_code, 0);
  const std::vector<std::string> lines = Lines(told.err);
  const char* expected[] = {
      "page text refused (not JSON text): not json",
      "page text refused (not a JSON object): [1,2,3]",
      "page text refused (no jsCallId",
      "call c1 failed: 106001 functionName missing",
      // The step that failed, from the module's log, not a list of what might have.
      "task 6 of call p not started: 106033 internal error: a set-up step failed (the module "
      "logged: ",
      "task 5 of call s not started: 106008 no provider",
  };
  ASSERT_EQ(lines.size(), std::size(expected)) << told.err;
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_THAT(lines[i], HasSubstr(expected[i]));
  EXPECT_THAT(lines[4], HasSubstr("SetConsistTime failed"));
  EXPECT_THAT(lines[5], Not(HasSubstr("SetConsistTime")));  // the earlier error stays its own

  const BridgeResult quiet = Bridge(input, {"--quiet"});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_THAT(quiet.err, IsEmpty());
  EXPECT_EQ(quiet.out, told.out);
  EXPECT_EQ(Lines(told.out).size(), 3u) << told.out;
}

TEST_F(HostRobustnessBridgeTest, ARunThatWritesNothingLeavesTheHomeEmpty) {
  for (const std::string& input :
       {std::string(), std::string("!quit\n"),
        std::string(R"({"functionName":"GetBasicInfo","jsCallId":"c","params":{"context":{}}})")}) {
    SCOPED_TRACE(input);
    const BridgeResult result = RunBridge({"bridge", "--home", home_}, input);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(fs::is_empty(home_)) << fs::directory_iterator(home_)->path();
  }
}

TEST_F(HostRobustnessBridgeTest, SigtermEndsTheModuleAsQuitDoes) {
  WriteHomeFile("settings.json", kAutosaveOn);
  const BridgeResult quit = Bridge({kStartSummary, "!sleep 300", "!quit"});
  ASSERT_EQ(quit.exit_code, 0);
  ASSERT_TRUE(AutosaveWritten());
  fs::remove_all(fs::path(home_) / "logs");

  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    LiveBridge bridge({"bridge", "--home", home_});
    ASSERT_TRUE(bridge.Write(kStartSummary));
    ASSERT_TRUE(bridge.WaitForLines(1)) << bridge.err;
    kill(bridge.pid(), signal_number);
    const int status = bridge.Finish();
    ASSERT_TRUE(WIFEXITED(status)) << "killed outright by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
    EXPECT_TRUE(AutosaveWritten());
    EXPECT_EQ(LastMessageType(bridge.out), LastMessageType(quit.out)) << bridge.out;
    fs::remove_all(fs::path(home_) / "logs");
  }
}

TEST_F(HostRobustnessBridgeTest, ASecondSignalEndsAtOnce) {
  LiveBridge bridge({"bridge", "--home", home_});
  ASSERT_TRUE(bridge.Write(kStartSummary));
  ASSERT_TRUE(bridge.WaitForLines(1)) << bridge.err;
  kill(bridge.pid(), SIGINT);
  kill(bridge.pid(), SIGTERM);
  const int status = bridge.Finish();
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace korvo_diag_test
