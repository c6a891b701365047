// The framework's basic-information and log commands, and the look-up of the PT application.
#include <iterator>
#include <memory>
#include <string>

#include "call_too_frequently_guard.h"
#include "command_prologue.h"
#include "diagnostic_framework.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "kstref/setting_transfer.h"
#include "log_folder.h"
#include "messages/basic_info_report.h"
#include "messages/command_bodies.h"
#include "process_name_list.h"
#include "ruv/app_context.h"
#include "ruv/client_version.h"
#include "ruv/file.h"
#include "ruv/message_queue.h"
#include "tsl/memlog.h"

namespace diagnostic {
namespace {

// Section and key names under which the app context stores the memlog settings written by
// OnSetMemlogLevel and OnSetAutoSaveFile; kSettingScene is the scene passed to every setting
// transfer and update notice in this file.
constexpr wchar_t kSettingsSection[] = L"KorvoChat";
constexpr wchar_t kMemlogFileSetting[] = L"enable.memlog.file";
constexpr wchar_t kMemlogLevelSetting[] = L"minMemlogLevel";
constexpr int32_t kSettingScene = 0;

// Maps a memlog level index to its name by position in the table, so 3 gives "info" and 0 gives
// "fatal"; any negative index or one of 6 or more gives "all".
const char* MemlogLevelName(int32_t level) {
  static constexpr const char* kNames[] = {"fatal", "error", "warning", "info", "dbg", "func"};
  if (level < 0 || level >= static_cast<int32_t>(std::size(kNames))) return "all";
  return kNames[level];
}

// Best effort: a missing list does not spoil the export it belongs to.
void WriteProcessList(const Ruv::CStringW& folder) {
  // Creates process_list.txt in the export folder, replacing an earlier one, with read sharing; if
  // the file cannot be created nothing is written and the caller carries on.
  Ruv::CFile file;
  if (!file.CreateAlways(JoinPath(folder, L"process_list.txt"), Ruv::CFile::kWrite,
                         Ruv::CFile::kShareRead)) {
    return;
  }
  const std::string list = BuildProcessNameList();
  // An empty name list still leaves an empty file behind.
  if (!list.empty()) file.Write(list.data(), list.size());
  file.Close();
}

}  // namespace

// Resolves and caches ptAppApi_ first and then webService_, which is fetched from it. Each is
// looked up only while it is null, so after both are found later calls return true at once. A
// failed lookup leaves that field null, so the next call tries again. The result is true only when
// both are set.
bool DiagnosticFramework::InitPTAndWebSvr() {
  if (ptAppApi_ == nullptr) {
    // A missing queue service or module client leaves ptAppApi_ null, and the method returns
    // false.
    Ruv::IRuvMessageQueueService* queue = RuvMQ_GetService();
    Ruv::IRuvMessageQueueClient* module =
        queue != nullptr ? queue->GetModuleClient(pt::kPTAppModuleId) : nullptr;
    if (module != nullptr) {
      ptAppApi_ = static_cast<pt::ITLPTAppAPI*>(module->QueryInterface(pt::kPTAppApiClassId));
    }
    if (ptAppApi_ == nullptr) return false;
  }
  if (webService_ != nullptr) return true;
  webService_ = ptAppApi_->GetDomainService();
  return webService_ != nullptr;
}

uint32_t DiagnosticFramework::OnGetBasicInfo(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info =
      BeginCommand<MsgBodyBase>(message, "MsgBodyBase", DIAG_LOG_SITE, {}, diagnostic_page_, &code);
  if (info == nullptr) return code;
  // When the tp-stat policy value is not yet known, the policy update for that key runs before the
  // value is copied into the report.
  if (!tpStatEnable_.known) OnPolicyUpdate({kPolicyTpStatEnable});

  ReportBasicInfo report;
  report.payload.clientVer = Ruv::kClientBuildVersion;
  report.payload.memlog_enable = memlogFileEnabled_;
  // The live memlog file level is read on each call and named by MemlogLevelName, so an
  // out-of-range level is reported as "all".
  report.payload.memlogLevel = MemlogLevelName(tsl::mem_log_file::get_current_log_level());
  report.payload.tpStat_enable = tpStatEnable_.value;
  report.payload.tpStat_mandatory = tpStatMandatory_;
  report.context = info->context;
  Json::Value reply = report.FormatJson();
  PostMessageToWebview(message->jsCallId, 0, reply);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

// Export steps run in a fixed order: throttle and page check, service lookup, file path, dump
// pattern, memory dump, process list, folder display. Each failing step returns its own code and
// skips the rest. A failed process list is the only step that does not stop the export.
uint32_t DiagnosticFramework::OnExportMemoryLog(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info = BeginCommand<MsgBodyBase>(message, "MsgBodyBase", DIAG_LOG_SITE,
                                         {Throttle("ExportMemoryLog"), PageNeed::kNeedsPage},
                                         diagnostic_page_, &code);
  if (info == nullptr) return code;
  if (!InitPTAndWebSvr()) {
    DIAG_LOG(kLogError) << " pWebService is nullptr";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  Ruv::CStringW path;
  Ruv::CStringW folder;
  std::string stamp;
  // The same stamp is used for the dump path and for the pattern below, so every file in the
  // folder carries one timestamp.
  code = MakeTimestampedFilePath("memlog", ".log", &path, true, &folder, &stamp);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;

  // "%1" is left for the receiver to fill in.
  const Ruv::CStringW pattern =
      JoinPath(folder, ruv_str_convert::Utf8ToWide("korvo_memlog_%1_" + stamp + ".log"));
  // Without a setting transfer the pattern is not passed on, but the dump still runs.
  if (std::shared_ptr<kstref::ISettingTransfer> transfer = kstref::GetSettingTransfer()) {
    transfer->TransferSetting(kSettingScene, kstref::kSettingMemlogDumpPattern,
                              ruv_str_convert::WideToUtf8(pattern), 0, 0);
  }
  // A zero result from the dump counts as failure, and nothing else is written.
  if (webService_->DumpMemoryLogToFile(path, 0) == 0) {
    DIAG_LOG(kLogError) << " DumpMemoryLogToFile failed";
    return RESULT_DIAGNOSTIC_DUMPMEMORYLOGTOFILE_FAILED;
  }
  WriteProcessList(folder);
  // The folder is shown last, so it already holds the dump and the process list.
  if (!ShowExplorer(folder)) {
    DIAG_LOG(kLogError) << " ShowExplorer failed";
    return RESULT_DIAGNOSTIC_SHOWFILEEXPLORER_FAILED;
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

uint32_t DiagnosticFramework::OnSetMemlogLevel(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info = BeginCommand<MemlogLevelControlInfo>(
      message, "MemlogLevelControlInfo", DIAG_LOG_SITE,
      {Throttle("SetMemlogLevel"), PageNeed::kNeedsPageSilent, /*logCallId=*/false},
      diagnostic_page_, &code);
  if (info == nullptr) return code;
  // Only emptiness is checked; any other text is stored as given.
  if (info->memlogLevel.empty()) return RESULT_DIAGNOSTIC_INVALID_PARAM;
  Ruv::ITSLAppContext* context = Ruv::GetAppContext();
  if (context == nullptr) return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  // The host reads the level back when told; a failed write shows as an unchanged level.
  context->SetKeyValue(kMemlogLevelSetting, ruv_str_convert::Utf8ToWide(info->memlogLevel),
                       kSettingsSection);
  // The notice carries an empty value and no data; the new level travels only through the app
  // context.
  kstref::NotifySettingUpdate(kSettingScene, kstref::kSettingMemlogLevel, std::string(), nullptr);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

uint32_t DiagnosticFramework::OnSetAutoSaveFile(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info = BeginCommand<MsgBodyBase>(message, "MsgBodyBase", DIAG_LOG_SITE,
                                         {Throttle("SetAutosaveFile"), PageNeed::kNeedsPage},
                                         diagnostic_page_, &code);
  if (info == nullptr) return code;
  // Both switches are read from the raw request JSON, so each one is optional and is handled on
  // its own.
  const Json::Value& params = info->lastJson;

  const Json::Value& memlog =
      HasMember(params, "memlog_enable") ? params["memlog_enable"] : Json::Value::nullSingleton();
  // A key that is absent, not a boolean, or equal to the cached flag changes nothing. For example,
  // memlog_enable true while memlogFileEnabled_ is false sets the flag, stores "true" and sends
  // the autosave notice.
  if (memlog.isBool() && memlog.asBool() != memlogFileEnabled_) {
    memlogFileEnabled_ = memlog.asBool();
    Ruv::ITSLAppContext* context = Ruv::GetAppContext();
    if (context == nullptr) {
      DIAG_LOG(kLogError) << " GetAppContext fail";
      // This early return also skips the tp-stat switch below.
      return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
    }
    if (context->SetKeyValue(kMemlogFileSetting, memlogFileEnabled_ ? L"true" : L"false",
                             kSettingsSection) == 0) {
      DIAG_LOG(kLogError) << " SetKeyValue fail";
      return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
    }
    kstref::NotifySettingUpdate(kSettingScene, kstref::kSettingMemlogAutosave, std::string(),
                                nullptr);
  }

  const Json::Value& tp_stat =
      HasMember(params, "tpStat_enable") ? params["tpStat_enable"] : Json::Value::nullSingleton();
  // The new value is cached before the user setting is written.
  if (tp_stat.isBool() && tp_stat.asBool() != tpStatEnable_.value) {
    tpStatEnable_.value = tp_stat.asBool();
    // The policy observer reports the stored value back to the page.
    Ruv::UpdateUserSettingAsBoolean(kPolicyTpStatEnable, tpStatEnable_.value, 1, nullptr);
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

uint32_t DiagnosticFramework::OnOpenLogFolder(const WebMsgHeaderPtr& message) {
  uint32_t code = 0;
  auto* info = BeginCommand<OpenLogFolderReq>(message, "OpenLogFolderReq", DIAG_LOG_SITE,
                                              {Throttle("OpenLogFolder"), PageNeed::kNeedsPage},
                                              diagnostic_page_, &code);
  if (info == nullptr) return code;
  // Only the type "tpStat" selects the "tpstat" subfolder; every other type opens the log folder
  // root.
  const Ruv::CStringW sub = info->type == "tpStat" ? L"tpstat" : L"";
  Ruv::CStringW folder;
  code = GetLogFolderPath(&folder, sub);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  if (!ShowExplorer(folder)) return RESULT_DIAGNOSTIC_SHOWFILEEXPLORER_FAILED;
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
