#include "providers/diagnostic_webview_provider.h"

#include <utility>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "providers/provider_reports.h"
#include "webview/unify_webview.h"

namespace diagnostic {

CWebviewProvider::CWebviewProvider(std::shared_ptr<IDiagnosticDelegate> delegate,
                                   int32_t provider_type)
    : IDiagnosticProvider(std::move(delegate), provider_type) {}

uint32_t CWebviewProvider::StartDiagnostic(const std::string& js_call_id,
                                           const std::shared_ptr<StartTaskHeader>& task) {
  if (task == nullptr || js_call_id.empty() || task->taskId == 0 ||
      (task->typeCode != kGetPerformanceSummary && task->typeCode != kGetWebviewInfo)) {
    DIAG_LOG(kLogError) << " invalid task";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  if (!callId_.empty() && summaryTaskId_ != 0 && infoTaskId_ != 0) {
    return RESULT_DIAGNOSTIC_ALREADY_DIAGNOSING;
  }
  callId_ = js_call_id;
  if (task->typeCode == kGetPerformanceSummary) {
    if (summaryTaskId_ != 0) return RESULT_DIAGNOSTIC_ALREADY_DIAGNOSING;
    summaryTaskId_ = task->taskId;
    RequestSummary();
    summaryTimer_ = SetTimer(kSummaryPeriodMs);
    return 0;
  }
  if (infoTaskId_ != 0) return RESULT_DIAGNOSTIC_ALREADY_DIAGNOSING;
  infoTaskId_ = task->taskId;
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  const Ruv::CStringW webview_id = PageWebviewId();
  if (service != nullptr && !webview_id.IsEmpty()) {
    service->RequestWebviewInfo(webview_id, callId_, infoTaskId_);
  }
  return 0;
}

void CWebviewProvider::OnTimer(Ruv::CTimerID id) {
  if (id == summaryTimer_) RequestSummary();
}

void CWebviewProvider::RequestSummary() {
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  const Ruv::CStringW webview_id = PageWebviewId();
  if (service != nullptr && !webview_id.IsEmpty()) {
    service->RequestPerformanceSummary(webview_id, callId_, summaryTaskId_);
  }
}

Ruv::CStringW CWebviewProvider::PageWebviewId() const {
  Ruv::CStringW id;
  if (delegate != nullptr && delegate->diagnostic_page_ != nullptr) {
    delegate->diagnostic_page_->GetWebviewId(&id);
  }
  return id;
}

void CWebviewProvider::StopDiagnostic(const WebMsgHeaderPtr& stop_message,
                                      const StopTask& stop_entry) {
  if (stop_message == nullptr) {
    DIAG_LOG(kLogError) << " invalid param";
    return;
  }
  KillTimer(summaryTimer_);
  summaryTimer_ = Ruv::kNoTimer;
  if (!IsForcedStop(*stop_message) && delegate != nullptr) {
    Json::Value finished =
        MakeFinishedReport(stop_entry.taskId, stop_entry.context, StopTypeOf(*stop_message));
    delegate->OnProviderNotify(providerType(), stop_message->jsCallId, finished, 0);
  }
  Reset();
}

void CWebviewProvider::OnClearHistory() {
  KillTimer(summaryTimer_);
  summaryTimer_ = Ruv::kNoTimer;
  Reset();
}

void CWebviewProvider::Reset() {
  callId_.clear();
  summaryTaskId_ = 0;
  infoTaskId_ = 0;
  if (IUnifyWebViewService* service = Ruv::GetUnifyWebViewService()) {
    service->EndPerformanceRequests();
  }
}

}  // namespace diagnostic
