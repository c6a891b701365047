// CNetworkProvider driven as the framework drives it (StartDiagnostic, then PostStartSuccess on
// success; StopDiagnostic), on the scriptable network library, web service and PT application;
// what reaches the page is read from the recording web view.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "json_text.h"
#include "messages/diag_msg.h"
#include "messages/diag_msg_factory.h"
#include "network_provider_fixture.h"

namespace diagnostic {
namespace {

using host::testing::ScriptableSniffer;

constexpr char kWebDomain[] = "web.example.test";
constexpr char kMeetingDomain[] = "meet.example.test";

Json::Value ParseJson(const char* text) {
  Json::Value value;
  EXPECT_TRUE(host::ParseJsonText(text, &value)) << text;
  return value;
}

PacketSniffResult Record(uint32_t state) {
  PacketSniffResult record;
  record.state = state;
  return record;
}

PacketSniffResult Hop(uint32_t index) {
  PacketSniffResult record = Record(kSniffStateResult);
  record.index = index;
  record.ip_list = std::vector<std::string>{"198.18.0." + std::to_string(index)};
  return record;
}

PacketSniffResult Statistics(uint32_t sent, uint32_t received) {
  PacketSniffResult record = Record(kSniffStateResult);
  record.sent = sent;
  record.received = received;
  return record;
}

class NetworkProviderTest : public NetworkProviderFixture {
 protected:
  NetworkProviderTest() {
    pt_app_.web_service.web_domain = L"web.example.test";
    pt_app_.web_service.meeting_domain = L"meet.example.test";
  }

  ScriptableSniffer& Sniffer(size_t i) {
    ScriptableSniffer* sniffer = library_.sniffer(i);
    EXPECT_NE(sniffer, nullptr);
    return *sniffer;
  }

  bool Logged(const std::string& text) { return host_.memory_log().Contains(text); }
};

struct TargetCase {
  const char* type;
  const char* url;
  const char* expected;  // the sniffer's target, or the web-service run's url
};

TEST_F(NetworkProviderTest, NormalisesTargetsAndResolvesPlaceholders) {
  const TargetCase cases[] = {
      {"mtr", "https://a.test/path", "a.test/path"},
      {"tr", "http://a.test:8080", "a.test:8080"},
      {"ping", "a.test", "a.test"},
      {"ping", "HTTPS://a.test", "HTTPS://a.test"},
      {"multiPing", "default", kWebDomain},
      {"mtr", "chat", kWebDomain},
      {"tr", "meeting", kMeetingDomain},
      {"ping", "Default", "Default"},
      {"webservice", "a.test", "https://a.test"},
      {"webservice", "http://a.test", "http://a.test"},
      {"cert", "meeting", "https://meet.example.test"},
      {"cert", "https://b.test/x", "https://b.test/x"},
  };
  uint64_t id = 1;
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.url);
    const size_t sniffers = library_.sniffer_count();
    const size_t runs = web_service_.runs().size();
    ASSERT_EQ(Start(id++, c.type, c.url), 0u);
    const bool web = std::string(c.type) == "webservice" || std::string(c.type) == "cert";
    if (web) {
      ASSERT_EQ(web_service_.runs().size(), runs + 1);
      EXPECT_EQ(web_service_.runs().back().url, c.expected);
      EXPECT_EQ(web_service_.runs().back().call_id, c.expected);
      EXPECT_EQ(web_service_.runs().back().kind, std::string(c.type) == "cert" ? "custom" : "http");
    } else {
      ASSERT_EQ(library_.sniffer_count(), sniffers + 1);
      EXPECT_EQ(library_.sniffer(sniffers)->settings().target_url, c.expected);
    }
  }
}

