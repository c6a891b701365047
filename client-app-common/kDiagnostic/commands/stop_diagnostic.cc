// "StopDiagnostic": the listed tasks, or all of them, stopped by the task table.
#include "command_context.h"
#include "diagnostic_result_codes.h"
#include "messages/diag_msg.h"
#include "task_table.h"

namespace diagnostic {

ResultCode HandleStopDiagnostic(CommandContext& ctx, const WebMsgHeaderPtr& message,
                                StopDiagInfo& info) {
  ctx.tasks.Stop(message, info);
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
