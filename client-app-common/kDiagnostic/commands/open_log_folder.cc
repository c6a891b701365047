// "OpenLogFolder": the log folder, or its statistics sub folder, shown to the user.
#include "command_context.h"
#include "diagnostic_result_codes.h"
#include "log_folder.h"
#include "messages/command_bodies.h"
#include "page_outlet.h"

namespace diagnostic {

ResultCode HandleOpenLogFolder(CommandContext& ctx, const WebMsgHeaderPtr& /*message*/,
                               OpenLogFolderReq& info) {
  const Ruv::CStringW sub = info.type == "tpStat" ? L"tpstat" : L"";
  Ruv::CStringW folder;
  const ResultCode code = GetLogFolderPath(&folder, sub);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  if (!ctx.outlet.ShowExplorer(folder)) return RESULT_DIAGNOSTIC_SHOWFILEEXPLORER_FAILED;
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