TEST_F(NetworkProviderTest, RefusesTasksWithoutAUsableUrl) {
  pt_app_.web_service.meeting_domain.clear();
  struct Case {
    Json::Value url;
    const char* log;
  } cases[] = {
      {Json::Value(42), " no url param"},
      {Json::Value(), " no url param"},
      {Json::Value("meeting"), " url length == 0"},
      {Json::Value(""), " url length == 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.toStyledString());
    host_.memory_log().Clear();
    EXPECT_EQ(Start(7, "mtr", c.url), RESULT_DIAGNOSTIC_INVALID_PARAM);
    EXPECT_TRUE(Logged(c.log));
    EXPECT_TRUE(Logged(" no url"));
  }
  EXPECT_EQ(library_.sniffer_count(), 0u);
}

TEST_F(NetworkProviderTest, RefusesEveryUrlTaskWithoutThePtApplication) {
  host_.message_queue().UnregisterModule(pt::kPTAppModuleId);
  EXPECT_EQ(Start(1, "ping", "a.test"), RESULT_DIAGNOSTIC_INVALID_PARAM);
  EXPECT_TRUE(Logged(" no url"));
  EXPECT_FALSE(Logged(" no url param"));
}

TEST_F(NetworkProviderTest, RefusesInvalidTaskRecords) {
  EXPECT_EQ(provider_->StartDiagnostic("", MakeTask(1, "ping", "a.test")),
            RESULT_DIAGNOSTIC_INVALID_PARAM);
  EXPECT_EQ(provider_->StartDiagnostic("c", MakeTask(1, "getPolicyData", "a.test")),
            RESULT_DIAGNOSTIC_INVALID_PARAM);
  EXPECT_EQ(provider_->StartDiagnostic("c", nullptr), RESULT_DIAGNOSTIC_INVALID_PARAM);
  ASSERT_EQ(Start(1, "ping", "a.test"), 0u);
  EXPECT_EQ(Start(1, "mtr", "b.test"), RESULT_DIAGNOSTIC_INVALID_PARAM);
  EXPECT_TRUE(Logged(" task id already exist"));
  EXPECT_EQ(library_.sniffer_count(), 1u);
}

TEST_F(NetworkProviderTest, TwoTasksShareOneMtrTestUntilTheFirstStop) {
  ASSERT_EQ(Start(1, "mtr", "https://a.test"), 0u);
  ASSERT_EQ(Start(2, "mtr", "a.test"), 0u);
  EXPECT_TRUE(Logged(" reuse all tasks"));
  ASSERT_EQ(library_.sniffer_count(), 1u);
  ScriptableSniffer& sniffer = Sniffer(0);
  EXPECT_EQ(sniffer.GetWorkingMode(), kSnifferModeMtr);

  sniffer.Deliver(&static_cast<const PacketSniffResult&>(Hop(1)));
  const PacketSniffResult finished = Record(kSniffStateFinished);
  sniffer.Deliver(&finished);
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 4u);
  for (size_t i = 0; i < page.size(); ++i) {
    const uint64_t id = i % 2 == 0 ? 1 : 2;
    SCOPED_TRACE(i);
    EXPECT_EQ(page[i]["taskId"].asUInt64(), id);
    EXPECT_EQ(page[i]["jsCallId"].asString(), CallId(id));
    EXPECT_EQ(page[i]["context"]["task"].asUInt64(), id);
    EXPECT_EQ(page[i]["taskType"].asString(), "mtr");
  }
  EXPECT_EQ(page[0]["payload"]["index"].asInt(), 1);
  EXPECT_EQ(page[1]["payload"], page[0]["payload"]);
  EXPECT_EQ(page[2]["msg_type"].asString(), "stop");
  EXPECT_EQ(page[2]["stopType"].asString(), "auto");
  EXPECT_EQ(page[3]["msg_type"].asString(), "stop");
  EXPECT_EQ(sniffer.stop_count(), 1);
  EXPECT_EQ(sniffer.release_count(), 1);

  // Both tasks and the test are gone: the ids are free and a new test starts.
  ASSERT_EQ(Start(1, "mtr", "a.test"), 0u);
  EXPECT_EQ(library_.sniffer_count(), 2u);
}

TEST_F(NetworkProviderTest, TestsAreSharedOnlyByTheSameType) {
  ASSERT_EQ(Start(1, "ping", "a.test"), 0u);
  ASSERT_EQ(Start(2, "multiPing", "a.test"), 0u);
  EXPECT_EQ(library_.sniffer_count(), 2u);
  ASSERT_EQ(Start(3, "webservice", "https://a.test"), 0u);
  ASSERT_EQ(Start(4, "webservice", "a.test"), 0u);
  EXPECT_EQ(web_service_.runs().size(), 1u);
}

