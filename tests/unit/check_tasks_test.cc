// The "check" task of the network provider on the scriptable library, web service and name
// lookup: its plan, which sub-runs run at the same time, a step message as each step ends, the
// final report, the parameters it refuses, and a stop that ends every sub-run.
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "diagnostic_result_codes.h"
#include "network_provider_fixture.h"

namespace diagnostic {
namespace {

using host::testing::ScriptableSniffer;

// The single host every check step targets. Answered or Silent decide whether its name lookup
// succeeds.
constexpr char kHost[] = "meet.example.test";
constexpr char kUrl[] = "https://meet.example.test/";

// One name server answers with the single address 198.18.3.2. The first test expects that address
// in the names step result and the route and ping steps to go ahead.
NameLookupRecord Answered(const std::string& host) {
  NameServerAnswer answer;
  answer.server = "198.18.0.53";
  answer.outcome = NameServerOutcome::kAnswered;
  answer.answer = "NOERROR";
  answer.ms = 1.5;
  answer.addresses = {"198.18.3.2"};
  NameLookupRecord record;
  record.host = host;
  record.servers = {answer};
  return record;
}

// The only server gives no answer within 3000 ms, so the names step reports names.no_answer and
// lists that server in its figures.
NameLookupRecord Silent(const std::string& host) {
  NameServerAnswer answer;
  answer.server = "198.18.0.53";
  answer.outcome = NameServerOutcome::kNoAnswer;
  answer.ms = 3000;
  NameLookupRecord record;
  record.host = host;
  record.servers = {answer};
  return record;
}

// A route hop. A null ip stands for a hop that never replied, so rtt is 0 and ip_list stays empty.
// Every hop claims 10 probes sent.
PacketSniffResult Hop(uint32_t index, bool dest, double lost, const char* ip) {
  PacketSniffResult hop;
  hop.state = kSniffStateResult;
  hop.index = index;
  hop.is_destination = dest;
  hop.lost = lost;
  hop.rtt = ip != nullptr ? 23.0 : 0;
  hop.sent = 10;
  if (ip != nullptr) hop.ip_list = std::vector<std::string>{ip};
  return hop;
}

// Loss is derived from the counts. Stats(4, 0, 0) gives 100.0 * 4 / 4 = 100 percent lost, and
// Stats(4, 4, 23) gives 0. Zero sent is checked first so the division never runs with a zero
// divisor.
PacketSniffResult Stats(uint32_t sent, uint32_t received, double average) {
  PacketSniffResult stats;
  stats.state = kSniffStateResult;
  stats.sent = sent;
  stats.received = received;
  stats.lost = sent == 0 ? 0 : 100.0 * (sent - received) / sent;
  stats.average = average;
  return stats;
}

// The end record Deliver appends after every batch, so each sniffer's run counts as finished.
PacketSniffResult Finished() {
  PacketSniffResult end;
  end.state = kSniffStateFinished;
  return end;
}

class CheckTasksTest : public NetworkProviderFixture {
 protected:
  // Manual delivery keeps sniffer records from reaching the provider until a test calls Deliver,
  // so each test chooses the order. The one adapter has no proxy, so the plan's adapters step
  // reports adapters.direct.
  CheckTasksTest() {
    library_.set_delivery(ScriptableSniffer::Delivery::kManual);
    NetworkInfoResult info;
    info.adapters = {{true, "veth0", "", {"198.18.0.2"}, {}}};
    library_.set_network_info(info);
  }

  // Returns the start's result code: 0 when the check is accepted, an error code when it is
  // refused.
  uint32_t StartCheck(uint64_t id, Json::Value params) {
    return Start(id, "check", Json::Value(), std::move(params));
  }

  // The default check: one https URL, one media server, and 2 rounds. The rounds value shows up as
  // consist_time 2 in the TCP route sniffer's settings.
  static Json::Value Params() {
    Json::Value params(Json::objectValue);
    params["urls"].append(kUrl);
    params["media"].append("198.18.3.2:3478");
    params["rounds"] = 2;
    return params;
  }

