// PerformanceWebView: the recording web-view service with the performance requests the
// diagnostics page uses (slots 16 to 18), recorded for unit tests.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_PERFORMANCE_WEBVIEW_H_
#define HOST_TESTING_PERFORMANCE_WEBVIEW_H_

#include <cstdint>
#include <string>
#include <vector>

#include "recording_webview.h"

namespace host::testing {

class PerformanceWebView : public RecordingWebView {
 public:
  struct Request {
    std::string kind;  // "summary" or "info"
    std::string webview_id;
    std::string js_call_id;
    uint64_t task_id;
  };

  bool RequestPerformanceSummary(const Ruv::CStringW& webview_id, const std::string& js_call_id,
                                 uint64_t task_id) override;
  bool RequestWebviewInfo(const Ruv::CStringW& webview_id, const std::string& js_call_id,
                          uint64_t task_id) override;
  bool EndPerformanceRequests() override;

  const std::vector<Request>& requests() const { return requests_; }
  int end_calls() const { return end_calls_; }
  void ClearRequests() { requests_.clear(); }

 private:
  std::vector<Request> requests_;
  int end_calls_ = 0;
};

}  // namespace host::testing

#endif  // HOST_TESTING_PERFORMANCE_WEBVIEW_H_
