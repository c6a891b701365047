// "StartDiagnostic": the page's task tree, handed to the task table.
#include "command_context.h"
#include "diagnostic_result_codes.h"
#include "messages/diag_msg.h"
#include "task_table.h"

namespace diagnostic {

ResultCode HandleStartDiagnostic(CommandContext& ctx, const WebMsgHeaderPtr& /*message*/,
                                 StartDiagInfo& info) {
  // Failed leaves are answered one by one; the command itself always succeeds.
  ctx.tasks.Start(info);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