  // The sniffer of a mode and protocol; fails the test when there is none.
  ScriptableSniffer& SnifferOf(uint32_t mode, uint32_t protocol) {
    // Returns the first sniffer whose mode and protocol both match. On no match it records a
    // failure and falls back to sniffer 0 so the test can go on.
    for (size_t i = 0; i < library_.sniffer_count(); ++i) {
      ScriptableSniffer* sniffer = library_.sniffer(i);
      if (sniffer->GetWorkingMode() == mode && sniffer->settings().protocol == protocol) {
        return *sniffer;
      }
    }
    ADD_FAILURE() << "no sniffer of mode " << mode << " and protocol " << protocol;
    return *library_.sniffer(0);
  }

  // Each record is handed over by address, then the end record, which closes that sniffer's run.
  void Deliver(ScriptableSniffer& sniffer, const std::vector<PacketSniffResult>& records) {
    for (const PacketSniffResult& record : records) sniffer.Deliver(&record);
    const PacketSniffResult end = Finished();
    sniffer.Deliver(&end);
  }

  // Only the first run of the kind gets the result, as a kWebDiagResult.
  void DeliverWeb(const std::string& kind, Json::Value result) {
    for (const auto& run : web_service_.runs()) {
      if (run.kind == kind) {
        web_service_.DeliverResult(kind, kWebDiagResult, run.call_id, std::move(result));
        return;
      }
    }
    ADD_FAILURE() << "no " << kind << " run";
  }

  // A UDP report with 250 of 250 packets received, sent to the first media probe. The check turns
  // it into media.udp.
  void DeliverMedia() {
    MediaProbeRecord report;
    report.kind = MediaProbeRecord::kReport;
    report.transport = MediaTransport::kUdp;
    report.server = "198.18.3.2:3478";
    report.stats.sent = 250;
    report.stats.received = 250;
    report.stats.rtt_avg = 1.2;
    report.stats.jitter = 0.3;
    MediaAttempt attempt;
    attempt.server = "198.18.3.2:3478";
    report.attempts = {attempt};
    library_.media_probe(0)->Deliver(report);
  }

