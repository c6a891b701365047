#include "http/web_service_diagnostic_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/http_engine.h"
#include "http/proxy_setting.h"
#include "local_http_server.h"
#include "loop/event_loop.h"
#include "memory_app_context.h"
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
    Remake(std::string());
  }

  void PutSetting(const std::string& section, const std::string& key, const std::string& value) {
    settings_.Put(Wide(section), Wide(key), Wide(value));
  }

  void Remake(const std::string& trust_file) {
    module_.reset();
    module_ = std::make_unique<WebServiceDiagnosticModule>(
        WebServiceDiagnosticModule::Options{&engine_, &settings_, &log_, trust_file});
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

  std::string WriteTrustFile(const TestIdentity& ca) {
    home_.Write("ca.pem", PemOf(ca.cert.get()));
    return home_.File("ca.pem");
  }

  TempHome home_;
  host::testing::MemoryAppContext settings_;
  host::testing::RecordingMemoryLog log_;
  EventLoop loop_;
  HttpEngine engine_{[this](std::function<void()> fn) { loop_.PostClosure(std::move(fn)); },
                     nullptr, [this] { return ProxySetting::Read(&settings_); }};
  ResultCollector collector_;
  std::unique_ptr<WebServiceDiagnosticModule> module_;
};

TEST_F(WebServiceDiagnosticTest, HttpRunsEndWithTheirTypeAndCode) {
  TestWebServer server;
  LocalHttpServer silent(200, "", /*silent=*/true);
  PutSetting(WebServiceDiagnosticModule::kSettingsSection, WebServiceDiagnosticModule::kTimeoutKey,
             "1");
  struct Row {
    std::string url;
    uint32_t type;
    int curl_code;
    int http_code;
  } rows[] = {
      {server.Origin() + "/", kWebDiagResult, 0, 200},
      {server.Origin() + "/status/503", kWebDiagResult, 0, 503},
      {"http://127.0.0.1:" + std::to_string(RefusedPort()) + "/", kWebDiagError,
       CURLE_COULDNT_CONNECT, 0},
      {"ftp://127.0.0.1/", kWebDiagError, CURLE_UNSUPPORTED_PROTOCOL, 0},
      {"http://name.invalid/", kWebDiagError, CURLE_COULDNT_RESOLVE_HOST, 0},
      {silent.Origin() + "/", kWebDiagTimeout, CURLE_OPERATION_TIMEDOUT, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const ResultCollector::Result result = RunOne(row.url, kWebDiagKindHttp);
    EXPECT_EQ(result.kind, kWebDiagKindHttp);
    EXPECT_EQ(result.type, row.type);
    EXPECT_EQ(result.body["curl_err_code"].asInt(), row.curl_code);
    EXPECT_EQ(result.body["curl_err_msg"].asString().empty(), row.curl_code == 0);
    EXPECT_EQ(result.body["http_code"].asInt(), row.http_code);
  }
}

TEST_F(WebServiceDiagnosticTest, HttpRunReportsPhasesThatAddUpAndWhereItWent) {
  const TestIdentity ca = MakeIdentity({"Test CA", {}, true, 1});
  const TestIdentity leaf = MakeIdentity({"localhost", {"localhost"}, false, 2}, &ca);
  TestWebServer plain;
  TestWebServer tls(leaf, {&ca});
  Remake(WriteTrustFile(ca));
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
  Remake(WriteTrustFile(ca));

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

TEST_F(WebServiceDiagnosticTest, BrokenCertificatesAreDescribedAndNotVerified) {
  const TestIdentity ca = MakeIdentity({"Test CA", {}, true, 1});
  const TestIdentity self_signed = MakeIdentity({"localhost", {"localhost"}, false, 5});
  const TestIdentity wrong_host = MakeIdentity({"other", {"other.test"}, false, 6}, &ca);
  const TestIdentity expired = MakeIdentity({"localhost", {"localhost"}, false, 7, -30, -1}, &ca);
  Remake(WriteTrustFile(ca));
  struct Row {
    const TestIdentity* leaf;
    std::string error;
  } rows[] = {
      {&self_signed, "self-signed certificate"},
      {&wrong_host, "hostname mismatch"},
      {&expired, "certificate has expired"},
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
    EXPECT_EQ(info["CA FingerPrint"], info["FingerPrint"]);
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
  } rows[] = {
      {"https://127.0.0.1:" + std::to_string(hang_up.port()), kWebDiagError,
       CURLE_SSL_CONNECT_ERROR},
      {"https://127.0.0.1:" + std::to_string(RefusedPort()), kWebDiagError, CURLE_COULDNT_CONNECT},
      {"https://127.0.0.1:" + std::to_string(silent.port()), kWebDiagTimeout,
       CURLE_OPERATION_TIMEDOUT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    const ResultCollector::Result result = RunOne(row.url, kWebDiagKindCert);
    EXPECT_EQ(result.type, row.type);
    EXPECT_EQ(result.body["curl_err_code"].asInt(), row.curl_code);
    EXPECT_FALSE(result.body.isMember("cert_info"));
  }
}

TEST_F(WebServiceDiagnosticTest, ProxySettingIsUsedAndItsPasswordNeverShown) {
  LocalHttpServer proxy(200, "via proxy");
  const std::string proxy_host = "127.0.0.1:" + std::to_string(proxy.port());
  PutSetting(ProxySetting::kSection, "mode", "manual");
  PutSetting(ProxySetting::kSection, "http_proxy", "http://user:s3cret@" + proxy_host);
  PutSetting(ProxySetting::kSection, "no_proxy", "skip.invalid");

  Json::Value shown;
  module_->GetProxySetting(&shown);
  EXPECT_EQ(shown["mode"], "manual");
  EXPECT_EQ(shown["http_proxy"], "http://***@" + proxy_host);

  const Json::Value body = RunOne("http://origin.invalid/page?x=1", kWebDiagKindHttp).body;
  EXPECT_EQ(body["http_code"], 200);
  EXPECT_EQ(body["proxy"], "http://***@" + proxy_host);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].rfind("GET http://origin.invalid/page?x=1 HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(proxy.Requests()[0].find("Proxy-Authorization: Basic "), std::string::npos);

  const Json::Value bypassed = RunOne("http://skip.invalid/", kWebDiagKindHttp).body;
  EXPECT_EQ(bypassed["proxy"], "");
  EXPECT_EQ(bypassed["curl_err_code"].asInt(), CURLE_COULDNT_RESOLVE_HOST);
  EXPECT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(log_.CountLinesContaining("web service run"), 1u);
  EXPECT_EQ(log_.CountLinesContaining("s3cret"), 0u);
}

TEST_F(WebServiceDiagnosticTest, StoppedRunsAndAnAbsentDelegateHearNothing) {
  LocalHttpServer silent(200, "", /*silent=*/true);
  const std::string url = silent.Origin() + "/";
  const std::string stopped = module_->startNetDiag(url, kWebDiagKindHttp, "a");
  module_->startNetDiag(url, kWebDiagKindCert, "b");
  module_->StopNetDiag(stopped);
  module_->StopNetDiag("unknown");
  module_->SetDiagnosticDelegate(nullptr);
  EXPECT_EQ(engine_.Pending(), 0u);
  module_->SetDiagnosticDelegate(&collector_);
  module_->startNetDiag(url, kWebDiagKindHttp, "c");
  module_->StopAllNetDiag();
  EXPECT_EQ(engine_.Pending(), 0u);
  loop_.RunFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(collector_.results.empty());
}

TEST_F(WebServiceDiagnosticTest, UnknownKindStartsNothing) {
  EXPECT_EQ(module_->startNetDiag("http://127.0.0.1/", "ping", "a"), "");
  EXPECT_EQ(engine_.Pending(), 0u);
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

}  // namespace
}  // namespace host::linux_host
