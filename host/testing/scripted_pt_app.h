// ScriptedPtApp: the PT application module for unit tests, with the web service it hands out.
// A test sets what the application answers, sends no HTTP: requests given to SendRequest are
// kept, and the test ends each one with FinishRequest as the host would.
//
//   ScriptedPtApp app;                 // registered as kPTAppModuleId while it lives
//   app.set_logined(true);
//   ... the module sends a phone-test request ...
//   app.FinishRequest(0, 200, R"({"ok":true})");
//
// IMPORTANT: Thread-safety: main thread only, like the contract. Needs an installed
// message-queue service (TestHost) for its whole life.
#ifndef HOST_TESTING_SCRIPTED_PT_APP_H_
#define HOST_TESTING_SCRIPTED_PT_APP_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pt/pt_app_api.h"
#include "pt/web_service.h"
#include "ruv/message_queue.h"

namespace host::testing {

class ScriptedWebService : public pt::IWebService {
 public:
  // pt::IWebService
  // Writes `dump_text` to the path; 0 when dump_result is false or when it cannot write.
  int32_t DumpMemoryLogToFile(const Ruv::CStringW& path, int32_t flags) override;
  Ruv::CStringW GetDomain(int32_t kind, int32_t reserved) override;
  void GetLoginedUrls(int32_t reserved, pt::LoginedUrlSet* urls) override;
  void QueryPhoneDomain(Ruv::CStringW* domain, pt::HttpRequestEntity* entity,
                        int32_t* code) override;
  void QueryPhoneAccessKey(Ruv::CStringW* key) override;
  // Keeps the entity and names it "req-<n>"; 0 for a null entity or a url that is not
  // http:// or https://, as the Linux service answers, and when send_result is false.
  int32_t SendRequest(const std::shared_ptr<pt::HttpRequestEntity>& entity) override;

  pt::LoginedUrlSet urls;
  Ruv::CStringW web_domain;
  Ruv::CStringW meeting_domain;
  Ruv::CStringW phone_domain;
  Ruv::CStringW phone_access_key;
  std::string dump_text = "memory log line\n";
  bool dump_result = true;
  bool send_result = true;

  std::vector<std::string> dump_paths;                           // UTF-8
  std::vector<std::shared_ptr<pt::HttpRequestEntity>> requests;  // in send order
};

class ScriptedPtApp : public Ruv::IRuvMessageQueueClient,
                      public pt::ITLPTAppAPI,
                      public pt::IUserAccount,
                      public pt::IWhiteboard {
 public:
  ScriptedPtApp();
  ~ScriptedPtApp() override;
  ScriptedPtApp(const ScriptedPtApp&) = delete;
  ScriptedPtApp& operator=(const ScriptedPtApp&) = delete;

  // Ruv::IRuvMessageQueueClient: hands out this object for kPTAppApiClassId.
  void OnAttachedToQueue() override {}
  int32_t HandleNotification(const char*) override { return 0; }
  const char* GetModuleName() override { return pt::kPTAppModuleId; }
  void* GetModuleVersion() override { return nullptr; }
  void* GetModuleOwner() override { return nullptr; }
  void* QueryInterface(const char* class_id) override;
  bool CanUnloadNow() override { return true; }

  // pt::ITLPTAppAPI
  pt::IWebService* GetDomainService() override;  // null after has_web_service = false
  bool IsLogined() override { return logined; }
  // Null after has_whiteboard = false or without a home url, as on the Linux host.
  pt::IWhiteboard* GetWhiteboard() override;
  pt::IUserAccount* GetUserAccount() override { return has_account ? this : nullptr; }
  bool IsBusy() override { return busy; }
  // "converted:" + body; false for a null text.
  bool ConvertPhoneTestResponse(const std::string& body, std::string* text) override;
  void PrepareDiagnosticExport() override { ++prepare_export_calls; }

  // pt::IUserAccount
  bool SupportsSipPhone() override { return sip_phone; }
  // pt::IWhiteboard
  Ruv::CStringW GetHomeUrl() override { return whiteboard_home; }
  // The scripted media_servers; false when there are none.
  bool GetMediaServers(std::vector<pt::MediaServer>* servers) override {
    if (servers == nullptr || media_servers.empty()) return false;
    *servers = media_servers;
    return true;
  }

  // Ends request `index` of web_service.requests with an outcome, as the host would.
  void FinishRequest(size_t index, int32_t http_status, const std::string& body, int32_t error = 0);

  ScriptedWebService web_service;
  bool has_web_service = true;
  bool logined = true;
  bool has_account = true;
  bool sip_phone = true;
  bool busy = false;
  bool has_whiteboard = true;
  Ruv::CStringW whiteboard_home;
  int prepare_export_calls = 0;
  std::vector<pt::MediaServer> media_servers;
};

}  // namespace host::testing

#endif  // HOST_TESTING_SCRIPTED_PT_APP_H_
