#include "modules/pt_app_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/http_engine.h"
#include "local_http_server.h"
#include "loop/event_loop.h"
#include "message_queue_service.h"
#include "system/memory_log.h"
#include "temp_home.h"

namespace host::linux_host {
namespace {

constexpr char kKey[] = "pak-0123456789";

// Records how a request ended, and where.
class FinishRecorder : public TL_webservice::CallbackableEntity {
 public:
  void OnRequestFinished() override {
    finished = true;
    on_thread = std::this_thread::get_id();
  }
  bool finished = false;
  std::thread::id on_thread;
};

class PtAppModuleTest : public ::testing::Test {
 protected:
  PtAppModuleTest() : log_(home_.path()) {
    host::InstallMessageQueueService(&queue_);
    unsetenv(PtAppModule::kAccessKeyVariable);
  }
  ~PtAppModuleTest() override { host::InstallMessageQueueService(nullptr); }

  void WriteKeyFile(mode_t mode) {
    home_.Write(PtAppModule::kAccessKeyFile, std::string(kKey) + "\n");
    chmod(home_.File(PtAppModule::kAccessKeyFile).c_str(), mode);
  }

  std::unique_ptr<PtAppModule> MakeModule() {
    return std::make_unique<PtAppModule>(home_.path(), &log_, &engine_,
                                         [this] { ++exports_prepared_; });
  }

  // A phone-test request as the module builds it, finished into `recorder`.
  std::shared_ptr<pt::HttpRequestEntity> PhoneRequest(const std::string& origin,
                                                      std::shared_ptr<FinishRecorder> recorder) {
    auto entity = std::make_shared<pt::HttpRequestEntity>(recorder, nullptr);
    entity->method = pt::HttpRequestEntity::kPost;
    entity->url =
        ruv_str_convert::Utf8ToWide(origin + "/api/v2/pbx/webRTC/pb/getSipUserAuth?from=pwa");
    entity->body = R"({"challenge":"abc"})";
    entity->body_kind = pt::HttpRequestEntity::kBodyBytes;
    entity->AddHeader("Authorization", std::string("Bearer ") + kKey);
    return entity;
  }

  void RunUntil(const std::function<bool()>& done) {
    ASSERT_TRUE(loop_.RunUntil(done, EventLoop::Clock::now() + std::chrono::seconds(20)));
  }

  TempHome home_;
  MemoryLog log_;
  EventLoop loop_;
  HttpEngine engine_{[this](std::function<void()> fn) { loop_.PostClosure(std::move(fn)); }};
  host::MessageQueueService queue_;
  int exports_prepared_ = 0;
};

TEST_F(PtAppModuleTest, AnswersFromItsConfiguration) {
  home_.Write(PtAppModule::kConfigFile,
              R"({"logined":true,"sipPhone":true,"busy":true,"whiteboardHome":"https://wb.test",
                  "webDomain":"https://web.test","meetingDomain":"https://meet.test",
                  "urls":{"file":"https://file.test","krsDomain":"https://krs.test"}})");
  std::unique_ptr<PtAppModule> module = MakeModule();
  auto* api = static_cast<pt::ITLPTAppAPI*>(
      queue_.GetModuleClient(pt::kPTAppModuleId)->QueryInterface(pt::kPTAppApiClassId));
  ASSERT_EQ(api, module.get());
  EXPECT_TRUE(api->IsLogined());
  EXPECT_TRUE(api->IsBusy());
  ASSERT_NE(api->GetUserAccount(), nullptr);
  EXPECT_TRUE(api->GetUserAccount()->SupportsSipPhone());
  ASSERT_NE(api->GetWhiteboard(), nullptr);
  EXPECT_EQ(api->GetWhiteboard()->GetHomeUrl(), Ruv::CStringW(L"https://wb.test"));
  pt::IWebService* service = api->GetDomainService();
  EXPECT_EQ(service->GetDomain(0, 0), Ruv::CStringW(L"https://web.test"));
  EXPECT_EQ(service->GetDomain(1, 0), Ruv::CStringW(L"https://meet.test"));
  pt::LoginedUrlSet urls;
  service->GetLoginedUrls(0, &urls);
  EXPECT_EQ(urls.file, Ruv::CStringW(L"https://file.test"));
  EXPECT_EQ(urls.krsDomain, Ruv::CStringW(L"https://krs.test"));
  EXPECT_TRUE(urls.meshDomain.IsEmpty());
  api->PrepareDiagnosticExport();
  EXPECT_EQ(exports_prepared_, 1);

