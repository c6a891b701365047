// The "media" task of the network provider on the scriptable library: which servers it tries
// in which order, the parameters it refuses, the messages the page gets from the probe's
// records, and the credential that never reaches the page or the log.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "diagnostic_result_codes.h"
#include "json_text.h"
#include "messages/diag_msg.h"
#include "messages/diag_msg_factory.h"
#include "network_provider_fixture.h"
#include "providers/media_server_list.h"

namespace diagnostic {
namespace {

constexpr char kSecret[] = "s3cret-credential";

class MediaTasksTest : public NetworkProviderFixture {
 protected:
  uint32_t StartMedia(uint64_t id, Json::Value params) {
    return Start(id, "media", Json::Value(), std::move(params));
  }
  host::testing::ScriptableMediaProbe& Probe(size_t i) {
    host::testing::ScriptableMediaProbe* probe = library_.media_probe(i);
    EXPECT_NE(probe, nullptr);
    return *probe;
  }
};

std::vector<std::string> Tried(const MediaProbeSettings& settings) {
  std::vector<std::string> tried;
  for (const MediaEndpoint& endpoint : settings.endpoints) {
    tried.push_back(std::string(MediaTransportName(endpoint.transport)) + " " + endpoint.host +
                    " " + std::to_string(endpoint.port) + " " + endpoint.username);
  }
  return tried;
}

TEST_F(MediaTasksTest, TheAccountsServersAreTriedInFallbackOrder) {
  pt_app_.media_servers = {
      {{"turns:turn.example.test:443?transport=tcp", "turn:turn.example.test:443?transport=tcp",
        "turn:turn.example.test?transport=udp", "stun:turn.example.test"},
       "alice",
       kSecret}};
  ASSERT_EQ(StartMedia(1, Json::objectValue), 0u);
  ASSERT_TRUE(Probe(0).settings.has_value());
  const MediaProbeSettings& settings = *Probe(0).settings;
  EXPECT_EQ(Tried(settings),
            (std::vector<std::string>{
                "udp turn.example.test 3478 ", "turn-udp turn.example.test 3478 alice",
                "turn-tcp turn.example.test 443 alice", "turn-tls turn.example.test 443 alice"}));
  EXPECT_EQ(settings.endpoints[3].credential, kSecret);
  EXPECT_EQ(settings.rate, 50);
  EXPECT_EQ(settings.duration, 5);
  EXPECT_EQ(settings.size, 160);
}

TEST_F(MediaTasksTest, StartRefusals) {
  struct Case {
    const char* name;
    const char* params;
    bool account_servers;
    uint32_t code;
  } cases[] = {
      {"no server anywhere", "{}", false, RESULT_DIAGNOSTIC_NO_MEDIA_SERVER},
      {"an empty list", R"({"servers": []})", true, RESULT_DIAGNOSTIC_NO_MEDIA_SERVER},
      {"rate above 100", R"({"rate": 101})", true, RESULT_DIAGNOSTIC_INVALID_PARAM},
      {"duration 0", R"({"duration": 0})", true, RESULT_DIAGNOSTIC_INVALID_PARAM},
      {"size as text", R"({"size": "160"})", true, RESULT_DIAGNOSTIC_INVALID_PARAM},
      {"servers not a list", R"({"servers": "a.test"})", true, RESULT_DIAGNOSTIC_INVALID_PARAM},
      {"a host with a space", R"({"servers": ["a .test"]})", true, RESULT_DIAGNOSTIC_INVALID_PARAM},
      {"a port too big", R"({"servers": ["a.test:70000"]})", true, RESULT_DIAGNOSTIC_INVALID_PARAM},
      {"an http url", R"({"servers": [{"urls": ["http://a.test"]}]})", true,
       RESULT_DIAGNOSTIC_INVALID_PARAM},
  };
  uint64_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pt_app_.media_servers.clear();
    if (c.account_servers) pt_app_.media_servers = {{{"stun:a.test"}, "", ""}};
    Json::Value params;
    ASSERT_TRUE(Json::Reader().parse(c.params, params));
    EXPECT_EQ(StartMedia(++id, params), c.code);
  }
}

TEST_F(MediaTasksTest, ATypedHostMeansStunAndTurnWithoutCredentials) {
  pt_app_.media_servers = {{{"turn:account.test"}, "alice", kSecret}};
  Json::Value params;
  ASSERT_TRUE(Json::Reader().parse(R"({"servers": ["[::1]:3479"], "rate": 20})", params));
  ASSERT_EQ(StartMedia(1, params), 0u);
  EXPECT_EQ(
      Tried(*Probe(0).settings),
      (std::vector<std::string>{"udp ::1 3479 ", "turn-udp ::1 3479 ", "turn-tcp ::1 3479 "}));
  EXPECT_EQ(Probe(0).settings->rate, 20);
}

TEST_F(MediaTasksTest, ARelayNamedByHandBorrowsTheAccountsCredentialForItsHostOnly) {
  pt_app_.media_servers = {{{"turn:turn.example.test"}, "alice", kSecret}};
  struct Case {
    const char* name;
    const char* servers;
    const char* username;
    const char* credential;
  } cases[] = {
      {"the account's relay host", R"([{"urls": ["turn:TURN.example.test:443?transport=tcp"]}])",
       "alice", kSecret},
      {"a typed host[:port]", R"(["turn.example.test:3479"])", "alice", kSecret},
      {"another host", R"([{"urls": ["turn:other.example.test?transport=tcp"]}])", "", ""},
      {"a relay named with its own user",
       R"([{"urls": ["turn:turn.example.test?transport=tcp"], "username": "bob",)"
       R"( "credential": "b"}])",
       "bob", "b"},
  };
  uint64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value params;
    ASSERT_TRUE(Json::Reader().parse(std::string(R"({"servers": )") + c.servers + "}", params));
    ASSERT_EQ(StartMedia(++id, params), 0u);
    const MediaProbeSettings& settings = *Probe(id - 1).settings;
    const MediaEndpoint& relay = settings.endpoints.back();
    EXPECT_NE(relay.transport, MediaTransport::kUdp);
    EXPECT_EQ(relay.username, c.username);
    EXPECT_EQ(relay.credential, c.credential);
  }
}

