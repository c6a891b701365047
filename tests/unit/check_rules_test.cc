// The connection check's rules against the situations a check meets: each row is what a step's
// sub-runs really report in one of them (healthy; routers and server drop echo with TCP 443
// open; only the server drops echo; no DNS answer; proxy only; UDP blocked with TURN over TCP;
// the service down; a certificate not trusted) or a threshold, and the finding it must give.
#include "providers/check_rules.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "diagnostic_result_codes.h"

namespace diagnostic {
namespace {

// Parses JSON for the fixtures and expected figures, reporting a parse failure as a test failure
// that shows the text. It still returns the value, which stays null when parsing fails, so a bad
// fixture also fails the row that uses it.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
  return value;
}

// Builds a sub-run end that reported normally: reported is set, and the code (0 unless given) and
// parsed payload ride along, as a step's sub-run would deliver them to the judges.
SubRunEnd Update(const std::string& payload, uint32_t code = 0) {
  SubRunEnd end;
  end.reported = true;
  end.code = code;
  end.payload = Parse(payload);
  return end;
}

// Same as Update but also marks the sub-run as having ended in error, which the judges read as a
// failed visit or probe rather than a report.
SubRunEnd Error(const std::string& payload, uint32_t code = 0) {
  SubRunEnd end = Update(payload, code);
  end.error = true;
  return end;
}

// The address most rows judge against; the host and port figures the rows expect (the host name,
// 443) are taken from this URL.
constexpr char kUrl[] = "https://meet.example.test/";
// A fixed clock for JudgeCert, so the day counts in the certificate rows do not change with the
// day the test runs.
const std::chrono::system_clock::time_point kNow =
    std::chrono::system_clock::from_time_t(1796083200);  // 2026-12-01T00:00:00Z

// A visit's payload: the phases given, the rest as a healthy direct visit.
std::string Visit(const std::string& extra) {
  // Builds the JSON text of a visit. `extra` is either empty or begins with a comma; its keys
  // repeat ones set here, and with JsonCpp's default settings a repeated key replaces the earlier
  // value, so extra ",\"dns_ms\":1000.5" overrides only the DNS time.
  return R"({"curl_err_code":0,"curl_err_msg":"","failed_phase":"","http_code":200,)"
         R"("dns_ms":3.1,"connect_ms":1.2,"proxy_ms":0,"tls_ms":8.4,"ttfb_ms":12.0,)"
         R"("total_ms":41.2,"proxy":"")" +
         extra + "}";
}

// Builds a certificate sub-run payload whose cert_info carries the expiry, whether it verified,
// the verify error and the names it covers, which default to the host in kUrl.
std::string Cert(const std::string& not_after, bool verified, const std::string& error,
                 const std::string& names = "meet.example.test") {
  return R"({"curl_err_code":0,"cert_info":{"Not After":")" + not_after + R"(","Verified":)" +
         (verified ? "true" : "false") + R"(,"Verify Error":")" + error + R"(","DNS_Names":")" +
         names + R"("}})";
}

// mtr hops: {index, is_dest, lose, avg_rtt, ip_list}.
std::vector<Json::Value> Hops(const std::string& list) {
  // Copies each element of the parsed JSON array into a vector, the form JudgeRoute takes for mtr
  // hops.
  std::vector<Json::Value> hops;
  for (const Json::Value& hop : Parse(list)) hops.push_back(hop);
  return hops;
}

// Three answering hops with no loss; the last is the destination, whose 1.2 ms is the average the
// healthy route row expects.
const std::vector<Json::Value> kIcmpHealthy =
    Hops(R"([{"index":1,"is_dest":false,"lose":0,"avg_rtt":0.4,"ip_list":["198.18.1.1"]},)"
         R"({"index":2,"is_dest":false,"lose":0,"avg_rtt":0.8,"ip_list":["198.18.2.1"]},)"
         R"({"index":3,"is_dest":true,"lose":0,"avg_rtt":1.2,"ip_list":["198.18.3.2"]}])");
// Routers and the server drop echo: nothing answers.
const std::vector<Json::Value> kIcmpSilent =
    Hops(R"([{"index":1,"is_dest":false,"lose":100,"avg_rtt":0,"ip_list":null},)"
         R"({"index":2,"is_dest":false,"lose":100,"avg_rtt":0,"ip_list":null}])");
// Only the server drops echo: the routers answer, the destination does not.
const std::vector<Json::Value> kIcmpServerSilent =
    Hops(R"([{"index":1,"is_dest":false,"lose":0,"avg_rtt":0.4,"ip_list":["198.18.1.1"]},)"
         R"({"index":2,"is_dest":false,"lose":0,"avg_rtt":0.8,"ip_list":["198.18.2.2"]},)"
         R"({"index":3,"is_dest":false,"lose":100,"avg_rtt":0,"ip_list":null}])");