TEST_F(NetworkProviderTest, LateJoinerGetsTheHistoryInOrderThenLiveMessages) {
  ASSERT_EQ(Start(1, "mtr", "a.test"), 0u);
  ScriptableSniffer& sniffer = Sniffer(0);
  std::vector<PacketSniffResult> history = {Record(kSniffStateStart), Hop(1), Hop(2), Hop(3)};
  history[0].remote_end = SniffRemoteEnd{"192.0.2.1", 4, std::string("a.test")};
  for (const PacketSniffResult& record : history) sniffer.Deliver(&record);
  ASSERT_EQ(TakePage().size(), 4u);

  ASSERT_EQ(Start(2, "mtr", "a.test"), 0u);
  std::vector<Json::Value> replay = TakePage();
  ASSERT_EQ(replay.size(), 4u);
  EXPECT_EQ(replay[0]["payload"]["remote_info"]["domain"].asString(), "a.test");
  for (size_t i = 0; i < replay.size(); ++i) {
    EXPECT_EQ(replay[i]["taskId"].asUInt64(), 2u);
    EXPECT_EQ(replay[i]["jsCallId"].asString(), CallId(2));
    if (i > 0) {
      EXPECT_EQ(replay[i]["payload"]["index"].asUInt(), i);
    }
  }

  const PacketSniffResult live = Hop(4);
  sniffer.Deliver(&live);
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]["taskId"].asUInt64(), 1u);
  EXPECT_EQ(page[1]["taskId"].asUInt64(), 2u);
  EXPECT_EQ(page[1]["payload"]["index"].asInt(), 4);
}

TEST_F(NetworkProviderTest, SixthTestOfATypeRunsLaterButAJoinerDoesNot) {
  for (uint64_t id = 1; id <= 5; ++id) {
    ASSERT_EQ(Start(id, "mtr", "host" + std::to_string(id) + ".test"), 0u);
  }
  EXPECT_EQ(Start(6, "mtr", "host6.test"), RESULT_DIAGNOSTIC_RUN_LATER);
  EXPECT_TRUE(Logged(" delay running task 6"));
  EXPECT_EQ(library_.sniffer_count(), 5u);
  EXPECT_EQ(Start(7, "mtr", "host3.test"), 0u);
  EXPECT_EQ(Start(8, "ping", "host6.test"), 0u);

  // Nothing was kept of the delayed task: its retry is accepted once a test ends.
  Stop(1);
  EXPECT_EQ(Start(6, "mtr", "host6.test"), 0u);
}

TEST_F(NetworkProviderTest, MultiPingStatisticsCarryALossCode) {
  struct Case {
    uint32_t sent;
    uint32_t received;
    Json::Value code;  // null: no "code"
  } cases[] = {
      {4, 4, Json::Value()},
      {4, 0, Json::Value(106041)},
      {4, 2, Json::Value(106042)},
  };
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received);
    ASSERT_EQ(Start(id, "multiPing", "a" + std::to_string(id) + ".test"), 0u);
    ScriptableSniffer& sniffer = Sniffer(id - 1);
    EXPECT_EQ(sniffer.settings().ping_times, 4);
    EXPECT_TRUE(sniffer.settings().only_statistics);
    const PacketSniffResult statistics = Statistics(c.sent, c.received);
    sniffer.Deliver(&statistics);
    std::vector<Json::Value> page = TakePage();
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0]["msg_type"].asString(), "update");
    EXPECT_EQ(page[0]["payload"]["packetSend"].asUInt(), c.sent);
    EXPECT_EQ(page[0]["payload"]["packageReceived"].asUInt(), c.received);
    // The framework completes every message with a code; only a loss sets a non-zero one.
    EXPECT_EQ(page[0]["code"], c.code.isNull() ? Json::Value(0) : c.code);
    ++id;
  }
}

TEST_F(NetworkProviderTest, RecordsWithoutAMessageProduceNothing) {
  ASSERT_EQ(Start(1, "ping", "a.test"), 0u);
  const PacketSniffResult silent = Record(kSniffStateSilent);
  Sniffer(0).Deliver(&silent);
  Sniffer(0).Deliver(nullptr);
  EXPECT_TRUE(TakePage().empty());
  EXPECT_TRUE(Logged(" OnSnifferResult no result"));

  // A result record for a test whose type has no update format.
  ASSERT_EQ(Start(2, "webservice", "a.test"), 0u);
  const PacketSniffResult hop = Hop(1);
  provider_->OnSnifferResult(static_cast<uint32_t>(TaskTypeFromName("webservice")), "http",
                             "https://a.test", &hop);
  EXPECT_TRUE(Logged(" invalid task type:4"));
  web_service_.DeliverResult("http", kWebDiagResult, "https://a.test", Json::objectValue);
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 2u);  // the history held only the web service's result
  EXPECT_EQ(page[0]["msg_type"].asString(), "update");
}