TEST_F(MediaTasksTest, RecordsBecomeTheAgreedMessages) {
  pt_app_.media_servers = {{{"turn:198.18.3.2:3478?transport=tcp"}, "alice", kSecret}};
  ASSERT_EQ(StartMedia(1, Json::objectValue), 0u);
  host::testing::ScriptableMediaProbe& probe = Probe(0);

  MediaProbeRecord refused;
  refused.kind = MediaProbeRecord::kAttempt;
  refused.attempt = {MediaTransport::kTurnUdp,
                     "198.18.3.2:3478",
                     MediaOutcome::kRefused,
                     401,
                     "Unauthorized",
                     MediaFailure::kWrongCredentials,
                     ""};
  MediaProbeRecord answered;
  answered.kind = MediaProbeRecord::kAttempt;
  answered.attempt = {MediaTransport::kTurnTcp,
                      "198.18.3.2:3478",
                      MediaOutcome::kAnswered,
                      0,
                      "",
                      MediaFailure::kNone,
                      ""};
  MediaProbeRecord progress;
  progress.kind = MediaProbeRecord::kProgress;
  progress.transport = MediaTransport::kTurnTcp;
  progress.server = "198.18.3.2:3478";
  progress.relayed_address = "198.18.3.2";
  progress.relayed_port = 50000;
  progress.samples = {{0, 25.123}, {1, std::nullopt}};
  progress.stats.sent = 2;
  progress.stats.received = 1;
  MediaProbeRecord report = progress;
  report.kind = MediaProbeRecord::kReport;
  report.samples.clear();
  report.stats = {250, 245, 5, 2.0, 0, 0, 1, 20.3, 25.2, 41.0, 2.4};
  report.attempts = {refused.attempt, answered.attempt};
  for (const MediaProbeRecord* record : {&refused, &answered, &progress, &report}) {
    probe.Deliver(*record);
  }
  const std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 5u);
  EXPECT_EQ(page[0]["payload"]["phase"].asString(), "attempt");
  EXPECT_EQ(page[0]["payload"]["outcome"].asString(), "refused");
  EXPECT_EQ(page[0]["payload"]["error_code"].asInt(), 401);
  EXPECT_EQ(page[0]["payload"]["reason"].asString(), "wrong_credentials");
  EXPECT_FALSE(page[1]["payload"].isMember("error_code"));
  EXPECT_EQ(page[2]["payload"]["phase"].asString(), "progress");
  EXPECT_EQ(page[2]["payload"]["samples"][0]["rtt"].asDouble(), 25.12);
  EXPECT_TRUE(page[2]["payload"]["samples"][1]["rtt"].isNull());
  const Json::Value& final_report = page[3]["payload"];
  EXPECT_EQ(final_report["phase"].asString(), "report");
  EXPECT_EQ(final_report["transport"].asString(), "turn-tcp");
  EXPECT_EQ(final_report["attempts"].size(), 2u);
  EXPECT_NEAR(final_report["quality"]["r"].asDouble(), 87.2, 0.1);
  EXPECT_EQ(final_report["quality"]["band"].asString(), "good");
  EXPECT_EQ(final_report["rate"].asInt(), 50);
  EXPECT_EQ(page[3].get("code", 0).asUInt(), 0u);
  EXPECT_EQ(page[4]["msg_type"].asString(), "stop");
  EXPECT_TRUE(probe.released);
  for (const Json::Value& message : page) {
    EXPECT_EQ(host::WriteCompactJson(message).find(kSecret), std::string::npos);
  }
  for (const auto& line : host_.memory_log().Lines()) {
    EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
  }
}

TEST_F(MediaTasksTest, NoTransportReportsTheCodeAndStopEndsTheProbe) {
  pt_app_.media_servers = {{{"stun:a.test"}, "", ""}};
  ASSERT_EQ(StartMedia(1, Json::objectValue), 0u);
  MediaProbeRecord report;
  report.kind = MediaProbeRecord::kReport;
  Probe(0).Deliver(report);
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]["code"].asUInt(), RESULT_DIAGNOSTIC_MEDIA_NO_PATH);
  EXPECT_EQ(page[0]["payload"]["transport"].asString(), "");
  EXPECT_FALSE(page[0]["payload"].isMember("quality"));

  ASSERT_EQ(StartMedia(2, Json::objectValue), 0u);
  Stop(2);
  EXPECT_TRUE(Probe(1).released);
  Probe(1).Deliver(report);
  page = TakePage();
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["stopType"].asString(), "manual");
}

}  // namespace
}  // namespace diagnostic
