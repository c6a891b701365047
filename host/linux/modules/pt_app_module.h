// PtAppModule: the PT application module of the reference host. It registers with the message
// queue as kPTAppModuleId, hands out ITLPTAppAPI, and answers from the host configuration file
// <home>/pt_app.json (all members optional):
//
//   {"logined": true, "account": true, "sipPhone": true, "busy": false,
//    "whiteboardHome": "https://...", "webDomain": "https://...", "meetingDomain": "https://...",
//    "phoneDomain": "https://...", "urls": {"file": "https://...", "krsDomain": "...", ...}}
//
// The configuration is only read, never renamed or changed (see ConfigFile).
//
// "mediaServers" lists the account's media servers: [{"urls": ["stun:h:3478",
// "turn:h:3478?transport=udp", ...], "username": "..."}]. Their TURN credential is a secret
// kept as the access key is: from KORVO_MEDIA_CREDENTIAL or <home>/media_credential (owner-only),
// never from pt_app.json (a "credential" there is ignored, and said so without its value).
//
// The phone access key is a secret and is not in that file: it comes from the environment
// (KORVO_PHONE_ACCESS_KEY) or from <home>/phone_access_key when only its owner (this user) can
// read it. It never reaches a log, stderr or a reply: the response text handed to the page has
// every occurrence of it masked.
//
// Thread-safety: main thread only. The HTTP engine and the business-unit hub are not owned; the
// engine must outlive it.
#ifndef HOST_LINUX_PT_APP_MODULE_H_
#define HOST_LINUX_PT_APP_MODULE_H_

#include <functional>
#include <string>
#include <vector>

#include "bizunit/business_unit_hub.h"
#include "http/http_engine.h"
#include "http/pt_web_service.h"
#include "pt/pt_app_api.h"
#include "ruv/message_queue.h"
#include "tsl/memlog.h"

namespace host::linux_host {

class PtAppModule : public Ruv::IRuvMessageQueueClient,
                    public pt::ITLPTAppAPI,
                    public pt::IUserAccount,
                    public pt::IWhiteboard {
 public:
  static constexpr char kAccessKeyVariable[] = "KORVO_PHONE_ACCESS_KEY";
  static constexpr char kAccessKeyFile[] = "phone_access_key";
  static constexpr char kConfigFile[] = "pt_app.json";
  static constexpr char kMediaCredentialVariable[] = "KORVO_MEDIA_CREDENTIAL";
  static constexpr char kMediaCredentialFile[] = "media_credential";

  // `before_export` runs when the module is asked to prepare a diagnostic export; `units`, which
  // may be null, is the hub handed out.
  PtAppModule(const std::string& home, tsl::IMemoryLog* log, HttpEngine* engine,
              std::function<void()> before_export, bizunit::IBusinessUnitHub* units = nullptr);
  ~PtAppModule() override;
  PtAppModule(const PtAppModule&) = delete;
  PtAppModule& operator=(const PtAppModule&) = delete;

  // Ruv::IRuvMessageQueueClient
  void OnAttachedToQueue() override {}
  int32_t HandleNotification(const char*) override { return 0; }
  const char* GetModuleName() override { return pt::kPTAppModuleId; }
  void* GetModuleVersion() override { return nullptr; }
  void* GetModuleOwner() override { return nullptr; }
  void* QueryInterface(const char* class_id) override;
  bool CanUnloadNow() override { return true; }

  // pt::ITLPTAppAPI
  pt::IWebService* GetDomainService() override { return &web_service_; }
  bool IsLogined() override { return config_.logined; }
  pt::IWhiteboard* GetWhiteboard() override;
  pt::IUserAccount* GetUserAccount() override { return config_.has_account ? this : nullptr; }
  bool IsBusy() override { return config_.busy; }
  bool ConvertPhoneTestResponse(const std::string& body, std::string* text) override;
  void PrepareDiagnosticExport() override;
  bizunit::IBusinessUnitHub* GetBusinessUnitHub() override { return units_; }
  bool GetMediaServers(std::vector<pt::MediaServer>* servers) override;

  // pt::IUserAccount
  bool SupportsSipPhone() override { return config_.sip_phone; }
  // pt::IWhiteboard
  Ruv::CStringW GetHomeUrl() override { return config_.whiteboard_home; }

  // The access key of `home`, or empty; says on stderr (without the key) why a key file is
  // refused.
  static std::string ReadAccessKey(const std::string& home);
  // A secret of `home` from `variable`, else from the file `name` when only its owner can read
  // it; empty when neither has one.
  static std::string ReadSecret(const std::string& home, const char* variable, const char* name);

 private:
  // What the configuration file says.
  struct Config {
    bool logined = false;
    bool has_account = true;
    bool sip_phone = false;
    bool busy = false;
    Ruv::CStringW whiteboard_home;
    PtServiceConfig services;
    std::vector<pt::MediaServer> media_servers;  // without their credential
  };
  static Config LoadConfig(const std::string& home);

  PtAppModule(Config config, const std::string& home, tsl::IMemoryLog* log, HttpEngine* engine,
              std::function<void()> before_export, bizunit::IBusinessUnitHub* units);

  const Config config_;
  const std::string access_key_;
  const std::string media_credential_;
  const std::function<void()> before_export_;
  bizunit::IBusinessUnitHub* const units_;
  PtWebService web_service_;
  bool registered_ = false;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_PT_APP_MODULE_H_
