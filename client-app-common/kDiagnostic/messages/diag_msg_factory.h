// From page text to a checked command message, with the body type the command table names.
//
// Thread-safety: main thread only (they log through the module's memory-log stream).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DIAG_MSG_FACTORY_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DIAG_MSG_FACTORY_H_

#include <json/json.h>

#include <string>

#include "diagnostic_result_codes.h"
#include "messages/diag_msg.h"

namespace diagnostic {

struct CommandRow;

// The parsed text; null for empty text, whatever the reader left for invalid text.
Json::Value ParseJsonFromString(const std::string& text);

// A header whose body is the type that the command table gives `function_name`; no body for an
// unknown name.
WebMsgHeaderPtr CreateMsgFromFuncName(const std::string& function_name);

// A page text as read: the validated command and its table row, or what to answer instead.
struct ParsedCommand {
  WebMsgHeaderPtr message;                      // null unless the text is a valid command
  const CommandRow* row = nullptr;              // set with message
  ResultCode code = RESULT_DIAGNOSTIC_SUCCESS;  // without message: the answer, 0 for none
  std::string jsCallId;                         // without message: the call id that could be read
};
ParsedCommand ParsePageText(const std::string& text);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DIAG_MSG_FACTORY_H_
