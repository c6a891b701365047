// "ExportMemoryLog": the host dumps its memory log into a new folder of the log folder, next to
// the list of running processes, and the folder is shown.
#include <memory>
#include <string>

#include "client_switches.h"
#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "kstref/setting_transfer.h"
#include "log_folder.h"
#include "messages/diag_msg.h"
#include "page_outlet.h"
#include "process_name_list.h"
#include "pt_services.h"
#include "ruv/file.h"

namespace diagnostic {
namespace {

// Best effort: a missing list does not spoil the export it belongs to.
void WriteProcessList(const Ruv::CStringW& folder) {
  Ruv::CFile file;
  if (!file.CreateAlways(JoinPath(folder, L"process_list.txt"), Ruv::CFile::kWrite,
                         Ruv::CFile::kShareRead)) {
    return;
  }
  const std::string list = BuildProcessNameList();
  if (!list.empty()) file.Write(list.data(), list.size());
  file.Close();
}

}  // namespace

ResultCode HandleExportMemoryLog(CommandContext& ctx, const WebMsgHeaderPtr& /*message*/,
                                 MsgBodyBase& /*info*/) {
  if (!ctx.pt.Find()) {
    DIAG_LOG(kLogError) << " pWebService is nullptr";
    return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  }
  Ruv::CStringW path;
  Ruv::CStringW folder;
  std::string stamp;
  const ResultCode code = MakeTimestampedFilePath("memlog", ".log", &path, true, &folder, &stamp);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;

  // "%1" is left for the receiver to fill in.
  const Ruv::CStringW pattern =
      JoinPath(folder, ruv_str_convert::Utf8ToWide("korvo_memlog_%1_" + stamp + ".log"));
  if (std::shared_ptr<kstref::ISettingTransfer> transfer = kstref::GetSettingTransfer()) {
    transfer->TransferSetting(kClientSettingScene, kstref::kSettingMemlogDumpPattern,
                              ruv_str_convert::WideToUtf8(pattern), 0, 0);
  }
  if (ctx.pt.webService()->DumpMemoryLogToFile(path, 0) == 0) {
    DIAG_LOG(kLogError) << " DumpMemoryLogToFile failed";
    return RESULT_DIAGNOSTIC_DUMPMEMORYLOGTOFILE_FAILED;
  }
  WriteProcessList(folder);
  if (!ctx.outlet.ShowExplorer(folder)) {
    DIAG_LOG(kLogError) << " ShowExplorer failed";
    return RESULT_DIAGNOSTIC_SHOWFILEEXPLORER_FAILED;
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