// The TCP probe's view when echo is dropped: two silent routers, then the destination answering on
// an open port at 23 ms, which becomes the avg_ms of the TCP rows.
const std::vector<Json::Value> kTcpReaches =
    Hops(R"([{"index":1,"is_dest":false,"lose":100,"avg_rtt":0,"ip_list":null},)"
         R"({"index":2,"is_dest":false,"lose":100,"avg_rtt":0,"ip_list":null},)"
         R"({"index":3,"is_dest":true,"lose":0,"avg_rtt":23.0,"ip_list":["198.18.3.2"],)"
         R"("port_state":"open"}])");
// A TCP trace whose last answer comes from hop 2 and whose hop 3 is silent with no destination
// flag; the stopping hop and its address become the kRouteTcpStops figures.
const std::vector<Json::Value> kTcpStopsAt2 =
    Hops(R"([{"index":1,"is_dest":false,"lose":0,"avg_rtt":0.5,"ip_list":["198.18.1.1"]},)"
         R"({"index":2,"is_dest":false,"lose":0,"avg_rtt":0.9,"ip_list":["198.18.2.2"]},)"
         R"({"index":3,"is_dest":false,"lose":100,"avg_rtt":0,"ip_list":null}])");

// No proxy in use.
const ProxyUse kDirect;
// A proxy with its URL and a 4 ms proxy time; rows using it expect the proxy figure without the
// scheme and the 4.0 as proxy_ms.
const ProxyUse kProxy{"http://198.18.1.1:3128", 4.0};

// Ping payload; std::to_string writes the average with six decimals, which is still valid JSON.
std::string Ping(int sent, int received, double average) {
  return R"({"packetSend":)" + std::to_string(sent) + R"(,"packageReceived":)" +
         std::to_string(received) + R"(,"average":)" + std::to_string(average) + "}";
}

// A media report payload with the chosen transport, stats, quality band and the attempts list,
// which is inserted as raw JSON text.
std::string Media(const std::string& transport, double rtt, double jitter, double loss,
                  const std::string& band, const std::string& attempts) {
  return R"({"phase":"report","transport":")" + transport +
         R"(","server":"198.18.3.2:3478","stats":{"rtt_avg":)" + std::to_string(rtt) +
         R"(,"jitter":)" + std::to_string(jitter) + R"(,"loss":)" + std::to_string(loss) +
         R"(},"quality":{"mos":4.3,"band":")" + band + R"("},"attempts":)" + attempts + "}";
}

// Attempts where plain UDP and TURN over UDP got no answer and only TURN over TCP answered, all
// against the same server.
constexpr char kUdpSilentAttempts[] =
    R"([{"transport":"udp","server":"198.18.3.2:3478","outcome":"no_answer"},)"
    R"({"transport":"turn-udp","server":"198.18.3.2:3478","outcome":"no_answer"},)"
    R"({"transport":"turn-tcp","server":"198.18.3.2:3478","outcome":"answered"}])";

// Wraps a servers array in a name-lookup payload for the kUrl host that is not a literal address.
std::string Names(const std::string& servers) {
  return R"({"host":"meet.example.test","literal":false,"servers":)" + servers + "}";
}