TEST_F(NetworkProviderTest, WebServiceResultTypesBecomeUpdateErrorOrTimeout) {
  struct Case {
    uint32_t result_type;
    const char* msg_type;  // null: no "msg_type"
    int code;
  } cases[] = {
      {kWebDiagResult, "update", 0},
      {kWebDiagError, "error", 0},
      {kWebDiagTimeout, "error", 106040},
      {9, nullptr, 0},
  };
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result_type);
    const std::string url = "https://h" + std::to_string(id) + ".test";
    ASSERT_EQ(Start(id, "webservice", url), 0u);
    Json::Value result;
    result["http_code"] = 200;
    result["curl_err_code"] = 0;
    ASSERT_TRUE(web_service_.DeliverResult("http", c.result_type, url, result));
    std::vector<Json::Value> page = TakePage();
    ASSERT_EQ(page.size(), 2u);
    if (c.msg_type != nullptr) {
      EXPECT_EQ(page[0]["msg_type"].asString(), c.msg_type);
    } else {
      EXPECT_FALSE(page[0].isMember("msg_type"));
    }
    EXPECT_EQ(page[0]["code"].asInt(), c.code);
    EXPECT_EQ(page[0]["payload"]["http_code"].asInt(), 200);
    EXPECT_FALSE(page[0]["payload"].isMember("st_js_call_id"));
    EXPECT_EQ(page[1]["msg_type"].asString(), "stop");
    EXPECT_EQ(page[1]["stopType"].asString(), "auto");
    // The test ended with its one result: its run is stopped and the id is free again.
    EXPECT_EQ(web_service_.stopped().back(), web_service_.runs().back().test_id);
    ++id;
  }
}

TEST_F(NetworkProviderTest, CertificateResultKeysAreRenamed) {
  ASSERT_EQ(Start(1, "cert", "c.test"), 0u);
  Json::Value result;
  result["cert_pem"] = "PEM";
  result["cert_info"]["DNS Names"] = "c.test, *.c.test";
  result["cert_info"]["CA FingerPrint"] = "AB:CD";
  result["cert_info"]["Request Host"] = "c.test";
  result["cert_info"]["Subject"] = "CN=c.test";
  ASSERT_TRUE(web_service_.DeliverResult("custom", kWebDiagResult, "https://c.test", result));
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 2u);
  Json::Value expected;
  expected["cert_pem"] = "PEM";
  expected["cert_info"]["DNS_Names"] = "c.test, *.c.test";
  expected["cert_info"]["CA_FingerPrint"] = "AB:CD";
  expected["cert_info"]["Request_Host"] = "c.test";
  expected["cert_info"]["Subject"] = "CN=c.test";
  EXPECT_EQ(page[0]["payload"], expected);
  EXPECT_EQ(page[0]["taskType"].asString(), "cert");
}

TEST_F(NetworkProviderTest, UnmatchedWebServiceResultsAreDropped) {
  ASSERT_EQ(Start(1, "webservice", "a.test"), 0u);
  web_service_.DeliverResult("ftp", kWebDiagResult, "https://a.test", Json::objectValue);
  web_service_.DeliverResult("custom", kWebDiagResult, "https://a.test", Json::objectValue);
  Json::Value without_call_id(Json::objectValue);
  provider_->onResult("http", kWebDiagResult, without_call_id);
  EXPECT_TRUE(TakePage().empty());
  EXPECT_TRUE(Logged(" invalid session type ftp"));
  EXPECT_TRUE(Logged(" can't find test info for: task type custom, url https://a.test"));
  EXPECT_TRUE(Logged(" invalid result, no task id"));
}

