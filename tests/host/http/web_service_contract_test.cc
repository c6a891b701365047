// The promises of the web-service contracts (the diagnostic interface of HTTP visits and
// certificate checks, and the PT application's web service), run against the unit tests'
// doubles and the Linux services alike. Nothing here waits for a transfer: the refusals are
// synchronous, and an accepted request to the loopback is simply cancelled at the end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "http/http_engine.h"
#include "http/pt_web_service.h"
#include "http/web_service_diagnostic_module.h"
#include "recording_memory_log.h"
#include "scriptable_web_service.h"
#include "scripted_pt_app.h"
#include "side_contract_test.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

// Results are dropped: these promises are kept before any transfer ends.
HttpEngine::PostToMain DropResults() {
  return [](std::function<void()>) {};
}

struct LinuxDiagnosticSide {
  ITLWebServiceDiagnosticDAPI& dapi() { return module; }
  Ruv::IRuvMessageQueueClient& client() { return module; }

  HttpEngine engine{DropResults()};
  WebServiceDiagnosticModule module{WebServiceDiagnosticModule::Options{&engine, nullptr, nullptr}};
};

struct ScriptableDiagnosticSide {
  ITLWebServiceDiagnosticDAPI& dapi() { return scriptable; }
  Ruv::IRuvMessageQueueClient& client() { return scriptable; }

  host::testing::ScriptableWebService scriptable;
};

template <typename Side>
using WebServiceDiagnosticContractTest = SideContractTest<Side>;

using DiagnosticSides = ::testing::Types<LinuxDiagnosticSide, ScriptableDiagnosticSide>;
TYPED_TEST_SUITE(WebServiceDiagnosticContractTest, DiagnosticSides);

TYPED_TEST(WebServiceDiagnosticContractTest, HandsOutTheInterfaceForItsClassIdOnly) {
  Ruv::IRuvMessageQueueClient& client = this->side_.client();
  EXPECT_STREQ(client.GetModuleName(), kWebServiceModuleId);
  EXPECT_EQ(client.QueryInterface(kWebServiceDiagnosticClassId), &this->side_.dapi());
  EXPECT_EQ(client.QueryInterface(nullptr), nullptr);
  EXPECT_EQ(client.QueryInterface("korvous.class.ITLPTAppAPI"), nullptr);
}

TYPED_TEST(WebServiceDiagnosticContractTest, StartsOnlyTheKindsItKnows) {
  ITLWebServiceDiagnosticDAPI& dapi = this->side_.dapi();
  struct Case {
    const char* kind;
    bool started;
  };
  const Case cases[] = {
      {kWebDiagKindHttp, true}, {kWebDiagKindCert, true}, {"", false},    {"HTTP", false},
      {"https", false},         {"cert", false},          {"tls", false}, {"http ", false},
  };
  std::set<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string id = dapi.startNetDiag("http://127.0.0.1:9/", c.kind, "call-1");
    EXPECT_EQ(!id.empty(), c.started);
    if (!id.empty()) {
      EXPECT_TRUE(ids.insert(id).second) << "ids are distinct";
    }
  }
  // Unknown and repeated ids are harmless.
  dapi.StopNetDiag("no such run");
  for (const std::string& id : ids) {
    dapi.StopNetDiag(id);
    dapi.StopNetDiag(id);
  }
  dapi.StopAllNetDiag();
  EXPECT_EQ(ids.size(), 2u);
}

TYPED_TEST(WebServiceDiagnosticContractTest, TheProxySettingNeedsSomewhereToGo) {
  ITLWebServiceDiagnosticDAPI& dapi = this->side_.dapi();
  dapi.GetProxySetting(nullptr);
  Json::Value setting = "stale";
  dapi.GetProxySetting(&setting);
  EXPECT_NE(setting, Json::Value("stale"));
}

constexpr wchar_t kWebDomain[] = L"https://web.example.test";
constexpr wchar_t kMeetingDomain[] = L"https://meet.example.test";
constexpr wchar_t kPhoneDomain[] = L"https://phone.example.test";

