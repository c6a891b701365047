// "CloseWebviewApp": accepted and answered by nothing; this host closes no other web view.
#include "command_context.h"
#include "diagnostic_result_codes.h"
#include "messages/command_bodies.h"

namespace diagnostic {

ResultCode HandleCloseWebviewApp(CommandContext& /*ctx*/, const WebMsgHeaderPtr& /*message*/,
                                 WebviewTaskInfo& /*info*/) {
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
