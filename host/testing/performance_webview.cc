/*
 * Records each performance request as a Request tagged "summary" or "info", with the web-view id
 * converted to UTF-8, and counts EndPerformanceRequests calls; every call reports success.
 */
#include "performance_webview.h"

namespace host::testing {

bool PerformanceWebView::RequestPerformanceSummary(const Ruv::CStringW& webview_id,
                                                   const std::string& js_call_id,
                                                   uint64_t task_id) {
  requests_.push_back(
      Request{"summary", ruv_str_convert::WideToUtf8(webview_id), js_call_id, task_id});
  return true;
}

bool PerformanceWebView::RequestWebviewInfo(const Ruv::CStringW& webview_id,
                                            const std::string& js_call_id, uint64_t task_id) {
  requests_.push_back(
      Request{"info", ruv_str_convert::WideToUtf8(webview_id), js_call_id, task_id});
  return true;
}

bool PerformanceWebView::EndPerformanceRequests() {
  // Ending leaves requests_ as it is; only ClearRequests empties it.
  ++end_calls_;
  return true;
}

}  // namespace host::testing
