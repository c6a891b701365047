// The report pieces every data provider shares: the message that closes a task, how a stop
// message asks to be answered, and reading a started task's own parameters.
//
// Thread-safety: main thread only (plain functions over messages owned by the caller).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_PROVIDER_REPORTS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_PROVIDER_REPORTS_H_

#include <json/json.h>

#include <cstdint>
#include <memory>

#include "messages/diag_msg.h"

namespace diagnostic {

inline constexpr char kStopTypeAuto[] = "auto";
inline constexpr char kStopTypeManual[] = "manual";

// {"taskId", "msg_type": "stop", "stopType", "context"}.
Json::Value MakeFinishedReport(uint64_t task_id, const Json::Value& context, const char* stop_type);

// True when the stop message is the framework's forced stop, which closes tasks silently.
bool IsForcedStop(const WebMsgHeader& stop_message);
// "auto" for a stop caused by a time-out, "manual" for one the page asked for.
const char* StopTypeOf(const WebMsgHeader& stop_message);

// The task object as the page sent it; null when the task has none.
const Json::Value& TaskParams(const std::shared_ptr<StartTaskHeader>& task);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_PROVIDER_REPORTS_H_
