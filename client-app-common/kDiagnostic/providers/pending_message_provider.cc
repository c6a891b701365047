#include "providers/pending_message_provider.h"

#include "providers/provider_reports.h"

namespace diagnostic {

void CPendingMessageProvider::PostStartSuccess(const std::string& js_call_id,
                                               const std::shared_ptr<StartTaskHeader>& task) {
  if (!pending_.empty()) Send(js_call_id, pending_);
  if (task != nullptr) Finish(js_call_id, task->taskId, task->context, kStopTypeAuto);
}

void CPendingMessageProvider::StopDiagnostic(const WebMsgHeaderPtr& stop_message,
                                             const StopTask& stop_entry) {
  if (stop_message == nullptr || IsForcedStop(*stop_message)) return;
  Finish(stop_message->jsCallId, stop_entry.taskId, stop_entry.context, StopTypeOf(*stop_message));
}

void CPendingMessageProvider::Finish(const std::string& js_call_id, uint64_t task_id,
                                     const Json::Value& context, const char* stop_type) {
  pending_ = Json::Value();
  Json::Value finished = MakeFinishedReport(task_id, context, stop_type);
  Send(js_call_id, finished);
}

void CPendingMessageProvider::Send(const std::string& js_call_id, Json::Value& message) {
  if (delegate != nullptr) delegate->OnProviderNotify(providerType(), js_call_id, message, 0);
}

}  // namespace diagnostic