  // The step messages among `page`, by step name.
  static std::map<std::string, Json::Value> Steps(const std::vector<Json::Value>& page) {
    // Plan, report, and stop messages are dropped. If a step name repeats, the later message
    // replaces the earlier one.
    std::map<std::string, Json::Value> steps;
    for (const Json::Value& message : page) {
      if (message["payload"]["phase"].asString() == "step") {
        steps[message["payload"]["step"].asString()] = message["payload"];
      }
    }
    return steps;
  }
};

// A direct visit that succeeded with HTTP 200. The empty proxy marks it as not proxied, so route
// and ping are judged on their own probes.
Json::Value Visit() {
  Json::Value visit(Json::objectValue);
  visit["curl_err_code"] = 0;
  visit["curl_err_msg"] = "";
  visit["failed_phase"] = "";
  visit["http_code"] = 200;
  visit["dns_ms"] = 2.0;
  visit["connect_ms"] = 1.0;
  visit["tls_ms"] = 6.0;
  visit["ttfb_ms"] = 10.0;
  visit["total_ms"] = 21.0;
  visit["proxy"] = "";
  return visit;
}

// A verified certificate, valid until 2099, whose DNS name matches the host, which yields cert.ok.
Json::Value TrustedCert() {
  Json::Value cert(Json::objectValue);
  cert["curl_err_code"] = 0;
  cert["cert_info"]["Not After"] = "2099-01-01T00:00:00Z";
  cert["cert_info"]["Verified"] = true;
  cert["cert_info"]["Verify Error"] = "";
  cert["cert_info"]["DNS Names"] = kHost;
  return cert;
}

// The name answers, so every sub-run starts at once. Steps arrive as their inputs arrive, and the
// report and auto stop follow the last one.
TEST_F(CheckTasksTest, RunsItsStepsAtOnceAndJudgesPingsByTcpWhenEchoIsDropped) {
  library_.set_name_lookup(kHost, Answered(kHost));
  ASSERT_EQ(StartCheck(1, Params()), 0u);
  std::vector<Json::Value> page = TakePage();
  ASSERT_GE(page.size(), 2u);
  // The first message is always the plan, whose rows fix each step's index.
  const Json::Value& plan = page[0]["payload"];
  EXPECT_EQ(page[0]["taskType"].asString(), "check");
  EXPECT_EQ(plan["phase"].asString(), "plan");
  std::vector<std::string> planned;
  for (const Json::Value& step : plan["steps"]) {
    planned.push_back(step["step"].asString() + " " + step["target"].asString());
  }
  // Adapters has no target, which is why its entry ends in a bare space.
  EXPECT_EQ(planned, (std::vector<std::string>{
                         "adapters ", "names meet.example.test", "http https://meet.example.test/",
                         "cert https://meet.example.test/", "route meet.example.test",
                         "ping meet.example.test", "media 198.18.3.2:3478"}));

  // Names answered: every probe of the host runs now, beside the media probe, all at once.
  ASSERT_EQ(library_.sniffer_count(), 4u);
  // The four sniffers are route and ping, each over ICMP and over TCP. The two web runs are the
  // visit and the certificate check.
  EXPECT_EQ(web_service_.runs().size(), 2u);
  ASSERT_NE(library_.media_probe(0), nullptr);
  ScriptableSniffer& mtr_tcp = SnifferOf(kSnifferModeMtr, kProbeProtocolTcp);
  // Port 443 comes from the https scheme of the URL.
  EXPECT_EQ(mtr_tcp.settings().port, 443);
  EXPECT_EQ(mtr_tcp.settings().consist_time, 2);
  EXPECT_EQ(mtr_tcp.settings().target_url, kHost);
  std::map<std::string, Json::Value> steps = Steps(page);
  // Adapters and names are already reported in the first page, before any probe answers.
  EXPECT_EQ(steps["adapters"]["reason"].asString(), "adapters.direct");
  EXPECT_EQ(steps["names"]["reason"].asString(), "names.ok");
  EXPECT_EQ(steps["names"]["result"]["servers"][0]["addresses"][0].asString(), "198.18.3.2");

  // Routers and the server drop echo; TCP 443 reaches in 3 hops.
  Deliver(SnifferOf(kSnifferModeMtr, kProbeProtocolIcmp),
          {Hop(1, false, 100, nullptr), Hop(2, false, 100, nullptr)});
  // Only TCP reaches the destination, at hop index 3. That index becomes the route figure hops =
  // 3.
  Deliver(mtr_tcp, {Hop(1, false, 100, nullptr), Hop(3, true, 0, "198.18.3.2")});
  Deliver(SnifferOf(kSnifferModePing, kProbeProtocolIcmp), {Stats(4, 0, 0)});
  Deliver(SnifferOf(kSnifferModePing, kProbeProtocolTcp), {Stats(4, 4, 23)});
  page = TakePage();
  EXPECT_TRUE(Steps(page).empty()) << "route and ping wait for the visit's proxy";

  DeliverWeb(kWebDiagKindHttp, Visit());
  DeliverWeb(kWebDiagKindCert, TrustedCert());
  page = TakePage();
  steps = Steps(page);
  EXPECT_EQ(steps["http"]["reason"].asString(), "http.ok");
  EXPECT_EQ(steps["http"]["result"]["http_code"].asInt(), 200);
  EXPECT_EQ(steps["cert"]["reason"].asString(), "cert.ok");
  // The ICMP route never reached the destination, but TCP did, so the reason is route.tcp_ok. Both
  // ICMP hops are still kept in the result.
  EXPECT_EQ(steps["route"]["reason"].asString(), "route.tcp_ok");
  EXPECT_EQ(steps["route"]["figures"]["hops"].asInt(), 3);
  EXPECT_EQ(steps["route"]["result"]["icmp"].size(), 2u);
  // ICMP lost 4 of 4 while TCP got 4 of 4, so the ping step is filtered but fine. Its index 5 is
  // its place in the plan, counting from adapters at 0.
  EXPECT_EQ(steps["ping"]["reason"].asString(), "ping.filtered");
  EXPECT_EQ(steps["ping"]["verdict"].asString(), "fine");
  EXPECT_EQ(steps["ping"]["index"].asInt(), 5);
  ASSERT_EQ(steps.count("media"), 0u);

  DeliverMedia();
  page = TakePage();
  // Three messages: the media step, the report, and the automatic stop.
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[0]["payload"]["reason"].asString(), "media.udp");
  const Json::Value& report = page[1]["payload"];
  EXPECT_EQ(report["phase"].asString(), "report");
  EXPECT_EQ(report["verdict"].asString(), "fine");
  EXPECT_EQ(report["reason"].asString(), "overall.fine");
  // All 7 steps are fine, so no step decides the verdict, and the report's step is -1.
  EXPECT_EQ(report["figures"]["steps"].asInt(), 7);
  EXPECT_EQ(report["step"].asInt(), -1);
  EXPECT_EQ(report["counts"]["fine"].asInt(), 7);
  ASSERT_EQ(report["steps"].size(), 7u);
  // Report rows carry verdicts only; each step's full result went out in its own step message.
  EXPECT_FALSE(report["steps"][0].isMember("result"));
  EXPECT_TRUE(report["elapsed_ms"].isDouble());
  EXPECT_EQ(page[2]["msg_type"].asString(), "stop");
  EXPECT_EQ(page[2]["stopType"].asString(), "auto");
  EXPECT_EQ(page[2]["taskId"].asUInt64(), 1u);
  // After the automatic stop, each sniffer has been released at least once.
  for (size_t i = 0; i < library_.sniffer_count(); ++i) {
    EXPECT_GE(library_.sniffer(i)->release_count(), 1) << i;
  }
}

TEST_F(CheckTasksTest, ANameThatDoesNotResolveDecidesOnceAndItsStepsAreSkipped) {
  // The name gets no answer, and with no proxy nothing can reach the host.
  library_.set_name_lookup(kHost, Silent(kHost));
  Json::Value params = Params();
  // Without media servers, the media step ends at once with media.no_servers.
  params.removeMember("media");
  ASSERT_EQ(StartCheck(1, params), 0u);
  const std::vector<Json::Value> page = TakePage();
  // No sniffer or web run is ever started for a host whose name did not resolve.
  EXPECT_EQ(library_.sniffer_count(), 0u);
  EXPECT_TRUE(web_service_.runs().empty());
  const std::map<std::string, Json::Value> steps = Steps(page);
  EXPECT_EQ(steps.at("names")["reason"].asString(), "names.no_answer");
  EXPECT_EQ(steps.at("names")["figures"]["servers"].asString(), "198.18.0.53");
  // Every step that needs the name is skipped and carries no result.
  for (const char* name : {"http", "cert", "route", "ping"}) {
    EXPECT_EQ(steps.at(name)["verdict"].asString(), "skipped") << name;
    EXPECT_EQ(steps.at(name)["reason"].asString(), "step.needs_name") << name;
    EXPECT_FALSE(steps.at(name).isMember("result")) << name;
  }
  EXPECT_EQ(steps.at("media")["reason"].asString(), "media.no_servers");
  // The report is second to last, since the stop message always comes after it.
  const Json::Value& report = page[page.size() - 2]["payload"];
  EXPECT_EQ(report["verdict"].asString(), "broken");
  EXPECT_EQ(report["reason"].asString(), "names.no_answer");
  // Step 1 is the names row, whose failure alone decides the broken verdict.
  EXPECT_EQ(report["step"].asInt(), 1);
  EXPECT_EQ(report["counts"]["broken"].asInt(), 1);
  // The 5 skipped are http, cert, route, ping, and media. Together with broken names and fine
  // adapters, that covers all 7 rows.
  EXPECT_EQ(report["counts"]["skipped"].asInt(), 5);
}

TEST_F(CheckTasksTest, ThroughAProxyTheVisitRunsAndTheNamesAreOnlyWorthALook) {
  Json::Value proxy(Json::objectValue);
  proxy["https_proxy"] = "http://198.18.1.1:3128";
  // With an https proxy, the web runs go ahead even though the name is silent, while the sniffers
  // still do not start.
  web_service_.set_proxy_setting(proxy);
  library_.set_name_lookup(kHost, Silent(kHost));
  ASSERT_EQ(StartCheck(1, Params()), 0u);
  std::vector<Json::Value> page = TakePage();
  EXPECT_EQ(library_.sniffer_count(), 0u);
  ASSERT_EQ(web_service_.runs().size(), 2u);
  Json::Value visit = Visit();
  // Through the proxy there is no local DNS or connect time. The 4.0 ms proxy time is reported
  // again in the names step's figures.
  visit["dns_ms"] = 0;
  visit["connect_ms"] = 0;
  visit["proxy"] = "http://198.18.1.1:3128";
  visit["proxy_ms"] = 4.0;
  DeliverWeb(kWebDiagKindHttp, visit);
  // The new page is added to the first one so Steps also sees adapters and names, which were
  // reported at the start.
  for (Json::Value& message : TakePage()) page.push_back(std::move(message));
  const std::map<std::string, Json::Value> steps = Steps(page);
  EXPECT_EQ(steps.at("adapters")["reason"].asString(), "adapters.proxy");
  EXPECT_EQ(steps.at("http")["reason"].asString(), "http.ok_proxy");
  EXPECT_EQ(steps.at("names")["reason"].asString(), "names.proxy_resolves");
  EXPECT_EQ(steps.at("names")["figures"]["proxy_ms"].asDouble(), 4.0);
  // Route still needs a locally resolved name, and the proxy does not supply one.
  EXPECT_EQ(steps.at("route")["reason"].asString(), "step.needs_name");
}

TEST_F(CheckTasksTest, AVisitRefusedForItsCertificateNamesTheCertificate) {
  library_.set_name_lookup(kHost, Answered(kHost));
  Json::Value params = Params();
  params.removeMember("media");
  ASSERT_EQ(StartCheck(1, params), 0u);
  std::vector<Json::Value> page = TakePage();
  Json::Value refused(Json::objectValue);
  // curl error 60 in the tls phase, delivered as kWebDiagError rather than a result.
  refused["curl_err_code"] = 60;
  refused["curl_err_msg"] = "SSL certificate problem: unable to get local issuer certificate";
  refused["failed_phase"] = "tls";
  refused["http_code"] = 0;
  refused["proxy"] = "";
  for (const auto& run : web_service_.runs()) {
    if (run.kind == kWebDiagKindHttp) {
      web_service_.DeliverResult(run.kind, kWebDiagError, run.call_id, refused);
    }
  }
  // The failed visit stays unreported until the certificate result shows whether the certificate
  // caused it.
  EXPECT_EQ(Steps(TakePage()).count("http"), 0u) << "the visit waits for the certificate";
  Json::Value cert = TrustedCert();
  cert["cert_info"]["Verified"] = false;
  cert["cert_info"]["Verify Error"] = "unable to get local issuer certificate";
  DeliverWeb(kWebDiagKindCert, cert);
  // Every probe succeeds, so the certificate is the only broken row.
  Deliver(SnifferOf(kSnifferModeMtr, kProbeProtocolIcmp), {Hop(1, true, 0, "198.18.3.2")});
  Deliver(SnifferOf(kSnifferModeMtr, kProbeProtocolTcp), {Hop(1, true, 0, "198.18.3.2")});
  Deliver(SnifferOf(kSnifferModePing, kProbeProtocolIcmp), {Stats(4, 4, 1)});
  Deliver(SnifferOf(kSnifferModePing, kProbeProtocolTcp), {Stats(4, 4, 1)});
  for (Json::Value& message : TakePage()) page.push_back(std::move(message));
  const std::map<std::string, Json::Value> steps = Steps(page);
  // The visit is charged to the certificate, yet it keeps its own curl error in its result.
  EXPECT_EQ(steps.at("http")["reason"].asString(), "step.needs_certificate");
  EXPECT_EQ(steps.at("http")["result"]["curl_err_code"].asInt(), 60);
  EXPECT_EQ(steps.at("cert")["reason"].asString(), "cert.untrusted");
  const Json::Value& report = page[page.size() - 2]["payload"];
  EXPECT_EQ(report["reason"].asString(), "cert.untrusted");
  EXPECT_EQ(report["verdict"].asString(), "broken");
  // Row 3, the certificate, decides the verdict, not the visit at row 2.
  EXPECT_EQ(report["step"].asInt(), 3) << "the certificate's row decides";
}

TEST_F(CheckTasksTest, StopEndsEverySubRunAndNothingFollows) {
  library_.set_name_lookup(kHost, Answered(kHost));
  // The second URL's name is silent, so its steps are skipped. The 4 sniffers and 2 web runs all
  // belong to the first host.
  library_.set_name_lookup("other.example.test", Silent("other.example.test"));
  Json::Value params = Params();
  params["urls"].append("https://other.example.test:8443/");
  ASSERT_EQ(StartCheck(1, params), 0u);
  TakePage();
  ASSERT_EQ(library_.sniffer_count(), 4u);
  // A manual stop of the whole check, while every sub-run is still waiting.
  Stop(1);
  for (size_t i = 0; i < library_.sniffer_count(); ++i) {
    EXPECT_GE(library_.sniffer(i)->stop_count(), 1) << i;
  }
  EXPECT_EQ(web_service_.stopped().size(), 2u);
  EXPECT_TRUE(library_.media_probe(0)->released);
  std::vector<Json::Value> page = TakePage();
  // Only the manual stop is posted; no partial report comes with it.
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0]["stopType"].asString(), "manual");

  // Late results of the stopped runs reach nobody.
  DeliverWeb(kWebDiagKindHttp, Visit());
  DeliverMedia();
  // Results that arrive after the stop post nothing.
  EXPECT_TRUE(TakePage().empty());
}

