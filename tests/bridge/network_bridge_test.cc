// The network tasks through korvo-diag bridge, probed by the host's own network-diagnostic
// library: a ping of the loopback streams "update" reports and ends with "stop". Probing needs
// an ICMP socket (root, or a ping_group_range that admits us); without one the test skips.
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge_run.h"
#include "json_text.h"

namespace korvo_diag_test {
namespace {

namespace fs = std::filesystem;

bool CanOpenIcmpSocket() {
  for (int type : {SOCK_DGRAM, SOCK_RAW}) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
      close(fd);
      return true;
    }
  }
  return false;
}

TEST(NetworkBridgeTest, PingOfTheLoopbackStreamsUpdatesThenStops) {
  if (!CanOpenIcmpSocket()) GTEST_SKIP() << "no ICMP socket: needs root";
  std::string pattern = (fs::temp_directory_path() / "korvo-net-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const BridgeResult result = RunBridge(
      {"bridge", "--home", pattern},
      R"({"functionName":"StartDiagnostic","jsCallId":"p1","params":{"context":{"k":1},"timeout":30000,"taskId":5,"taskType":"ping","url":"127.0.0.1","consist_time":2}})"
      "\n");
  std::error_code ignored;
  fs::remove_all(pattern, ignored);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> kinds;
  int replies = 0;
  for (const std::string& line : Lines(result.out)) {
    Json::Value message;
    ASSERT_TRUE(host::ParseJsonText(line, &message)) << line;
    const Json::Value& data = message["data"];
    ASSERT_EQ(data["jsCallId"], "p1") << line;
    ASSERT_EQ(data["taskId"], 5) << line;
    kinds.push_back(data["msg_type"].asString());
    const Json::Value& payload = data["payload"];
    if (payload.isMember("rtt")) {
      EXPECT_EQ(payload["ip"], "127.0.0.1");
      EXPECT_EQ(payload["status"], 0);
      EXPECT_TRUE(payload["is_dest"].asBool());
      ++replies;
    }
  }
  // The two ends, two echoes one second apart, then the end.
  EXPECT_EQ(kinds, (std::vector<std::string>{"update", "update", "update", "stop"})) << result.out;
  EXPECT_EQ(replies, 2);
}

}  // namespace
}  // namespace korvo_diag_test