TEST_F(NetworkProviderTest, MissingSnifferToolsMapToTheirCodesAndLeaveNothing) {
  struct Case {
    uint32_t error;
    uint32_t code;
  } cases[] = {{5, 106044}, {6, 106045}, {7, 106046}, {kNetDiagUnavailable, 106033}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    library_.set_sniffer_error(c.error);
    EXPECT_EQ(Start(1, "mtr", "a.test"), c.code);
    EXPECT_TRUE(Logged(" NetDiagGetSniffer failed, error code:" + std::to_string(c.error) +
                       ", test url size:0"));
  }
  library_.set_sniffer_error(kNetDiagOk);
  EXPECT_EQ(Start(1, "mtr", "a.test"), 0u);
}

TEST_F(NetworkProviderTest, WithoutHostLibraryOrWebServiceTasksFailToStart) {
  host::InstallNetDiagnosticLibrary(nullptr);
  host_.message_queue().UnregisterModule(kWebServiceModuleId);
  EXPECT_EQ(Start(1, "ping", "a.test"), RESULT_DIAGNOSTIC_INTERNAL_ERROR);
  EXPECT_EQ(Start(2, "cert", "a.test"), RESULT_DIAGNOSTIC_INTERNAL_ERROR);
  EXPECT_TRUE(Logged(" InitWebSvrNetDiag failed"));
  EXPECT_EQ(Start(3, "networkInfo", Json::Value()), RESULT_DIAGNOSTIC_INTERNAL_ERROR);
  EXPECT_TRUE(Logged(" NetDiagGetNetworkInfo failed"));
}

TEST_F(NetworkProviderTest, FailedSnifferSetUpReleasesTheSniffer) {
  const char* calls[] = {"SetUseCares",  "SetIpType",      "SetConsistTime", "SetTargetURL",
                         "SetPingTimes", "SetOnlyStatics", "SetCallback",    "ScheduleCheck"};
  size_t index = 0;
  for (const char* call : calls) {
    SCOPED_TRACE(call);
    library_.set_failing_call(call);
    EXPECT_EQ(Start(1, "multiPing", "a.test"), RESULT_DIAGNOSTIC_INTERNAL_ERROR);
    EXPECT_TRUE(Logged(std::string(" ") + call + " failed, error code:42"));
    EXPECT_EQ(Sniffer(index).release_count(), 1);
    EXPECT_EQ(Sniffer(index).stop_count(), 0);
    ++index;
  }
}

// The module hands on what the page asked for; what the library refuses ends the start.
TEST_F(NetworkProviderTest, ValuesTheLibraryRefusesEndTheStartAndReleaseTheSniffer) {
  const auto lasting = [](int seconds) {
    Json::Value params;
    params["consist_time"] = seconds;
    return params;
  };
  struct Case {
    const char* name;
    const char* url;
    Json::Value params;
  } cases[] = {
      {"no duration", "a.test", lasting(0)},
      {"longer than a day", "a.test", lasting(86401)},
      {"no host in the url", "two words.test", Json::objectValue},
  };
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Start(id, "ping", c.url, c.params), RESULT_DIAGNOSTIC_INTERNAL_ERROR);
    ScriptableSniffer& sniffer = Sniffer(id - 1);
    EXPECT_EQ(sniffer.GetErrorCode(), ScriptableSniffer::kInvalidValue);
    EXPECT_FALSE(sniffer.scheduled());
    EXPECT_EQ(sniffer.release_count(), 1);
    ++id;
  }
  EXPECT_TRUE(TakePage().empty());
}

TEST_F(NetworkProviderTest, SnifferParametersAreCheckedAndPassedOn) {
  Json::Value params;
  params["consist_time"] = 30;
  params["ip_type"] = 6;
  params["cares"] = true;
  ASSERT_EQ(Start(1, "tr", "a.test", params), 0u);
  const ScriptableSniffer::Settings& settings = Sniffer(0).settings();
  EXPECT_EQ(Sniffer(0).GetWorkingMode(), kSnifferModeTraceroute);
  EXPECT_EQ(settings.consist_time, 30);
  EXPECT_EQ(settings.ip_type, 6);
  EXPECT_TRUE(settings.use_cares);
  EXPECT_EQ(settings.ping_times, -1);

  Json::Value bad_params[3];
  bad_params[0]["ip_type"] = 5;
  bad_params[1]["consist_time"] = "60";
  bad_params[2]["cares"] = 1;
  for (const Json::Value& bad : bad_params) {
    SCOPED_TRACE(bad.toStyledString());
    EXPECT_EQ(Start(2, "ping", "b.test", bad), RESULT_DIAGNOSTIC_INVALID_PARAM);
    EXPECT_TRUE(Logged(" invalid working mode"));
  }
  EXPECT_EQ(library_.sniffer_count(), 1u);
}

