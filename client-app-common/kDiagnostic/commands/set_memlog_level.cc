// "SetMemlogLevel": the host's memory-log level, stored as an app setting.
#include <string>

#include "client_switches.h"
#include "command_context.h"
#include "diagnostic_result_codes.h"
#include "kstref/setting_transfer.h"
#include "messages/command_bodies.h"
#include "ruv/app_context.h"

namespace diagnostic {
namespace {

constexpr wchar_t kMemlogLevelSetting[] = L"minMemlogLevel";

}  // namespace

ResultCode HandleSetMemlogLevel(CommandContext& /*ctx*/, const WebMsgHeaderPtr& /*message*/,
                                MemlogLevelControlInfo& info) {
  if (info.memlogLevel.empty()) return RESULT_DIAGNOSTIC_INVALID_PARAM;
  Ruv::ITSLAppContext* context = Ruv::GetAppContext();
  if (context == nullptr) return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  // The host reads the level back when told; a failed write shows as an unchanged level.
  context->SetKeyValue(kMemlogLevelSetting, ruv_str_convert::Utf8ToWide(info.memlogLevel),
                       kClientSettingsSection);
  kstref::NotifySettingUpdate(kClientSettingScene, kstref::kSettingMemlogLevel, std::string(),
                              nullptr);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
