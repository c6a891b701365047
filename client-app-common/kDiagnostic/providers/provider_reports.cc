#include "providers/provider_reports.h"

namespace diagnostic {

Json::Value MakeFinishedReport(uint64_t task_id, const Json::Value& context,
                               const char* stop_type) {
  Json::Value report(Json::objectValue);
  report["taskId"] = Json::Value(static_cast<Json::UInt64>(task_id));
  report["msg_type"] = "stop";
  report["stopType"] = stop_type;
  report["context"] = context;
  return report;
}

bool IsForcedStop(const WebMsgHeader& stop_message) {
  const auto* body = stop_message.BodyAs<StopDiagInfo>();
  return body != nullptr && body->forced;
}

const char* StopTypeOf(const WebMsgHeader& stop_message) {
  const auto* body = stop_message.BodyAs<StopDiagInfo>();
  return body != nullptr && body->fromTimeout ? kStopTypeAuto : kStopTypeManual;
}

const Json::Value& TaskParams(const std::shared_ptr<StartTaskHeader>& task) {
  return task != nullptr ? task->lastJson : Json::Value::nullSingleton();
}

}  // namespace diagnostic