struct LinuxPtSide {
  static PtServiceConfig Config() {
    PtServiceConfig config;
    config.web_domain = kWebDomain;
    config.meeting_domain = kMeetingDomain;
    config.phone_domain = kPhoneDomain;
    return config;
  }
  pt::IWebService& service() { return linux_service; }

  TempHome home;
  host::testing::RecordingMemoryLog log;
  HttpEngine engine{DropResults()};
  PtWebService linux_service{Config(), "key", &log, &engine};
};

struct ScriptedPtSide {
  ScriptedPtSide() {
    scripted.web_domain = kWebDomain;
    scripted.meeting_domain = kMeetingDomain;
    scripted.phone_domain = kPhoneDomain;
  }
  pt::IWebService& service() { return scripted; }

  TempHome home;
  host::testing::ScriptedWebService scripted;
};

template <typename Side>
using PtWebServiceContractTest = SideContractTest<Side>;

using PtSides = ::testing::Types<LinuxPtSide, ScriptedPtSide>;
TYPED_TEST_SUITE(PtWebServiceContractTest, PtSides);

TYPED_TEST(PtWebServiceContractTest, SendsOnlyHttpRequests) {
  pt::IWebService& service = this->side_.service();
  EXPECT_EQ(service.SendRequest(nullptr), 0);
  struct Case {
    const wchar_t* url;
    bool sent;
  };
  const Case cases[] = {
      {L"http://127.0.0.1:9/phone", true},
      {L"https://127.0.0.1:9/phone", true},
      {L"", false},
      {L"127.0.0.1:9/phone", false},
      {L"ftp://127.0.0.1:9/phone", false},
      {L"file:///etc/passwd", false},
      {L"HTTP://127.0.0.1:9/phone", false},
  };
  std::set<Ruv::CStringW> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(ruv_str_convert::WideToUtf8(c.url));
    auto entity = std::make_shared<pt::HttpRequestEntity>(nullptr, nullptr);
    entity->url = c.url;
    EXPECT_EQ(service.SendRequest(entity) != 0, c.sent);
    EXPECT_EQ(!entity->request_id.empty(), c.sent);
    if (c.sent) {
      EXPECT_TRUE(ids.insert(entity->request_id).second) << "ids are distinct";
    }
  }
}

TYPED_TEST(PtWebServiceContractTest, DomainsByKindAndNullOutputsIgnored) {
  pt::IWebService& service = this->side_.service();
  EXPECT_EQ(service.GetDomain(0, 0), kWebDomain);
  EXPECT_EQ(service.GetDomain(1, 0), kMeetingDomain);
  for (const int32_t kind : {-1, 2, 100}) EXPECT_EQ(service.GetDomain(kind, 0), L"") << kind;

  Ruv::CStringW domain;
  int32_t code = -1;
  service.QueryPhoneDomain(&domain, nullptr, &code);
  EXPECT_EQ(domain, kPhoneDomain);
  EXPECT_EQ(code, 0);
  code = -1;
  service.QueryPhoneDomain(nullptr, nullptr, &code);
  EXPECT_EQ(code, 0);
  service.QueryPhoneDomain(&domain, nullptr, nullptr);
  service.QueryPhoneAccessKey(nullptr);
  service.GetLoginedUrls(0, nullptr);
}

TYPED_TEST(PtWebServiceContractTest, AMemoryLogDumpGoesWhereItCanBeWritten) {
  pt::IWebService& service = this->side_.service();
  TempHome& home = this->side_.home;
  const std::string written = home.File("dump.log");
  EXPECT_NE(service.DumpMemoryLogToFile(ruv_str_convert::Utf8ToWide(written), 0), 0);
  EXPECT_EQ(home.Names(), std::set<std::string>{"dump.log"});
  EXPECT_EQ(
      service.DumpMemoryLogToFile(ruv_str_convert::Utf8ToWide(home.File("no/such/dump.log")), 0),
      0);
  EXPECT_EQ(home.Names(), std::set<std::string>{"dump.log"});
}

}  // namespace
}  // namespace host::linux_host