  module.reset();
  EXPECT_EQ(queue_.GetModuleClient(pt::kPTAppModuleId), nullptr);
}

TEST_F(PtAppModuleTest, WithoutConfigurationNobodyIsSignedIn) {
  std::unique_ptr<PtAppModule> module = MakeModule();
  EXPECT_FALSE(module->IsLogined());
  EXPECT_EQ(module->GetWhiteboard(), nullptr);
  Ruv::CStringW domain;
  module->GetDomainService()->QueryPhoneDomain(&domain, nullptr, nullptr);
  EXPECT_TRUE(domain.IsEmpty());
}

TEST_F(PtAppModuleTest, AConfigurationWithMistakesIsNeverChangedAndEachIsNamedWithItsLine) {
  struct Case {
    const char* text;
    bool logined;      // what counts despite the mistake
    const char* said;  // after "<path>:"
  };
  const Case cases[] = {
      {"{\"logined\": true,\n \"busy\": \"yes\"}", true, "2: \"busy\" must be true or false"},
      {"{\"logined\": true,\n\n \"urls\": {\"file\": 7}}", true, "3: \"urls/file\" must be"},
      {"{\"logined\": true, \"urls\": []}", true, "1: \"urls\" must be an object"},
      {"{\"logined\": true,\n \"busy\": false,,}", false, "2: not valid JSON"},
      {"[true]", false, "1: the configuration must be a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    home_.Write(PtAppModule::kConfigFile, c.text);
    ::testing::internal::CaptureStderr();
    std::unique_ptr<PtAppModule> module = MakeModule();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(module->IsLogined(), c.logined);
    EXPECT_FALSE(module->IsBusy());
    EXPECT_NE(said.find(home_.File(PtAppModule::kConfigFile) + ":" + c.said), std::string::npos)
        << said;
    EXPECT_EQ(home_.Read(home_.File(PtAppModule::kConfigFile)), c.text);
    EXPECT_EQ(home_.Names(), std::set<std::string>{PtAppModule::kConfigFile});
  }
}

TEST_F(PtAppModuleTest, AccessKeyFileMustBeTheOwnersAlone) {
  WriteKeyFile(0644);
  EXPECT_EQ(PtAppModule::ReadAccessKey(home_.path()), "");
  WriteKeyFile(0600);
  EXPECT_EQ(PtAppModule::ReadAccessKey(home_.path()), kKey);
  setenv(PtAppModule::kAccessKeyVariable, "from-env", 1);
  EXPECT_EQ(PtAppModule::ReadAccessKey(home_.path()), "from-env");
  unsetenv(PtAppModule::kAccessKeyVariable);
}

TEST_F(PtAppModuleTest, ResponseTextIsValidUtf8AndNeverCarriesTheKey) {
  WriteKeyFile(0600);
  std::unique_ptr<PtAppModule> module = MakeModule();
  std::string text;
  ASSERT_TRUE(module->ConvertPhoneTestResponse(
      std::string("{\"echo\":\"Bearer ") + kKey + kKey + "\",\"bad\":\"\xff\"}", &text));
  EXPECT_EQ(text, "{\"echo\":\"Bearer ******\",\"bad\":\"\xef\xbf\xbd\"}");
}

TEST_F(PtAppModuleTest, PhoneRequestsReachTheServerAndAnswersComeBackOnTheMainThread) {
  for (const int status : {200, 401}) {
    SCOPED_TRACE(status);
    LocalHttpServer server(status, R"({"result":"x"})");
    std::unique_ptr<PtAppModule> module = MakeModule();
    auto recorder = std::make_shared<FinishRecorder>();
    auto entity = PhoneRequest(server.Origin(), recorder);
    ASSERT_NE(module->GetDomainService()->SendRequest(entity), 0);
    EXPECT_FALSE(entity->request_id.IsEmpty());
    RunUntil([&] { return recorder->finished; });

    EXPECT_EQ(recorder->on_thread, std::this_thread::get_id());
    EXPECT_EQ(entity->http_status, status);
    EXPECT_EQ(entity->response_body, R"({"result":"x"})");
    EXPECT_EQ(entity->error, 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string request = server.Requests()[0];
    EXPECT_EQ(request.rfind("POST /api/v2/pbx/webRTC/pb/getSipUserAuth?from=pwa HTTP/1.1\r\n", 0),
              0u);
    EXPECT_NE(request.find(std::string("\r\nAuthorization: Bearer ") + kKey + "\r\n"),
              std::string::npos);
    EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), R"({"challenge":"abc"})");
  }
}

TEST_F(PtAppModuleTest, RequestsInFlightWhenItGoesAreNeverFinished) {
  LocalHttpServer silent(200, "", /*silent=*/true);
  WriteKeyFile(0600);
  std::unique_ptr<PtAppModule> module = MakeModule();
  auto recorder = std::make_shared<FinishRecorder>();
  ASSERT_NE(module->GetDomainService()->SendRequest(PhoneRequest(silent.Origin(), recorder)), 0);
  EXPECT_EQ(engine_.Pending(), 1u);
  module.reset();
  EXPECT_EQ(engine_.Pending(), 0u);
  loop_.RunFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(recorder->finished);
}

TEST_F(PtAppModuleTest, OnlyHttpUrlsAreSent) {
  std::unique_ptr<PtAppModule> module = MakeModule();
  auto entity = PhoneRequest("file:///etc", std::make_shared<FinishRecorder>());
  EXPECT_EQ(module->GetDomainService()->SendRequest(entity), 0);
}

}  // namespace
}  // namespace host::linux_host

