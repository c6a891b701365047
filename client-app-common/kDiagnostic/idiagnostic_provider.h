// IDiagnosticProvider: the base of every provider. A provider registers itself with its
// delegate under its provider type when it is constructed and unregisters when destroyed;
// it holds the delegate strongly, so the framework outlives every provider.
//
// Thread-safety: main thread only. A provider whose host components call back on other
// threads carries those calls to the main thread before touching its state.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_IDIAGNOSTIC_PROVIDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_IDIAGNOSTIC_PROVIDER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "idiagnostic_delegate.h"
#include "messages/diag_msg.h"

namespace diagnostic {

class IDiagnosticProvider {
 public:
  IDiagnosticProvider(std::shared_ptr<IDiagnosticDelegate> delegate, int32_t provider_type);
  virtual ~IDiagnosticProvider();  // 0
  IDiagnosticProvider(const IDiagnosticProvider&) = delete;
  IDiagnosticProvider& operator=(const IDiagnosticProvider&) = delete;

  // Called by ClearHistory on every provider.
  virtual void OnClearHistory() {}  // 1
  // 0 started, 106039 retry later, any other code failed.
  virtual uint32_t StartDiagnostic(const std::string& js_call_id,
                                   const std::shared_ptr<StartTaskHeader>& task) = 0;  // 2
  virtual void PostStartSuccess(const std::string& /*js_call_id*/,
                                const std::shared_ptr<StartTaskHeader>& /*task*/) {}  // 3
  virtual void StopDiagnostic(const WebMsgHeaderPtr& stop_message,
                              const StopTask& stop_entry) = 0;  // 4
  virtual void Reserved5() = 0;                                 // 5
  virtual uint32_t OnReceiveDiagnosticCommand(const WebMsgHeaderPtr& /*command*/) {
    return 0;
  }                            // 6
  virtual void Reserved7() {}  // 7
  // Releases host resources before the module ends.
  virtual void OnBeforeTerm() {}  // 8

  int32_t providerType() const { return providerType_; }

 protected:
  std::shared_ptr<IDiagnosticDelegate> delegate;
  const int32_t providerType_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_IDIAGNOSTIC_PROVIDER_H_
