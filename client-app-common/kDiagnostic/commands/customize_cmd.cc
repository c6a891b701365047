// "CustomizeCmd": a command for one running task, handed to the provider that runs it.
#include <memory>

#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "idiagnostic_provider.h"
#include "messages/command_bodies.h"
#include "task_table.h"

namespace diagnostic {

ResultCode HandleCustomizeCmd(CommandContext& ctx, const WebMsgHeaderPtr& message,
                              CustomizeCmdInfo& info) {
  const std::shared_ptr<TaskDetailInfo> task = ctx.tasks.FindRunningTask(info.taskId);
  if (task == nullptr || task->provider == nullptr) {
    DIAG_LOG(kLogError) << " Invalid "
                        << "taskId"
                        << " " << info.taskId;
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  // 0 means the provider answers the page itself; the provider interface speaks integers.
  return static_cast<ResultCode>(task->provider->OnReceiveDiagnosticCommand(message));
}

}  // namespace diagnostic