TEST_F(NetworkProviderTest, NetworkInfoAsksForTheRequestedAddressFamily) {
  struct Case {
    Json::Value ip_type;  // null: absent
    uint32_t code;
    bool ipv4_only;
  } cases[] = {
      {Json::Value(), 0, false},       {Json::Value(0), 0, false},
      {Json::Value(4), 0, true},       {Json::Value(6), 0, false},
      {Json::Value(5), 106032, false}, {Json::Value("4"), 106032, false},
  };
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ip_type.toStyledString());
    const size_t queries = library_.network_info_queries().size();
    Json::Value params(Json::objectValue);
    if (!c.ip_type.isNull()) params["ip_type"] = c.ip_type;
    EXPECT_EQ(Start(id++, "networkInfo", Json::Value(), params), c.code);
    if (c.code != 0) {
      EXPECT_TRUE(Logged(" invalid param"));
      EXPECT_EQ(library_.network_info_queries().size(), queries);
      continue;
    }
    ASSERT_EQ(library_.network_info_queries().size(), queries + 1);
    EXPECT_EQ(library_.network_info_queries().back(), c.ipv4_only);
  }
}

TEST_F(NetworkProviderTest, NetworkInfoReportsAdaptersAndProxyThenStops) {
  NetworkInfoResult info;
  info.adapters.push_back({true, "eth0", "00:11:22:33:44:55", {"192.0.2.7"}, {}});
  library_.set_network_info(info);
  Json::Value proxy;
  proxy["mode"] = "direct";
  web_service_.set_proxy_setting(proxy);
  ASSERT_EQ(Start(1, "networkInfo", Json::Value()), 0u);
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]["msg_type"].asString(), "update");
  EXPECT_EQ(page[0]["taskType"].asString(), "networkInfo");
  EXPECT_EQ(page[0]["context"]["task"].asUInt64(), 1u);
  const Json::Value& adapter = page[0]["payload"]["adapter_list"][0];
  EXPECT_TRUE(adapter["is_activate"].asBool());
  EXPECT_EQ(adapter["name"].asString(), "eth0");
  EXPECT_EQ(adapter["mac_address"].asString(), "00:11:22:33:44:55");
  EXPECT_EQ(adapter["ipv4_address"][0].asString(), "192.0.2.7");
  EXPECT_TRUE(adapter["ipv6_address"].isNull());
  EXPECT_EQ(page[0]["payload"]["proxy_setting"], proxy);
  EXPECT_EQ(page[1]["msg_type"].asString(), "stop");
  EXPECT_EQ(page[1]["stopType"].asString(), "auto");
  EXPECT_EQ(page[1]["taskId"].asUInt64(), 1u);

  // Without the web service the report carries no proxy (a new provider looks it up afresh).
  host_.message_queue().UnregisterModule(kWebServiceModuleId);
  provider_.reset();
  provider_ = std::make_shared<CNetworkProvider>(framework_, kProviderNetwork);
  ASSERT_EQ(Start(2, "networkInfo", Json::Value()), 0u);
  page = TakePage();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_FALSE(page[0]["payload"].isMember("proxy_setting"));
}

TEST_F(NetworkProviderTest, StoppingTheOnlyTaskEndsTheRunAndDropsLateRecords) {
  ASSERT_EQ(Start(1, "ping", "a.test"), 0u);
  ScriptableSniffer& sniffer = Sniffer(0);
  Stop(1);
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["msg_type"].asString(), "stop");
  EXPECT_EQ(page[0]["stopType"].asString(), "manual");
  EXPECT_EQ(page[0]["jsCallId"].asString(), "stop-call");
  EXPECT_EQ(page[0]["taskId"].asUInt64(), 1u);
  EXPECT_EQ(sniffer.stop_count(), 1);
  EXPECT_EQ(sniffer.release_count(), 1);

  const PacketSniffResult late = Hop(1);
  sniffer.Deliver(&late);
  EXPECT_TRUE(TakePage().empty());
  EXPECT_TRUE(Logged(" can't find test info for: task type ping, url a.test 2"));
}

