#include "http/web_service_diagnostic_module.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_output.h"
#include "http/http_engine.h"
#include "http/proxy_setting.h"
#include "http/trust_store.h"
#include "json_text.h"
#include "local_http_server.h"
#include "loop/event_loop.h"
#include "memory_app_context.h"
#include "private_resolver.h"
#include "recording_memory_log.h"
#include "temp_home.h"
#include "test_pki.h"
#include "test_servers.h"

namespace host::linux_host {
namespace {

using Clock = EventLoop::Clock;

Ruv::CStringW Wide(const std::string& text) { return ruv_str_convert::Utf8ToWide(text); }

class ResultCollector : public IkWebServiceNetDiagnosticDelegate {
 public:
  struct Result {
    std::string kind;
    uint32_t type = 0;
    Json::Value body;
    std::thread::id thread;
  };
  uint32_t onResult(const std::string& kind, uint32_t result_type, Json::Value& result) override {
    results.push_back({kind, result_type, result, std::this_thread::get_id()});
    return 0;
  }
  std::vector<Result> results;
};

class WebServiceDiagnosticTest : public ::testing::Test {
 protected:
  WebServiceDiagnosticTest() {
    // The machine's own proxy variables must not reach the loopback servers.
    PutSetting(ProxySetting::kSection, "mode", "direct");
    Remake(TrustStore::SystemPlus(std::string()));
  }

  void PutSetting(const std::string& section, const std::string& key, const std::string& value) {
    settings_.Put(Wide(section), Wide(key), Wide(value));
  }

  void Remake(const TrustStore& trust) {
    module_.reset();
    engine_.reset();
    engine_ = std::make_unique<HttpEngine>(
        [this](std::function<void()> fn) { loop_.PostClosure(std::move(fn)); }, nullptr,
        [this] { return ProxySetting::Read(&settings_); }, trust);
    module_ = std::make_unique<WebServiceDiagnosticModule>(
        WebServiceDiagnosticModule::Options{engine_.get(), &settings_, &log_});
    module_->SetDiagnosticDelegate(&collector_);
  }

  // Starts one run and waits for its result.
  ResultCollector::Result RunOne(const std::string& url, const std::string& kind) {
    const size_t before = collector_.results.size();
    const std::string test_id = module_->startNetDiag(url, kind, "call-7");
    EXPECT_FALSE(test_id.empty());
    EXPECT_TRUE(loop_.RunUntil([&] { return collector_.results.size() > before; },
                               Clock::now() + std::chrono::seconds(30)));
    if (collector_.results.size() <= before) return {};
    // Exactly one result per run.
    loop_.RunFor(std::chrono::milliseconds(20));
    EXPECT_EQ(collector_.results.size(), before + 1);
    EXPECT_EQ(collector_.results.back().body["st_js_call_id"], "call-7");
    EXPECT_EQ(collector_.results.back().thread, std::this_thread::get_id());
    return collector_.results.back();
  }

  TrustStore TrustingAlso(const TestIdentity& ca) {
    home_.Write("ca.pem", PemOf(ca.cert.get()));
    return TrustStore::SystemPlus(home_.File("ca.pem"));
  }

