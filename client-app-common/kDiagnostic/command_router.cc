#include "command_router.h"

#include "diagnostic_log.h"
#include "page_outlet.h"

namespace diagnostic {

CommandRouter::CommandRouter(host::MonotonicClock clock) : rows_(CommandRows()) {
  throttles_.reserve(rows_.size());
  for (const CommandRow& row : rows_) {
    throttles_.emplace_back();
    if (row.throttle) throttles_.back().emplace(clock, *row.throttle);
  }
}

void CommandRouter::Route(const std::string& text, CommandContext& ctx) {
  const ParsedCommand parsed = ParsePageText(text);
  ResultCode code = parsed.code;
  if (parsed.message != nullptr) code = Dispatch(*parsed.row, parsed.message, ctx);
  if (code != RESULT_DIAGNOSTIC_SUCCESS) AnswerError(parsed, code, ctx.outlet);
}

ResultCode CommandRouter::Dispatch(const CommandRow& row, const WebMsgHeaderPtr& message,
                                   CommandContext& ctx) {
  if (row.logCallId) {
    COMMAND_LOG(row, kLogInfo) << ": "
                               << "jsCallId"
                               << " " << message->jsCallId;
  }
  std::optional<CallTooFrequentlyGuard>& throttle = throttles_[&row - rows_.data()];
  if (throttle && !throttle->Accept()) return RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY;
  if (row.page != PageNeed::kNone && ctx.outlet.page() == nullptr) {
    if (row.page == PageNeed::kNeedsPage) {
      COMMAND_LOG(row, kLogError) << " diagnostic_page_ is nullptr";
    }
    return RESULT_DIAGNOSTIC_SUCCESS;
  }
  return row.handle(row, ctx, message);
}

void CommandRouter::AnswerError(const ParsedCommand& parsed, ResultCode code, PageOutlet& outlet) {
  Json::Value answer;
  if (parsed.message == nullptr) {
    if (!parsed.jsCallId.empty()) outlet.Post(parsed.jsCallId, code, answer);
    return;
  }
  if (!parsed.message->body->FormatReportJson(answer)) {
    DIAG_LOG(kLogError) << " FormatReportJson failed";
    return;
  }
  outlet.Post(parsed.message->jsCallId, code, answer);
}

}  // namespace diagnostic
