// CWebviewProvider: the page's application-performance view (provider type 6). It asks the
// host's web-view service for a performance summary, again every 5000 ms while the task runs,
// and for the information of the page's web view. The service posts both to the page itself;
// this provider only starts, repeats and ends the requests and reports the end of a task.
// Stopping either task ends both requests.
//
// Thread-safety: main thread only (its timer fires on the main thread).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_WEBVIEW_PROVIDER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_WEBVIEW_PROVIDER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "idiagnostic_provider.h"
#include "ruv/cstring.h"
#include "ruv/timer.h"

namespace diagnostic {

class CWebviewProvider : public IDiagnosticProvider, public Ruv::CTimer {
 public:
  static constexpr uint32_t kSummaryPeriodMs = 5000;

  CWebviewProvider(std::shared_ptr<IDiagnosticDelegate> delegate, int32_t provider_type);
  ~CWebviewProvider() override = default;

  // Ends the requests and forgets the tasks.
  void OnClearHistory() override;
  uint32_t StartDiagnostic(const std::string& js_call_id,
                           const std::shared_ptr<StartTaskHeader>& task) override;
  void StopDiagnostic(const WebMsgHeaderPtr& stop_message, const StopTask& stop_entry) override;
  void Reserved5() override {}

  // Ruv::CTimerProc
  void OnTimer(Ruv::CTimerID id) override;

 private:
  void RequestSummary();
  // The id of the web view that shows the page; empty when the host gives none.
  Ruv::CStringW PageWebviewId() const;
  // Clears the call id and both tasks and ends the service's requests.
  void Reset();

  Ruv::CTimerID summaryTimer_ = Ruv::kNoTimer;
  std::string callId_;
  uint64_t summaryTaskId_ = 0;
  uint64_t infoTaskId_ = 0;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_DIAGNOSTIC_WEBVIEW_PROVIDER_H_
