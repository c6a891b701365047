// The checks every command the framework answers itself runs before its own work: a message
// is there, its body has the command's type, the call id is logged, the command's throttle
// accepts the call, and the page host is there when the command needs it.
//
//   uint32_t code = 0;
//   auto* info = BeginCommand<OpenLogFolderReq>(message, "OpenLogFolderReq", DIAG_LOG_SITE,
//                                               {Throttle("OpenLogFolder"), PageNeed::kNeedsPage},
//                                               diagnostic_page_, &code);
//   if (info == nullptr) return code;
//
// The lines are logged under the caller's function name, as if the caller wrote them.
//
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_PROLOGUE_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_PROLOGUE_H_

#include <cstdint>

#include "call_too_frequently_guard.h"
#include "diagnostic/diagnostic_page.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "messages/diag_msg.h"

namespace diagnostic {

// Where a log line is written from.
struct LogSite {
  const char* file;
  int line;
  const char* function;
};
#define DIAG_LOG_SITE (::diagnostic::LogSite{__FILE__, __LINE__, __PRETTY_FUNCTION__})

enum class PageNeed {
  kNone,
  kNeedsPage,        // no page: log and answer nothing
  kNeedsPageSilent,  // no page: answer nothing, log nothing
};

struct CommandChecks {
  CallTooFrequentlyGuard* guard = nullptr;  // null: not throttled
  PageNeed page = PageNeed::kNone;
  bool logCallId = true;
};

namespace internal {
// Each statement of the prologue gets its own line offset, so each keeps a distinct tag.
inline tsl::memlog_line_t LogAt(const LogSite& site, int statement, int32_t level) {
  return tsl::memlog_line_t(kDiagLog, level, site.file, site.line * 8 + statement, site.function);
}
}  // namespace internal

// The body of `message` as a Body, or null with *code set: 106032 for a bad message, 106004
// for a refused call, 0 when the page is missing.
template <typename Body>
Body* BeginCommand(const WebMsgHeaderPtr& message, const char* class_name, const LogSite& site,
                   const CommandChecks& checks, IDiagnosticPage* page, uint32_t* code) {
  *code = RESULT_DIAGNOSTIC_INVALID_PARAM;
  if (message == nullptr) {
    internal::LogAt(site, 1, tsl::kLogError) << " pInfo is nullptr";
    return nullptr;
  }
  Body* body = message->BodyAs<Body>();
  if (body == nullptr) {
    internal::LogAt(site, 2, tsl::kLogError) << " cast to " << class_name << " failed";
    return nullptr;
  }
  if (checks.logCallId) {
    internal::LogAt(site, 3, tsl::kLogInfo) << ": "
                                            << "jsCallId"
                                            << " " << message->jsCallId;
  }
  if (checks.guard != nullptr && !checks.guard->Accept()) {
    *code = RESULT_DIAGNOSTIC_CALL_TOO_FREQUENTLY;
    return nullptr;
  }
  *code = RESULT_DIAGNOSTIC_SUCCESS;
  if (checks.page != PageNeed::kNone && page == nullptr) {
    if (checks.page == PageNeed::kNeedsPage) {
      internal::LogAt(site, 5, tsl::kLogError) << " diagnostic_page_ is nullptr";
    }
    return nullptr;
  }
  return body;
}

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_PROLOGUE_H_