TEST_F(CheckTasksTest, WaitingNameLookupsAreReleasedByStop) {
  // No lookup answer is set for the host, so the lookup stays pending.
  ASSERT_EQ(StartCheck(1, Params()), 0u);
  TakePage();
  ASSERT_NE(library_.name_lookup_for(kHost), nullptr);
  Stop(1);
  EXPECT_TRUE(library_.name_lookup_for(kHost)->released());
  // An answer that arrives after the release starts no probes.
  library_.name_lookup_for(kHost)->Deliver(Answered(kHost));
  TakePage();
  EXPECT_EQ(library_.sniffer_count(), 0u);
}

TEST_F(CheckTasksTest, RefusesParamsOfTheWrongTypeOrRange) {
  // Copies the valid params and replaces one key, so each refusal has exactly one cause.
  const auto with = [](const char* key, const Json::Value& value) {
    Json::Value params = Params();
    params[key] = value;
    return params;
  };
  Json::Value four(Json::arrayValue);
  for (int i = 0; i < 4; ++i) four.append("https://h" + std::to_string(i) + ".example.test/");
  Json::Value not_urls(Json::arrayValue);
  not_urls.append("ftp://meet.example.test/");
  Json::Value numbers(Json::arrayValue);
  numbers.append(1);
  const struct {
    const char* what;
    Json::Value params;
  } rows[] = {
      {"rounds 0", with("rounds", 0)},
      {"rounds 61", with("rounds", 61)},
      {"rounds as text", with("rounds", "10")},
      {"urls not an array", with("urls", kUrl)},
      {"four urls", with("urls", four)},
      {"no http url", with("urls", not_urls)},
      {"a url that is no string", with("urls", numbers)},
      {"media malformed", with("media", numbers)},
  };
  uint64_t id = 1;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row uses a fresh id, so only the bad parameter can be what refuses it.
    EXPECT_EQ(StartCheck(id++, row.params), static_cast<uint32_t>(RESULT_DIAGNOSTIC_INVALID_PARAM));
  }
  // A refused start posts nothing to the page.
  EXPECT_TRUE(TakePage().empty());
  ASSERT_EQ(StartCheck(id, Params()), 0u);
  // The same id is refused while its check is still running.
  EXPECT_EQ(StartCheck(id, Params()), static_cast<uint32_t>(RESULT_DIAGNOSTIC_INVALID_PARAM))
      << "a check of that id is running";
}

