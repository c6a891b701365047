// IDiagnosticDelegate: the diagnostic framework as providers and the host see it.
//
// The host attaches the web view that shows the page and may set diagnostic_page_; providers
// register under their provider type and report through OnProviderNotify.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_IDIAGNOSTIC_DELEGATE_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_IDIAGNOSTIC_DELEGATE_H_

#include <json/json.h>

#include <cstdint>
#include <string>

#include "diagnostic/diagnostic_page.h"
#include "ruv/cstring.h"

// The module's id on the host's message queue, and the class id under which it hands out its
// IDiagnosticDelegate (as a std::shared_ptr<IDiagnosticDelegate>*).
inline constexpr char kDiagnosticModuleId[] = "com.korvous.module.diagnostic";
inline constexpr char kDiagnosticDelegateClassId[] = "korvous.class.IDiagnosticDelegate";

namespace diagnostic {

class IDiagnosticProvider;

class IDiagnosticDelegate {
 public:
  virtual ~IDiagnosticDelegate() = default;  // 0
  // False for a type outside 1..9, a null provider or a type already taken.
  virtual bool RegisterProvider(int32_t provider_type, IDiagnosticProvider* provider) = 0;  // 1
  // Drops the type's running and delayed tasks, then the registration.
  virtual void UnregisterProvider(int32_t provider_type) = 0;  // 2
  // A provider's report for the page; `message` is completed in place.
  virtual bool OnProviderNotify(int32_t provider_type, const std::string& js_call_id,
                                Json::Value& message, uint32_t code) = 0;  // 3
  virtual void OnWebMessageRecieved(const std::string& message) = 0;       // 4
  virtual void AttachWebview(const Ruv::CStringW& instance_id) = 0;        // 5
  // An empty id detaches the attached instance.
  virtual void DetachWebview(const Ruv::CStringW& instance_id) = 0;  // 6
  virtual void ForceStopDiagnostic() = 0;                            // 7
  virtual void NotifyTestCert(const std::string& url) = 0;           // 8
  virtual void NotifyTestMeeting() = 0;                              // 9
  virtual void NotifyPTLogined() {}                                  // 10
  virtual void ClearHistory() = 0;                                   // 11
  virtual void NotifyOpenDataViewerTab() = 0;                        // 12
  virtual void NotifyAfterInit() = 0;                                // 13
  virtual void NotifyBeforeTerm() = 0;                               // 14
  virtual bool ShowExplorer(const Ruv::CStringW& path) = 0;          // 15

  // The host's page object; set by the host, never by the module. Not owned.
  IDiagnosticPage* diagnostic_page_ = nullptr;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_IDIAGNOSTIC_DELEGATE_H_