TEST_F(NetworkProviderTest, StopRequestsChooseTheirReport) {
  ASSERT_EQ(Start(1, "ping", "a.test"), 0u);
  ASSERT_EQ(Start(2, "ping", "a.test"), 0u);
  Stop(1, /*forced=*/true);
  EXPECT_TRUE(TakePage().empty());
  EXPECT_EQ(Sniffer(0).stop_count(), 0);  // task 2 still uses the run
  Stop(2, /*forced=*/false, /*from_timeout=*/true);
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["stopType"].asString(), "auto");
  EXPECT_EQ(Sniffer(0).stop_count(), 1);

  provider_->StopDiagnostic(nullptr, StopTask());
  EXPECT_TRUE(Logged(" invalid param"));
  EXPECT_TRUE(TakePage().empty());
}

TEST_F(NetworkProviderTest, RecordsDeliveredDuringScheduleCheckArriveAfterTheStart) {
  library_.set_delivery(ScriptableSniffer::Delivery::kSynchronous);
  library_.set_records({Record(kSniffStateStart), Hop(1), Record(kSniffStateFinished)});
  ASSERT_EQ(Start(1, "tr", "a.test"), 0u);
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 3u);
  EXPECT_TRUE(page[0]["payload"].isMember("local_info"));
  EXPECT_EQ(page[1]["payload"]["index"].asInt(), 1);
  EXPECT_EQ(page[2]["msg_type"].asString(), "stop");
  EXPECT_EQ(Sniffer(0).stop_count(), 1);
  EXPECT_EQ(Sniffer(0).release_count(), 1);
}

TEST_F(NetworkProviderTest, ScheduledRecordsAndARecordFromInsideStopAreHandled) {
  library_.set_delivery(ScriptableSniffer::Delivery::kScheduled);
  library_.set_records({Record(kSniffStateStart), Record(kSniffStateError)});
  library_.set_record_on_stop(Record(kSniffStateStopped));
  ASSERT_EQ(Start(1, "mtr", "a.test"), 0u);
  std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[1]["msg_type"].asString(), "error");
  Stop(1);
  page = TakePage();
  ASSERT_EQ(page.size(), 1u);  // the manual stop; the sniffer's own stop finds no test
  EXPECT_EQ(page[0]["stopType"].asString(), "manual");
  EXPECT_TRUE(Logged(" can't find test info for: task type mtr, url a.test 6"));
}

TEST_F(NetworkProviderTest, DestructionEndsEveryRunOnceAndForgetsTheWebService) {
  ASSERT_EQ(Start(1, "mtr", "a.test"), 0u);
  ASSERT_EQ(Start(2, "mtr", "a.test"), 0u);
  ASSERT_EQ(Start(3, "ping", "b.test"), 0u);
  ASSERT_EQ(Start(4, "webservice", "c.test"), 0u);
  const PacketSniffResult pending = Hop(1);
  Sniffer(0).Deliver(&pending);  // still queued when the provider goes
  provider_.reset();
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Sniffer(i).stop_count(), 1);
    EXPECT_EQ(Sniffer(i).release_count(), 1);
  }
  EXPECT_EQ(web_service_.stopped(), std::vector<std::string>{"run-1"});
  ASSERT_FALSE(web_service_.delegate_calls().empty());
  EXPECT_EQ(web_service_.delegate_calls().back(), nullptr);
  EXPECT_TRUE(TakePage().empty());
  EXPECT_FALSE(host_.memory_log().HasLineEndingWith(" count not correct"));
}

TEST_F(NetworkProviderTest, AfterTheTerminationNoticeTheWebServiceIsLeftAlone) {
  ASSERT_EQ(Start(1, "cert", "c.test"), 0u);
  provider_->OnBeforeTerm();
  provider_.reset();
  EXPECT_EQ(web_service_.delegate_calls().size(), 1u);
  EXPECT_NE(web_service_.delegate_calls().back(), nullptr);
}