TEST_F(CheckTasksTest, WithoutUrlsTheAccountsServiceAddressesAreChecked) {
  // With no URLs given, the logged-in account's service addresses become the http targets.
  pt_app_.logined = true;
  pt_app_.web_service.urls.webDomain = L"https://meet.example.test/portal";
  pt_app_.web_service.urls.meetingDomain = L"https://meet.example.test/join";
  pt_app_.web_service.urls.logDomain = L"https://log.example.test";
  pt_app_.web_service.urls.jidDomain = L"xmpp.example.test";
  ASSERT_EQ(StartCheck(1, Json::Value(Json::objectValue)), 0u);
  const std::vector<Json::Value> page = TakePage();
  std::vector<std::string> http;
  for (const Json::Value& step : page[0]["payload"]["steps"]) {
    if (step["step"].asString() == "http") http.push_back(step["target"].asString());
  }
  // Only the portal and log addresses become http steps. The join address and the jid domain do
  // not appear.
  EXPECT_EQ(http, (std::vector<std::string>{"https://meet.example.test/portal",
                                            "https://log.example.test"}));
  const Json::Value& steps = page[0]["payload"]["steps"];
  // With no media in the params, the last plan row has an empty target.
  EXPECT_EQ(steps[steps.size() - 1]["target"].asString(), "");
}

}  // namespace
}  // namespace diagnostic
