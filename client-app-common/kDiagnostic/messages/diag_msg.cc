/*
 * Implements the bindings and checks of the command model. A page command arrives as an envelope
 * whose functionName has already chosen a body type. DeformatJson reads the envelope, gives the
 * body the envelope's call id, then has the body read "params". ValidateData then checks the body;
 * for a start command it walks the task tree and derives each node's typeCode.
 */
#include "messages/diag_msg.h"

#include <utility>

#include "diagnostic_task_types.h"

namespace diagnostic {

bool HasMember(const Json::Value& json, const char* key) {
  // isObject is checked first, so null or scalar values answer false without isMember being asked
  // of them.
  return json.isObject() && json.isMember(key);
}

void MsgBodyBase::BindFields(JsonBinder<MsgBodyBase>& b) {
  b.Field(&MsgBodyBase::jsCallId, "jsCallId");
  b.Field(&MsgBodyBase::context, "context");
}

bool MsgBodyBase::FormatReportJson(Json::Value& out) {
  // A non-object context writes nothing, so a caller can rely on out["context"] being an object
  // whenever this returns true.
  if (!context.isObject()) return false;
  out["context"] = context;
  return true;
}

void StartTaskHeader::BindFields(JsonBinder<StartTaskHeader>& b) {
  b.Field(&StartTaskHeader::taskId, "taskId");
  b.Field(&StartTaskHeader::taskType, "taskType");
  b.Field(&StartTaskHeader::context, "context");
  b.Field(&StartTaskHeader::tasks, "tasks");
}

bool StartTaskHeader::FormatReportJson(Json::Value& out) const {
  // A taskId of 0 is treated as unset, and such a task cannot be reported.
  if (taskId == 0 || !context.isObject()) return false;
  out["taskId"] = Json::Value(static_cast<Json::UInt64>(taskId));
  out["context"] = context;
  out["taskType"] = taskType;
  return true;
}

bool StartTaskHeader::ValidateData() {
  if (taskId == 0 || !context.isObject()) return false;
  // A leaf gets its typeCode from its taskType name and fails when the name is unknown. A group's
  // own taskType is not looked up.
  if (tasks.empty()) {
    typeCode = TaskTypeFromName(taskType);
    return typeCode != kTaskTypeUnknown;
  }
  typeCode = kTaskTypeGroup;
  // Each child is validated recursively, which also fills its typeCode. A null child or any
  // failing descendant fails the whole tree.
  for (const auto& sub : tasks) {
    if (!sub || !sub->ValidateData()) return false;
  }
  return true;
}

void StartDiagInfo::BindFields(JsonBinder<StartDiagInfo>& b) {
  b.Whole(&StartDiagInfo::msgBase, "msgBase");
  b.Field(&StartDiagInfo::maxSizePerCycle, "maxSizePerCycle");
  b.Field(&StartDiagInfo::reportCycleInterval, "reportCycleInterval");
  b.Field(&StartDiagInfo::timeout, "timeout");
  b.Whole(&StartDiagInfo::task, "task");
}

bool StartDiagInfo::FormatReportJson(Json::Value& out) {
  const bool base_ok = msgBase.FormatReportJson(out);
  // Both writers run before their results are combined, so one failing does not stop the other
  // from writing its fields.
  const bool task_ok = task.FormatReportJson(out);
  return base_ok && task_ok;
}

bool StartDiagInfo::ValidateData() {
  // A timeout below kMinTimeoutMs fails: 4999 is rejected, while the default 32000 passes.
  return msgBase.ValidateData() && timeout >= kMinTimeoutMs && task.ValidateData();
}

void StopTask::BindFields(JsonBinder<StopTask>& b) {
  b.Field(&StopTask::taskId, "taskId");
  b.Field(&StopTask::context, "context");
}

void StopDiagInfo::BindFields(JsonBinder<StopDiagInfo>& b) {
  b.Whole(&StopDiagInfo::msgBase, "msgBase");
  b.Field(&StopDiagInfo::tasks, "tasks");
  b.Field(&StopDiagInfo::report, "report");
}

bool StopDiagInfo::ValidateData() {
  if (!msgBase.ValidateData()) return false;
  for (const auto& task : tasks) {
    // Each stop entry needs a nonzero id and an object context. An empty tasks list passes.
    if (!task || task->taskId == 0 || !task->context.isObject()) return false;
  }
  return true;
}

void WebMsgHeader::BindFields(JsonBinder<WebMsgHeader>& b) {
  b.Field(&WebMsgHeader::jsCallId, "jsCallId");
  b.Field(&WebMsgHeader::functionName, "functionName");
}

// The envelope is not kept: the body keeps its params, and nothing reads the rest.
IJsonAutoConverter* WebMsgHeader::ReadEnvelope(const Json::Value& json) {
  if (!ReadFields(json)) return nullptr;
  auto* converter = dynamic_cast<IJsonAutoConverter*>(body.get());
  // A null body, or one that is not a converter, fails here. This covers a header made for an
  // unknown function name.
  if (converter == nullptr) return nullptr;
  // The envelope's jsCallId is handed to the body as a one-member object, read before "params", so
  // the body has the call id even when "params" does not carry one.
  Json::Value call_id(Json::objectValue);
  call_id["jsCallId"] = jsCallId;
  if (!converter->DeformatJson(std::move(call_id))) return nullptr;
  // "params" must be present even after the call id has been read; without it the command is
  // refused.
  return HasMember(json, "params") ? converter : nullptr;
}

bool WebMsgHeader::DeformatJson(const Json::Value& json) {
  IJsonAutoConverter* converter = ReadEnvelope(json);
  return converter != nullptr && converter->DeformatJson(json["params"]);
}

bool WebMsgHeader::DeformatJson(Json::Value&& json) {
  IJsonAutoConverter* converter = ReadEnvelope(json);
  // ReadEnvelope must read json first, because moving "params" out leaves that member of json
  // empty.
  return converter != nullptr && converter->DeformatJson(std::move(json["params"]));
}

}  // namespace diagnostic
