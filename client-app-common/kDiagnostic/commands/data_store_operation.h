// The operation of the page's two key-value stores ("History", "LocalData") on a store held as
// a JSON object: get (all, or the listed keys), update, overwrite and delete, with at most ten
// keys and values of at most 1 MiB.
//
// Thread-safety: main thread only (it logs through the module's stream).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_COMMANDS_DATA_STORE_OPERATION_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_COMMANDS_DATA_STORE_OPERATION_H_

#include <json/json.h>

#include "diagnostic_result_codes.h"
#include "messages/command_bodies.h"

namespace diagnostic {

// Runs `info`'s operation on `store` (an object again afterwards); what a get read goes to
// `result`. 0, or the code of the first check that failed, with `store` unchanged.
ResultCode ApplyDataOperation(const FEDataInfo& info, Json::Value& store, Json::Value& result);

// {"payload": result}, the answer of both stores.
Json::Value PayloadReply(Json::Value result);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_COMMANDS_DATA_STORE_OPERATION_H_
