#include "contract_home.h"

#include <filesystem>
#include <fstream>

namespace korvo_contract {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& home, const std::string& relative, const std::string& text) {
  const fs::path path = fs::path(home) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

constexpr char kRecord[] = R"({
  "libcurlVersion": "7.88.1", "proxyConfiguration": "direct", "localAddress": "127.0.0.1",
  "nonCompleteRequests": [{"url": "https://file.example.test/a", "status": "pending",
                           "requestType": "GET"}],
  "webSocketConnections": [{"url": "wss://chat.example.test/ws", "connectTime": "10:00:01",
                            "disconnectTime": "10:05:00"}],
  "statistics": {"totalRequest": "12", "highPriorityRequest": "3", "lowPriorityRequest": "9",
                 "rateLimitTime": "0", "hangTime": "0", "overTimeRequest": "1",
                 "cancelRequest": "2"}})";

}  // namespace

void FillContractHome(const std::string& home, const std::string& phone_origin) {
  // Loopback servers are reached directly whatever the machine's proxy variables say.
  Write(home, "settings.json",
        R"({"proxy": {"mode": "direct"}, "webService": {"timeoutSeconds": "10"},)"
        R"( "KorvoChat": {"minMemlogLevel": "info"}})");
  Write(home, "policies.json", R"({"56": {"value": true, "mandatory": true}})");
  Write(home, "device.json", R"({"deviceName": "desk-7", "enrollmentToken": "tok", "status": 3})");
  Write(home, "experiments.json",
        R"({"features": [{"key": "fastJoin", "description": "Join sooner", "enabled": false},)"
        R"( {"key": "darkPanel", "description": "Dark panel", "enabled": true}]})");
  Write(home, "netrecords/run-1.json", kRecord);
  Write(home, "telemetry/meetings/e1.json", R"({"event": "join", "durationMs": 1200})");
  Write(home, "telemetry/meetings/e2.json", R"({"event": "leave"})");
  Write(home, "telemetry/chat/e3.json", R"({"event": "send"})");
  Write(
      home, "pt_app.json",
      R"({"logined": true, "account": true, "sipPhone": true, "busy": false,)"
      R"( "whiteboardHome": "https://board.example.test",)"
      R"( "webDomain": "https://web.example.test", "meetingDomain": "https://meet.example.test",)"
      R"( "phoneDomain": ")" +
          phone_origin +
          R"(", "urls": {"file": "https://file.example.test", "krsDomain": "https://krs.example.test"}})");
  Write(home, "phone_access_key", "pak-contract\n");
  fs::permissions(fs::path(home) / "phone_access_key",
                  fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace korvo_contract
