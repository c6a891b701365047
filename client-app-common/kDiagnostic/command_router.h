// CommandRouter: a page text's way to its handler. The text is parsed into the body its command
// table row names; the row's checks run in order (call id logged, throttle, page object), then
// its handler; a failed command is answered with its code under the command's call id.
//
// Each router keeps its own throttles, one per throttled row, on the clock it is given.
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_ROUTER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_ROUTER_H_

#include <optional>
#include <string>
#include <vector>

#include "call_too_frequently_guard.h"
#include "command_context.h"
#include "command_table.h"
#include "messages/diag_msg_factory.h"
#include "monotonic_clock.h"

namespace diagnostic {

class CommandRouter {
 public:
  explicit CommandRouter(host::MonotonicClock clock);

  // Runs the command of `text`, answering through ctx.outlet when it fails.
  void Route(const std::string& text, CommandContext& ctx);

 private:
  ResultCode Dispatch(const CommandRow& row, const WebMsgHeaderPtr& message, CommandContext& ctx);
  static void AnswerError(const ParsedCommand& parsed, ResultCode code, PageOutlet& outlet);

  const std::vector<CommandRow>& rows_;
  // By row index; empty for a row without a throttle.
  std::vector<std::optional<CallTooFrequentlyGuard>> throttles_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_ROUTER_H_
