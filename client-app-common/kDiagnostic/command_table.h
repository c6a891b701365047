// The command table: one row per command the framework answers. A row names the command, makes
// its body (the parser reads the page's "params" into it), says how often it may run and whether
// it needs the host's page object, and carries its handler. The parser, the throttles and the
// router all read this one table; adding a command is one row here and one handler file in
// commands/.
//
//   ResultCode HandleOpenLogFolder(CommandContext&, const WebMsgHeaderPtr&, OpenLogFolderReq&);
//   Row<OpenLogFolderReq, HandleOpenLogFolder>("OpenLogFolder", "OpenLogFolderReq",
//                                              kOncePerSecond, PageNeed::kNeedsPage),
//
// Thread-safety: the table is constant; handlers run on the main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_TABLE_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_TABLE_H_

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_context.h"
#include "diagnostic_log.h"
#include "diagnostic_result_codes.h"
#include "messages/diag_msg.h"

namespace diagnostic {

// What a command needs of the host's page object.
enum class PageNeed {
  kNone,
  kNeedsPage,        // no page: log and answer nothing
  kNeedsPageSilent,  // no page: answer nothing, log nothing
};

// A command refused within this window of its last accepted call answers 106004.
using Throttle = std::optional<std::chrono::milliseconds>;
inline constexpr Throttle kNotThrottled = std::nullopt;
inline constexpr Throttle kOncePerSecond = std::chrono::seconds(1);

struct CommandRow {
  using MakeBody = std::shared_ptr<IDiagMsg> (*)();
  using Handle = ResultCode (*)(const CommandRow& row, CommandContext& ctx,
                                const WebMsgHeaderPtr& message);

  std::string_view name;  // the page's "functionName"
  const char* bodyName;   // the body's class, for the log
  MakeBody makeBody;
  Handle handle;  // checks the body's type, then runs the command
  Throttle throttle;
  PageNeed page;
  bool logCallId;  // log the call id before the checks
};

// A command's handler, given its body already typed.
template <typename Body>
using BodyHandler = ResultCode (*)(CommandContext& ctx, const WebMsgHeaderPtr& message, Body& body);

template <typename Body>
std::shared_ptr<IDiagMsg> MakeBodyOf() {
  return std::make_shared<Body>();
}

// The log sites of one COMMAND_LOG statement, one per command, each made on the statement's
// first line for that command: a site's tag and prefix cost more to build than the line itself.
// Main thread only, as the commands are.
class CommandLogSites {
 public:
  CommandLogSites(const char* file, int line) : file_(file), line_(line) {}
  const tsl::memlog_site_t& For(const CommandRow& row);

 private:
  const char* const file_;
  const int line_;
  std::map<std::string_view, tsl::memlog_site_t> sites_;  // by command name
};

// A log line about one command, tagged with the command's name where other lines carry their
// function's, so that the memory log tells which command it was:
//
//   COMMAND_LOG(row, kLogInfo) << ": jsCallId " << id;  // "#tag#[ExportMemoryLog] : jsCallId c"
#define COMMAND_LOG(row, level)                                                    \
  ::tsl::memlog_line_t(                                                            \
      ::diagnostic::kDiagLog, ::tsl::level,                                        \
      [](const ::diagnostic::CommandRow& command) -> const ::tsl::memlog_site_t& { \
        static ::diagnostic::CommandLogSites sites(__FILE__, __LINE__);            \
        return sites.For(command);                                                 \
      }(row))

template <typename Body, BodyHandler<Body> kHandler>
ResultCode HandleBodyOf(const CommandRow& row, CommandContext& ctx,
                        const WebMsgHeaderPtr& message) {
  Body* body = message->BodyAs<Body>();
  if (body == nullptr) {
    COMMAND_LOG(row, kLogError) << " cast to " << row.bodyName << " failed";
    return RESULT_DIAGNOSTIC_INVALID_PARAM;
  }
  return kHandler(ctx, message, *body);
}

template <typename Body, BodyHandler<Body> kHandler>
CommandRow Row(std::string_view name, const char* body_name, Throttle throttle, PageNeed page,
               bool log_call_id = true) {
  return {name,     body_name, &MakeBodyOf<Body>, &HandleBodyOf<Body, kHandler>,
          throttle, page,      log_call_id};
}

// Every command the framework answers.
const std::vector<CommandRow>& CommandRows();
// The row of `name`, or null.
const CommandRow* FindCommand(std::string_view name);
// What is wrong with `rows`, one line per fault (empty or repeated name, no body type, no
// handler, a body maker that makes nothing); empty for a well-formed table.
std::vector<std::string> CommandTableFaults(const std::vector<CommandRow>& rows);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_COMMAND_TABLE_H_
