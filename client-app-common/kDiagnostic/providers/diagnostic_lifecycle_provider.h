// CLifecycleProvider: the page's request-lifecycle view (provider type 7). It asks the host
// network module's request-lifecycle monitor for one kind of request history and sends the
// answer to the page. One task is current at a time; a newer task finishes the current one
// with whatever it has.
//
// Ownership: the monitor is the host's; the provider's sink stays registered with it, under
// "diagnostic", until OnBeforeTerm or the provider's end.
//
// Thread-safety: main thread only; the monitor answers on the main thread.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_LIFECYCLE_PROVIDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_LIFECYCLE_PROVIDER_H_

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include "idiagnostic_provider.h"
#include "knet/request_lifecycle_monitor.h"

namespace diagnostic {

class CLifecycleProvider : public IDiagnosticProvider, public kNet::IRequestLifecycleSink {
 public:
  static constexpr char kRequester[] = "diagnostic";

  struct LifecycleTask {
    CLifecycleProvider* provider = nullptr;  // owner
    uint64_t requestId = 0;                  // the monitor's id for the query
    uint64_t typeMask = kNet::kLifecycleRecent;
    uint64_t taskId = 0;
    int32_t taskType = 0;
    std::string callId;  // jsCallId of the page's StartDiagnostic
    Json::Value context;
    Json::Value data;  // filled from the monitor's answer
  };

  CLifecycleProvider(std::shared_ptr<IDiagnosticDelegate> delegate, int32_t provider_type);
  ~CLifecycleProvider() override;

  uint32_t StartDiagnostic(const std::string& js_call_id,
                           const std::shared_ptr<StartTaskHeader>& task) override;
  void PostStartSuccess(const std::string& js_call_id,
                        const std::shared_ptr<StartTaskHeader>& task) override;
  void StopDiagnostic(const WebMsgHeaderPtr& stop_message, const StopTask& stop_entry) override;
  void Reserved5() override {}
  // Unregisters the sink.
  void OnBeforeTerm() override;

  // kNet::IRequestLifecycleSink
  void OnLifecycleData(const kNet::LifecycleAnswer& answer, uint64_t request_id) override;

 private:
  // The monitor, looked up (and the sink registered) when first needed; null when missing.
  kNet::IRequestLifecycleMonitor* Monitor();
  // Sends the current task's data and finished messages and drops the task.
  void FinishCurrent();
  void Send(const std::string& js_call_id, Json::Value& message);

  std::shared_ptr<LifecycleTask> current_;
  kNet::IRequestLifecycleMonitor* monitor_ = nullptr;  // not owned
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_LIFECYCLE_PROVIDER_H_
