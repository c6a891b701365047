// "SetAutosaveFile": the memory-log file switch (an app setting) and the statistics switch (a
// user policy), each written only when the page changes it.
#include <string>

#include "client_switches.h"
#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "kpref/policy_provider.h"
#include "kstref/setting_transfer.h"
#include "messages/diag_msg.h"
#include "ruv/app_context.h"

namespace diagnostic {
namespace {

const Json::Value& Member(const Json::Value& params, const char* key) {
  return HasMember(params, key) ? params[key] : Json::Value::nullSingleton();
}

}  // namespace

ResultCode HandleSetAutosaveFile(CommandContext& ctx, const WebMsgHeaderPtr& /*message*/,
                                 MsgBodyBase& info) {
  ClientSwitches& switches = ctx.switches;
  const Json::Value& memlog = Member(info.lastJson, "memlog_enable");
  if (memlog.isBool() && memlog.asBool() != switches.memlogFileEnabled()) {
    switches.set_memlogFileEnabled(memlog.asBool());
    Ruv::ITSLAppContext* context = Ruv::GetAppContext();
    if (context == nullptr) {
      DIAG_LOG(kLogError) << " GetAppContext fail";
      return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
    }
    if (context->SetKeyValue(kMemlogFileSetting, memlog.asBool() ? L"true" : L"false",
                             kClientSettingsSection) == 0) {
      DIAG_LOG(kLogError) << " SetKeyValue fail";
      return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
    }
    kstref::NotifySettingUpdate(kClientSettingScene, kstref::kSettingMemlogAutosave, std::string(),
                                nullptr);
  }

  const Json::Value& tp_stat = Member(info.lastJson, "tpStat_enable");
  if (tp_stat.isBool() && tp_stat.asBool() != switches.tpStatEnabled()) {
    switches.set_tpStatEnabled(tp_stat.asBool());
    // The policy observer reports the stored value back to the page.
    Ruv::UpdateUserSettingAsBoolean(kpref::kPolicyTpStatEnable, tp_stat.asBool(), 1, nullptr);
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
