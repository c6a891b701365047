// "GetBasicInfo": the client's version and the switches the page shows.
#include <iterator>

#include "client_switches.h"
#include "command_context.h"
#include "diagnostic_result_codes.h"
#include "messages/basic_info_report.h"
#include "messages/diag_msg.h"
#include "page_outlet.h"
#include "ruv/client_version.h"
#include "tsl/memlog.h"

namespace diagnostic {
namespace {

// Levels 0 to 5 index the names; anything outside that range, such as -1 or 6, reports "all".
const char* MemlogLevelName(int32_t level) {
  static constexpr const char* kNames[] = {"fatal", "error", "warning", "info", "dbg", "func"};
  if (level < 0 || level >= static_cast<int32_t>(std::size(kNames))) return "all";
  return kNames[level];
}

}  // namespace

ResultCode HandleGetBasicInfo(CommandContext& ctx, const WebMsgHeaderPtr& message,
                              MsgBodyBase& info) {
  // Runs before the two tpStat switches are read below.
  ctx.switches.EnsureTpStatRead();
  ReportBasicInfo report;
  report.payload.clientVer = Ruv::kClientBuildVersion;
  report.payload.memlog_enable = ctx.switches.memlogFileEnabled();
  report.payload.memlogLevel = MemlogLevelName(tsl::mem_log_file::get_current_log_level());
  report.payload.tpStat_enable = ctx.switches.tpStatEnabled();
  report.payload.tpStat_mandatory = ctx.switches.tpStatMandatory();
  // The request's context is copied into the reply unchanged.
  report.context = info.context;
  Json::Value reply = report.FormatJson();
  // The reply goes out here under the request's call id; the returned code only reports that the
  // command was handled.
  ctx.outlet.Post(message->jsCallId, RESULT_DIAGNOSTIC_SUCCESS, reply);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
