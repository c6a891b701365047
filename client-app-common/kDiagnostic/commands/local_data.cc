// "LocalData": the page's key-value store kept across runs in a host policy; a read also says
// whether the data viewer is allowed.
#include <utility>

#include "client_switches.h"
#include "command_context.h"
#include "commands/data_store_operation.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "json_text.h"
#include "kpref/policy_provider.h"
#include "page_outlet.h"

namespace diagnostic {
namespace {

using kpref::kPolicyLocalData;

// The store kept in policy 85; an empty object when it is unset or unreadable.
Json::Value ReadLocalDataStore() {
  Json::Value store(Json::objectValue);
  Ruv::CStringW text;
  if (!Ruv::QueryStringPolicyValueFromMemory(kPolicyLocalData, &text, nullptr)) return store;
  Json::Value parsed;
  if (!host::ParseJsonText(ruv_str_convert::WideToUtf8(text), &parsed) || !parsed.isObject()) {
    DIAG_LOG(kLogError) << ": parse json failed";
    return store;
  }
  return parsed;
}

}  // namespace

ResultCode HandleLocalData(CommandContext& ctx, const WebMsgHeaderPtr& message, FEDataInfo& info) {
  Json::Value store = ReadLocalDataStore();
  Json::Value result(Json::objectValue);
  const ResultCode code = ApplyDataOperation(info, store, result);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;

  if (info.operation != FEDataInfo::kGet) {
    const Ruv::CStringW text = ruv_str_convert::Utf8ToWide(host::WriteCompactJson(store));
    if (!Ruv::UpdateUserSettingAsString(kPolicyLocalData, text, 1, nullptr)) {
      DIAG_LOG(kLogError) << ": update policy failed";
      return RESULT_DIAGNOSTIC_UPDATE_POLICY_FAILED;
    }
  } else {
    result["dataViewStatus"] = ctx.switches.DataViewStatus();
  }
  Json::Value reply = PayloadReply(std::move(result));
  ctx.outlet.Post(message->jsCallId, RESULT_DIAGNOSTIC_SUCCESS, reply);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