// Table of situations: each row runs one judge on sub-run results and names the reason it must
// give and the figures it must carry.
TEST(CheckRulesTest, StepResultsGiveTheirFinding) {
  struct Row {
    const char* situation;
    // Wraps the judge call so each row can build its own inputs and call whichever judge it needs.
    std::function<CheckFinding()> judge;
    CheckReason reason;
    const char* figures;  // the key figures the words need; others may be there too
  };
  // Rows run in order; each step's rows cover healthy input first, then the failing situations.
  const Row rows[] = {
      // adapters
      {"healthy adapters",
       [] {
         // Two active adapters, but the expected count is 1 and the names figure lists only the
         // non-loopback one.
         return JudgeAdapters(Update(
             R"({"adapter_list":[{"is_activate":true,"name":"lo","ipv4_address":["127.0.0.1"]},)"
             R"({"is_activate":true,"name":"veth0","ipv4_address":["198.18.0.2"]}],)"
             R"("proxy_setting":{"https_proxy":"","http_proxy":""}})"));
       },
       CheckReason::kAdaptersDirect, R"({"adapters":1,"names":"veth0"})"},
      {"proxy only: the client would use the proxy",
       [] {
         // A non-empty https_proxy turns the finding into the proxy one; the expected proxy figure
         // drops the scheme.
         return JudgeAdapters(Update(
             R"({"adapter_list":[{"is_activate":true,"name":"veth0","ipv4_address":["198.18.0.2"]}],)"
             R"("proxy_setting":{"https_proxy":"http://198.18.1.1:3128"}})"));
       },
       CheckReason::kAdaptersProxy, R"({"proxy":"198.18.1.1:3128"})"},
      {"only loopback",
       [] {
         // Loopback is the only active adapter, which is a separate reason from having no adapter
         // at all.
         return JudgeAdapters(Update(
             R"({"adapter_list":[{"is_activate":true,"name":"lo","ipv4_address":["127.0.0.1"]}]})"));
       },
       CheckReason::kAdaptersLoopbackOnly, "{}"},
      {"no adapter up", [] { return JudgeAdapters(Update(R"({"adapter_list":null})")); },
       CheckReason::kAdaptersNone, "{}"},
      // names
      {"healthy names",
       [] {
         // One server answered; its time, its server and the address it gave become figures.
         return JudgeNames(Parse(
             Names(R"([{"server":"198.18.0.53","outcome":"answered","answer":"NOERROR","ms":1.5,)"
                   R"("addresses":["198.18.3.2"]}])")));
       },
       CheckReason::kNamesOk,
       R"({"host":"meet.example.test","server":"198.18.0.53","addresses":"198.18.3.2","ms":1.5})"},
      {"the first server is silent: the answer waits for it",
       [] {
         // The silent first server's 3000 ms wait adds to the answering server's 2 ms, so the
         // expected ms is 3002.0 and the server figure names the one that answered.
         return JudgeNames(Parse(
             Names(R"([{"server":"198.18.0.54","outcome":"no_answer","answer":"","ms":3000},)"
                   R"({"server":"198.18.0.53","outcome":"answered","answer":"NOERROR","ms":2,)"
                   R"("addresses":["198.18.3.2"]}])")));
       },
       CheckReason::kNamesSlow, R"({"server":"198.18.0.53","ms":3002.0})"},
      {"no DNS answer",
       [] {
         // Both servers silent; the expected servers figure joins them with a comma and a space.
         return JudgeNames(Parse(
             Names(R"([{"server":"198.18.0.53","outcome":"no_answer","answer":"","ms":3000},)"
                   R"({"server":"198.18.0.54","outcome":"no_answer","answer":"","ms":3000}])")));
       },
       CheckReason::kNamesNoAnswer,
       R"({"host":"meet.example.test","servers":"198.18.0.53, 198.18.0.54"})"},
      {"the name does not exist",
       [] {
         // NXDOMAIN from the server gives not-found, with the answer text kept as a figure.
         return JudgeNames(Parse(Names(
             R"([{"server":"198.18.0.53","outcome":"not_found","answer":"NXDOMAIN","ms":2}])")));
       },
       CheckReason::kNamesNotFound, R"({"servers":"198.18.0.53","answer":"NXDOMAIN"})"},
      {"every server refuses",
       [] {
         // A REFUSED answer from the only server gives the refused reason and keeps that answer
         // text as a figure.
         return JudgeNames(Parse(
             Names(R"([{"server":"198.18.0.53","outcome":"refused","answer":"REFUSED","ms":2}])")));
       },
       CheckReason::kNamesRefused, R"({"servers":"198.18.0.53","answer":"REFUSED"})"},
      {"the hosts file names it: the silent servers do not matter",
       [] {
         // A hosts_file entry wins over the silent server: the finding names the hosts file and
         // its address.
         return JudgeNames(
             Parse(R"({"host":"meet.example.test","literal":false,)"
                   R"("hosts_file":["198.18.3.2"],"servers":[{"server":)"
                   R"("198.18.0.53","outcome":"no_answer","answer":"","ms":3000}]})"));
       },
       CheckReason::kNamesHostsFile, R"({"host":"meet.example.test","addresses":"198.18.3.2"})"},
      {"resolv.conf names no server", [] { return JudgeNames(Parse(Names("[]"))); },
       CheckReason::kNamesNoServers, R"({"host":"meet.example.test"})"},
      {"a literal address",
       [] { return JudgeNames(Parse(R"({"host":"198.18.3.2","literal":true,"servers":[]})")); },
       CheckReason::kNamesAddress, R"({"host":"198.18.3.2"})"},
      {"proxy only: names fail locally, the proxy resolves",
       [] {
         // The local lookup alone gives no answer; this finding is then revised using the visit.
         const CheckFinding names = JudgeNames(Parse(
             Names(R"([{"server":"198.18.0.53","outcome":"no_answer","answer":"","ms":3000}])")));
         // A visit that succeeded through a proxy shows the name was resolved there, so the
         // no-answer finding becomes kNamesProxyResolves with the proxy and its time.
         return JudgeNamesAfterVisit(
             names, Update(Visit(R"(,"proxy":"http://198.18.1.1:3128","proxy_ms":4.0)")));
       },
       CheckReason::kNamesProxyResolves,
       R"({"servers":"198.18.0.53","proxy":"198.18.1.1:3128","proxy_ms":4.0})"},
      {"no DNS answer and the proxy failed too",
       [] {
         // Same failed local lookup, but now the visit fails in its proxy phase.
         const CheckFinding names = JudgeNames(Parse(
             Names(R"([{"server":"198.18.0.53","outcome":"no_answer","answer":"","ms":3000}])")));
         // A visit that failed in the proxy phase gives no evidence of resolution, so the
         // no-answer finding stands.
         return JudgeNamesAfterVisit(
             names, Error(R"({"curl_err_code":7,"failed_phase":"proxy","proxy":"",)"
                          R"("curl_err_msg":"Failed to connect","http_code":0})"));
       },
       CheckReason::kNamesNoAnswer, R"({"servers":"198.18.0.53"})"},
      // http
      {"healthy visit", [] { return JudgeHttp(Update(Visit("")), kUrl); }, CheckReason::kHttpOk,
       R"({"status":200,"total_ms":41.2,"host":"meet.example.test","port":443,"tls_ms":8.4})"},
      {"proxy only: the visit through the proxy",
       [] {
         // Zero DNS and connect times plus a proxy mark the visit as carried by the proxy.
         return JudgeHttp(
             Update(Visit(R"(,"dns_ms":0,"connect_ms":0,"proxy":"http://198.18.1.1:3128",)"
                          R"("proxy_ms":4.0)")),
             kUrl);
       },
       CheckReason::kHttpOkProxy, R"({"proxy":"198.18.1.1:3128","proxy_ms":4.0})"},
      {"service down: port closed",
       [] {
         // curl code 7 with "Connection refused" in its text gives kHttpRefused; the port figure
         // 443 comes from the URL's scheme.
         return JudgeHttp(Error(R"({"curl_err_code":7,"failed_phase":"connect","http_code":0,)"
                                R"("curl_err_msg":"Failed to connect to meet.example.test port 443)"
                                R"( after 1 ms: Connection refused","total_ms":1.1,"proxy":""})"),
                          kUrl);
       },
       CheckReason::kHttpRefused, R"({"host":"meet.example.test","port":443,"curl_code":7})"},
      {"service unreachable",
       [] {
         // "No route to host" gives unreachable; the 8080 figure comes from the port written in
         // the URL.
         return JudgeHttp(Error(R"({"curl_err_code":7,"failed_phase":"connect","http_code":0,)"
                                R"("curl_err_msg":"Failed to connect: No route to host"})"),
                          "http://198.18.3.2:8080/");
       },
       CheckReason::kHttpUnreachable, R"({"host":"198.18.3.2","port":8080})"},
      {"service down: libcurl's text names no cause, the TCP probes got a reset",
       [] {
         // curl's text here names neither a refusal nor a missing route.
         const CheckFinding visit =
             JudgeHttp(Error(R"({"curl_err_code":7,"failed_phase":"connect","http_code":0,)"
                             R"("curl_err_msg":"Failed to connect to 198.18.3.2 port 443 after)"
                             R"( 0 ms: Couldn't connect to server"})"),
                       "https://198.18.3.2/");
         // On its own, such a failure is judged unreachable.
         EXPECT_EQ(visit.reason, CheckReason::kHttpUnreachable);
         // A TCP probe at the destination reporting the port closed shows a reset came back, so
         // the finding becomes refused with the visit's own figures.
         return JudgeUnreachableVisit(visit,
                                      Hops(R"([{"index":2,"is_dest":true,"lose":0,"avg_rtt":1,)"
                                           R"("ip_list":["198.18.3.2"],"port_state":"closed"}])"));
       },
       CheckReason::kHttpRefused, R"({"host":"198.18.3.2","port":443,"curl_code":7})"},
      {"unreachable stays so when no reset came",
       [] {
         // The TCP trace here never reached the destination, so nothing proves a reset and the
         // finding stays unreachable.
         return JudgeUnreachableVisit(
             JudgeHttp(Error(R"({"curl_err_code":7,"failed_phase":"connect","http_code":0})"),
                       kUrl),
             kTcpStopsAt2);
       },
       CheckReason::kHttpUnreachable, "{}"},
      {"proxy refused the tunnel",
       [] {
         // A failure in the proxy phase with the proxy's 403 gives proxy-refused, keeping that
         // status and the target port.
         return JudgeHttp(Error(R"({"curl_err_code":56,"failed_phase":"proxy","http_code":0,)"
                                R"("curl_err_msg":"CONNECT tunnel failed","proxy_status":403,)"
                                R"("proxy":"http://198.18.1.1:3128","proxy_ms":3.0})"),
                          kUrl);
       },
       CheckReason::kHttpProxyRefused,
       R"({"proxy":"198.18.1.1:3128","proxy_status":403,"port":443})"},
      {"proxy unreachable",
       [] {
         // A connect failure in the proxy phase, with no proxy status, gives proxy-unreachable.
         return JudgeHttp(
             Error(R"({"curl_err_code":7,"failed_phase":"proxy","http_code":0,)"
                   R"("curl_err_msg":"Failed to connect","proxy":"http://198.18.1.1:3128"})"),
             kUrl);
       },
       CheckReason::kHttpProxyUnreachable, R"({"proxy":"198.18.1.1:3128"})"},
      {"visit timed out",
       [] {
         // The timeout result code decides the reason even though the failed phase is tls; took_ms
         // comes from total_ms.
         return JudgeHttp(Error(R"({"curl_err_code":28,"failed_phase":"tls","total_ms":15000})",
                                RESULT_DIAGNOSTIC_TASK_TIMEOUT),
                          kUrl);
       },
       CheckReason::kHttpTimeout, R"({"took_ms":15000.0})"},
      {"certificate not trusted: the visit fails in TLS",
       [] {
         // curl code 60 in the tls phase is judged a generic failure of the visit; the certificate
         // step's rows give the trust finding.
         return JudgeHttp(Error(R"({"curl_err_code":60,"failed_phase":"tls","http_code":0,)"
                                R"("curl_err_msg":"SSL certificate problem"})"),
                          kUrl);
       },
       CheckReason::kHttpFailed, R"({"phase":"tls","curl_code":60})"},
      {"slow name lookup in the visit",
       [] { return JudgeHttp(Update(Visit(R"(,"dns_ms":1000.5)")), kUrl); },
       CheckReason::kHttpSlowDns, R"({"took_ms":1000.5})"},
      {"connect at the threshold is not slow",
       [] { return JudgeHttp(Update(Visit(R"(,"connect_ms":1000)")), kUrl); }, CheckReason::kHttpOk,
       "{}"},
      {"slow proxy",
       [] { return JudgeHttp(Update(Visit(R"(,"proxy":"p","proxy_ms":1200)")), kUrl); },
       CheckReason::kHttpSlowConnect, R"({"took_ms":1200.0})"},
      {"slow TLS", [] { return JudgeHttp(Update(Visit(R"(,"tls_ms":1501)")), kUrl); },
       CheckReason::kHttpSlowTls, R"({"took_ms":1501.0})"},
      {"slow first byte", [] { return JudgeHttp(Update(Visit(R"(,"ttfb_ms":3001)")), kUrl); },
       CheckReason::kHttpSlowFirstByte, R"({"took_ms":3001.0})"},
      {"error status", [] { return JudgeHttp(Update(Visit(R"(,"http_code":503)")), kUrl); },
       CheckReason::kHttpStatus, R"({"status":503})"},
      // cert
      {"healthy certificate",
       [] { return JudgeCert(Update(Cert("2027-03-01T00:00:00Z", true, "")), kUrl, kNow); },
       CheckReason::kCertOk, R"({"days":90,"host":"meet.example.test"})"},
      {"certificate not trusted",
       [] {
         // Not verified with a verify error gives untrusted, keeping the error text and the host.
         return JudgeCert(
             Update(Cert("2027-03-01T00:00:00Z", false, "unable to get local issuer certificate")),
             kUrl, kNow);
       },
       CheckReason::kCertUntrusted,
       R"({"verify_error":"unable to get local issuer certificate","host":"meet.example.test"})"},
      {"expires within 14 days",
       [] { return JudgeCert(Update(Cert("2026-12-14T00:00:00Z", true, "")), kUrl, kNow); },
       CheckReason::kCertExpiresSoon, R"({"days":13})"},
      {"expired",
       [] {
         // An expiry 36 hours before kNow is expected to give a count of 2 days, not 1.
         return JudgeCert(Update(Cert("2026-11-29T12:00:00Z", false, "certificate has expired")),
                          kUrl, kNow);
       },
       CheckReason::kCertExpired, R"({"days":2})"},
      {"made for another host",
       [] {
         // The only name covers another domain, so the finding is other-host with the names and
         // the URL's host.
         return JudgeCert(Update(Cert("2027-03-01T00:00:00Z", true, "", "*.other.test")), kUrl,
                          kNow);
       },
       CheckReason::kCertOtherHost, R"({"names":"*.other.test","host":"meet.example.test"})"},
      {"a wildcard covers one label",
       [] {
         // The wildcard matches the single leftmost label of the kUrl host, so the certificate is
         // fine.
         return JudgeCert(Update(Cert("2027-03-01T00:00:00Z", true, "", "*.example.test")), kUrl,
                          kNow);
       },
       CheckReason::kCertOk, "{}"},
      {"service down: the visit's row names it, not this one",
       [] { return JudgeCert(Error(R"({"curl_err_code":7})"), kUrl, kNow); },
       CheckReason::kStepNeedsService, R"({"host":"meet.example.test","port":443})"},
      {"a service that answers without a certificate",
       [] { return JudgeCert(Error(R"({"curl_err_code":35})"), kUrl, kNow); },
       CheckReason::kCertNone, R"({"curl_code":35})"},
      {"plain http has none to check",
       [] { return JudgeCert(SubRunEnd(), "http://meet.example.test/", kNow); },
       CheckReason::kCertPlainHttp, "{}"},
      // route
      {"healthy route", [] { return JudgeRoute(kIcmpHealthy, {}, 443, kDirect); },
       CheckReason::kRouteOk, R"({"hops":3,"avg_ms":1.2})"},
      {"routers and server drop echo, TCP 443 reaches",
       [] { return JudgeRoute(kIcmpSilent, kTcpReaches, 443, kDirect); }, CheckReason::kRouteTcpOk,
       R"({"hops":3,"avg_ms":23.0,"port":443})"},
      {"only the server drops echo, TCP reaches",
       [] { return JudgeRoute(kIcmpServerSilent, kTcpReaches, 443, kDirect); },
       CheckReason::kRouteTcpOk, R"({"hops":3,"port":443})"},
      {"service down: TCP stops at a router",
       [] { return JudgeRoute(kIcmpServerSilent, kTcpStopsAt2, 443, kDirect); },
       CheckReason::kRouteTcpStops, R"({"hop":2,"ip":"198.18.2.2","port":443})"},
      {"proxy only: nothing direct gets out",
       [] { return JudgeRoute(kIcmpSilent, kIcmpSilent, 443, kProxy); },
       CheckReason::kRouteProxyOnly, R"({"proxy":"198.18.1.1:3128","proxy_ms":4.0})"},
      {"nothing answers at all", [] { return JudgeRoute(kIcmpSilent, kIcmpSilent, 443, kDirect); },
       CheckReason::kRouteSilent, R"({"port":443})"},
      {"a quiet router on a good path",
       [] {
         // Hop 1 gives no answer and no average, yet the destination answers, so the route is fine
         // with one quiet hop counted.
         return JudgeRoute(
             Hops(R"([{"index":1,"is_dest":false,"lose":100,"ip_list":null},)"
                  R"({"index":2,"is_dest":true,"lose":0,"avg_rtt":2,"ip_list":["198.18.3.2"]}])"),
             {}, 443, kDirect);
       },
       CheckReason::kRouteOkQuiet, R"({"hops":2,"quiet":1})"},
      {"loss from a router on is the path's, and only worth a look",
       [] {
         // Loss begins at hop 2 and persists to the destination; the finding names hop 2 but takes
         // the destination's 30 as the loss.
         return JudgeRoute(
             Hops(R"([{"index":1,"is_dest":false,"lose":0,"ip_list":["198.18.1.1"]},)"
                  R"({"index":2,"is_dest":false,"lose":20,"ip_list":["198.18.2.1"]},)"
                  R"({"index":3,"is_dest":true,"lose":30,"avg_rtt":2,"ip_list":["198.18.3.2"]}])"),
             {}, 443, kDirect);
       },
       CheckReason::kRouteLossFrom, R"({"hop":2,"ip":"198.18.2.1","loss":30.0})"},
      {"loss at the destination only",
       [] {
         // Hop 1's 50% does not carry on to the destination, so it is not counted as path loss;
         // only the destination's 10% is reported.
         return JudgeRoute(
             Hops(R"([{"index":1,"is_dest":false,"lose":50,"ip_list":["198.18.1.1"]},)"
                  R"({"index":2,"is_dest":true,"lose":10,"avg_rtt":2,"ip_list":["198.18.3.2"]}])"),
             {}, 443, kDirect);
       },
       CheckReason::kRouteLossAtDestination, R"({"hop":2,"loss":10.0})"},
      {"slow path",
       [] {
         // A single hop that is the destination at 150.5 ms is slow; that average is the figure.
         return JudgeRoute(
             Hops(
                 R"([{"index":1,"is_dest":true,"lose":0,"avg_rtt":150.5,"ip_list":["198.18.3.2"]}])"),
             {}, 443, kDirect);
       },
       CheckReason::kRouteSlow, R"({"avg_ms":150.5})"},
      // ping
      {"healthy ping", [] { return JudgePing(Update(Ping(4, 4, 1.2)), SubRunEnd(), 443, kDirect); },
       CheckReason::kPingOk, R"({"sent":4,"received":4,"avg_ms":1.2})"},
      {"the server drops echo, TCP 443 answers",
       [] {
         // Echo got nothing (with the nothing-received code) while the TCP ping got all four at 23
         // ms, so the server is only filtering echo.
         return JudgePing(Update(Ping(4, 0, 0), RESULT_DIAGNOSTIC_MULTIPING_NOTHING_RECEIVED),
                          Update(Ping(4, 4, 23)), 443, kDirect);
       },
       CheckReason::kPingFiltered, R"({"port":443,"avg_ms":23.0})"},
      {"proxy only: ping gets nothing",
       [] { return JudgePing(Update(Ping(4, 0, 0)), Update(Ping(4, 0, 0)), 443, kProxy); },
       CheckReason::kPingProxyOnly, R"({"proxy":"198.18.1.1:3128","proxy_ms":4.0})"},
      {"service down: nothing answers",
       [] { return JudgePing(Update(Ping(4, 0, 0)), Update(Ping(4, 0, 0)), 443, kDirect); },
       CheckReason::kPingSilent, R"({"port":443,"sent":4})"},
      {"some lost", [] { return JudgePing(Update(Ping(4, 3, 1)), SubRunEnd(), 443, kDirect); },
       CheckReason::kPingLost, R"({"lost":1,"sent":4})"},
      {"slow ping", [] { return JudgePing(Update(Ping(4, 4, 151)), SubRunEnd(), 443, kDirect); },
       CheckReason::kPingSlow, R"({"avg_ms":151.0})"},
      // media
      {"healthy media",
       [] {
         // Plain UDP answered and carried media; transport, server and round trip are the figures.
         return JudgeMedia(Update(Media("udp", 1.2, 0.3, 0, "good",
                                        R"([{"transport":"udp","server":"198.18.3.2:3478",)"
                                        R"("outcome":"answered"}])")));
       },
       CheckReason::kMediaUdp, R"({"transport":"udp","server":"198.18.3.2:3478","rtt_ms":1.2})"},
      {"UDP blocked, TURN over TCP carries media",
       [] { return JudgeMedia(Update(Media("turn-tcp", 2, 0.5, 0, "good", kUdpSilentAttempts))); },
       CheckReason::kMediaTcpOnly,
       R"({"transport":"turn-tcp","server":"198.18.3.2:3478","host":"198.18.3.2","port":3478})"},
      {"relay over UDP",
       [] { return JudgeMedia(Update(Media("turn-udp", 2, 1, 0, "good", "[]"))); },
       CheckReason::kMediaRelayUdp, "{}"},
      {"poor band", [] { return JudgeMedia(Update(Media("udp", 300, 30, 3, "poor", "[]"))); },
       CheckReason::kMediaPoor, R"({"band":"poor","loss":3.0})"},
      {"bad band outranks TCP only",
       [] { return JudgeMedia(Update(Media("turn-tls", 400, 50, 30, "bad", kUdpSilentAttempts))); },
       CheckReason::kMediaBad, R"({"band":"bad"})"},
      {"no transport carried media",
       [] {
         // The no-path code with empty transport gives no-path; the three attempts share one
         // server and the figure names it once.
         return JudgeMedia(
             Update(Media("", 0, 0, 0, "", kUdpSilentAttempts), RESULT_DIAGNOSTIC_MEDIA_NO_PATH));
       },
       CheckReason::kMediaNoPath, R"({"servers":"198.18.3.2:3478"})"},
      {"the relay refused the credentials",
       [] {
         // An attempt refused for wrong credentials gives its own reason ahead of the plain
         // no-path one.
         return JudgeMedia(Update(Media("", 0, 0, 0, "",
                                        R"([{"transport":"turn-udp","server":"198.18.3.2:3478",)"
                                        R"("outcome":"refused","reason":"wrong_credentials"}])"),
                                  RESULT_DIAGNOSTIC_MEDIA_NO_PATH));
       },
       CheckReason::kMediaWrongCredentials, R"({"server":"198.18.3.2:3478"})"},
      // any step
      {"a sub-run that could not start", [] { return StepFailed(RESULT_DIAGNOSTIC_NO_MTR_TOOL); },
       CheckReason::kStepFailed, R"({"code":106045})"},
  };
  // Each row is judged and checked under its own trace so a failure names the situation.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    const CheckFinding finding = row.judge();
    // Findings are compared by their code string, which InfoOf gives for the expected reason.
    EXPECT_STREQ(finding.code(), InfoOf(row.reason).code);
    // "{}" has no members, so such rows check only the reason and the scalar rule below.
    const Json::Value expected = Parse(row.figures);
    for (const std::string& key : expected.getMemberNames()) {
      // Only expected keys are compared; extra figures are allowed. JsonCpp treats values of
      // different types as unequal, so 15000.0 requires a real and 200 an integer.
      EXPECT_EQ(finding.figures[key], expected[key]) << key;
    }
    // Every figure must be a scalar, never an object or array, whatever the row.
    for (const std::string& key : finding.figures.getMemberNames()) {
      EXPECT_FALSE(finding.figures[key].isObject() || finding.figures[key].isArray()) << key;
    }
  }
}

// Steps are counted as fine, worth a look, broken or skipped; the worst verdict decides, and among
// equals the kind order, not the list position, picks the deciding step.
TEST(CheckRulesTest, OverallIsTheWorstVerdictDecidedInMeetingOrder) {
  // Builds a judged step with an empty figures object, since the overall judge is expected to work
  // from kind and reason.
  const auto step = [](CheckStepKind kind, CheckReason reason) {
    return JudgedStep{kind, CheckFinding{reason, Json::Value(Json::objectValue)}};
  };
  struct Row {
    const char* situation;
    std::vector<JudgedStep> steps;
    CheckReason reason;
    // Index into steps of the step whose finding becomes the overall one; -1 when all is fine.
    int deciding;
    // Expected values of counts[0] through counts[3] in that order.
    int fine, look, broken, skipped;
  };
  // The healthy row counts kNamesAddress as skipped; in the UDP row the ping step at index 0 is
  // also worth a look, yet media at index 1 decides; in the certificate row the cert step at 1
  // beats the broken adapters step at 2, and beats the later cert step.
  const Row rows[] = {
      {"healthy",
       {step(CheckStepKind::kAdapters, CheckReason::kAdaptersDirect),
        step(CheckStepKind::kNames, CheckReason::kNamesOk),
        step(CheckStepKind::kHttp, CheckReason::kHttpOk),
        step(CheckStepKind::kNames, CheckReason::kNamesAddress)},
       CheckReason::kOverallFine,
       -1,
       3,
       0,
       0,
       1},
      {"routers drop echo: ping and route stay fine",
       {step(CheckStepKind::kHttp, CheckReason::kHttpOk),
        step(CheckStepKind::kRoute, CheckReason::kRouteTcpOk),
        step(CheckStepKind::kPing, CheckReason::kPingFiltered)},
       CheckReason::kOverallFine,
       -1,
       3,
       0,
       0,
       0},
      {"no DNS answer: the names step decides, needing steps are skipped",
       {step(CheckStepKind::kAdapters, CheckReason::kAdaptersDirect),
        step(CheckStepKind::kNames, CheckReason::kNamesNoAnswer),
        step(CheckStepKind::kHttp, CheckReason::kStepNeedsName),
        step(CheckStepKind::kRoute, CheckReason::kStepNeedsName),
        step(CheckStepKind::kMedia, CheckReason::kMediaUdp)},
       CheckReason::kNamesNoAnswer,
       1,
       2,
       0,
       1,
       2},
      {"UDP blocked: the media step is the one worth a look",
       {step(CheckStepKind::kPing, CheckReason::kPingLost),
        step(CheckStepKind::kMedia, CheckReason::kMediaTcpOnly),
        step(CheckStepKind::kHttp, CheckReason::kHttpOk)},
       CheckReason::kMediaTcpOnly,
       1,
       1,
       2,
       0,
       0},
      {"certificate not trusted: the first broken in meeting order, plan order within a kind",
       {step(CheckStepKind::kCert, CheckReason::kCertOk),
        step(CheckStepKind::kCert, CheckReason::kCertUntrusted),
        step(CheckStepKind::kAdapters, CheckReason::kAdaptersNone),
        step(CheckStepKind::kCert, CheckReason::kCertExpired)},
       CheckReason::kCertUntrusted,
       1,
       1,
       0,
       3,
       0},
  };
  // Each row checks the overall reason, the deciding index and all four counts.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    const CheckOverall overall = JudgeOverall(row.steps);
    EXPECT_STREQ(overall.finding.code(), InfoOf(row.reason).code);
    EXPECT_EQ(overall.deciding_step, row.deciding);
    EXPECT_EQ(overall.counts[0], row.fine);
    EXPECT_EQ(overall.counts[1], row.look);
    EXPECT_EQ(overall.counts[2], row.broken);
    EXPECT_EQ(overall.counts[3], row.skipped);
  }
  // Of two steps one is skipped, and the steps figure is 1, so skipped steps are left out of it.
  EXPECT_EQ(JudgeOverall({step(CheckStepKind::kHttp, CheckReason::kHttpOk),
                          step(CheckStepKind::kNames, CheckReason::kNamesAddress)})
                .finding.figures["steps"],
            1);
}

// Host and port taken from a URL, as the judges use them for figures.
TEST(CheckRulesTest, UrlHostAndPort) {
  struct Row {
    const char* url;
    const char* host;
    int port;
  } rows[] = {
      {"https://meet.example.test/", "meet.example.test", 443},
      {"http://meet.example.test", "meet.example.test", 80},
      {"https://user@198.18.3.2:8443/x?y", "198.18.3.2", 8443},
      {"https://[::1]:9443/", "::1", 9443},
      {"https://[::1]/", "::1", 443},
      {"ftp://meet.example.test/", "meet.example.test", 0},
  };
  // The rows show user info, the path and query, and IPv6 brackets removed; a missing port
  // defaults by scheme (443, 80), and an unknown scheme gives 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(HostOfUrl(row.url), row.host);
    EXPECT_EQ(PortOfUrl(row.url), row.port);
  }
}

}  // namespace
}  // namespace diagnostic
