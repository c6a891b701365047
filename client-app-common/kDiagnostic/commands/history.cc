// "History": the page's key-value store for this run, kept in memory.
#include <utility>

#include "command_context.h"
#include "commands/data_store_operation.h"
#include "diagnostic_result_codes.h"
#include "page_outlet.h"

namespace diagnostic {

ResultCode HandleHistory(CommandContext& ctx, const WebMsgHeaderPtr& message, FEDataInfo& info) {
  Json::Value result(Json::objectValue);
  const ResultCode code = ApplyDataOperation(info, ctx.history, result);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) return code;
  Json::Value reply = PayloadReply(std::move(result));
  ctx.outlet.Post(message->jsCallId, RESULT_DIAGNOSTIC_SUCCESS, reply);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