  TempHome home_;
  host::testing::MemoryAppContext settings_;
  host::testing::RecordingMemoryLog log_;
  EventLoop loop_;
  ResultCollector collector_;
  std::unique_ptr<HttpEngine> engine_;
  std::unique_ptr<WebServiceDiagnosticModule> module_;
};

// The phases in their order; the failing phase holds the time up to the failure, later ones 0.
constexpr const char* kPhaseTimes[] = {"dns_ms", "connect_ms", "proxy_ms",
                                       "tls_ms", "ttfb_ms",    "transfer_ms"};

void ExpectPhasesEndAt(const Json::Value& body, const std::string& failing_time,
                       double at_least_ms) {
  double sum = 0;
  bool after = false;
  for (const char* time : kPhaseTimes) {
    ASSERT_TRUE(body[time].isDouble()) << time;
    sum += body[time].asDouble();
    if (after) {
      EXPECT_EQ(body[time].asDouble(), 0) << time;
    }
    if (time == failing_time) after = true;
  }
  EXPECT_NEAR(sum, body["total_ms"].asDouble(), 0.01);
  EXPECT_GE(body[failing_time].asDouble(), at_least_ms) << failing_time;
}

TEST_F(WebServiceDiagnosticTest, HttpRunsNameTheirTypeCodeAndTheFailedPhase) {
  TestWebServer server;
  LocalHttpServer silent(200, "", /*silent=*/true);
  HangUpServer hang_up;
  HangUpServer cut_body("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
  FullBacklogPort unanswered;
  const TestIdentity self_signed = MakeIdentity({"localhost", {"localhost"}, false, 5});
  TestWebServer untrusted(self_signed, {});
  PutSetting(WebServiceDiagnosticModule::kSettingsSection, WebServiceDiagnosticModule::kTimeoutKey,
             "1");
  auto at = [](const char* scheme, int port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/";
  };
  struct Row {
    std::string name;
    std::string url;
    uint32_t type;
    int curl_code;
    int http_code;
    std::string phase;
    std::string time;  // the last phase time that is not 0
    double at_least_ms;
  } rows[] = {
      {"ok", server.Origin() + "/", kWebDiagResult, 0, 200, "", "transfer_ms", 0},
      {"404 is an answer", server.Origin() + "/status/404", kWebDiagResult, 0, 404, "",
       "transfer_ms", 0},
      {"refused", at("http", RefusedPort()), kWebDiagError, CURLE_COULDNT_CONNECT, 0, "connect",
       "connect_ms", 0},
      {"connect time-out", at("http", unanswered.port()), kWebDiagTimeout, CURLE_OPERATION_TIMEDOUT,
       0, "connect", "connect_ms", 900},
      {"not http", "ftp://127.0.0.1/", kWebDiagError, CURLE_UNSUPPORTED_PROTOCOL, 0, "request",
       "ttfb_ms", 0},
      {"handshake hang-up", at("https", hang_up.port()), kWebDiagError, CURLE_SSL_CONNECT_ERROR, 0,
       "tls", "tls_ms", 0},
      {"handshake time-out", at("https", silent.port()), kWebDiagTimeout, CURLE_OPERATION_TIMEDOUT,
       0, "tls", "tls_ms", 900},
      {"certificate rejected", untrusted.Origin("localhost") + "/", kWebDiagError,
       CURLE_PEER_FAILED_VERIFICATION, 0, "tls", "tls_ms", 0},
      {"silent after the request", silent.Origin() + "/", kWebDiagTimeout, CURLE_OPERATION_TIMEDOUT,
       0, "response", "ttfb_ms", 900},
      {"closed mid-body", at("http", cut_body.port()), kWebDiagError, CURLE_PARTIAL_FILE, 200,
       "response", "transfer_ms", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ResultCollector::Result result = RunOne(row.url, kWebDiagKindHttp);
    EXPECT_EQ(result.kind, kWebDiagKindHttp);
    EXPECT_EQ(result.type, row.type);
    EXPECT_EQ(result.body["curl_err_code"].asInt(), row.curl_code);
    EXPECT_EQ(result.body["curl_err_msg"].asString().empty(), row.curl_code == 0);
    EXPECT_EQ(result.body["http_code"].asInt(), row.http_code);
    EXPECT_EQ(result.body["failed_phase"], row.phase);
    ExpectPhasesEndAt(result.body, row.time, row.at_least_ms);
  }
}

TEST_F(WebServiceDiagnosticTest, HttpRunReportsPhasesThatAddUpAndWhereItWent) {
  const TestIdentity ca = MakeIdentity({"Test CA", {}, true, 1});
  const TestIdentity leaf = MakeIdentity({"localhost", {"localhost"}, false, 2}, &ca);
  TestWebServer plain;
  TestWebServer tls(leaf, {&ca});
  Remake(TrustingAlso(ca));
  struct Row {
    std::string url;
    bool tls;
    int redirects;
    uint64_t bytes;
  } rows[] = {
      {plain.Origin() + "/redirect", false, 1, 5},
      {plain.Origin() + "/big", false, 0, kBigBodyBytes},
      {tls.Origin("localhost") + "/", true, 0, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const Json::Value body = RunOne(row.url, kWebDiagKindHttp).body;
    double sum = 0;
    for (const char* phase : {"dns_ms", "connect_ms", "tls_ms", "ttfb_ms", "transfer_ms"}) {
      ASSERT_TRUE(body[phase].isDouble()) << phase;
      EXPECT_GE(body[phase].asDouble(), 0) << phase;
      sum += body[phase].asDouble();
    }
    EXPECT_NEAR(sum, body["total_ms"].asDouble(), 0.01);
    EXPECT_EQ(body["remote_ip"], "127.0.0.1");
    EXPECT_EQ(body["proxy"], "");
    EXPECT_EQ(body["http_code"], 200);
    EXPECT_EQ(body["tls_ms"].asDouble() > 0, row.tls);
    EXPECT_EQ(body["failed_phase"], "");
    EXPECT_EQ(body["tls_version"], row.tls ? "TLSv1.3" : "");
    EXPECT_EQ(body["tls_cipher"].asString().empty(), !row.tls);
    if (row.tls) continue;
    EXPECT_EQ(body["remote_port"].asInt(), plain.port());
    EXPECT_EQ(body["http_version"], "1.1");
    EXPECT_EQ(body["redirect_count"].asInt(), row.redirects);
    EXPECT_EQ(body["effective_url"], plain.Origin() + (row.redirects > 0 ? "/" : "/big"));
    EXPECT_EQ(body["download_bytes"].asUInt64(), row.bytes);
  }
}

TEST_F(WebServiceDiagnosticTest, HugeUrlGetsItsOneResult) {
  TestWebServer server;
  const ResultCollector::Result result =
      RunOne(server.Origin() + "/?q=" + std::string(100 * 1024, 'a'), kWebDiagKindHttp);
  EXPECT_NE(result.type, 0u);
  EXPECT_TRUE(result.body.isMember("curl_err_code"));
}

TEST_F(WebServiceDiagnosticTest, CertRunDescribesTheChainAsOpenSslDoes) {
  const TestIdentity ca = MakeIdentity({"Test CA", {}, true, 0x1234});
  const TestIdentity leaf =
      MakeIdentity({"localhost", {"localhost", "alt.localhost"}, false, 0xABCDEF}, &ca);
  TestWebServer tls(leaf, {&ca});
  Remake(TrustingAlso(ca));

  const ResultCollector::Result result = RunOne(tls.Origin("localhost"), kWebDiagKindCert);
  EXPECT_EQ(result.kind, kWebDiagKindCert);
  ASSERT_EQ(result.type, kWebDiagResult);
  EXPECT_EQ(result.body["curl_err_code"].asInt(), 0);
  const Json::Value& info = result.body["cert_info"];
  EXPECT_EQ(info["Subject"], NameOf(X509_get_subject_name(leaf.cert.get())));
  EXPECT_EQ(info["Subject"], "CN=localhost,O=Korvo Test");
  EXPECT_EQ(info["Issuer"], "CN=Test CA,O=Korvo Test");
  EXPECT_EQ(info["Serial Number"], "ABCDEF");
  EXPECT_EQ(info["DNS Names"], "localhost, alt.localhost");
  EXPECT_EQ(info["Request Host"], "localhost");
  EXPECT_EQ(info["FingerPrint"], FingerprintOf(leaf.cert.get()));
  EXPECT_EQ(info["CA FingerPrint"], FingerprintOf(ca.cert.get()));
  EXPECT_EQ(info["Chain Length"].asUInt(), 2u);
  EXPECT_EQ(info["Public Key"], "EC 256");
  EXPECT_EQ(info["Signature Algorithm"], "ecdsa-with-SHA256");
  EXPECT_EQ(info["Not After"].asString().size(), 20u);
  EXPECT_EQ(info["Verified"], true);
  EXPECT_EQ(info["Verify Error"], "");
  EXPECT_EQ(result.body["cert_pem"], PemOf(leaf.cert.get()));
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A server that sends only its leaf: the issuer is found in the trust store, and the CA
// fingerprint is that certificate's, as openssl's own verification of the same server finds it.
TEST_F(WebServiceDiagnosticTest, LeafOnlyServerGetsItsIssuersFingerprintAsOpenSslFindsIt) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs openssl";
  const TestIdentity ca = MakeIdentity({"Test CA", {}, true, 0x77});
  CertProfile profile{"localhost", {"localhost"}, false, 0x78};
  profile.ip_addresses = {"127.0.0.1", "::1"};
  const TestIdentity leaf = MakeIdentity(profile, &ca);
  TestWebServer tls(leaf, {});
  Remake(TrustingAlso(ca));

  const std::string ca_file = home_.File("ca.pem");
  const std::string seen =
      CommandOutput("openssl s_client -connect 127.0.0.1:" + std::to_string(tls.port()) +
                    " -servername localhost -verify_hostname localhost -CAfile " + ca_file +
                    " -showcerts </dev/null 2>&1");
  ASSERT_EQ(Occurrences(seen, "-----BEGIN CERTIFICATE-----"), 1u) << seen;
  ASSERT_NE(seen.find("depth=1 O = Korvo Test, CN = Test CA"), std::string::npos) << seen;
  ASSERT_NE(seen.find("Verify return code: 0 (ok)"), std::string::npos) << seen;
  std::string openssl_ca = CommandOutput("openssl x509 -noout -fingerprint -sha256 -in " + ca_file);
  openssl_ca = openssl_ca.substr(openssl_ca.find('=') + 1);
  openssl_ca.erase(openssl_ca.find_last_not_of('\n') + 1);

  const ResultCollector::Result result = RunOne(tls.Origin("localhost"), kWebDiagKindCert);
  ASSERT_EQ(result.type, kWebDiagResult);
  const Json::Value& info = result.body["cert_info"];
  EXPECT_EQ(info["Verified"], true);
  EXPECT_EQ(info["Chain Length"].asUInt(), 1u);
  EXPECT_EQ(info["CA FingerPrint"], openssl_ca);
  EXPECT_NE(info["CA FingerPrint"], info["FingerPrint"]);
  EXPECT_EQ(info["DNS Names"], "localhost, 127.0.0.1, ::1");
}

TEST_F(WebServiceDiagnosticTest, BrokenCertificatesAreDescribedAndNotVerified) {
  const TestIdentity ca = MakeIdentity({"Test CA", {}, true, 1});
  const TestIdentity self_signed = MakeIdentity({"localhost", {"localhost"}, false, 5});
  const TestIdentity wrong_host = MakeIdentity({"other", {"other.test"}, false, 6}, &ca);
  const TestIdentity expired = MakeIdentity({"localhost", {"localhost"}, false, 7, -30, -1}, &ca);
  const TestIdentity stranger = MakeIdentity({"Stranger CA", {}, true, 8});
  const TestIdentity orphan = MakeIdentity({"localhost", {"localhost"}, false, 9}, &stranger);
  Remake(TrustingAlso(ca));
  struct Row {
    const TestIdentity* leaf;
    std::string error;
    const TestIdentity* issuer;  // null: none can be found
  } rows[] = {
      {&self_signed, "self-signed certificate", &self_signed},
      {&wrong_host, "hostname mismatch", &ca},
      {&expired, "certificate has expired", &ca},
      {&orphan, "unable to get local issuer certificate", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    TestWebServer tls(*row.leaf, {});
    const ResultCollector::Result result = RunOne(tls.Origin("localhost"), kWebDiagKindCert);
    ASSERT_EQ(result.type, kWebDiagResult);
    const Json::Value& info = result.body["cert_info"];
    EXPECT_EQ(info["Verified"], false);
    EXPECT_EQ(info["Verify Error"], row.error);
    EXPECT_EQ(info["FingerPrint"], FingerprintOf(row.leaf->cert.get()));
    EXPECT_EQ(info["CA FingerPrint"],
              row.issuer != nullptr ? FingerprintOf(row.issuer->cert.get()) : "");
    EXPECT_EQ(info["Chain Length"].asUInt(), 1u);
  }
}

TEST_F(WebServiceDiagnosticTest, FailedHandshakesEndWithTheirTypeAndCode) {
  HangUpServer hang_up;
  LocalHttpServer silent(200, "", /*silent=*/true);
  PutSetting(WebServiceDiagnosticModule::kSettingsSection, WebServiceDiagnosticModule::kTimeoutKey,
             "1");
  struct Row {
    std::string url;
    uint32_t type;
    int curl_code;
    std::string phase;
  } rows[] = {
      {"https://127.0.0.1:" + std::to_string(hang_up.port()), kWebDiagError,
       CURLE_SSL_CONNECT_ERROR, "tls"},
      {"https://127.0.0.1:" + std::to_string(RefusedPort()), kWebDiagError, CURLE_COULDNT_CONNECT,
       "connect"},
      {"https://127.0.0.1:" + std::to_string(silent.port()), kWebDiagTimeout,
       CURLE_OPERATION_TIMEDOUT, "tls"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const ResultCollector::Result result = RunOne(row.url, kWebDiagKindCert);
    EXPECT_EQ(result.type, row.type);
    EXPECT_EQ(result.body["curl_err_code"].asInt(), row.curl_code);
    EXPECT_EQ(result.body["failed_phase"], row.phase);
    EXPECT_FALSE(result.body.isMember("cert_info"));
  }
}

TEST_F(WebServiceDiagnosticTest, TheSettingAloneDecidesTheProxyAndItsPasswordIsNeverShown) {
  LocalHttpServer proxy(200, "via proxy");
  LocalHttpServer origin(200, "direct");
  const std::string proxy_host = "127.0.0.1:" + std::to_string(proxy.port());
  PutSetting(ProxySetting::kSection, "mode", "manual");
  PutSetting(ProxySetting::kSection, "http_proxy", "http://us%40er:s3cret@" + proxy_host);
  // libcurl would also honour the process's list unless told the setting's own.
  const char* machine_no_proxy = std::getenv("no_proxy");
  const bool had_no_proxy = machine_no_proxy != nullptr;
  const std::string saved_no_proxy = had_no_proxy ? machine_no_proxy : "";
  setenv("no_proxy", "127.0.0.1", 1);

  Json::Value shown;
  module_->GetProxySetting(&shown);
  EXPECT_EQ(shown["mode"], "manual");
  EXPECT_EQ(shown["http_proxy"], "http://***@" + proxy_host);

  const Json::Value proxied = RunOne("http://origin.invalid/page?x=1", kWebDiagKindHttp).body;
  const Json::Value local = RunOne(origin.Origin() + "/", kWebDiagKindHttp).body;
  PutSetting(ProxySetting::kSection, "no_proxy", "localhost, 127.0.0.0/8");
  const Json::Value bypassed = RunOne(origin.Origin() + "/", kWebDiagKindHttp).body;
  if (had_no_proxy) {
    setenv("no_proxy", saved_no_proxy.c_str(), 1);
  } else {
    unsetenv("no_proxy");
  }

  EXPECT_EQ(proxied["http_code"], 200);
  EXPECT_EQ(proxied["proxy"], "http://" + proxy_host);
  EXPECT_GT(proxied["proxy_ms"].asDouble(), 0);
  EXPECT_FALSE(proxied.isMember("dns_ms") || proxied.isMember("connect_ms"));
  EXPECT_EQ(proxied["proxy_status"], 0);  // plain http: no tunnel
  EXPECT_EQ(local["proxy"], "http://" + proxy_host);
  EXPECT_EQ(bypassed["proxy"], "");
  EXPECT_EQ(bypassed["proxy_ms"].asDouble(), 0);
  EXPECT_EQ(origin.Requests().size(), 1u);
  const std::vector<std::string> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET http://origin.invalid/page?x=1 HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(requests[1].rfind("GET " + origin.Origin() + "/ HTTP/1.1\r\n", 0), 0u);
  // The user name arrives decoded, from libcurl's own options rather than the url.
  EXPECT_NE(requests[0].find("Proxy-Authorization: Basic dXNAZXI6czNjcmV0\r\n"), std::string::npos);
}

TEST_F(WebServiceDiagnosticTest, ARefusingProxyIsTheFailedPhaseAndNoTextCarriesItsPassword) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(RefusedPort());
  PutSetting(ProxySetting::kSection, "mode", "manual");
  PutSetting(ProxySetting::kSection, "http_proxy", "http://alice:PrOxYpAsS3@" + proxy.substr(7));
  const ResultCollector::Result result =
      RunOne("http://bob:s3cret@origin.invalid/@x", kWebDiagKindHttp);
  EXPECT_EQ(result.type, kWebDiagError);
  EXPECT_EQ(result.body["curl_err_code"].asInt(), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(result.body["failed_phase"], "proxy");
  EXPECT_EQ(result.body["proxy"], proxy);
  EXPECT_EQ(result.body["proxy_ms"].asDouble(), result.body["total_ms"].asDouble());
  const std::string text = WriteCompactJson(result.body);
  EXPECT_EQ(text.find("PrOxYpAsS3"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(log_.CountLinesContaining("web service run"), 1u);
  EXPECT_EQ(log_.CountLinesContaining("PrOxYpAsS3"), 0u);
  EXPECT_EQ(log_.CountLinesContaining("s3cret"), 0u);
}

// tests/netns/connect_proxy on a loopback port of its own, tunnelling only to `allowed_port`.
class ConnectProxy {
 public:
  explicit ConnectProxy(int allowed_port) {
    std::string script = KORVO_NETNS_CHAIN;
    script.replace(script.rfind('/') + 1, std::string::npos, "connect_proxy");
    const std::string allow = std::to_string(allowed_port);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      execl("/usr/bin/python3", "python3", script.c_str(), "127.0.0.1:0", "--allow", allow.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // "listening 127.0.0.1:PORT" once it accepts.
    std::string line;
    pollfd wait{out[0], POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0 &&
           read(out[0], &c, 1) == 1) {
      line += c;
    }
    close(out[0]);
    const size_t colon = line.rfind(':');
    if (line.rfind("listening ", 0) == 0 && colon != std::string::npos) {
      port_ = std::atoi(line.c_str() + colon + 1);
    }
  }
  ~ConnectProxy() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(WebServiceDiagnosticTest, AProxyRefusingTheTunnelIsToldApartByItsAnswer) {
  const TestIdentity ca = MakeIdentity({"Private CA", {}, true, 11});
  const TestIdentity leaf = MakeIdentity({"localhost", {"localhost"}, false, 12}, &ca);
  TestWebServer tls(leaf, {&ca});
  Remake(TrustingAlso(ca));
  ConnectProxy allowing(tls.port());
  ConnectProxy refusing(443);
  ASSERT_GT(allowing.port(), 0);
  ASSERT_GT(refusing.port(), 0);
  const std::string url = tls.Origin("localhost") + "/";
  PutSetting(ProxySetting::kSection, "mode", "manual");

  PutSetting(ProxySetting::kSection, "https_proxy", allowing.url());
  const Json::Value through = RunOne(url, kWebDiagKindHttp).body;
  EXPECT_EQ(through["http_code"], 200);
  EXPECT_EQ(through["proxy"], allowing.url());
  EXPECT_EQ(through["proxy_status"], 200);
  EXPECT_FALSE(through.isMember("dns_ms") || through.isMember("connect_ms"));
  // Reaching the proxy is a part of the visit, the tunnel and handshake another.
  EXPECT_GT(through["proxy_ms"].asDouble(), 0);
  EXPECT_GT(through["tls_ms"].asDouble(), 0);
  EXPECT_LT(through["proxy_ms"].asDouble(), through["total_ms"].asDouble());
  double sum = 0;
  for (const char* time : {"proxy_ms", "tls_ms", "ttfb_ms", "transfer_ms"}) {
    sum += through[time].asDouble();
  }
  EXPECT_NEAR(sum, through["total_ms"].asDouble(), 0.01);

  PutSetting(ProxySetting::kSection, "https_proxy", refusing.url());
  const ResultCollector::Result refused = RunOne(url, kWebDiagKindHttp);
  EXPECT_EQ(refused.type, kWebDiagError);
  EXPECT_EQ(refused.body["failed_phase"], "proxy");
  EXPECT_EQ(refused.body["proxy"], refusing.url());
  EXPECT_EQ(refused.body["proxy_status"], 403);
  EXPECT_EQ(refused.body["http_code"], 0);
  EXPECT_EQ(refused.body["proxy_ms"].asDouble(), refused.body["total_ms"].asDouble());

  PutSetting(ProxySetting::kSection, "mode", "direct");
  const Json::Value direct = RunOne(url, kWebDiagKindHttp).body;
  EXPECT_EQ(direct["proxy_status"], 0);
  EXPECT_TRUE(direct.isMember("dns_ms") && direct.isMember("connect_ms"));
}

TEST_F(WebServiceDiagnosticTest, VisitsAndCertificateChecksTrustTheSameStore) {
  const TestIdentity ca = MakeIdentity({"Private CA", {}, true, 9});
  const TestIdentity leaf = MakeIdentity({"localhost", {"localhost"}, false, 10}, &ca);
  TestWebServer tls(leaf, {&ca});
  for (const bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    Remake(trusted ? TrustingAlso(ca) : TrustStore::SystemPlus(std::string()));
    const Json::Value visit = RunOne(tls.Origin("localhost") + "/", kWebDiagKindHttp).body;
    const Json::Value check = RunOne(tls.Origin("localhost"), kWebDiagKindCert).body;
    EXPECT_EQ(visit["curl_err_code"].asInt(), trusted ? 0 : CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(check["cert_info"]["Verified"], trusted);
    EXPECT_EQ(check["tls_version"], "TLSv1.3");
  }
}

TEST_F(WebServiceDiagnosticTest, StoppedRunsAndAnAbsentDelegateHearNothing) {
  LocalHttpServer silent(200, "", /*silent=*/true);
  const std::string url = silent.Origin() + "/";
  const std::string stopped = module_->startNetDiag(url, kWebDiagKindHttp, "a");
  module_->startNetDiag(url, kWebDiagKindCert, "b");
  module_->StopNetDiag(stopped);
  module_->StopNetDiag("unknown");
  module_->SetDiagnosticDelegate(nullptr);
  EXPECT_EQ(engine_->Pending(), 0u);
  module_->SetDiagnosticDelegate(&collector_);
  module_->startNetDiag(url, kWebDiagKindHttp, "c");
  module_->StopAllNetDiag();
  EXPECT_EQ(engine_->Pending(), 0u);
  loop_.RunFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(collector_.results.empty());
}

TEST_F(WebServiceDiagnosticTest, UnknownKindStartsNothing) {
  EXPECT_EQ(module_->startNetDiag("http://127.0.0.1/", "ping", "a"), "");
  EXPECT_EQ(engine_->Pending(), 0u);
}

// One "http" run in a process of its own whose resolver the test controls; the result as JSON.
std::string VisitUnknownName() {
  EventLoop loop;
  host::testing::MemoryAppContext settings;
  settings.Put(Wide(ProxySetting::kSection), Wide("mode"), Wide("direct"));
  settings.Put(Wide(WebServiceDiagnosticModule::kSettingsSection),
               Wide(WebServiceDiagnosticModule::kTimeoutKey), Wide("2"));
  HttpEngine engine([&](std::function<void()> fn) { loop.PostClosure(std::move(fn)); }, nullptr,
                    [&] { return ProxySetting::Read(&settings); });
  WebServiceDiagnosticModule module({&engine, &settings, nullptr});
  ResultCollector collector;
  module.SetDiagnosticDelegate(&collector);
  module.startNetDiag("http://name.invalid/", kWebDiagKindHttp, "dns");
  loop.RunUntil([&] { return !collector.results.empty(); },
                Clock::now() + std::chrono::seconds(20));
  if (collector.results.empty()) return "no result";
  Json::Value out = collector.results[0].body;
  out["type"] = collector.results[0].type;
  return WriteCompactJson(out);
}

TEST(WebServiceNameLookupTest, AFailedLookupIsTheDnsPhase) {
  const struct {
    ResolverAnswer answer;
    int curl_code;
    uint32_t type;
    double at_least_ms;
  } rows[] = {
      {ResolverAnswer::kNxDomain, CURLE_COULDNT_RESOLVE_HOST, kWebDiagError, 0},
      {ResolverAnswer::kSilent, CURLE_OPERATION_TIMEDOUT, kWebDiagTimeout, 1900},
  };
  for (const auto& row : rows) {
    const ResolverRun run = RunWithPrivateResolver(row.answer, VisitUnknownName);
    if (run.skipped) GTEST_SKIP() << "no namespace of our own: " << run.text;
    Json::Value body;
    ASSERT_TRUE(ParseJsonText(run.text, &body)) << run.text;
    EXPECT_EQ(body["curl_err_code"].asInt(), row.curl_code) << run.text;
    EXPECT_EQ(body["type"].asUInt(), row.type);
    EXPECT_EQ(body["failed_phase"], "dns");
    ExpectPhasesEndAt(body, "dns_ms", row.at_least_ms);
  }
}

TEST(HttpEngineTest, ShutdownWithTransfersInFlightDeliversNothing) {
  TestWebServer server;
  LocalHttpServer silent(200, "", /*silent=*/true);
  EventLoop loop;
  int delivered = 0;
  int observed = 0;
  {
    HttpEngine engine([&](std::function<void()> fn) { loop.PostClosure(std::move(fn)); },
                      [&](const HttpEngine::Request&, const HttpEngine::Response&) { ++observed; });
    for (int i = 0; i < 10; ++i) {
      HttpEngine::Request request;
      request.url = (i % 2 == 0 ? silent.Origin() : server.Origin()) + "/";
      engine.Start(std::move(request), [&](const HttpEngine::Response&) { ++delivered; });
    }
    while (silent.Requests().size() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  loop.RunFor(std::chrono::milliseconds(50));
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(observed, 0);
}

TEST(HttpEngineTest, ObserverHearsOfEachEndedTransferBeforeItsCaller) {
  TestWebServer server;
  EventLoop loop;
  std::vector<std::string> order;
  HttpEngine engine(
      [&](std::function<void()> fn) { loop.PostClosure(std::move(fn)); },
      [&](const HttpEngine::Request& request, const HttpEngine::Response& response) {
        order.push_back("observer " + request.url + " " + std::to_string(response.http_status));
      });
  HttpEngine::Request request;
  request.url = server.Origin() + "/status/401";
  request.kept_body_bytes = 3;
  std::string body;
  engine.Start(request, [&](const HttpEngine::Response& response) {
    order.push_back("caller");
    body = response.body;
  });
  const uint64_t cancelled =
      engine.Start(request, [&](const HttpEngine::Response&) { order.push_back("cancelled"); });
  engine.Cancel(cancelled);
  ASSERT_TRUE(loop.RunUntil([&] { return engine.Pending() == 0; },
                            Clock::now() + std::chrono::seconds(20)));
  loop.RunFor(std::chrono::milliseconds(20));
  EXPECT_EQ(order, (std::vector<std::string>{"observer " + request.url + " 401", "caller"}));
  EXPECT_EQ(body, "sta");
}

// Options libcurl refuses for real (a string beyond its 8,000,000-byte input limit): the visit
// ends at once with the phase "request" and the option named; nothing reaches the network.
TEST(HttpEngineTest, ARefusedOptionEndsTheTransferBeforeAnythingIsSent) {
  LocalHttpServer server(200, "ok");
  const std::string huge(8000001, 'a');
  struct Case {
    const char* name;
    std::string url;
    std::string no_proxy;
    std::string text_start;
  };
  const Case cases[] = {
      {"url", server.Origin() + "/?" + huge, "", "option URL: "},
      {"no-proxy list", server.Origin() + "/", huge, "option NOPROXY: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventLoop loop;
    ProxySetting setting;
    setting.mode = "manual";
    setting.http_proxy = "http://127.0.0.1:9";
    setting.no_proxy = c.no_proxy;
    HttpEngine engine([&](std::function<void()> fn) { loop.PostClosure(std::move(fn)); }, nullptr,
                      [&] { return setting; });
    HttpEngine::Request request;
    request.url = c.url;
    std::optional<HttpEngine::Response> response;
    engine.Start(request, [&](const HttpEngine::Response& r) { response = r; });
    ASSERT_TRUE(loop.RunUntil([&] { return response.has_value(); },
                              Clock::now() + std::chrono::seconds(20)));
    EXPECT_EQ(response->error, CURLE_BAD_FUNCTION_ARGUMENT);
    EXPECT_EQ(response->failed_phase, "request");
    EXPECT_EQ(response->error_text.rfind(c.text_start, 0), 0u) << response->error_text;
    EXPECT_EQ(response->http_status, 0);
    EXPECT_TRUE(server.Requests().empty());
  }
}

}  // namespace
}  // namespace host::linux_host
