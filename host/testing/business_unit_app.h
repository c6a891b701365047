// BusinessUnitApp: the host's PT application module for unit tests, as far as the way to its
// business units goes. Registered in a message-queue service, it hands out its PT application
// interface, whose business-unit hub yields the objects the test put in place:
//
//   BusinessUnitApp app;
//   host.message_queue().RegisterModule(&app);
//   app.SetUnitObject(kdm::kDeviceManagementUnit, kdm::kDeviceManagementObject, &device);
//
// Its other PT application operations answer "nothing here" (null, false).
//
// IMPORTANT: Thread-safety: main thread only, like the contracts.
#ifndef HOST_TESTING_BUSINESS_UNIT_APP_H_
#define HOST_TESTING_BUSINESS_UNIT_APP_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "bizunit/business_unit_hub.h"
#include "pt/pt_app_api.h"
#include "ruv/message_queue.h"

namespace host::testing {

class BusinessUnitApp : public Ruv::IRuvMessageQueueClient,
                        private pt::ITLPTAppAPI,
                        private bizunit::IBusinessUnitHub {
 public:
  BusinessUnitApp() = default;
  BusinessUnitApp(const BusinessUnitApp&) = delete;
  BusinessUnitApp& operator=(const BusinessUnitApp&) = delete;

  // Not owned. Null removes it.
  void SetUnitObject(int32_t unit_id, int32_t object_id, void* object);
  // Whether the application hands out its hub at all (default true).
  void set_hub_available(bool available) { hub_available_ = available; }
  int unit_lookups() const { return unit_lookups_; }

  // Ruv::IRuvMessageQueueClient
  void OnAttachedToQueue() override {}
  int32_t HandleNotification(const char*) override { return 0; }
  const char* GetModuleName() override { return pt::kPTAppModuleId; }
  void* GetModuleVersion() override { return nullptr; }
  void* GetModuleOwner() override { return nullptr; }
  void* QueryInterface(const char* class_id) override;
  bool CanUnloadNow() override { return true; }

 private:
  class Unit : public bizunit::IBusinessUnit {
   public:
    void* GetUnitObject(int32_t object_id) override;
    std::map<int32_t, void*> objects;
  };

  // pt::ITLPTAppAPI
  pt::IWebService* GetDomainService() override { return nullptr; }
  bool IsLogined() override { return false; }
  pt::IWhiteboard* GetWhiteboard() override { return nullptr; }
  pt::IUserAccount* GetUserAccount() override { return nullptr; }
  bool IsBusy() override { return false; }
  bool ConvertPhoneTestResponse(const std::string&, std::string*) override { return false; }
  void PrepareDiagnosticExport() override {}
  bizunit::IBusinessUnitHub* GetBusinessUnitHub() override;

  // bizunit::IBusinessUnitHub
  bizunit::IBusinessUnit* GetUnit(int32_t unit_id) override;

  std::map<int32_t, Unit> units_;
  bool hub_available_ = true;
  int unit_lookups_ = 0;
};

}  // namespace host::testing

#endif  // HOST_TESTING_BUSINESS_UNIT_APP_H_