namespace host::linux_host {
namespace {

TEST_F(PtAppModuleTest, MediaServersComeWithTheCredentialKeptApart) {
  unsetenv(PtAppModule::kMediaCredentialVariable);
  home_.Write(PtAppModule::kConfigFile,
              R"({"mediaServers": [{"urls": ["stun:turn.example.test",
                   "turns:turn.example.test:443?transport=tcp"], "username": "alice",
                   "credential": "in-the-clear"}, {"urls": ["stun:b.example.test"]}]})");
  home_.Write(PtAppModule::kMediaCredentialFile, "owners-only\n");
  struct Case {
    mode_t mode;
    const char* credential;
  } cases[] = {{0644, ""}, {0600, "owners-only"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    chmod(home_.File(PtAppModule::kMediaCredentialFile).c_str(), c.mode);
    ::testing::internal::CaptureStderr();
    std::unique_ptr<PtAppModule> module = MakeModule();
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The one in pt_app.json is refused, and said so without its value.
    EXPECT_NE(said.find("\"credential\" is ignored"), std::string::npos) << said;
    EXPECT_EQ(said.find("in-the-clear"), std::string::npos);
    EXPECT_EQ(said.find("owners-only"), std::string::npos);
    std::vector<pt::MediaServer> servers;
    ASSERT_TRUE(module->GetMediaServers(&servers));
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].urls.size(), 2u);
    EXPECT_EQ(servers[0].username, "alice");
    EXPECT_EQ(servers[0].credential, c.credential);
    EXPECT_EQ(servers[1].credential, "");  // no username, no credential
  }
  setenv(PtAppModule::kMediaCredentialVariable, "from-env", 1);
  std::vector<pt::MediaServer> servers;
  ASSERT_TRUE(MakeModule()->GetMediaServers(&servers));
  EXPECT_EQ(servers[0].credential, "from-env");
  unsetenv(PtAppModule::kMediaCredentialVariable);

  home_.Write(PtAppModule::kConfigFile, "{}");
  EXPECT_FALSE(MakeModule()->GetMediaServers(&servers));
}

}  // namespace
}  // namespace host::linux_host