TEST_F(NetworkProviderTest, ProbeParametersReachTheSnifferAndSeparateTests) {
  struct Case {
    const char* type;
    const char* params;
    uint32_t protocol;
    uint16_t port;
    bool names;
  };
  const std::vector<Case> cases = {
      {"ping", R"({})", kProbeProtocolIcmp, 0, true},
      {"ping", R"({"protocol":"tcp"})", kProbeProtocolTcp, 443, true},
      {"multiPing", R"({"protocol":"udp"})", kProbeProtocolUdp, 33434, true},
      {"tr", R"({"protocol":"tcp","port":8443,"names":false})", kProbeProtocolTcp, 8443, false},
      {"mtr", R"({"protocol":"icmp","port":22})", kProbeProtocolIcmp, 0, true},
  };
  uint64_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.params);
    ASSERT_EQ(Start(id, c.type, "a.test", ParseJson(c.params)), 0u);
    const ScriptableSniffer::Settings& settings = Sniffer(id - 1).settings();
    EXPECT_EQ(settings.protocol, c.protocol);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.names, c.names);
    ++id;
  }
  // The same target over another protocol is another test, not a joiner.
  ASSERT_EQ(Start(id, "ping", "a.test", ParseJson(R"({"protocol":"udp"})")), 0u);
  EXPECT_EQ(library_.sniffer_count(), cases.size() + 1);
  ASSERT_EQ(Start(id + 1, "ping", "a.test", ParseJson(R"({"protocol":"udp","port":33434})")), 0u);
  EXPECT_EQ(library_.sniffer_count(), cases.size() + 1);
}

TEST_F(NetworkProviderTest, BadProbeParametersAreRefusedWithAReason) {
  const char* kProtocolReason = R"("protocol" must be "icmp", "tcp" or "udp")";
  const char* kPortReason = R"("port" must be a whole number from 1 to 65535)";
  const char* kNamesReason = R"("names" must be true or false)";
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"protocol":"sctp"})", kProtocolReason},
      {R"({"protocol":1})", kProtocolReason},
      {R"({"protocol":"tcp","port":0})", kPortReason},
      {R"({"protocol":"udp","port":70000})", kPortReason},
      {R"({"protocol":"tcp","port":"x"})", kPortReason},
      {R"({"protocol":"tcp","port":44.5})", kPortReason},
      {R"({"names":"no"})", kNamesReason},
  };
  for (const auto& [params, reason] : cases) {
    SCOPED_TRACE(params);
    EXPECT_EQ(Start(1, "tr", "a.test", ParseJson(params)), RESULT_DIAGNOSTIC_INVALID_PARAM);
    EXPECT_TRUE(Logged(std::string(" invalid param: ") + reason));
  }
  EXPECT_EQ(library_.sniffer_count(), 0u);
}

TEST_F(NetworkProviderTest, RecordsSayHowTheyWereProbed) {
  ASSERT_EQ(Start(1, "tr", "a.test", ParseJson(R"({"protocol":"tcp"})")), 0u);
  ASSERT_EQ(Start(2, "mtr", "a.test"), 0u);
  ASSERT_EQ(Start(3, "ping", "a.test", ParseJson(R"({"protocol":"udp","port":53})")), 0u);
  PacketSniffResult hop = Hop(1);
  hop.name = "r1.chain.test";
  PacketSniffResult destination = Hop(2);
  destination.is_destination = true;
  destination.port_state = "open";
  for (size_t i = 0; i < 3; ++i) {
    Sniffer(i).Deliver(&hop);
    Sniffer(i).Deliver(&destination);
  }
  const std::vector<Json::Value> page = TakePage();
  ASSERT_EQ(page.size(), 6u);
  const Json::Value& tr_hop = page[0]["payload"];
  EXPECT_EQ(tr_hop["protocol"].asString(), "tcp");
  EXPECT_EQ(tr_hop["port"].asInt(), 443);
  EXPECT_EQ(tr_hop["name"].asString(), "r1.chain.test");
  EXPECT_FALSE(tr_hop.isMember("port_state"));
  EXPECT_EQ(page[1]["payload"]["port_state"].asString(), "open");
  const Json::Value& mtr_hop = page[2]["payload"];
  EXPECT_EQ(mtr_hop["protocol"].asString(), "icmp");
  EXPECT_FALSE(mtr_hop.isMember("port"));
  EXPECT_EQ(mtr_hop["name"].asString(), "r1.chain.test");
  const Json::Value& ping_reply = page[4]["payload"];
  EXPECT_EQ(ping_reply["protocol"].asString(), "udp");
  EXPECT_EQ(ping_reply["port"].asInt(), 53);
  EXPECT_FALSE(ping_reply.isMember("name"));
}

}  // namespace
}  // namespace diagnostic
