/*
 * Answers the page's request-lifecycle task by querying the host network module's
 * request-lifecycle monitor, which is looked up and registered with on first use. StartDiagnostic
 * records the query as current_, keyed by the monitor's request id. OnLifecycleData fills the
 * task's data from the matching answer, and FinishCurrent sends an update, then an auto finished
 * report, and drops the task. A newer task or a stop ends the current one; a stop drops it without
 * an update.
 */
#include "providers/diagnostic_lifecycle_provider.h"

#include <utility>

#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "diagnostic_task_types.h"
#include "knet/net_event_record.h"
#include "messages/diag_msg_factory.h"
#include "providers/host_interface_lookup.h"
#include "providers/provider_reports.h"

namespace diagnostic {

namespace {

// Maps params.lifecycleType to one monitor mask bit. "networkPerformance" and "errorAnalysis" pick
// their own bits; a missing key, non-object params or any other value fall back to
// kLifecycleRecent.
uint64_t TypeMaskOf(const Json::Value& params) {
  const Json::Value& type = params.isObject() ? params["lifecycleType"] : Json::Value::null;
  if (type == "networkPerformance") return kNet::kLifecycleNetworkPerformance;
  if (type == "errorAnalysis") return kNet::kLifecycleErrorAnalysis;
  return kNet::kLifecycleRecent;
}

}  // namespace

CLifecycleProvider::CLifecycleProvider(std::shared_ptr<IDiagnosticDelegate> delegate,
                                       int32_t provider_type)
    : IDiagnosticProvider(std::move(delegate), provider_type) {}

CLifecycleProvider::~CLifecycleProvider() {
  // A sink left registered would be called after the provider is gone.
  if (monitor_ != nullptr) monitor_->UnregisterSink(kRequester);
}

kNet::IRequestLifecycleMonitor* CLifecycleProvider::Monitor() {
  if (monitor_ != nullptr) return monitor_;
  monitor_ = static_cast<kNet::IRequestLifecycleMonitor*>(
      FindHostInterface(kNet::kNetModuleId, kNet::kRequestLifecycleMonitorClassId));
  // Registration happens only on the first successful lookup, because later calls return the
  // cached pointer above.
  if (monitor_ != nullptr) monitor_->RegisterSink(kRequester, this);
  return monitor_;
}

uint32_t CLifecycleProvider::StartDiagnostic(const std::string& js_call_id,
                                             const std::shared_ptr<StartTaskHeader>& task) {
  // A task whose id equals the current task's id is rejected, so a repeated start cannot replace
  // itself.
  if (task == nullptr || js_call_id.empty() || task->taskId == 0 ||
      task->typeCode != kGetLifecycleData ||
      (current_ != nullptr && current_->taskId == task->taskId)) {
    DIAG_LOG(kLogError) << " invalid task";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  kNet::IRequestLifecycleMonitor* monitor = Monitor();
  if (monitor == nullptr) {
    DIAG_LOG(kLogError) << " InitWebService failed";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  auto next = std::make_shared<LifecycleTask>();
  next->provider = this;
  next->typeMask = TypeMaskOf(TaskParams(task));
  next->taskId = task->taskId;
  next->taskType = task->typeCode;
  next->callId = js_call_id;
  next->context = task->context;
  kNet::LifecycleQuery query;
  query.typeMask = next->typeMask;
  query.requester = kRequester;
  // The query goes out before the old task is finished. Its answer is matched later by the request
  // id written into next.
  monitor->Query(query, &next->requestId);
  // The old task is sent with whatever data it has; if it has none, its payload is an empty
  // object.
  if (current_ != nullptr) FinishCurrent();
  current_ = std::move(next);
  return 0;
}

void CLifecycleProvider::OnLifecycleData(const kNet::LifecycleAnswer& answer, uint64_t request_id) {
  // Answers for a task that was replaced, finished or stopped carry an old request id and are
  // dropped.
  if (current_ == nullptr || current_->requestId != request_id) return;
  struct Part {
    uint64_t bit;
    const std::string* text;
    const char* key;
  };
  const Part parts[] = {
      {kNet::kLifecycleRecent, &answer.recent, "recent"},
      {kNet::kLifecycleNetworkPerformance, &answer.networkPerformance, "networkPerformance"},
      {kNet::kLifecycleErrorAnalysis, &answer.errorAnalysis, "errorAnalysis"},
  };
  // Only parts whose bit is set in typeMask are parsed. Since TypeMaskOf gives a single bit, one
  // key is filled.
  for (const Part& part : parts) {
    if ((current_->typeMask & part.bit) != 0) {
      current_->data[part.key] = ParseJsonFromString(*part.text);
    }
  }
  FinishCurrent();
}

void CLifecycleProvider::PostStartSuccess(const std::string& /*js_call_id*/,
                                          const std::shared_ptr<StartTaskHeader>& task) {
  // Finishes here only when data is already present for this same task.
  if (current_ != nullptr && task != nullptr && current_->taskId == task->taskId &&
      !current_->data.empty()) {
    FinishCurrent();
  }
}

void CLifecycleProvider::StopDiagnostic(const WebMsgHeaderPtr& stop_message,
                                        const StopTask& stop_entry) {
  if (stop_message == nullptr || current_ == nullptr || current_->taskId != stop_entry.taskId) {
    return;
  }
  // The task is dropped without an update. A forced stop sends nothing; any other stop sends one
  // finished report with its stop type.
  current_.reset();
  if (IsForcedStop(*stop_message)) return;
  Json::Value finished =
      MakeFinishedReport(stop_entry.taskId, stop_entry.context, StopTypeOf(*stop_message));
  Send(stop_message->jsCallId, finished);
}

void CLifecycleProvider::OnBeforeTerm() {
  if (monitor_ != nullptr) monitor_->UnregisterSink(kRequester);
  // Cleared so the destructor does not unregister a second time.
  monitor_ = nullptr;
}

void CLifecycleProvider::FinishCurrent() {
  // Moving current_ out first leaves it null while the messages are sent.
  const std::shared_ptr<LifecycleTask> task = std::move(current_);
  Json::Value data(Json::objectValue);
  data["context"] = task->context;
  data["taskId"] = Json::Value(static_cast<Json::UInt64>(task->taskId));
  data["taskType"] = TaskTypeName(task->taskType);
  data["msg_type"] = "update";
  // A null data value (no answer arrived) is sent as an empty object.
  data["payload"] = task->data.isNull() ? Json::Value(Json::objectValue) : task->data;
  Send(task->callId, data);
  Json::Value finished = MakeFinishedReport(task->taskId, task->context, kStopTypeAuto);
  Send(task->callId, finished);
}

void CLifecycleProvider::Send(const std::string& js_call_id, Json::Value& message) {
  if (delegate != nullptr) delegate->OnProviderNotify(providerType(), js_call_id, message, 0);
}

}  // namespace diagnostic
